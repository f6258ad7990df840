// A hostile host, as its client sees it: a vqsim client joins a vqsim host through a proxy in
// this process, which passes the host's frames on and slips in its own. In one match it slips
// in damaged messages, spoofed indices, duplicates, counts out of range, messages out of phase
// and a flood, then cuts the connection in the middle of a turn: the client refuses each,
// stays up, and plays the same turns as the host until the cut. In a table of matches it
// sends what no honest host sends (the wait room's messages in a running match, a player
// joined whom it never moves for, a run-turn without its own move, its word on the client's
// game data to a seated client, among them: the client leaves, saying so once) or storms of
// messages the client takes without waiting on its turn engine (it stays with the host turn
// for turn); either way the client's folder stays within its bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

constexpr int32_t kCutTurn = 10;  // the connection ends while this turn runs

struct HostileCase {
  const char* name;
  // The frame after which the case runs: its type, the turn, and (for moves and turn-finished
  // messages) whether it must name the host (player 0).
  uint8_t after;
  int32_t turn;
  // Run before the frame is passed on rather than after it.
  bool before;
  // Runs the case; false when this frame is not the one it waits for.
  std::function<bool(Proxy&, const Bytes& frame)> act;
  // Lines the client's console must show; "a|b": one of them, as the turn's timing has it.
  std::vector<const char*> refusals;
};

std::vector<HostileCase> Cases() {
  auto move = [](int8_t player, uint8_t squads) {
    Match::MoveMessage m;
    m.player = player;
    m.squadCount = squads;
    return m;
  };
  return {
      {"damaged messages", Match::kRunTurn, 2, false,
       [](Proxy& p, const Bytes&) {
         Bytes shortMove = Match::BuildMove({});
         shortMove[6] = 3;
         Match::PlayerListMessage list;
         list.entries.push_back({});
         Bytes cutList = Match::BuildPlayerList(list);
         cutList.resize(100);
         Match::MissionChunk chunk;
         chunk.data.assign(20, 0);
         Bytes badChunk = Match::BuildMissionChunk(chunk);
         badChunk[4] = 0xFF;  // a chunk longer than it is
         Bytes resync = Match::BuildResync(Match::kAsteroidResync, {});
         resync[1] = 9;  // five at most
         for (const Bytes& b : {shortMove, cutList, badChunk, resync, Bytes{Match::kTurnFinished}, Bytes{200, 1, 2},
                                Bytes{Match::kRunTurn, 0}})
           p.Inject(b);
         return true;
       },
       {"refused a move from", "refused a player list from", "refused a mission chunk from", "refused a resync from",
        "refused a turn-finished message from", "refused a run-turn message from"}},
      {"a second run-turn message", Match::kRunTurn, 3, false,
       [](Proxy& p, const Bytes& frame) {
         p.Inject(frame);
         return true;
       },
       {"a run-turn message out of phase"}},
      {"a second move of the host", Match::kMove, 4, false,
       [](Proxy& p, const Bytes& frame) {
         if (frame.size() <= 5 || frame[5] != 0) return false;
         p.Inject(frame);
         return true;
       },
       {"a second move of a player in a turn"}},
      // Before the host's own move, which the client's set of moves cannot be complete without.
      {"spoofed indices and an enormous count", Match::kMove, 5, true,
       [move](Proxy& p, const Bytes& frame) {
         if (frame.size() <= 5 || frame[5] != 0) return false;
         std::lock_guard<std::mutex> hold(p.lock);
         p.Inject(Match::BuildMove(move(int8_t(p.clientPlayer), 1)));
         p.Inject(Match::BuildMove(move(31, 1)));
         p.Inject(Match::BuildMove(move(-4, 200)));
         return true;
       },
       {"a move for no other player", "a move counting more squads than are missing"}},
      // (A run-turn before the host's move proves the host hostile: the table below.)
      {"messages out of phase", Match::kMove, 6, true,
       [](Proxy& p, const Bytes& frame) {
         if (frame.size() <= 5 || frame[5] != 0) return false;
         p.Inject(Match::BuildPlayerByte(Match::kTurnFinished, 0));
         p.Inject(Match::BuildWord(Match::kTurnPhase, 0));
         return true;
       },
       {"a turn-finished message outside a turn", "a turn phase out of a catch-up"}},
      {"a flood of turn-finished messages and chat lines", Match::kTurnFinished, 7, false,
       [](Proxy& p, const Bytes& frame) {
         for (int i = 0; i < 500; ++i) p.Inject(frame);
         for (int i = 0; i < 300; ++i) p.Inject(Match::BuildChat({-1, "flood " + std::to_string(i)}));
         return true;
       },
       {"a second turn-finished message in one turn|a turn-finished message outside a turn"}},
      {"a turn-finished message for the client itself", Match::kTurnFinished, 8, false,
       [](Proxy& p, const Bytes&) {
         std::lock_guard<std::mutex> hold(p.lock);
         p.Inject(Match::BuildPlayerByte(Match::kTurnFinished, int8_t(p.clientPlayer)));
         return true;
       },
       {"a turn-finished message for no other player|a turn-finished message outside a turn"}},
  };
}

