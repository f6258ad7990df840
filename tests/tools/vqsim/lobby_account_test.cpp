// A match of the lobby's: the fixture lobby server, and a vqsim host and two clients logged in
// to it. While the match runs, the server sends the three players' account data (money,
// experience, skills, items, pilots) at random moments, each to every machine logged in: the
// host takes it as a change of the turn and passes it on, a client leaves its own to its host.
// Money and experience are in every turn's hash, and the skills drive the turn's random draws:
// every machine and the replays print the same turns.
#include "FrameProxy.h"
#include "VqsimProcs.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/lobby/LobbyFixture.h"
#include "support/TempDir.h"

namespace {

using namespace VqsimProcs;

const char* const kNames[3] = {"Hoster", "First", "Second"};

// Bytes as the fixture's patches take them: hex.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// One account's data with every field of the normal profile drawn: money and experience, the
// eight skill levels, one to five pilots, and up to two components and two missiles.
// With `battle` false only the money, the experience and the pilots are drawn, and the
// skills and the equipment are left as they are: what lands then changes no ship of the match.
std::string RandomAccountData(std::mt19937& random, bool battle = true) {
  auto below = [&random](uint32_t n) { return uint32_t(random() % n); };
  if (!battle) {
    return std::string(R"({"send": "account_data", "name": ")") + kNames[below(3)] + R"(", "patch": [[8, ")" +
           Hex(Le32(below(20000))) + R"("], [12, ")" + Hex(Le32(below(20000))) + R"("], [747, ")" +
           Hex({uint8_t(1 + below(5))}) + R"("]]})";
  }
  std::vector<uint8_t> skills(8);
  for (uint8_t& level : skills) level = uint8_t(below(8));
  const uint8_t components = uint8_t(below(3)), missiles = uint8_t(below(3));
  std::vector<uint8_t> items;
  for (int i = 0; i < components + missiles; ++i) {
    items.push_back(uint8_t(i < components ? 1 + below(3) : below(2)));
    for (int k = 0; k < 5; ++k) items.push_back(0xFF);
  }
  std::string action = std::string(R"({"send": "account_data", "name": ")") + kNames[below(3)] + R"(", "patch": [)";
  action += "[8, \"" + Hex(Le32(below(20000))) + "\"], ";
  action += "[12, \"" + Hex(Le32(below(20000))) + "\"], ";
  action += "[16, \"" + Hex(skills) + "\"], ";
  action += "[24, \"" + Hex({components, missiles, 0}) + "\"], ";
  if (!items.empty()) action += "[27, \"" + Hex(items) + "\"], ";
  action += "[747, \"" + Hex({uint8_t(1 + below(5))}) + "\"]]}";
  return action;
}

class LobbyAccountData : public ::testing::TestWithParam<int> {};

// (The test's name names the machines' folders: no other vqsim test may have it.)
TEST_P(LobbyAccountData, MachinesAndReplaysAgreeOnEveryTurnWhileAccountsArrive) {
  constexpr size_t kTurns = 40;
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {
    "Hoster": {"money": 700, "experience": 450, "skills": [0, 1, 2, 0, 0, 0, 0, 3]},
    "First": {"money": 300, "experience": 1250, "items": {"components": [[2, -1, -1, -1, -1, -1]]}},
    "Second": {"money": 5000, "experience": 90, "pilots": 2, "skills": [0, 0, 4, 0, 0, 0, 0, 1]}
  }})");
  ASSERT_GT(server.Port(), 0);
  const std::string lobby = server.Address();
  // The players buy and reset skills meanwhile, as in the skill changes' test: a player's own
  // change and its account data often land at the same turn start.
  const std::string run = std::to_string(GetParam());
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "5", "--turns",
                                     std::to_string(kTurns), "--skills", run + "1", "--lobby", lobby, "--name", kNames[0]});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"),
                     {"--join", "127.0.0.1:" + port, "--skills", run + "2", "--lobby", lobby, "--name", kNames[1]});
  Proc second = Spawn(Folder("second"),
                      {"--join", "127.0.0.1:" + port, "--skills", run + "3", "--lobby", lobby, "--name", kNames[2]});

  // From the first turn to the host's end line, one account at a time, 1 to 30 ms apart (the
  // server sends what it is given every 20 ms or so: some come together).
  std::mt19937 random{uint32_t(GetParam())};
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] {
    return !TurnLines(host.dir).empty() || Read(host.dir + "/out.txt").find("end ") != std::string::npos;
  })) << Read(host.dir + "/err.txt");
  int32_t sent = 0;
  while (Read(host.dir + "/out.txt").find("end ") == std::string::npos) {
    server.Command(RandomAccountData(random));
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 30));
  }

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : {&first, &second}) EXPECT_EQ(Finish(*p, 20.0), 0) << p->dir << Read(p->dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  ASSERT_LE(expected.size(), kTurns);
  for (Proc* p : {&first, &second}) EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(second.dir)), expected);

  // The host reported both joiners, whose accounts came before the match or with its first
  // turn; the rest landed at turn starts of the running match, recorded alike by every
  // machine (one that comes after the last turn's start lands at each machine's end).
  EXPECT_EQ(server.LogWith({"\"message\"", "\"type\": 0,", "Hoster"}).size(), 2u);
  const ReplayRecords made = RecordsOf(Read(host.dir + "/TempRep.rep"));
  EXPECT_GE(sent, 5);
  EXPECT_GE(made.accountsBeforeLastTurn - made.accountsBeforeFirstTurn, 3) << sent << " sent";
  for (Proc* p : {&first, &second}) {
    const ReplayRecords seen = RecordsOf(Read(p->dir + "/TempRep.rep"));
    EXPECT_EQ(seen.accountsBeforeFirstTurn, made.accountsBeforeFirstTurn) << p->dir;
    EXPECT_EQ(seen.accountsBeforeLastTurn, made.accountsBeforeLastTurn) << p->dir;
  }
  EXPECT_EQ(ConsoleCount(host.dir, "Lobby message 1 refused"), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, LobbyAccountData, ::testing::Values(1, 2, 3));

