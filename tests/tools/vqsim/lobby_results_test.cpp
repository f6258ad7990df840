// A lobby's match on a shipped mission: a vqsim host and client logged in to the fixture lobby
// server play it to the host's end. Every machine tells the server its match ended; the host
// also reports the results of an elimination match (each player's kills, losses, won and
// lost), unless the match is a sandbox: a mission without a script is reported, one with a
// script is not.
#include "VqsimProcs.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/lobby/LobbyFixture.h"
#include "support/TempDir.h"

namespace {

using namespace VqsimProcs;

struct Case {
  const char* mission;
  bool reported;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.mission; }

class LobbyResults : public ::testing::TestWithParam<Case> {};

// The bytes of a logged message.
std::vector<uint8_t> MessageBytes(const std::string& line) {
  const size_t at = line.find("\"hex\": \"");
  std::vector<uint8_t> bytes;
  if (at == std::string::npos) return bytes;
  for (size_t i = at + 8; i + 1 < line.size() && line[i] != '"'; i += 2)
    bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST_P(LobbyResults, TheHostReportsTheResultsOfAMatchThatIsNoSandbox) {
  const Case c = GetParam();
  TempDir serverDir;
  // The lobby ids follow the order of the accounts: Hoster 0, Joiner 1.
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {"Hoster": {}, "Joiner": {}}})");
  ASSERT_GT(server.Port(), 0);
  const std::string mission = std::string(VQ_MISSION_STAGE) + "/" + c.mission + ".mis";
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "3", "--turns", "12", "--mission",
                                     mission, "--lobby", server.Address(), "--name", "Hoster"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc client = Spawn(Folder("client"), {"--join", "127.0.0.1:" + port, "--lobby", server.Address(), "--name", "Joiner"});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 20.0), 0) << Read(client.dir + "/err.txt");
  const std::vector<std::string> lines = TurnLines(host.dir);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(TurnLines(client.dir), lines);

  // Everything the host sent has been taken in once the server has closed its connection.
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return !server.LogWith({"\"closed\"", "Hoster"}).empty(); }));
  for (const char* account : {"Hoster", "Joiner"})
    EXPECT_EQ(server.LogWith({"\"message\"", "\"type\": 20,", account}).size(), 1u) << account << ": the match ended";
  const std::vector<std::string> results = server.LogWith({"\"message\"", "\"type\": 16,"});
  if (!c.reported) {
    EXPECT_TRUE(results.empty()) << "a sandbox reports no results";
    return;
  }
  ASSERT_EQ(results.size(), 2u);
  std::set<uint32_t> ids;
  int32_t won = 0;
  for (const std::string& line : results) {
    EXPECT_NE(line.find("\"account\": \"Hoster\""), std::string::npos) << "the host reports: " << line;
    const std::vector<uint8_t> m = MessageBytes(line);
    ASSERT_EQ(m.size(), 16u) << line;
    ids.insert(uint32_t(m[4]) | uint32_t(m[5]) << 8 | uint32_t(m[6]) << 16 | uint32_t(m[7]) << 24);
    EXPECT_LE(m[10] + m[11], 1) << "won or lost, not both";
    won += m[10];
    EXPECT_EQ(m[12], 0) << "the normal profile";
  }
  EXPECT_EQ(ids, (std::set<uint32_t>{0, 1}));
  EXPECT_LE(won, 1);
}

// Capture the Pod reports no results of this kind whatever the script: its shipped missions
// are left to the pod tests.
INSTANTIATE_TEST_SUITE_P(Maps, LobbyResults,
                         ::testing::Values(Case{"Meridian", true}, Case{"Triad", true}, Case{"Crossfire", false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.mission); });

}  // namespace
