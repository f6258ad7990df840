// A hostile player in a vqsim match: this process joins a vqsim host as its third player and,
// between the moves and turn-finished messages that keep the match going, sends it damaged
// messages, spoofed indices, orders for the other players' ships, duplicates, counts out of
// range, messages out of phase and a flood, then leaves in the middle of a turn. The host
// refuses each, stays up, and it and the honest client finish the match on the same turns.
// In another match it sends skill and equip changes at random moments, many of them past what
// its record allows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "VqsimProcs.h"
#include "engine/services/Network/Network.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

// What the hostile player knows of the match, filled on its service thread.
struct Mallory {
  Network::Network* net = nullptr;
  std::mutex lock;
  int32_t me = -1;
  bool seated = false;
  int32_t running = 0;  // run-turn messages received: the turn being simulated
  int32_t planned = 0;  // the last turn whose planning this player has seen
  std::set<int32_t> movedFor;
  std::set<int32_t> finishedFor;
  std::map<int32_t, std::set<uint32_t>> shipsOf;  // other players' ship ids, from their moves
  std::atomic<bool> leaveNow{false};
  std::atomic<bool> ended{false};
  // What it does in each turn, and the turn it leaves in (unfinished).
  std::vector<struct HostileCase> cases;
  int32_t leaveTurn = 0;

  void Send(const Bytes& b) { net->SendToAll(b.data(), int32_t(b.size())); }
  Bytes Move(int8_t player = 0) const {
    Match::MoveMessage m;
    m.player = player;
    return Match::BuildMove(m);
  }
  void MoveFor(int32_t turn) {
    Send(Move(int8_t(me)));
    movedFor.insert(turn);
  }
  void FinishTurn(int32_t turn) {
    Send(Match::BuildPlayerByte(Match::kTurnFinished, int8_t(me)));
    finishedFor.insert(turn);
  }
};
// The match's hostile player, which the transport's callbacks serve.
Mallory* current = nullptr;

enum class When { kPlanning, kRunning };

// While a turn runs, the case's messages and the player's next move go out before its own
// turn-finished message: the host cannot complete the turn without that, and one connection's
// messages arrive in order, so none of them can land in a later turn (a move the host takes
// while the next turn runs would be held as the player's move for the turn after it).
struct HostileCase {
  const char* name;
  int32_t turn;
  When when;
  // Run in turn order; true when the case sent (or withheld) the player's next move itself.
  std::function<bool(Mallory&)> act;
  // Lines the host's console must show; "a|b": one of them, as the turn's timing has it.
  std::vector<const char*> refusals;
};