// A decided match of the lobby's whose clients are slower than the host: their proxies hold
// everything from the host's run-turn of the deciding turn until the host has ended its match
// and passes account data on from its wait room. The host plays the deciding turn and the
// closing turns out first and takes the lobby's account data while the clients still play
// them; the data comes before and after every machine's end. Every machine lands the same data
// at the same turn starts and records the same account records, none of them after the last
// turn.
TEST(LobbyAccountDataAtTheEnd, EveryMachineRecordsTheSameAccountsWhenTheHostEndsFirst) {
  // Data that changes no ship leaves the battle the seed's: decided at this turn.
  constexpr int32_t kDeciding = kSeedDeciding;
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {
    "Hoster": {"money": 700, "experience": 450},
    "First": {"money": 300, "experience": 1250},
    "Second": {"money": 5000, "experience": 90}
  }})");
  ASSERT_GT(server.Port(), 0);
  const std::string lobby = server.Address();
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns", "300",
                                     "--lobby", lobby, "--name", kNames[0]});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  HeldPastTheHostsEnd held(host, port, kDeciding, Match::kPlayerAccount, {"first", "second"},
                           {{"--lobby", lobby, "--name", kNames[1]}, {"--lobby", lobby, "--name", kNames[2]}});
  auto& [holds, proxies, clients] = held;
  Proc& first = clients[0];
  Proc& second = clients[1];

  std::mt19937 random{7};
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return !TurnLines(host.dir).empty() || Ended(host); }))
      << Read(host.dir + "/err.txt");
  int32_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(int(240 * kPatience));
  while (!(Ended(host) && Ended(first) && Ended(second)) && std::chrono::steady_clock::now() < until) {
    server.Command(RandomAccountData(random, false));
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 30));
  }

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : {&first, &second}) EXPECT_EQ(Finish(*p, 20.0), 0) << p->dir << Read(p->dir + "/err.txt");
  for (auto& proxy : proxies) StopProxy(*proxy);
  const std::string end = Read(host.dir + "/out.txt");
  EXPECT_EQ(end.find("winner=none"), std::string::npos) << "the match is decided";
  EXPECT_EQ(TurnLines(host.dir).size(), size_t(kDeciding));
  for (size_t i = 0; i < clients.size(); ++i) {
    // The ordering: the deciding turn's run-turn held, the host's end, and account data passed
    // on after it, all before this client had ended its match.
    EXPECT_TRUE(holds[i]->released.load()) << clients[i].dir;
    EXPECT_FALSE(holds[i]->clientHadEnded) << clients[i].dir;
    ASSERT_FALSE(holds[i]->held.empty());
    EXPECT_EQ(holds[i]->held.front()[0], Match::kRunTurn);
  }
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  for (Proc* p : {&first, &second}) {
    EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
    EXPECT_EQ(ConsoleCount(p->dir, "the host is hostile"), 0) << p->dir;
  }
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(first.dir)), expected);
  const ReplayRecords made = RecordsOf(Read(host.dir + "/TempRep.rep"));
  EXPECT_GE(made.accounts, 3) << sent << " sent";
  EXPECT_EQ(made.accounts, made.accountsBeforeLastTurn) << "none recorded after the last turn";
  for (Proc* p : {&first, &second}) {
    const ReplayRecords seen = RecordsOf(Read(p->dir + "/TempRep.rep"));
    EXPECT_EQ(seen.accounts, made.accounts) << p->dir;
    EXPECT_EQ(seen.accountsBeforeLastTurn, made.accountsBeforeLastTurn) << p->dir;
  }
}

}  // namespace
