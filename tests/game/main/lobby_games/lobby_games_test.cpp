// Two game processes logged in to one fixture lobby server: one hosts a lobby game from the
// host screen (a name longer than the lobby's 18 characters, a player limit of 40), the
// server hears the announcement and lists the game, the other joins it from the lobby room's
// games list, and both meet in the host's wait room. Screenshots: LobbyGames-*.bmp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "engine/core/FileSys.h"
#include "engine/core/Kernel.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gui/GuiSet.h"
#include "game/main/Game.h"
#include "game/main/MachinePair.h"
#include "game/main/lobby_games/LobbyGames.h"
#include "game/main/ScreenScript.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/world/GameData.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/screens/BattleView.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/ShipDisplay.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

bool RunMachine(bool host, const std::string& shots, const std::string& meeting, const std::string& lobby) {
  LobbyMachine machine(host ? "HostPlayer" : "JoinPlayer", lobby, false, shots + (host ? "-host" : "-client"));
  if (!machine.Ok()) return false;
  ScreenScript* s = machine.Script();
  if (host) {
    // The room's Host button, then the host screen's two boxes and its HOST button.
    s->Click(540, 546);
    s->Until([] { return Awake("HostThread"); }, "the host screen");
    s->Do([] { EXPECT_FALSE(Awake("LobbyWaitThread")); });
    s->Wait(5);
    // A focused box keeps the buttons from the mouse: a click on the background ends the
    // typing first.
    s->Click(430, 230);
    s->Type("Nebula Showdown Finals");
    s->Click(790, 590);
    s->Click(350, 260);
    s->Type("40");
    s->Click(790, 590);
    s->Shot("hostscreen");
    // HOST until the game is hosted: a failed attempt (the port still held by another
    // program on this machine) leaves the screen open for another try.
    auto pass = std::make_shared<int>(0);
    s->Add([pass] {
      if (Awake("WaitRoomThread")) return true;
      switch ((*pass)++ % 40) {
        case 0: Platform::PushMouseMotion(460, 330); break;
        case 2: Platform::PushMouseButton(0, true, 460, 330); break;
        case 4: Platform::PushMouseButton(0, false, 460, 330); break;
        default: break;
      }
      return false;
    });
    s->Do([meeting] {
      Network::Network* net = Network::Network::Instance();
      ASSERT_NE(net, nullptr);
      EXPECT_TRUE(net->IsHost());
      EXPECT_EQ(net->PlayerLimit(), 32) << "40 players asked, 32 allowed";
      EXPECT_TRUE(net->LoggedIn()) << "the lobby connection stays open";
      EXPECT_EQ(Match::NetworkModeNow(), 2);
      EXPECT_STREQ(Match::PlayerCopy(0).name, "HostPlayer");
      EXPECT_EQ(Match::Settings.sandbox, 0);
      EXPECT_FALSE(Awake("LobbyWaitThread"));
      Touch(meeting + "/hosting");
    });
    s->Until([] { return Kernel::FindThread("HostThread") == nullptr; }, "the host screen gone");
    s->Until([] { return Match::PlayersInTable() == 2; }, "the lobby player joined");
    s->Do([] { EXPECT_STREQ(Match::PlayerCopy(1).name, "JoinPlayer"); });
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-done"); }, "the client done");
  } else {
    s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
    s->Until(
        [] {
          const Lobby::Snapshot t = Lobby::TakeSnapshot();
          return t.games.size() == 1 && std::strcmp(t.games[0].name, "Nebula Showdown Fi") == 0;
        },
        "the hosted game listed");
    s->Shot("listed");
    // The games list starts 16 pixels under "GameList" (490, 210): its first row, then Join.
    s->Click(560, 230);
    s->Until([] { return Lobby::TakeSnapshot().selectedGame == 0; }, "the game selected");
    s->Click(740, 546);
    s->Until([] { return Awake("WaitRoomThread"); }, "the client's wait room");
    s->Until([] { return Match::PlayersInTable() == 2 && Match::LocalPlayer == 1; }, "the player table from the host");
    s->Do([meeting] {
      EXPECT_EQ(Match::NetworkModeNow(), 1);
      EXPECT_TRUE(Match::ConnectedToHost());
      EXPECT_STREQ(Match::PlayerCopy(0).name, "HostPlayer");
      EXPECT_FALSE(Awake("LobbyWaitThread"));
      Touch(meeting + "/client-done");
    });
  }
  return machine.Play();
}