TEST(HostileHost, TheClientRefusesEveryHostileMessageAndAgreesWithTheHostUntilTheCut) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--ships", "4", "--seed", "9", "--turns", "20"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  // Each case runs after (or before) the frame it waits for, once.
  const std::vector<HostileCase> cases = Cases();
  std::vector<bool> done(cases.size(), false);
  Proxy p;
  p.down = [&](Proxy& proxy, const Bytes& frame) {
    // Gone in the middle of the turn, before any turn-finished message of it.
    if (frame[0] == Match::kRunTurn && proxy.running == kCutTurn) return Proxy::kCut;
    auto run = [&](bool before) {
      for (size_t i = 0; i < cases.size(); ++i) {
        const HostileCase& c = cases[i];
        // A move or turn-finished case runs in the turn after the c.turn-th run-turn message.
        const int32_t turn = c.after == Match::kRunTurn ? proxy.running.load() : proxy.running.load() + 1;
        if (done[i] || c.before != before || frame[0] != c.after || turn != c.turn) continue;
        done[i] = c.act(proxy, frame);
      }
    };
    run(true);
    if (!WriteFrame(proxy.client, frame)) return Proxy::kCut;
    run(false);
    return Proxy::kDrop;  // passed on above
  };
  Proc client = JoinThrough(p, port);

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 30.0), 0) << Read(client.dir + "/err.txt");
  StopProxy(p);

  ASSERT_TRUE(p.cut.load()) << "the battle lasted to the cut";
  const std::vector<std::string> hostLines = TurnLines(host.dir), clientLines = TurnLines(client.dir);
  // Every turn before the cut, alike on both (the host, alone, may win at once).
  ASSERT_GE(clientLines.size(), size_t(kCutTurn - 1));
  ASSERT_LE(clientLines.size(), hostLines.size());
  EXPECT_EQ(clientLines, std::vector<std::string>(hostLines.begin(), hostLines.begin() + long(clientLines.size())));
  EXPECT_NE(Read(client.dir + "/err.txt").find("the host is gone"), std::string::npos);
  for (const HostileCase& c : Cases())
    for (const char* line : c.refusals) EXPECT_TRUE(ConsoleShowsOneOf(client.dir, line)) << c.name << ": " << line;
  // Each copy refused (a second one of the turn, or outside it once the first completed it),
  // and said once with its count.
  EXPECT_GE(RefusalCount(client.dir, "a second turn-finished message in one turn") +
                RefusalCount(client.dir, "a turn-finished message outside a turn"),
            500);
  EXPECT_LE(ConsoleCount(client.dir, "turn-finished message"), 16) << "a flood is said once a turn, with its count";
  EXPECT_EQ(ConsoleCount(client.dir, "flood 299"), 1);
}

// What the proxy does in one match of the table below, on each frame from the host.
using Hook = std::function<Proxy::Pass(Proxy&, const Bytes& frame)>;

// Runs `inject` once, right after the host's run-turn message of turn 3 went on: the
// client's turn engine is playing that turn meanwhile.
Hook AfterTurn3(std::function<void(Proxy&)> inject) {
  auto done = std::make_shared<bool>(false);
  return [done, inject](Proxy& p, const Bytes& frame) {
    if (*done || frame[0] != Match::kRunTurn || p.running != 3) return Proxy::kPass;
    *done = true;
    if (!p.Inject(frame)) return Proxy::kCut;
    inject(p);
    return Proxy::kDrop;
  };
}

