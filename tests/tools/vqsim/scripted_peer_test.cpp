// Joins a hostile or mistaken peer may try, each beside a vqsim host and honest vqsim clients:
// - a seated player who says hello again on its connection, in the wait room, while a turn is
//   planned and while one runs (this process is that player). The host makes no second record
//   of it: it drops the connection (the player leaves once), sends it nothing more (no list,
//   no catch-up copy), and the others play on, equal turn for turn; a late joiner still joins
//   the running match.
// - a joiner whose game-data file differs by one byte, in the wait room and while a turn runs
//   (the join then waits for the turn's end): it gets its fingerprint back, shows the game's
//   words for it and is dropped; while a turn runs, before it is seated: it gets no copy of the
//   match, and no other machine hears of it.
// - a player whose match ends a moment before the host's, saying it is back in the wait room
//   while the host's last turn runs: the others are told once the host's match ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

enum class When { kWaitRoom, kPlanning, kRunning };
constexpr int32_t kActTurn = 3;

// A player in this process: it plays its part (squad, ready, a move each turn, its
// turn-finished messages) and, at its moment, acts instead (in the wait room, after its ready;
// in planning, instead of its move; while the turn runs, instead of its turn-finished).
struct Scripted {
  Network::Network* net = nullptr;
  When when = When::kWaitRoom;
  int32_t actTurn = kActTurn;
  std::function<void(Scripted&)> act;
  bool playsOn = false;  // after acting
  std::mutex lock;
  int32_t me = -1;
  bool seated = false;
  int32_t running = 0;
  std::set<int32_t> movedFor;
  std::atomic<bool> acted{false};
  std::atomic<int32_t> listsAfter{0};
  std::atomic<int32_t> catchUpAfter{0};
  std::vector<int32_t> backInWaitRoom;  // the players the host said are back, in order

  void Send(const Bytes& b) { net->SendToAll(b.data(), int32_t(b.size())); }
  void MoveFor(int32_t turn) {
    if (!movedFor.insert(turn).second) return;
    Match::MoveMessage m;
    m.player = int8_t(me);
    Send(Match::BuildMove(m));
  }
  void FinishTurn() { Send(Match::BuildPlayerByte(Match::kTurnFinished, int8_t(me))); }
  // Ready once its connect has ended (SeatedAndReady): a loopback match is quick.
  void Ready() { Send(Match::BuildWord(Match::kReady, uint32_t(me))); }
  void Act() {
    acted.store(true);
    act(*this);
  }
};

void HelloAgain(Scripted& s) {
  uint8_t hello[Network::Wire::kHelloSize];
  Network::Wire::WriteHello(hello, 0.56f, -1, "Scripted");
  s.net->SendToAll(hello, Network::Wire::kHelloSize);
}

// The test's, while their connections are up; a message goes to the one whose peer it came to.
// Atomic: a peer's service thread still runs while the test drops its entry.
std::atomic<Scripted*> scripted[2] = {};

void OnMessage(int32_t, const uint8_t* p, int32_t n) {
  Scripted* to = nullptr;
  for (const std::atomic<Scripted*>& entry : scripted) {
    Scripted* c = entry.load();
    if (c != nullptr && c->net == Network::Network::CallbackSource()) to = c;
  }
  if (to == nullptr) return;
  Scripted& s = *to;
  std::lock_guard<std::mutex> hold(s.lock);
  if (n < 1) return;
  if (p[0] == Match::kBackInWaitRoom && n == 2) s.backInWaitRoom.push_back(int8_t(p[1]));
  if (s.acted.load() && !s.playsOn) {
    if (p[0] == Match::kPlayerList) ++s.listsAfter;
    if (p[0] == Match::kCatchUpChunk) ++s.catchUpAfter;
    return;
  }
  const bool atTurn = !s.acted.load() && s.running + 1 == s.actTurn;
  switch (p[0]) {
    case Match::kPlayerList: {
      Match::PlayerListMessage list;
      if (Match::ParsePlayerList(p, n, &list) && !list.entries.empty()) s.me = list.entries.back().player;
      return;
    }
    case Match::kSettings:
      // The last of what a newcomer to the wait room is sent.
      if (s.seated || s.me < 0) return;
      s.seated = true;
      s.Send(Match::BuildSquadChoice({int8_t(s.me), s.me}));
      return;
    case Match::kMove:
      // The others' first move of a turn: that turn is being planned.
      if (s.when == When::kPlanning && atTurn) return s.Act();
      s.MoveFor(s.running + 1);
      return;
    case Match::kRunTurn:
      ++s.running;
      if (s.when == When::kRunning && !s.acted.load() && s.running == s.actTurn) {
        s.MoveFor(s.running + 1);
        return s.Act();
      }
      // The next move goes out before this turn's turn-finished message, so that it cannot
      // land in the turn after.
      if (!(s.when == When::kPlanning && !s.acted.load() && s.running + 1 == s.actTurn)) s.MoveFor(s.running + 1);
      s.FinishTurn();
      return;
    default:
      return;
  }
}