// ---- A lobby match: accounts, kills, rewards and items ----

bool HasItems(const Match::PlayerRecord& r, std::vector<int> components, std::vector<int> missiles) {
  if (r.componentCount != int(components.size()) || r.missileCount != int(missiles.size()) || r.upgradeCount != 0)
    return false;
  int at = 0;
  for (const std::vector<int>* section : {&components, &missiles})
    for (int base : *section)
      if (r.items[at++].Base() != base) return false;
  return true;
}

// The local player's items as the server's record lists them, section by section.
std::string ItemsJson(const Match::PlayerRecord& r) {
  const int counts[3] = {r.componentCount, r.missileCount, r.upgradeCount};
  std::string out = "[";
  int at = 0;
  for (int k = 0; k < 3; ++k) {
    out += k == 0 ? "[" : ", [";
    for (int i = 0; i < counts[k]; ++i, ++at) {
      out += i == 0 ? "[" : ", [";
      for (int b = 0; b < 6; ++b) out += (b == 0 ? "" : ", ") + std::to_string(int(r.items[at].b[b]));
      out += "]";
    }
    out += "]";
  }
  return out + "]";
}

// Fits the first component of the player's list to the right side of one of his ships by
// hand, while he plans: Tab selects the ship, and the item is dragged from the component belt
// onto the ship display.
void FitFirstComponent(ScreenScript* s) {
  s->Until(Planning, "planning");
  auto before = std::make_shared<int>(0);
  s->Do([before] { *before = Match::PlayerCopy(Match::LocalPlayer).componentCount; });
  s->Key(0x0F);
  s->Until([] { return TheRenderGameThread != nullptr && TheRenderGameThread->view.selectedId != 0; }, "a ship selected");
  auto from = std::make_shared<std::pair<int, int>>(), to = std::make_shared<std::pair<int, int>>();
  s->Do([from, to] {
    Math::Vector3 a, b;
    GUI::theGuiSet->GetElementRect("COMPONENT_BELT", &a, &b);
    const int cells = int((b.x - a.x) / 26.0f);
    ASSERT_GT(cells, 0);
    const float gap = (b.x - a.x - 16.0f * float(cells)) / float(cells);
    *from = {int(a.x + 8.0f + gap * 0.5f), int(std::floor((a.y + b.y) * 0.5f))};
    GUI::theGuiSet->GetElementRect("SHIPDISPLAY", &a, &b);
    *to = {int((a.x + b.x) * 0.5f) + 40, int((a.y + b.y) * 0.5f)};
  });
  // The belts show once the turn's opening countdown is over: the item under the pointer.
  s->Do([from] { Platform::PushMouseMotion(from->first, from->second); });
  s->Until([] { return ShipDisplay::HoveredItem() == 0; }, "the first component under the pointer");
  s->Do([from] { Platform::PushMouseButton(0, true, from->first, from->second); });
  s->Wait(3);
  s->Do([from, to] { Platform::PushMouseMotion((from->first + to->first) / 2, (from->second + to->second) / 2); });
  s->Wait(3);
  s->Do([to] { Platform::PushMouseMotion(to->first, to->second); });
  s->Wait(3);
  s->Do([to] { Platform::PushMouseButton(0, false, to->first, to->second); });
  // A networked match fits it at the start of the turn this plan goes with: until then it waits.
  s->Until([before] { return Match::EquipWaits(0) || Match::PlayerCopy(Match::LocalPlayer).componentCount == *before - 1; },
           "the component waiting to be fitted");
  s->Wait(5);
  s->Shot("fitted");
}

struct Totals {
  int64_t money = 0, experience = 0;
  int items = 0;
};

