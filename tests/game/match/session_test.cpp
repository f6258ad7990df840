// A match host in this process and raw clients that send it what they like: damaged and
// spoofed messages are refused, the sender's own player is used for every message, and the
// host goes on serving the others; and a raw client that only listens hears the host's own
// squad choices.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RawClient.h"
#include "SeatedHost.h"
#include "SessionRoads.h"
#include "SessionSupport.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "game/match/HostTableInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnWait.h"
#include "game/match/TurnWatchInternal.h"
#include "game/world/WorldTables.h"
#include "support/ConsoleLines.h"
#include "support/WaitUntil.h"

namespace {

using MatchTest::ChatShows;
using MatchTest::SeatedHost;
using MatchTest::SeatOf;

void Send(Network::Network& from, const Match::Bytes& b) { from.SendToAll(b.data(), int32_t(b.size())); }

// A connection to the host named "Deaf" that says its hello and never reads, with a small
// receive buffer, so that what the host sends it soon stops moving. Its socket once the host
// has seated it, or -1.
int DeafLink(uint16_t port) {
  const int deaf = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  uint8_t hello[2 + Network::Wire::kHelloSize];
  hello[0] = uint8_t(sizeof hello);
  hello[1] = 0;
  Network::Wire::WriteHello(hello + 2, 0.56f, -1, "Deaf");
  if (deaf < 0 || ::connect(deaf, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::send(deaf, hello, sizeof hello, MSG_NOSIGNAL) != ssize_t(sizeof hello)) {
    if (deaf >= 0) ::close(deaf);
    return -1;
  }
  if (!WaitUntil(5.0, [] { return SeatOf("Deaf") > 0; })) {
    ::close(deaf);
    return -1;
  }
  return deaf;
}

// A player is silent after 2 seconds (the grace and three keep-alive periods); another
// player's chat is passed on whole, whatever comes at once.
Match::TurnWaitFigures QuickToDrop() {
  Match::TurnWaitFigures quick;
  quick.grace = 0.5;
  quick.keepAlive = 0.5;
  quick.chatBurst = 1e6;
  return quick;
}

// Three squads of one ship, squad i of team i.
void ThreeSquads() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::SquadCount = 0;
  for (int i = 0; i < 3; ++i) {
    Mission::SquadRecord* s = Mission::AppendSquad();
    s->team = i;
    s->shipCount = 1;
  }
}

TEST(MatchHost, RefusesDamagedAndSpoofedMessagesAndServesTheOthers) {
  ThreeSquads();
  SeatedHost host;
  ASSERT_TRUE(host.Hosting());
  const std::string address = "127.0.0.1:" + std::to_string(host.Net().ListenPort());
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network alice(0, 0.56f, "Alice");
  Network::Network bob(0, 0.56f, "Bob");
  ASSERT_TRUE(alice.ConnectToAddress(address.c_str()));
  ASSERT_TRUE(bob.ConnectToAddress(address.c_str()));
  Send(alice, SessionTest::OwnFingerprint());
  Send(bob, SessionTest::OwnFingerprint());
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Alice") > 0 && SeatOf("Bob") > 0; }));
  const int32_t a = SeatOf("Alice");

  // Alice speaks as the host and claims squad 1 for the host: both land on Alice.
  Send(alice, Match::BuildChat({0, "I am the host"}));
  Send(alice, Match::BuildSquadChoice({0, 1}));
  ASSERT_TRUE(WaitUntil(5.0, [] { return ChatShows("Alice : I am the host"); }));
  ASSERT_TRUE(WaitUntil(5.0, [&] {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return Match::PlayerTable[a].squad == 1;
  }));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerTable[0].squad, 255);
  }
  // Bob asks for the squad Alice holds, and for one past the mission's squads.
  Send(bob, Match::BuildSquadChoice({0, 1}));
  Send(bob, Match::BuildSquadChoice({0, 200}));

  // Damaged messages of every kind from Alice.
  Match::Bytes move = Match::BuildMove(Match::MoveMessage{});
  move[6] = 3;  // entries announced, none sent
  Match::Bytes chat = Match::BuildChat({0, "no end"});
  chat.pop_back();
  Match::Bytes edit = Match::BuildSquadEdit(Match::SquadEdit{});
  edit[3] = 9;
  Match::Bytes equip = Match::BuildEquipItem({0, 1, 130, 0});
  Match::Bytes skill = Match::BuildBuySkill({0, 12, 1, 0});
  Match::Bytes stroke = Match::BuildStroke({});
  stroke.pop_back();
  const Match::Bytes damaged[] = {move, chat, edit, equip, skill, stroke, Match::Bytes{Match::kTurnFinished},
                                  Match::Bytes{Match::kReady, 0, 0}, Match::Bytes{200, 1, 2, 3}};
  for (const Match::Bytes& d : damaged) Send(alice, d);
  // A squad edit of a squad Alice does not hold changes nothing.
  Match::SquadEdit other;
  other.squad = 2;
  other.shipCount = 5;
  Send(alice, Match::BuildSquadEdit(other));

  Send(bob, Match::BuildChat({0, "still served"}));
  ASSERT_TRUE(WaitUntil(5.0, [] { return ChatShows("Bob : still served"); }));
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerTable[SeatOf("Bob")].squad, 255);
    EXPECT_EQ(Match::PlayerTable[a].squad, 1);
    EXPECT_EQ(Mission::Squads[2].shipCount, 1);
    EXPECT_EQ(Match::ReadyCount, 0u);
    EXPECT_EQ(Match::PlayerCount, 3);
  }
  EXPECT_TRUE(alice.IsPlayerConnected(0));

  // A full table refuses the next player (31 clients and the host at most).
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 32;
  }
  Network::Network late(0, 0.56f, "Late");
  late.ConnectToAddress(address.c_str());
  Send(late, SessionTest::OwnFingerprint());
  EXPECT_TRUE(WaitUntil(5.0, [&] { return !late.IsPlayerConnected(0); }));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerCount, 32);
    Match::PlayerCount = 3;
  }

  // Another game-data file: the player is told and dropped before it is seated.
  Network::Network carol(0, 0.56f, "Carol");
  ASSERT_TRUE(carol.ConnectToAddress(address.c_str()));
  Send(carol, Match::BuildFingerprint({Game::kRulesVersion, 0xDEADBEEFu}));
  EXPECT_TRUE(WaitUntil(5.0, [&] { return !carol.IsPlayerConnected(0); }));
  EXPECT_LT(SeatOf("Carol"), 0);

  // Alice leaves: Bob's record takes her place when she was not the last.
  alice.CloseAll();
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Alice") < 0; }));
  EXPECT_EQ(SeatOf("Bob"), 1);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerCount, 2);
    EXPECT_EQ(Match::NetIdToPlayer[Match::PlayerTable[1].networkId], 1);
  }
}