struct TableCase {
  const char* name;
  // Makes the case's hook, with state of its own for one match.
  std::function<Hook()> hook;
  // The client leaves, having said this; null: it stays with the host to the end.
  const char* leaves;
  // With 3, an honest client plays beside the proxied one.
  int32_t players = 2;
  // Small bounds on the turn's wait: the host's (a client that cannot play on must say why
  // before its host drops it as stalled), or the proxied client's (a host that stops the turns
  // is left within the client's bound, long before the host would drop the client).
  bool smallHostWait = false;
  bool smallClientWait = false;
};

// Right after the host's own move of turn 4 went on: the turn is being planned.
Hook AfterHostsMoveOfTurn4(std::function<void(Proxy&)> inject) {
  auto done = std::make_shared<bool>(false);
  return [done, inject](Proxy& p, const Bytes& frame) {
    if (*done || frame[0] != Match::kMove || frame.size() <= 5 || frame[5] != 0 || p.running != 3) return Proxy::kPass;
    *done = true;
    if (!p.Inject(frame)) return Proxy::kCut;
    inject(p);
    return Proxy::kDrop;
  };
}

// A player the host never seated: a network id no connection has.
void InjectGhost(Proxy& p) {
  Match::PlayerRecord r;
  std::strcpy(r.name, "Ghost");
  r.networkId = 60;
  p.Inject(Match::BuildPlayerJoined(r));
}