// A machine's figures for the test, written whole or not at all: the gains, then the items.
void WriteTotals(const std::string& path, const Totals& t, const std::string& items) {
  std::ofstream(path + ".part") << t.money << " " << t.experience << " " << t.items << "\n" << items;
  std::filesystem::rename(path + ".part", path);
}
bool ReadTotals(const std::string& path, Totals* t, std::string* items) {
  std::ifstream in(path);
  in >> t->money >> t->experience >> t->items;
  in.ignore(1);
  std::getline(in, *items);
  return bool(in);
}

// The local player's money, experience and number of items.
// An item whose equip waits for the turn's start counts as fitted already.
Totals OwnTotals() {
  const Match::PlayerRecord own = Match::PlayerCopy(Match::LocalPlayer);
  const int32_t listed = own.componentCount + own.missileCount + own.upgradeCount;
  int32_t items = listed;
  for (int32_t i = 0; i < listed; ++i)
    if (Match::EquipWaits(i)) --items;
  return {own.money, own.experience, items};
}
Totals Gained(const Totals& before) {
  const Totals now = OwnTotals();
  return {now.money - before.money, now.experience - before.experience, now.items - before.items};
}

// One machine of the lobby match; true when every check of its script held. Each machine
// writes what its own player gained ("host-gained", "client-gained"): every machine pays the
// same rewards to every player, and the host reports them all to the lobby. The host is held
// back at its end until the client has ended the match and quit, so that the client's quit
// usually comes before the host pays and the client waits for the host's rewards; on a machine
// too busy for the client to get there in the time, the two ends come in the other order,
// and every check holds either way: the client leaves only after the host has paid.
bool RunMatchMachine(bool host, const std::string& shots, const std::string& meeting, const std::string& lobby) {
  LobbyMachine machine(host ? "HostPlayer" : "JoinPlayer", lobby, true, shots + (host ? "-host" : "-client"));
  if (!machine.Ok()) return false;
  if (!host) std::ofstream(meeting + "/client-folder") << machine.Folder().path();
  ScreenScript* s = machine.Script();
  if (host) {
    s->Click(540, 546);
    s->Until([] { return Awake("HostThread"); }, "the host screen");
    s->Wait(5);
    ClickUntil(s, 460, 330, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
    // The host's own account data, asked for by its wait room.
    s->Until([] { return Match::PlayerCopy(0).lobbyData == 1; }, "the host's account data");
    s->Do([meeting] {
      EXPECT_EQ(Match::PlayerCopy(0).money, 700u);
      std::string error;
      EXPECT_TRUE(Mission::Load(MatchMission(), &error)) << error;
      Match::SendSquadChoice(0);
      Touch(meeting + "/hosting");
    });
    s->Until([] { return Match::PlayersInTable() == 2 && Match::PlayerCopy(1).lobbyData == 1; },
             "the joiner and its account data");
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-ready"); }, "the client ready");
    s->Until([] { return Match::WaitFlags[1] == 1 && Match::PlayerCopy(1).squad == 1; }, "its ready flag and squad");
    ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter >= 1; }, "the host's battlefield");
    FitFirstComponent(s);
    auto before = std::make_shared<Totals>();
    s->Do([before] { *before = OwnTotals(); });
    HandOverThePlan(s);
    // The first turn decides the match; the turns after the win run on this thread, which is
    // held here until the client, its own end reached, has quit and waits for this host's
    // rewards (its console says so).
    s->Until([] { return Game::WinnerTeam >= 0; }, "the match decided");
    s->Do([meeting] {
      const std::string console = ReadBytes(meeting + "/client-folder") + "/Console.txt";
      auto waits = [&] { return ReadBytes(console).find("waiting for the host") != std::string::npos; };
      WaitUntil(120, [&] { return std::filesystem::exists(meeting + "/client-left") || waits(); });
      EXPECT_TRUE(waits()) << "the client, its own end reached, waits for this host's rewards";
      // This host has not paid yet: the client is still here.
      EXPECT_FALSE(std::filesystem::exists(meeting + "/client-left")) << "the client left before its rewards were paid";
    });
    s->Until([] { return Awake("StatsThread"); }, "the statistics screen");
    s->Wait(10);
    s->Shot("statistics");
    s->Do([before, meeting] {
      const Totals gained = Gained(*before);
      WriteTotals(meeting + "/host-gained", gained, ItemsJson(Match::PlayerCopy(Match::LocalPlayer)));
      EXPECT_GT(gained.experience, 0) << "the kills and the award";
      EXPECT_GE(gained.items, 2) << "the fitted component back, and a kill's item";
    });
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-left"); }, "the client gone");
  } else {
    s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
    s->Until([] { return Lobby::TakeSnapshot().games.size() == 1; }, "the hosted game listed");
    s->Click(560, 230);
    s->Until([] { return Lobby::TakeSnapshot().selectedGame == 0; }, "the game selected");
    s->Click(740, 546);
    s->Until([] { return Awake("WaitRoomThread") && Match::LocalPlayer == 1; }, "the client's wait room");
    // The host's record from the host (its own form of message 21), this player's from the
    // lobby's account data the host forwarded: money, experience and items of the normal
    // profiles.
    s->Until(
        [] {
          Kernel::MutexLock players(Match::PlayerDataLock());
          const Match::PlayerRecord& other = Match::PlayerTable[0];
          const Match::PlayerRecord& own = Match::PlayerTable[1];
          return other.money == 700 && other.experience == 450 && HasItems(other, {1}, {0}) && own.money == 300 &&
                 own.experience == 1250 && HasItems(own, {2, 3}, {});
        },
        "both players' accounts");
    s->Wait(10);
    s->Shot("accounts");
    s->Do([] { Match::SendSquadChoice(1); });
    s->Until([] { return Match::PlayerCopy(1).squad == 1; }, "the squad confirmed");
    ClickUntil(s, 590, 310, [] { return Match::WaitFlags[1] == 1; }, "ready");
    s->Do([meeting] { Touch(meeting + "/client-ready"); });
    s->Until([] { return Awake("RenderGameThread"); }, "the client's battlefield");
    FitFirstComponent(s);
    auto before = std::make_shared<Totals>();
    s->Do([before] { *before = OwnTotals(); });
    HandOverThePlan(s);
    s->Until([] { return Awake("StatsThread"); }, "the client's statistics screen");
    // The script ends, and the game quits here: while the host is still in its match (it is
    // held back for this), the client waits for the host's rewards before it leaves.
    s->Do([before, meeting] {
      const Totals gained = Gained(*before);
      WriteTotals(meeting + "/client-gained", gained, ItemsJson(Match::PlayerCopy(Match::LocalPlayer)));
      EXPECT_GT(gained.experience, 0) << "the award";
      EXPECT_EQ(gained.items, 1) << "the component fitted to a lost ship, bought back";
    });
  }
  const bool played = machine.Play();
  if (!host) Touch(meeting + "/client-left");
  return played;
}