// A player whose connection says hello and then never reads: what the host sends it piles up
// (a flood of another player's chat among it) while the host goes on serving the others, and
// it is dropped as lost once it has been silent too long.
TEST(MatchHost, AConnectionThatNeverReadsIsDroppedAndTheOthersAreServed) {
  // The flood below is passed on whole: only the deaf link's room leaves it out there.
  SeatedHost host(QuickToDrop());
  ASSERT_TRUE(host.Hosting());
  const int deaf = DeafLink(host.Net().ListenPort());
  ASSERT_GE(deaf, 0);

  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network bob(0, 0.56f, "Bob");
  ASSERT_TRUE(bob.ConnectToAddress(("127.0.0.1:" + std::to_string(host.Net().ListenPort())).c_str()));
  Send(bob, SessionTest::OwnFingerprint());
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Bob") > 0; }));
  const std::string line(200, 'x');
  for (int i = 0; i < 2000; ++i) Send(bob, Match::BuildChat({0, line}));
  Send(bob, Match::BuildChat({0, "still served"}));
  ASSERT_TRUE(WaitUntil(10.0, [] { return ChatShows("Bob : still served"); }));
  // Bob's machine keeps alive meanwhile, as every machine does.
  auto keptAlive = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil(10.0, [&] {
    if (std::chrono::steady_clock::now() - keptAlive > std::chrono::milliseconds(250)) {
      keptAlive = std::chrono::steady_clock::now();
      Send(bob, Match::BuildTypeOnly(Match::kKeepAlive));
    }
    return SeatOf("Deaf") < 0;
  }));
  EXPECT_GT(SeatOf("Bob"), 0);
  EXPECT_TRUE(bob.IsPlayerConnected(0));
  ::close(deaf);
}