void OnJoined(int32_t, const char*) {}
void OnLeft(int32_t, const Network::LeftReason&) {}

// The peer of a scripted player (the first "Scripted", the second "Other"); the session ends
// with the object.
struct ScriptedPeer {
  explicit ScriptedPeer(Scripted& s, int which = 0) : which(which), net(0, 0.56f, which == 0 ? "Scripted" : "Other") {
    Network::Network::SetSessionCallbacks(&OnJoined, &OnLeft, &OnMessage);
    Network::Network::SetHandshakeWaits(10000, 10000);
    s.net = &net;
    scripted[which] = &s;
  }
  ~ScriptedPeer() {
    net.CloseAll();
    scripted[which] = nullptr;
    if (scripted[0] == nullptr && scripted[1] == nullptr) Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
  }
  int which;
  Network::Network net;
};

// Once seated (its connect has ended by then): acts in the wait room, or says it is ready.
bool SeatedAndReady(Scripted& s) {
  const bool seated = WaitUntil(20.0 * kPatience, [&] {
    std::lock_guard<std::mutex> hold(s.lock);
    return s.seated;
  });
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.when == When::kWaitRoom) s.Act();
  else s.Ready();
  return seated;
}

class RepeatedHello : public ::testing::TestWithParam<When> {};

TEST_P(RepeatedHello, DropsTheSenderOnceAndTheOthersPlayOnEqual) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "40"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy hp;
  MoveHold hold;
  Proc honest = JoinHeld(hp, hold, port, "honest");
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 1; }));

  Scripted s;
  s.when = GetParam();
  s.act = &HelloAgain;
  {
    ScriptedPeer peer(s);
    ASSERT_TRUE(peer.net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
    ASSERT_TRUE(SeatedAndReady(s));
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return s.acted.load(); }));
    // The running match waits for the honest client's next move until the late joiner is in.
    if (GetParam() != When::kWaitRoom) hold.HoldNext();
    EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] { return !peer.net.IsPlayerConnected(0); }))
        << "dropped after its second hello";
  }
  EXPECT_EQ(s.listsAfter.load(), 0) << "no second seat";
  EXPECT_EQ(s.catchUpAfter.load(), 0) << "no catch-up copy";
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Scripted : Logged Off") >= 1; }));

  // The wait room fills with another client; a running match takes a late joiner.
  Proc other = GetParam() == When::kWaitRoom ? Spawn(Folder("second"), {"--join", "127.0.0.1:" + port})
                                             : JoinLate(host, hp, hold, port, "late");
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  EXPECT_EQ(Finish(other, 20.0), 0) << Read(other.dir + "/err.txt");
  EXPECT_EQ(ConsoleCount(host.dir, "Scripted : Logged in"), 1);
  EXPECT_EQ(ConsoleCount(host.dir, "Scripted : Logged Off"), 1);
  EXPECT_NE(Read(host.dir + "/err.txt").find("said hello again: dropped"), std::string::npos);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GT(expected.size(), size_t(kActTurn));
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(other.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, RepeatedHello, ::testing::Values(When::kWaitRoom, When::kPlanning, When::kRunning),
                         [](const ::testing::TestParamInfo<When>& i) {
                           return i.param == When::kWaitRoom ? "InTheWaitRoom"
                                                             : (i.param == When::kPlanning ? "WhileATurnIsPlanned" : "WhileATurnRuns");
                         });

// A folder for a joiner whose GameData.dat differs from the host's by one byte.
std::string OtherGameDataFolder(const std::string& name) {
  const std::string dir = Folder(name);
  std::string data = Read(std::string(VQ_GAME_DIR) + "/GameData.dat");
  EXPECT_GT(data.size(), 100u);
  data[data.size() - 1] = char(data[data.size() - 1] ^ 1);
  std::ofstream(dir + "/GameData.dat", std::ios::binary) << data;
  return dir;
}

