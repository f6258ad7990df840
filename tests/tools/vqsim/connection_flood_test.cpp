// Connections that never say hello flood a vqsim host while two honest vqsim clients join it
// from 127.0.0.1: both get into the match while the flood still runs, and the match plays on
// with every machine on the host's turns.
#include "VqsimProcs.h"
#include "support/ConnectionFlood.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace VqsimProcs;

// Until the clients are in: `times` a second, `each` connections at once.
struct Flood {
  const char* name;
  std::vector<uint32_t> sources;
  int times;
  size_t each;
  // The host's line that shows the flood filled what it aimed at, where it shows.
  const char* full;
};

void PrintTo(const Flood& f, std::ostream* os) { *os << f.name; }

class ConnectionFloods : public ::testing::TestWithParam<Flood> {};

TEST_P(ConnectionFloods, HonestClientsGetInAndTheMatchPlaysOn) {
  const Flood& f = GetParam();
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "3", "--seed", "4", "--turns", "25"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  ConnectionFlood flood(uint16_t(std::stoi(port)), f.sources, 1200);
  flood.Start(f.times, f.each);
  // Well under way before the clients come: the host has taken more connections than it has
  // slots (32 players).
  ASSERT_TRUE(WaitUntil(15.0 * kPatience, [&] { return Accepted(host) > 40; })) << Read(host.dir + "/err.txt");

  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port});
  const bool in = WaitUntil(15.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 2; });
  // A steady flood fills what it aims at, and the host pushes silent connections out: kept up
  // until the host says so, since honest clients can be in before the table is full. (Most of
  // a burst waits in the system's queue of pending connects, or is turned away by it.)
  const bool filled = f.full == nullptr || WaitUntil(15.0 * kPatience, [&] {
                        return Read(host.dir + "/err.txt").find(f.full) != std::string::npos;
                      });
  flood.Stop();
  ASSERT_TRUE(in) << Read(first.dir + "/err.txt") << Read(second.dir + "/err.txt");
  EXPECT_TRUE(filled) << Read(host.dir + "/err.txt");

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(first, 20.0), 0) << Read(first.dir + "/err.txt");
  EXPECT_EQ(Finish(second, 20.0), 0) << Read(second.dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TurnLines(first.dir), expected);
  EXPECT_EQ(TurnLines(second.dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, ConnectionFloods,
    ::testing::Values(Flood{"OtherAddresses", ConnectionFlood::Loopbacks(2, 254), 100, 1, "more connections are waiting"},
                      Flood{"BurstsOf500", ConnectionFlood::Loopbacks(2, 254), 1, 500, nullptr},
                      Flood{"OwnAddress", ConnectionFlood::Loopbacks(1, 1), 100, 1, "its address has more connections waiting"}),
    [](const ::testing::TestParamInfo<Flood>& i) { return std::string(i.param.name); });

}  // namespace