// Chat lines the host says (from no player) in its payloads.
std::vector<std::string> ChatTexts(RawClient& c) {
  std::vector<std::string> texts;
  for (const Match::Bytes& b : c.Of(Match::kChat)) {
    Match::ChatMessage m;
    if (Match::ParseChat(b.data(), int32_t(b.size()), &m) && m.player < 0) texts.push_back(m.text);
  }
  return texts;
}

// A join the host holds between turns (here, for its game-data fingerprint) hears nothing of
// the match it is not seated in: neither whom the turn waits for nor whom the host drops. A
// joiner takes the host's last line before its link ends as the reason of a refusal.
TEST(MatchHost, AJoinHeldBetweenTurnsHearsNeitherTheWaitingLineNorADrop) {
  {
    SeatedHost host;
    ASSERT_TRUE(host.Hosting());
    const std::unique_ptr<RawClient> seatedLink = host.Seat("Seated");
    ASSERT_TRUE(seatedLink);
    RawClient& seated = *seatedLink;
    // A running match whose planning time is gone at once: the turn is said to wait within a
    // moment, and the seated player, which never moves, is dropped a few seconds later.
    Match::TurnWaitFigures quick;
    quick.planningBase = 0;
    quick.planningPerShip = 0;
    quick.firstTurnExtra = 0;
    quick.transit = 0.3;
    quick.grace = 3.0;
    Match::SetTurnWaitFigures(quick);
    Match::SetFingerprintWait(600.0);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::TurnCounter = 1;
      Match::ReplayPlayback = 0;
      Match::WaitFlags[0] = 2;
      Match::WaitFlags[SeatOf("Seated")] = 2;
      Match::ActivePlayerCount = 2;
      Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
      Match::Internal::PlanningStarts();
    }
    Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
    RawClient joiner(host.Net().ListenPort(), "Joiner", 0, RawClient::kHelloAlone);
    ASSERT_TRUE(joiner.ok());
    // The seated player keeps its link alive: it is dropped for its move, never for silence,
    // however late a loaded machine looks at it.
    auto nextKeepAlive = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(30.0, [&] {
      if (std::chrono::steady_clock::now() >= nextKeepAlive) {
        seated.Send(Match::BuildTypeOnly(Match::kKeepAlive));
        nextKeepAlive += std::chrono::milliseconds(500);
      }
      return seated.Closed();
    }));
    const std::vector<std::string> said = ChatTexts(seated);
    ASSERT_EQ(said.size(), 2u) << (said.empty() ? "none" : "[" + said[0] + "]");
    EXPECT_EQ(said[0], "Turn 1 is waiting for Host, you.") << "the waiting player's own line names it as its notice does";
    EXPECT_EQ(said[1], "Seated was dropped: its move for turn 1 did not come within 3 seconds.");
    EXPECT_TRUE(ChatShows(said[1])) << "said here too";
    EXPECT_TRUE(ChatShows("Turn 1 is waiting for you, Seated.")) << "the host's own line";
    EXPECT_TRUE(ChatTexts(joiner).empty());
    EXPECT_LT(SeatOf("Joiner"), 0) << "still held";
  }
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::TurnCounter = -1;
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    for (uint32_t& f : Match::WaitFlags) f = 0;
  }
  Match::SetFingerprintWait(3.0);
}