// The joiner's box says it in the game's words (logged: the run has no person), and only that
// box: whether its connect was still under way or had ended.
void ExpectDroppedForItsGameData(Proc& joiner, const Proc& host) {
  EXPECT_EQ(Finish(joiner, 30.0), 1) << Read(joiner.dir + "/err.txt");
  EXPECT_EQ(ConsoleCount(joiner.dir, "[Error] Your GameData.dat does not match the host's!"), 1)
      << Read(joiner.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(joiner.dir, "Unable to connect!"), 0) << Read(joiner.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(host.dir, "has another GameData.dat: dropped"), 1);
}

TEST(OtherGameData, AJoinerInTheWaitRoomIsDropped) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--ships", "3", "--seed", "11", "--turns", "10"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc odd = Spawn(OtherGameDataFolder("odd"), {"--join", "127.0.0.1:" + port});
  ExpectDroppedForItsGameData(odd, host);
  Proc honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  ASSERT_FALSE(TurnLines(host.dir).empty());
  EXPECT_EQ(TurnLines(honest.dir), TurnLines(host.dir));
}

// A join that comes while a turn runs would wait for that turn's end, but its fingerprint is
// judged as it comes: the scripted player holds its turn-finished message of the running turn
// until the joiner has been dropped, which the host never says it waits for.
TEST(OtherGameData, AJoinerWhileATurnRunsIsDroppedAtOnceBeforeItsSeat) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "30"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 1; }));
  Scripted s;
  s.when = When::kRunning;
  s.act = [](Scripted&) {};
  s.playsOn = true;
  {
    ScriptedPeer peer(s);
    ASSERT_TRUE(peer.net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
    ASSERT_TRUE(SeatedAndReady(s));
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return s.acted.load(); }));
    Proc odd = Spawn(OtherGameDataFolder("odd"), {"--join", "127.0.0.1:" + port});
    ExpectDroppedForItsGameData(odd, host);
    EXPECT_EQ(ConsoleCount(host.dir, "waits for the end of the turn"), 0);
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.FinishTurn();
    }
    EXPECT_NE(::access((odd.dir + "/TempMissionReplayer").c_str(), F_OK), 0) << "no copy of the match";
    EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), 2) << "the honest client and the scripted player only";
    EXPECT_EQ(ConsoleCount(honest.dir, "Logged in"), 1) << "the scripted player only";
    // The scripted player plays the match out with the others, then leaves.
    EXPECT_TRUE(WaitUntil(60.0 * kPatience, [&] { return Read(host.dir + "/out.txt").find("end turns=") != std::string::npos; }));
  }
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GT(expected.size(), size_t(kActTurn));
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
}

// The early one says it is back in the wait room while the host's last turn runs, before its
// turn-finished message (the host's match cannot end before that); the host takes the word
// when its own match ends and tells the others.
TEST(BackInTheWaitRoom, APlayerWhoseMatchEndedFirstIsShownBackOnEveryMachine) {
  constexpr int32_t kTurns = 12;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                     std::to_string(kTurns)});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Scripted early, other;
  early.when = other.when = When::kRunning;
  early.actTurn = kTurns;
  early.act = [](Scripted& s) {
    s.Send(Match::BuildPlayerByte(Match::kBackInWaitRoom, int8_t(s.me)));
    s.FinishTurn();
  };
  other.actTurn = INT32_MAX;
  {
    ScriptedPeer earlyPeer(early, 0);
    ScriptedPeer otherPeer(other, 1);
    ASSERT_TRUE(earlyPeer.net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
    ASSERT_TRUE(otherPeer.net.ConnectToAddress(("127.0.0.1:" + port).c_str()));
    ASSERT_TRUE(SeatedAndReady(early));
    ASSERT_TRUE(SeatedAndReady(other));
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return early.acted.load(); }));
    int32_t back = -1;
    {
      std::lock_guard<std::mutex> hold(early.lock);
      back = early.me;
    }
    EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] {
      std::lock_guard<std::mutex> hold(other.lock);
      return std::count(other.backInWaitRoom.begin(), other.backInWaitRoom.end(), back) == 1;
    })) << "the other machine is told";
    std::lock_guard<std::mutex> hold(other.lock);
    EXPECT_EQ(std::count(other.backInWaitRoom.begin(), other.backInWaitRoom.end(), 0), 1) << "and of the host";
  }
  EXPECT_EQ(Finish(host, 30.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(TurnLines(host.dir).size(), size_t(kTurns));
  EXPECT_EQ(ConsoleCount(host.dir, "a wait-room flag during the match"), 0);
}

}  // namespace