std::vector<TableCase> TableCases() {
  return {
      {"OwnShipsInTheHostsMove",
       // The host's move of turn 4 carries orders for the client's ships besides its own.
       [] {
         return Hook([done = std::make_shared<bool>(false)](Proxy& p, const Bytes& frame) {
         if (*done || frame[0] != Match::kMove || frame.size() <= 5 || frame[5] != 0 || p.running != 3)
           return Proxy::kPass;
         Match::MoveMessage m;
         EXPECT_TRUE(Match::ParseMove(frame.data(), int32_t(frame.size()), &m));
         for (uint32_t id : p.ClientShips()) {
           Match::MoveEntry e;
           e.shipId = id;
           e.posX = e.posY = e.destX = e.destY = -900.0f;
           e.selfDestruct = 1;
           m.entries.push_back(e);
         }
         EXPECT_FALSE(p.ClientShips().empty()) << "the client's ships were seen in its moves";
         *done = true;
         return p.Inject(Match::BuildMove(m)) ? Proxy::kDrop : Proxy::kCut;
         });
       },
       "the host is hostile (it sent orders for this player's own ships)"},
      {"CatchUpOutsideAJoin",
       // 30 MB of a catch-up copy in the middle of the match, until the client hangs up.
       [] { return AfterTurn3([](Proxy& p) {
         Match::CatchUpChunk c;
         c.data.assign(Match::kCatchUpChunkBytes, 0x5A);
         for (int i = 0; i < 100000; ++i) {
           c.flag = i == 0 ? 1 : 0;
           if (!p.Inject(Match::BuildCatchUpChunk(c))) break;
         }
       }); },
       "the host is hostile (it sent catch-up chunks outside a join)"},
      {"ResyncStorm",
       // Asteroids and missiles the client does not have: its ships, and ids nothing has.
       [] { return AfterTurn3([](Proxy& p) {
         const std::vector<uint32_t> ships = p.ClientShips();
         for (int i = 0; i < 20000; ++i) {
           Match::Resync m;
           m.count = 5;
           for (int k = 0; k < 5; ++k) {
             m.ids[k] = k == 0 && !ships.empty() ? ships[size_t(i) % ships.size()] : 0x7FFF0000u + uint32_t(i * 5 + k);
             m.x[k] = m.y[k] = -900.0f;
             m.faceX[k] = 1.0f;
           }
           if (!p.Inject(Match::BuildResync(i % 2 == 0 ? Match::kAsteroidResync : Match::kMissileResync, m))) break;
         }
       }); },
       nullptr},
      {"RemoveStorm", [] { return AfterTurn3([](Proxy& p) {
         for (uint32_t i = 0; i < 20000; ++i)
           if (!p.Inject(Match::BuildWord(Match::kRemoveObject, 0x7FFF0000u + i))) break;
       }); },
       nullptr},
      // The wait room's messages in a running match, a join of a seated connection, and a
      // player's own change sent back to it: each well formed, none sent by an honest host.
      {"PlayerListInTheMatch", [] { return AfterTurn3([](Proxy& p) {
         Match::PlayerListMessage list;
         list.entries.push_back({uint8_t(p.ClientPlayer()), 2, Match::PlayerRecord()});
         p.Inject(Match::BuildPlayerList(list));
       }); },
       "the host is hostile (it sent a player list during the match)"},
      {"StartInTheMatch", [] { return AfterTurn3([](Proxy& p) { p.Inject(Match::BuildWord(Match::kStartMatch, 77)); }); },
       "the host is hostile (it sent a start during the match)"},
      {"SquadEditInTheMatch", [] { return AfterTurn3([](Proxy& p) {
         Match::SquadEdit edit;
         edit.shipCount = 1;
         std::strcpy(edit.names[0], "Random");
         p.Inject(Match::BuildSquadEdit(edit));
       }); },
       "the host is hostile (it sent a squad edit during the match)"},
      {"SettingsInTheMatch", [] { return AfterTurn3([](Proxy& p) {
         Match::GameSettings s;
         s.frameRate = 30;  // one the screen gives: only the moment is wrong
         p.Inject(Match::BuildSettings(s));
       }); },
       "the host is hostile (it sent settings during the match)"},
      {"MissionInTheMatch", [] { return AfterTurn3([](Proxy& p) {
         Match::MissionChunk c;
         c.flags = 3;
         c.data.assign(64, 0);
         p.Inject(Match::BuildMissionChunk(c));
       }); },
       "the host is hostile (it sent a mission chunk during the match)"},
      {"JoinOfASeatedConnection", [] { return AfterTurn3([](Proxy& p) {
         Match::PlayerRecord r;
         std::strcpy(r.name, "Twin");
         {
           std::lock_guard<std::mutex> hold(p.lock);
           r.networkId = p.clientNetworkId;
         }
         p.Inject(Match::BuildPlayerJoined(r));
       }); },
       "the host is hostile (it sent a player joined with a seated network id)"},
      // A player joined whom the host never moves for: the run-turn comes without its move; or,
      // joined while the turn runs, its end of the turn never comes and the host's next move
      // does.
      {"UnseatedJoinWhileTheTurnIsPlanned", [] { return AfterHostsMoveOfTurn4(&InjectGhost); },
       "the host is hostile (it sent a run-turn without a move of Ghost)", 3, true},
      {"UnseatedJoinWhileTheTurnRuns", [] { return AfterTurn3(&InjectGhost); },
       "the host is hostile (it sent a move of the next turn before this one was over)", 3, true},
      // From the host's move of turn 4 on only its keep-alives come, as from a host whose
      // main loop hangs while its network thread answers. The client has sent its move: 6 s is
      // the longest player's bound (4 ships), 3 s the grace.
      {"HostStopsTheTurnsButKeepsAlive",
       [] {
         return Hook([stopped = std::make_shared<bool>(false)](Proxy& p, const Bytes& frame) {
           if (frame[0] == Match::kMove && p.running == 3) *stopped = true;
           return *stopped && frame[0] != Match::kKeepAlive ? Proxy::kDrop : Proxy::kPass;
         });
       },
       "the host has kept the match waiting (no turn started within 9 seconds of its planning)", 2, false, true},
      // The host's own move of turn 4 never comes, and its run-turn does: said at once, the
      // host named, rather than waited out.
      {"RunTurnWithoutTheHostsMove",
       [] {
         return Hook([](Proxy& p, const Bytes& frame) {
           return frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 0 && p.running == 3 ? Proxy::kDrop
                                                                                                  : Proxy::kPass;
         });
       },
       "the host is hostile (it sent a run-turn without a move of Host)"},
      // The host judges a joiner's game data as the join is taken, long before a match: its
      // word of it to a seated player is said once, however often it comes, and is no box.
      {"GameDataWordToASeatedClient", [] { return AfterTurn3([](Proxy& p) {
         for (int i = 0; i < 50; ++i) p.Inject(Match::BuildWord(Match::kFingerprint, 12345));
       }); },
       "the host is hostile (it sent a game-data fingerprint after this player's join)"},
      {"OwnSkillResetSentBack", [] { return AfterTurn3([](Proxy& p) {
         Match::SkillMessage m;
         m.player = uint32_t(p.ClientPlayer());
         p.Inject(Match::BuildResetSkills(m));
       }); },
       "the host is hostile (it sent a skill change in this player's name)"},
      {"OwnEquipSentBack", [] { return AfterTurn3([](Proxy& p) {
         const std::vector<uint32_t> ships = p.ClientShips();
         p.Inject(Match::BuildEquipItem({int8_t(p.ClientPlayer()), ships.empty() ? 0u : ships[0], 0, 0}));
       }); },
       "the host is hostile (it sent an equip in this player's name)"},
      {"ChatFlood", [] { return AfterTurn3([](Proxy& p) {
         for (int i = 0; i < 5000; ++i)
           if (!p.Inject(Match::BuildChat({-1, "flood " + std::to_string(i)}))) break;
       }); },
       nullptr},
  };
}