// A player whose connection keeps alive but never reads: the match has nothing against it in
// the wait room, and the transport ends its link once what the host sends it (the host's own
// lines; another player's chat never fills a link) has not moved for the stall limit, which
// the match keeps past its own silence limit. That drop is said as the match's own are: who
// and why, here and to every seated player.
TEST(MatchHost, ALinkThatTakesNothingIsEndedByTheTransportAndEveryMachineIsToldWhy) {
  // The link's stall limit half a second beyond the silence.
  SeatedHost host(QuickToDrop());
  ASSERT_TRUE(host.Hosting());
  const int deaf = DeafLink(host.Net().ListenPort());
  ASSERT_GE(deaf, 0);
  const std::unique_ptr<RawClient> bobLink = host.Seat("Bob");
  ASSERT_TRUE(bobLink);
  RawClient& bob = *bobLink;
  const Match::Bytes keepAlive = Match::BuildTypeOnly(Match::kKeepAlive);
  const uint8_t keepAliveFrame[3] = {3, 0, Match::kKeepAlive};
  // The host's own lines to it: all that the system's buffers of the deaf link hold, and some
  // more that waits in the host's queue, well within its bound. (The system says it has no room
  // once its buffers are two thirds full.)
  int32_t deafSlot = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    deafSlot = int32_t(Match::PlayerTable[SeatOf("Deaf")].networkId);
  }
  const Match::Bytes line = Match::BuildChat({-1, std::string(250, 'x')});
  int lines = 0;
  for (; lines < 100000 && host.Net().CanSend(deafSlot); ++lines) Match::Internal::SendOne(deafSlot, line);
  for (int i = 0; i < lines * 3 / 4; ++i) Match::Internal::SendOne(deafSlot, line);
  // Both keep alive, as every machine does; only Bob reads.
  auto keptAlive = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil(20.0, [&] {
    if (std::chrono::steady_clock::now() - keptAlive > std::chrono::milliseconds(250)) {
      keptAlive = std::chrono::steady_clock::now();
      bob.Send(keepAlive);
      ::send(deaf, keepAliveFrame, sizeof keepAliveFrame, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    bob.All();
    return SeatOf("Deaf") < 0;
  }));
  const std::string why = "Deaf was dropped: nothing sent over its link was taken for ";
  auto saysWhy = [&why](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [&why](const std::string& l) { return l.rfind(why, 0) == 0; });
  };
  EXPECT_TRUE(WaitUntil(5.0, [&] { return saysWhy(ChatTexts(bob)); })) << "told to the seated player";
  std::vector<std::string> shown;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (const Match::ChatLine& l : Match::ChatLines) shown.emplace_back(l.text);
  }
  EXPECT_TRUE(saysWhy(shown)) << "and said here";
  EXPECT_GT(SeatOf("Bob"), 0);
  ::close(deaf);
}

// The host takes a squad as its squad picker does (its own record first, then the message):
// every client hears it, as it hears a squad given back; a squad another player holds is
// neither taken nor told.
TEST(MatchHost, TellsItsClientsItsOwnSquadChoice) {
  ThreeSquads();
  SeatedHost host;
  ASSERT_TRUE(host.Hosting());
  const std::unique_ptr<RawClient> clientLink = host.Seat("Client");
  ASSERT_TRUE(clientLink);
  RawClient& client = *clientLink;
  const int32_t c = SeatOf("Client");
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerTable[c].squad = 1;
  }
  auto pick = [](int32_t squad) {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      bool held = false;
      for (int32_t p = 0; p < Match::kComputer; ++p) held = held || (squad != -1 && Match::PlayerTable[p].squad == squad);
      if (held) return;
      Match::PlayerTable[Match::LocalPlayer].squad = uint8_t(squad);
    }
    Match::SendSquadChoice(squad);
  };
  pick(2);
  Match::SendSquadChoice(1);  // held by the client: refused by the host's own rule too
  pick(-1);
  pick(0);
  EXPECT_TRUE(WaitUntil(5.0, [&] { return client.Of(Match::kSquadChoice).size() >= 3; }));
  const std::vector<std::pair<int8_t, int32_t>> told = {{0, 2}, {0, -1}, {0, 0}};
  std::vector<std::pair<int8_t, int32_t>> heard;
  for (const Match::Bytes& b : client.Of(Match::kSquadChoice)) {
    Match::SquadChoice m;
    EXPECT_TRUE(Match::ParseSquadChoice(b.data(), int32_t(b.size()), &m));
    heard.emplace_back(m.player, m.squad);
  }
  EXPECT_EQ(heard, told);
  EXPECT_EQ(Match::PlayerCopy(0).squad, 0);
  EXPECT_EQ(Match::PlayerCopy(c).squad, 1);
}