// The amounts of the messages of a type the server received from an account, by lobby id.
std::map<uint32_t, int64_t> Amounts(const LobbyTest::FixtureServer& server, int type, const std::string& account) {
  std::map<uint32_t, int64_t> sums;
  for (const std::string& line : server.LogWith({"\"message\"", "\"type\": " + std::to_string(type) + ",", account})) {
    const size_t at = line.find("\"hex\": \"") + 8;
    auto word = [&](size_t byte) {
      return uint32_t(std::stoul(line.substr(at + 2 * byte, 8), nullptr, 16));
    };
    auto le = [](uint32_t be) { return (be >> 24) | ((be >> 8) & 0xFF00) | ((be << 8) & 0xFF0000) | (be << 24); };
    sums[le(word(4))] += int32_t(le(word(8)));
  }
  return sums;
}

// The bytes of a logged message.
std::vector<uint8_t> MessageBytes(const std::string& line) {
  const size_t at = line.find("\"hex\": \"") + 8;
  std::vector<uint8_t> bytes;
  for (size_t i = at; i + 1 < line.size() && line[i] != '"'; i += 2)
    bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
  return bytes;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The messages of a type an account sent, as bytes.
std::vector<std::vector<uint8_t>> Sent(const LobbyTest::FixtureServer& server, int type, const std::string& account) {
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& line :
       server.LogWith({"\"message\"", "\"type\": " + std::to_string(type) + ",", "\"account\": \"" + account + "\""}))
    out.push_back(MessageBytes(line));
  return out;
}