std::vector<HostileCase> Cases() {
  return {
      {"damaged messages", 2, When::kRunning,
       [](Mallory& m) {
         Bytes move = m.Move(int8_t(m.me));
         move[6] = 3;  // entries announced, none sent
         Bytes chat = Match::BuildChat({0, "no end"});
         chat.pop_back();
         Bytes big = m.Move(int8_t(m.me));
         big.resize(8 + 48 * 41);  // more entries than a frame holds
         big[6] = 41;
         for (const Bytes& b : {move, chat, big, Bytes{Match::kTurnFinished}, Bytes{200, 1, 2, 3},
                                Bytes{Match::kMove}, Bytes{Match::kSquadEdit, 0}})
           m.Send(b);
         return false;
       },
       {"refused a move from", "refused a chat line from", "refused a turn-finished message from",
        "refused a squad edit from"}},
      // Outside a turn when the first one completed it (the next cannot start before this
      // player's move, which follows).
      {"a second turn-finished message", 3, When::kRunning,
       [](Mallory& m) {
         m.FinishTurn(3);
         m.Send(Match::BuildPlayerByte(Match::kTurnFinished, int8_t(m.me)));
         return false;
       },
       {"a second turn-finished message in one turn|a turn-finished message outside a turn"}},
      {"two moves for the next turn", 4, When::kRunning,
       [](Mallory& m) {
         m.MoveFor(5);
         m.Send(m.Move(int8_t(m.me)));
         return true;
       },
       {"refused a second move"}},
      {"a spoofed index, an enormous count and orders for the others' ships", 5, When::kRunning,
       [](Mallory& m) {
         Match::MoveMessage spoof;
         spoof.player = 0;
         spoof.squadCount = 255;
         for (const auto& [player, ids] : m.shipsOf)
           for (uint32_t id : ids) {
             Match::MoveEntry e;
             e.shipId = id;
             e.posX = e.posY = e.destX = e.destY = 900.0f;
             e.faceX = 1.0f;
             e.selfDestruct = 1;
             spoof.entries.push_back(e);
           }
         EXPECT_FALSE(spoof.entries.empty()) << "the others' ships were seen in their moves";
         m.Send(Match::BuildMove(spoof));
         // Refused whole: it is not the player's move, which follows and is taken.
         m.MoveFor(6);
         return true;
       },
       {"orders for ships that are not the sender's"}},
      // Its own ships (among the ids the others' moves leave out) sent nowhere the world has:
      // a destination that is no number, a place far past the world's reach, a facing of no
      // length, a launcher entry no ship has. Each move is refused, held for nothing; the
      // player's honest move for the next turn follows and is taken.
      {"moves with figures outside the world", 6, When::kRunning,
       [](Mallory& m) {
         std::set<uint32_t> others;
         for (const auto& [player, ids] : m.shipsOf) others.insert(ids.begin(), ids.end());
         EXPECT_FALSE(others.empty()) << "the others' ships were seen in their moves";
         auto outside = [&](const std::function<void(Match::MoveEntry&)>& spoil) {
           Match::MoveMessage move;
           move.player = int8_t(m.me);
           for (uint32_t id = 1; id <= 40; ++id) {
             if (others.count(id) != 0) continue;
             Match::MoveEntry e;
             e.shipId = id;
             e.posX = e.posY = e.destX = e.destY = 100.0f;
             e.faceX = 1.0f;
             for (int8_t& l : e.launchers) l = -1;
             spoil(e);
             move.entries.push_back(e);
           }
           m.Send(Match::BuildMove(move));
         };
         outside([](Match::MoveEntry& e) { e.destX = std::nanf(""); });
         outside([](Match::MoveEntry& e) { e.posY = 3e38f; });
         outside([](Match::MoveEntry& e) { e.faceX = 0.0f; });
         outside([](Match::MoveEntry& e) { e.launchers[4] = 45; });
         m.MoveFor(7);
         return true;
       },
       {"a move whose destination is no place in the world", "a move placing a ship at no place in the world",
        "a move whose facing is no direction", "a move with a launcher entry no ship has"}},
      {"a flood of moves and chat lines", 7, When::kRunning,
       [](Mallory& m) {
         m.MoveFor(8);
         for (int i = 0; i < 1000; ++i) m.Send(m.Move(int8_t(m.me)));
         for (int i = 0; i < 300; ++i) m.Send(Match::BuildChat({0, "flood " + std::to_string(i)}));
         return true;
       },
       {"refused a second move"}},
      {"no move while the turn runs", 8, When::kRunning, [](Mallory&) { return true; }, {}},
      // While this player's move is missing, so that the turn cannot have started: every move
      // it sent before went out ahead of its last turn-finished message.
      {"messages out of phase", 9, When::kPlanning,
       [](Mallory& m) {
         m.Send(Match::BuildPlayerByte(Match::kTurnFinished, int8_t(m.me)));
         m.Send(Match::BuildPlayerByte(Match::kNotReady, int8_t(m.me)));
         m.Send(Match::BuildSquadChoice({int8_t(m.me), -1}));
         Match::SquadEdit edit;
         edit.squad = uint8_t(m.me);
         edit.team = 7;
         m.Send(Match::BuildSquadEdit(edit));
         m.Send(Match::BuildTypeOnly(Match::kRunTurn));
         m.Send(Match::BuildWord(Match::kTurnPhase, 2));
         return false;
       },
       {"a turn-finished message outside a turn", "a wait-room flag during the match",
        "a squad choice during the match", "a squad edit during the match"}},
      // Refused as a second move of this turn, or, when the first completed the host's set,
      // held for the next turn, whose own move is then the one refused.
      {"two moves in one turn", 9, When::kPlanning,
       [](Mallory& m) {
         m.MoveFor(9);
         m.Send(m.Move(int8_t(m.me)));
         return true;
       },
       {"refused a second move"}},
  };
}