// Another peer of this process runs the same session callbacks (they are the process's): what
// it takes is none of this session's. The host's entry answers it by a row of its table,
// recorded as met in each stage of its machine, and says nothing of it (no peer of the session
// sent it); the other peer's own hello does not seat anyone.
TEST(MatchHost, WhatAnotherPeerOfThisProcessTakesIsRecordedInEveryStageAndNotSaid) {
  using H = Match::Internal::HostStage;
  Match::Internal::SayRefusals(true);  // what an earlier test refused is said before this one
  MatchTest::EndSessionHere();           // and whatever session it left ends
  ConsoleLines console;
  SeatedHost host;
  ASSERT_TRUE(host.Hosting());
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network probe(0, 0.56f, "Probe");
  ASSERT_TRUE(probe.ConnectToAddress(("127.0.0.1:" + std::to_string(host.Net().ListenPort())).c_str()));
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Probe") > 0; }));
  const uint16_t foreign = Match::Internal::DoorwayKey(Match::Internal::Doorway::kForeign);
  for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
    const H stage = H(s);
    SCOPED_TRACE(Match::Internal::HostStageName(stage));
    Match::Internal::EnterHostStageForTest(stage);
    // The session's own peer sends; the other one takes it.
    Send(host.Net(), Match::BuildChat({-1, "to the probe"}));
    EXPECT_TRUE(WaitUntil(5.0, [&] {
      for (const Match::Internal::HostMet& m : Match::Internal::HostMetSoFar())
        if (m.stage == stage && m.type == foreign && m.act == Match::Internal::HostAct::kDrop) return true;
      return false;
    }));
  }
  Match::Internal::EnterHostStageForTest(H::kWaitRoom);
  EXPECT_EQ(console.Count("refused "), 0u);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerCount, 2) << "the host and the probe";
  }
}

// So on a client: what another peer of this process (here, one hosting no session) takes of the
// client's own sends is recorded as met in each stage of the client's machine, and said
// nothing of; the other peer's connections and their ends are none of the session's either.
// (A host left is closed at once: it is not walked.)
TEST(MatchClient, WhatAnotherPeerOfThisProcessTakesIsRecordedInEveryStageAndNotSaid) {
  using S = Match::Internal::Stage;
  Match::Internal::SayRefusals(true);  // what an earlier test refused is said before this one
  MatchTest::EndSessionHere();           // and whatever session it left ends
  ConsoleLines console;
  Match::InitPlayerTable();
  Match::TurnCounter = -1;
  Network::Network other(0, 0.56f, "Other");
  ASSERT_TRUE(other.Host(8, 0));
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network client(0, 0.56f, "Client");
  ASSERT_TRUE(Match::JoinSession(&client, ("127.0.0.1:" + std::to_string(other.ListenPort())).c_str()));
  ASSERT_TRUE(WaitUntil(5.0, [] { return Match::Internal::StageNow() == S::kJoining; })) << "its link is up";
  const uint16_t foreign = Match::Internal::DoorwayKey(Match::Internal::Doorway::kForeign);
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    const S stage = S(s);
    if (stage == S::kLeft) continue;
    SCOPED_TRACE(Match::Internal::StageName(stage));
    Match::Internal::EnterStageForTest(stage);
    Send(client, Match::BuildChat({1, "to the other"}));
    EXPECT_TRUE(WaitUntil(5.0, [&] {
      for (const Match::Internal::Met& m : Match::Internal::MetSoFar())
        if (m.stage == stage && m.type == foreign && m.act == Match::Internal::Act::kDrop) return true;
      return false;
    }));
  }
  Match::Internal::EnterStageForTest(S::kJoining);
  EXPECT_EQ(console.Count("refused "), 0u);
  Match::EndSession();
  Match::SetNetworkMode(0);
  other.CloseAll();
}

}  // namespace
