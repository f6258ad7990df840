// A hostile host, as its client sees it: a vqsim client joins a vqsim host through a proxy in
// this process, which passes the host's frames on and slips in its own. In one match it slips
// in damaged messages, spoofed indices, duplicates, counts out of range, messages out of phase
// and a flood, then cuts the connection in the middle of a turn: the client refuses each,
// stays up, and plays the same turns as the host until the cut. In a table of matches it
// sends what no honest host sends (the wait room's messages in a running match among them:
// the client leaves, saying so) or storms of messages the client takes without waiting on its
// turn engine (it stays with the host turn for turn); either way the client's folder stays
// within its bounds.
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

#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// One TCP frame: the length word (the frame's own two bytes included) and the payload.
bool ReadFrame(int fd, Bytes* payload) {
  uint8_t head[2];
  if (!ReadAll(fd, head, 2)) return false;
  const size_t length = size_t(head[0]) | size_t(head[1]) << 8;
  if (length < 2) return false;
  payload->resize(length - 2);
  return ReadAll(fd, payload->data(), payload->size());
}

bool WriteFrame(int fd, const Bytes& payload) {
  Bytes frame{uint8_t((payload.size() + 2) & 0xFF), uint8_t((payload.size() + 2) >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return WriteAll(fd, frame.data(), frame.size());
}

// What the proxy knows of the match, and what it slips in toward the client. Every frame from
// the host goes to `down` first, which may slip messages in and says whether the frame goes on.
struct Proxy {
  enum Pass { kPass, kDrop, kCut };
  int listener = -1, client = -1, host = -1;
  std::mutex lock;
  int32_t clientPlayer = -1;
  uint32_t clientNetworkId = 0;  // the client's connection, as the host's table has it
  std::set<uint32_t> clientShips;  // from the client's own moves
  int32_t running = 0;             // run-turn messages passed on
  std::atomic<bool> cut{false};
  std::function<Pass(Proxy&, const Bytes& frame)> down;
  std::thread up, downThread;

  bool Inject(const Bytes& payload) { return WriteFrame(client, payload); }
  int32_t ClientPlayer() {
    std::lock_guard<std::mutex> hold(lock);
    return clientPlayer;
  }
  std::vector<uint32_t> ClientShips() {
    std::lock_guard<std::mutex> hold(lock);
    return std::vector<uint32_t>(clientShips.begin(), clientShips.end());
  }
};

// Host to client.
void Down(Proxy& p) {
  Bytes frame;
  while (!p.cut.load() && ReadFrame(p.host, &frame)) {
    if (frame.empty()) continue;
    if (frame[0] == Match::kPlayerList) {
      Match::PlayerListMessage list;
      std::lock_guard<std::mutex> hold(p.lock);
      if (Match::ParsePlayerList(frame.data(), int32_t(frame.size()), &list) && !list.entries.empty()) {
        p.clientPlayer = list.entries.back().player;
        p.clientNetworkId = list.entries.back().record.networkId;
      }
    }
    if (frame[0] == Match::kRunTurn) ++p.running;
    const Proxy::Pass pass = p.down(p, frame);
    if (pass == Proxy::kCut) {
      p.cut.store(true);
      break;
    }
    if (pass == Proxy::kPass && !WriteFrame(p.client, frame)) break;
  }
  ::shutdown(p.client, SHUT_RDWR);
  ::shutdown(p.host, SHUT_RDWR);
}

// Client to host: passed on; the client's own moves tell its ships.
void Up(Proxy& p) {
  Bytes frame;
  while (ReadFrame(p.client, &frame)) {
    if (!frame.empty() && frame[0] == Match::kMove) {
      Match::MoveMessage m;
      std::lock_guard<std::mutex> hold(p.lock);
      if (Match::ParseMove(frame.data(), int32_t(frame.size()), &m))
        for (const Match::MoveEntry& e : m.entries) p.clientShips.insert(e.shipId);
    }
    if (!WriteFrame(p.host, frame)) break;
  }
  ::shutdown(p.client, SHUT_RDWR);
  ::shutdown(p.host, SHUT_RDWR);
}

// A vqsim client of the host on `port`, joined through the proxy; the proxy runs.
Proc JoinThrough(Proxy& p, const std::string& port) {
  p.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(p.listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  EXPECT_EQ(::listen(p.listener, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(p.listener, reinterpret_cast<sockaddr*>(&at), &size);
  // The client's datagrams go to the port the host's answer names, on this same address.
  Proc client = Spawn(Folder("client"), {"--join", "127.0.0.1:" + std::to_string(ntohs(at.sin_port))});
  p.client = ::accept(p.listener, nullptr, nullptr);
  EXPECT_GE(p.client, 0);
  p.host = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(uint16_t(std::stoi(port)));
  EXPECT_EQ(::connect(p.host, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  p.up = std::thread(Up, std::ref(p));
  p.downThread = std::thread(Down, std::ref(p));
  return client;
}

void StopProxy(Proxy& p) {
  p.downThread.join();
  p.up.join();
  for (int fd : {p.client, p.host, p.listener}) ::close(fd);
}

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
      {"messages out of phase", Match::kMove, 6, true,
       [](Proxy& p, const Bytes& frame) {
         if (frame.size() <= 5 || frame[5] != 0) return false;
         p.Inject(Match::BuildPlayerByte(Match::kTurnFinished, 0));
         p.Inject(Match::BuildTypeOnly(Match::kRunTurn));
         p.Inject(Match::BuildWord(Match::kTurnPhase, 0));
         return true;
       },
       {"a turn-finished message outside a turn", "a run-turn message out of phase",
        "a turn phase out of a catch-up"}},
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
       {"a turn-finished message for no other player"}},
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
        const int32_t turn = c.after == Match::kRunTurn ? proxy.running : proxy.running + 1;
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
};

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
         s.frameRate = 25;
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
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--ships", "4", "--seed", "9", "--turns", "10"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy p;
  p.down = c.hook();
  Proc client = JoinThrough(p, port);
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 30.0), 0) << Read(client.dir + "/err.txt");
  StopProxy(p);

  const std::vector<std::string> hostLines = TurnLines(host.dir), clientLines = TurnLines(client.dir);
  // The turns before the third, whose play the hostile messages meet.
  ASSERT_GE(clientLines.size(), 2u) << Read(client.dir + "/err.txt");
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