constexpr int32_t kLeaveTurn = 11;  // the player leaves while this turn runs, unfinished

void RunCases(Mallory& m, int32_t turn, When when) {
  bool movedItself = false;
  for (const HostileCase& c : m.cases)
    if (c.turn == turn && c.when == when && !movedItself) {
      SCOPED_TRACE(c.name);
      movedItself = c.act(m);
    }
  const int32_t next = when == When::kPlanning ? turn : turn + 1;
  if (!movedItself && !m.movedFor.count(next)) m.MoveFor(next);
  if (when == When::kRunning && !m.finishedFor.count(turn)) m.FinishTurn(turn);
}

void OnMessage(int32_t, const uint8_t* p, int32_t n) {
  Mallory& m = *current;
  std::lock_guard<std::mutex> hold(m.lock);
  if (n < 1 || m.leaveNow.load()) return;
  switch (p[0]) {
    case Match::kPlayerList: {
      Match::PlayerListMessage list;
      if (Match::ParsePlayerList(p, n, &list) && !list.entries.empty()) m.me = list.entries.back().player;
      return;
    }
    case Match::kSettings:
      // The last of what a newcomer to the wait room is sent: the squad of its own index, ready.
      if (m.seated || m.me < 0) return;
      m.seated = true;
      m.Send(Match::BuildSquadChoice({int8_t(m.me), m.me}));
      m.Send(Match::BuildWord(Match::kReady, uint32_t(m.me)));
      return;
    case Match::kMove: {
      Match::MoveMessage move;
      if (!Match::ParseMove(p, n, &move)) return;
      for (const Match::MoveEntry& e : move.entries) m.shipsOf[move.player].insert(e.shipId);
      // The first move of a turn from the others: that turn is being planned.
      if (m.planned <= m.running) {
        m.planned = m.running + 1;
        RunCases(m, m.planned, When::kPlanning);
      }
      return;
    }
    case Match::kRunTurn:
      ++m.running;
      if (m.running == m.leaveTurn) {
        m.leaveNow.store(true);
        return;
      }
      RunCases(m, m.running, When::kRunning);
      return;
    case Match::kEndOfMatch:
      m.ended.store(true);
      return;
    default:
      return;
  }
}

void OnJoined(int32_t, const char*) {}
void OnLeft(int32_t, const Network::LeftReason&) {}

TEST(HostilePeer, TheHostRefusesEveryHostileMessageAndTheHonestMachinesAgree) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "30"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port});
  // The honest client takes player 1, the hostile one player 2.
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 1; })) << Read(host.dir + "/err.txt");

  Mallory mallory;
  current = &mallory;
  Network::Network::SetSessionCallbacks(&OnJoined, &OnLeft, &OnMessage);
  Network::Network::SetHandshakeWaits(10000, 10000);
  Network::Network net(0, 0.56f, "Mallory");
  mallory.net = &net;
  mallory.cases = Cases();
  mallory.leaveTurn = kLeaveTurn;
  ASSERT_TRUE(net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return mallory.leaveNow.load() || mallory.ended.load(); }));
  EXPECT_TRUE(net.IsPlayerConnected(0)) << "refused, not dropped";
  // Gone in the middle of a turn, its turn-finished message never sent.
  net.CloseAll();

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GT(expected.size(), size_t(kLeaveTurn)) << "the battle lasted past every case";
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);

  for (const HostileCase& c : Cases())
    for (const char* line : c.refusals) EXPECT_TRUE(ConsoleShowsOneOf(host.dir, line)) << c.name << ": " << line;
  // The flood's moves after the first: refused as second moves for the next turn.
  EXPECT_GE(RefusalCount(host.dir, "a second move"), 1000);
  // The host forwards nothing the honest client has to refuse; of the flood's chat it passes on
  // a burst that a person might type, and refuses the rest.
  EXPECT_EQ(ConsoleCount(honest.dir, "Match: refused"), 0) << Read(honest.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(honest.dir, "Mallory : flood 0\n"), 1);
  EXPECT_EQ(ConsoleCount(honest.dir, "Mallory : flood 299"), 0);
  EXPECT_GE(RefusalCount(host.dir, "a chat line past the relay budget"), 250);
  EXPECT_GE(ConsoleCount(host.dir, "Logged Off"), 1);
}