int64_t FileBytes(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? int64_t(s.st_size) : -1;
}

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class HostileHostTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(HostileHostTable, TheClientLeavesAProvedHostOrStaysWithItTurnForTurn) {
  const TableCase& c = GetParam();
  std::vector<std::string> hostArgs = {"--host", "0", "--players", std::to_string(c.players), "--ships", "4",
                                       "--seed", "9", "--turns", "10"};
  const std::vector<std::string> smallWait = {"--planning-time", "1,0.5", "--wait-grace", "3"};
  if (c.smallHostWait) hostArgs.insert(hostArgs.end(), smallWait.begin(), smallWait.end());
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy p;
  p.down = c.hook();
  Proc client = JoinThrough(p, port, "client", c.smallClientWait ? smallWait : std::vector<std::string>());
  Proc other;
  if (c.players > 2) other = Spawn(Folder("other"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 30.0), 0) << Read(client.dir + "/err.txt");
  StopProxy(p);

  const std::vector<std::string> hostLines = TurnLines(host.dir), clientLines = TurnLines(client.dir);
  if (c.players > 2) {
    // The honest client plays the whole match with the host, whatever the other did.
    EXPECT_EQ(Finish(other, 30.0), 0) << Read(other.dir + "/err.txt");
    EXPECT_EQ(TurnLines(other.dir), hostLines);
    EXPECT_EQ(ConsoleCount(other.dir, "the host is hostile"), 0);
  }
  EXPECT_EQ(ConsoleCount(host.dir, "takes no part in the turn"), 0) << "the client left before its host dropped it";
  // The turns before the third, whose play the hostile messages meet.
  ASSERT_GE(clientLines.size(), 2u) << Read(client.dir + "/err.txt");
  EXPECT_EQ(ConsoleCount(client.dir, "Your GameData.dat does not match"), 0);
  if (c.leaves != nullptr) {
    EXPECT_EQ(ConsoleCount(client.dir, c.leaves), 1) << Read(client.dir + "/Console.txt");
    EXPECT_NE(Read(client.dir + "/err.txt").find("the host is gone"), std::string::npos);
    // Never a split: up to its leave the client played the host's turns.
    ASSERT_LE(clientLines.size(), hostLines.size());
    EXPECT_EQ(clientLines, std::vector<std::string>(hostLines.begin(), hostLines.begin() + long(clientLines.size())));
  } else {
    EXPECT_EQ(ConsoleCount(client.dir, "the host is hostile"), 0);
    EXPECT_EQ(clientLines, hostLines);
  }
  // The folder's bounds: no catch-up copy outside a join, a recording no longer than the
  // host's, a console log within its own bound.
  EXPECT_EQ(FileBytes(client.dir + "/TempMissionReplayer"), -1);
  EXPECT_LE(FileBytes(client.dir + "/TempRep.rep"), FileBytes(host.dir + "/TempRep.rep"));
  EXPECT_LE(FileBytes(client.dir + "/Console.txt"), 4 << 20);
}

INSTANTIATE_TEST_SUITE_P(Proxy, HostileHostTable, ::testing::ValuesIn(TableCases()),
                         [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

}  // namespace