// The checksum an account's file check gave for "GameData.dat" (message 14).
uint32_t GameDataChecksumSent(const LobbyTest::FixtureServer& server, const std::string& account) {
  const std::string name = "GameData.dat";
  for (const std::vector<uint8_t>& m : Sent(server, 14, account))
    if (m.size() > 8 + name.size() && std::string(m.begin() + 8, m.begin() + 8 + long(name.size())) == name)
      return Le32(m, 4);
  return 0;
}

TEST(LobbyGames, AHostedMatchReportsKillsRewardsAndItemsEachMachineItsOwnPlayers) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyMatch";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {
      "HostPlayer": {"password": "secret", "money": 700, "experience": 450,
                     "items": {"components": [[1, -1, -1, -1, -1, -1]], "missiles": [[0, -1, -1, -1, -1, -1]]},
                     "commander": {"money": 5000, "experience": 9000, "items": {"upgrades": [[2, -1, -1, -1, -1, -1]]}}},
      "JoinPlayer": {"password": "secret", "money": 300, "experience": 1250,
                     "items": {"components": [[2, -1, -1, -1, -1, -1], [3, -1, -1, -1, -1, -1]]},
                     "commander": {"money": 8000, "experience": 7000, "items": {"missiles": [[1, -1, -1, -1, -1, -1]]}}}
    }
  })");
  ASSERT_GT(server.Port(), 0);
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunMatchMachine(host, shots, meeting.path(), server.Address()); });

  // The lobby ids are the order of the accounts: HostPlayer 0, JoinPlayer 1.
  Totals gained[2];
  std::string items[2];
  ASSERT_TRUE(ReadTotals(meeting.path() + "/host-gained", &gained[0], &items[0])) << "the host's figures";
  ASSERT_TRUE(ReadTotals(meeting.path() + "/client-gained", &gained[1], &items[1])) << "the client's figures";
  struct Account {
    std::string name;
    int64_t money, experience;
    std::string items;
  };
  const Account accounts[2] = {{"HostPlayer", 700 + gained[0].money, 450 + gained[0].experience, items[0]},
                               {"JoinPlayer", 300 + gained[1].money, 1250 + gained[1].experience, items[1]}};
  // The server's latest record of an account, and whether it holds what the machine holds.
  auto latest = [&server](const Account& a) {
    const std::vector<std::string> lines = server.LogWith({"\"account\"", "\"name\": \"" + a.name + "\""});
    return lines.empty() ? std::string() : lines.back();
  };
  auto moved = [&latest](const Account& a) {
    const std::string line = latest(a);
    return line.find("\"normal\": {\"money\": " + std::to_string(a.money) + ", \"items\": " + a.items + "}") !=
               std::string::npos &&
           line.find("\"experience\": {\"normal\": " + std::to_string(a.experience) + ",") != std::string::npos;
  };
  // The machines have quit; the server may still be taking in what the host sent last.
  WaitUntil(60, [&] { return moved(accounts[0]) && moved(accounts[1]); });

  // Items gained (message 2), each machine for its own player only: the host the items its
  // kills won and the component fitted to its Station, back for free; the client the
  // Ion Engine fitted to a Paper that was lost, saved by its core at half its price of 250.
  // Every field as the shop sends it: the lobby id, the checksum the file check gave for
  // the game data, the normal profile's flag, zeros between.
  std::vector<std::vector<uint8_t>> reported[2] = {Sent(server, 2, "HostPlayer"), Sent(server, 2, "JoinPlayer")};
  int64_t itemMoney[2] = {0, 0};
  for (uint32_t id : {0u, 1u}) {
    SCOPED_TRACE(accounts[id].name);
    EXPECT_EQ(int(reported[id].size()), gained[id].items) << "one message for each item the player gained";
    const uint32_t checksum = GameDataChecksumSent(server, accounts[id].name);
    EXPECT_NE(checksum, 0u);
    for (const std::vector<uint8_t>& m : reported[id]) {
      ASSERT_EQ(m.size(), 28u);
      EXPECT_EQ(m[0], 2);
      EXPECT_EQ(Le32(m, 4), id);
      EXPECT_GE(m[8], 1);
      EXPECT_LE(m[8], 3);
      EXPECT_EQ(Le32(m, 16), checksum);
      EXPECT_EQ(m[24], 0) << "the normal profile";
      for (size_t pad : {1, 2, 3, 15, 25, 26, 27}) EXPECT_EQ(m[pad], 0) << pad;
      itemMoney[id] += int32_t(Le32(m, 20));
    }
  }
  auto itemIs = [](const std::vector<uint8_t>& m, int kind, int8_t base, int32_t money) {
    const std::vector<uint8_t> code = {uint8_t(base), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return m[8] == kind && std::vector<uint8_t>(m.begin() + 9, m.begin() + 15) == code && int32_t(Le32(m, 20)) == money;
  };
  ASSERT_EQ(reported[1].size(), 1u);
  EXPECT_TRUE(itemIs(reported[1][0], 1, 2, -125)) << "the Ion Engine bought back";
  int returned = 0;
  for (const std::vector<uint8_t>& m : reported[0]) {
    returned += itemIs(m, 1, 1, 0) ? 1 : 0;
    EXPECT_EQ(int32_t(Le32(m, 20)), 0) << "a kill's item and a free return cost nothing";
  }
  EXPECT_GE(returned, 1) << "the Reactor Core back from the Station";
  EXPECT_GE(reported[0].size(), 2u) << "and at least one kill's item";

  // Every reward a machine credited reached the server from the host, to the cent: the
  // money with the items' money beside it.
  const std::map<uint32_t, int64_t> money = Amounts(server, 4, "HostPlayer");
  const std::map<uint32_t, int64_t> experience = Amounts(server, 5, "HostPlayer");
  for (uint32_t id : {0u, 1u}) {
    EXPECT_EQ((money.count(id) ? money.at(id) : 0) + itemMoney[id], gained[id].money) << "money of " << id;
    EXPECT_EQ(experience.count(id) ? experience.at(id) : 0, gained[id].experience) << "experience of " << id;
  }
  // The kills: each Station (design 7) destroyed its Paper (the design after the built ones).
  const std::vector<std::string> kills = server.LogWith({"\"message\"", "\"type\": 26,"});
  ASSERT_EQ(kills.size(), size_t(kPairs));
  for (const std::string& kill : kills) {
    EXPECT_NE(kill.find("\"hex\": \"1a0709\""), std::string::npos) << kill;
    EXPECT_NE(kill.find("HostPlayer"), std::string::npos);
  }
  // The client reported no rewards and no kills.
  for (int type : {4, 5, 26})
    EXPECT_TRUE(server.LogWith({"\"message\"", "\"type\": " + std::to_string(type) + ",", "JoinPlayer"}).empty()) << type;
  // And the server's record of each account is what its machine holds: money, experience and
  // every item, the fitted components back among them.
  for (const Account& a : accounts) EXPECT_TRUE(moved(a)) << a.name << ": " << latest(a) << "\nexpected items " << a.items;
}

TEST(LobbyGames, AGameHostedFromTheLobbyIsAnnouncedListedAndJoined) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyGames";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"HostPlayer": {"password": "secret"}, "JoinPlayer": {"password": "secret"}}
  })");
  ASSERT_GT(server.Port(), 0);
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunMachine(host, shots, meeting.path(), server.Address()); });
  // The announcement: the name cut to 18 characters in its 19-byte field, port 20535 in
  // network byte order, the commander flag, a reserved zero.
  const std::string announced = "064e6562756c612053686f77646f776e20466900" "5037" "00" "00";
  EXPECT_EQ(server.LogWith({"\"type\": 6,", "\"hex\": \"" + announced + "\""}).size(), 1u);
}

}  // namespace