// Skill and equip changes at moments 1 to 20 ms apart through a whole match, in planning and
// while turns run: purchases within the player's points and far past them, resets with and
// without the money, changes in another player's name, equips of items it does not hold and of
// ships that are not its own. The host applies each at the start of the turn of the player's
// next move and refuses what the player's record does not allow there; the honest machines
// agree on every turn, the replays too.
TEST(HostilePeer, SkillAndEquipChangesAtRandomMomentsSplitNoMachine) {
  // 800 money: one reset, then none.
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "30",
                                     "--purse", "800", "--skills", "7"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port, "--skills", "8"});
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 1; })) << Read(host.dir + "/err.txt");

  Mallory mallory;
  current = &mallory;
  Network::Network::SetSessionCallbacks(&OnJoined, &OnLeft, &OnMessage);
  Network::Network::SetHandshakeWaits(10000, 10000);
  Network::Network net(0, 0.56f, "Mallory");
  mallory.net = &net;
  ASSERT_TRUE(net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
  std::thread changes([&mallory] {
    std::mt19937 random(11);
    auto below = [&random](uint32_t n) { return random() % n; };
    while (!mallory.ended.load() && !mallory.leaveNow.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + below(20)));
      std::lock_guard<std::mutex> hold(mallory.lock);
      if (!mallory.seated) continue;
      // Its own index mostly, another player's now and then: the host takes it as its own.
      const uint32_t named = below(4) == 0 ? below(3) : uint32_t(mallory.me);
      switch (below(5)) {
        case 0:
          mallory.Send(Match::BuildResetSkills({named, 0, 0, 0}));
          break;
        case 1:
          mallory.Send(Match::BuildBuySkill({named, int8_t(below(8)), 127, 0}));
          break;
        case 2: {
          Match::EquipItem e;
          e.player = int8_t(named);
          e.itemIndex = uint8_t(below(120));
          e.slot = uint8_t(below(40));
          const auto& ships = mallory.shipsOf[int32_t(below(3))];
          e.shipId = ships.empty() ? 1 : *ships.begin();
          mallory.Send(Match::BuildEquipItem(e));
          break;
        }
        default:
          // One in four far past any points it has: a short match still meets refusals.
          mallory.Send(Match::BuildBuySkill({named, int8_t(below(8)), int8_t(below(4) == 0 ? 100 : 1 + below(2)), 0}));
      }
    }
  });
  const bool ended = WaitUntil(60.0 * kPatience, [&] { return mallory.ended.load(); });
  changes.join();
  net.CloseAll();
  EXPECT_TRUE(ended);

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GE(expected.size(), 10u);
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(honest.dir)), expected);
  // Its changes landed where its record allowed them, and only there.
  const ReplayRecords made = RecordsOf(Read(host.dir + "/TempRep.rep"));
  EXPECT_GE(made.purchases, 10);
  EXPECT_EQ(made.equips, 0);
  for (const char* refusal : {"a skill purchase past", "a skill reset without 750 money", "an equip that fits no"})
    EXPECT_GE(RefusalCount(host.dir, refusal), 1) << refusal;
  // The host passed on nothing the honest client has to refuse.
  EXPECT_EQ(ConsoleCount(honest.dir, "Match: refused"), 0) << Read(honest.dir + "/Console.txt");
}

}  // namespace
