// Matches in a row on a host and two clients, with joiners seated in them and between them:
// the machines that played the matches before, a joiner that caught up with a match and a
// joiner that played none print the same lines for every match, and every machine's recording
// of its last match plays back to the lines it printed, and every one counts the same steps
// and random draws in each match. The first match (seed 1, one ship each) is decided at turn
// kFirstDecided; the second runs to the host's limit of 50 turns, past its turn 48, where machines that
// had played before once parted ways with one that had not (and, in the last turn, burst
// other asteroids and drew another number of times), except where a joiner between the
// matches makes it a match of four on the default map: that one is decided at its turn 44.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

// The turn that decides the first match; a change to the simulation moves it.
constexpr int32_t kFirstDecided = 14;

enum class Seat {
  // Seated in the first match's last plannings (the first client's next move held from its
  // second-last turn on meanwhile): it plays that match's copy and last turns, and the matches after it. The
  // map of the second match is drawn for four.
  kInTheFirstMatch,
  // Seated in the second match from its turn 11 on, as the one above was: it plays the second
  // match's copy from its start, as a machine that played nothing before.
  kInTheSecondMatch,
  // Coming as the host's first match ends, seated in the host's wait room before the second
  // match starts (the first client's ready for it held until then): it plays only the
  // matches after the first.
  kAfterTheFirstMatch,
};

struct SeriesCase {
  const char* name;
  int32_t matches;
  std::vector<Seat> seats;
  size_t secondTurns;  // the second match's turns: the limit, or the turn that decides it
  // The matches after the first on the walled-in map (forty ships in boxes of walls): a
  // physics world kept from an earlier match on it steps the next one otherwise than a new
  // world from its first turn on.
  bool walledIn = false;
};

// The figures of each match's end line a machine printed that every machine and the replay
// share: the steps, the random draws and the winner.
std::vector<std::string> EndFigures(const std::string& dir) {
  std::vector<std::string> out;
  std::istringstream in(Read(dir + "/out.txt"));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("end ", 0) != 0) continue;
    const size_t from = l.find(" steps="), to = l.find(" sent=");
    out.push_back(from == std::string::npos ? l : l.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return out;
}

void PrintTo(const SeriesCase& c, std::ostream* out) { *out << c.name; }

class MatchSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(MatchSeries, EveryMachineAndEveryRecordingAgreeOnEveryMatch) {
  const SeriesCase& c = GetParam();
  const std::string matches = std::to_string(c.matches);
  const std::string hostDir = Folder("host");
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "3", "--ships", "1", "--seed", "1", "--turns", "50",
                                       "--matches", matches};
  if (c.walledIn) {
    WriteWalledInMission(hostDir + "/Walled.mis", 8);
    hostArgs.insert(hostArgs.end(), {"--next-mission", "Walled.mis"});
  }
  Proc host = Spawn(hostDir, hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  auto seated = [&c](Seat s) { return std::find(c.seats.begin(), c.seats.end(), s) != c.seats.end(); };
  // The first client's proxy holds its moves while a joiner comes into a running match, and
  // its ready for the second match until a joiner between the matches is seated.
  Proxy fp;
  MoveHold hold(seated(Seat::kInTheFirstMatch) ? AfterTurn(kFirstDecided - 2) : nullptr);
  std::mutex readyLock;
  int32_t readies = 0;
  Match::Bytes heldReady;
  fp.up = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (frame[0] == Match::kReady && seated(Seat::kAfterTheFirstMatch)) {
      std::lock_guard<std::mutex> guard(readyLock);
      if (++readies != 2) return Proxy::kPass;
      heldReady = frame;
      return Proxy::kDrop;
    }
    return hold.Up(proxy, frame);
  };
  Proc first = JoinThrough(fp, port, "first", {"--matches", matches});
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port, "--matches", matches});

  // Each joiner, with the number of the host's matches it plays (the last ones).
  std::vector<std::pair<Proc, int32_t>> joiners;
  for (const Seat seat : c.seats) {
    const std::string name = "joiner" + std::to_string(joiners.size() + 1);
    // The host's turn lines when it seated a joiner of a running match, the match held.
    size_t seatedAt = 0;
    const auto seatedAfter = [&](const Proc&) {
      seatedAt = TurnLines(host.dir).size();
      return true;
    };
    if (seat == Seat::kInTheFirstMatch) {
      joiners.emplace_back(JoinLate(host, fp, hold, port, name, {"--matches", matches}, 0, seatedAfter), c.matches);
      EXPECT_TRUE(seatedAt >= kFirstDecided - 2 && seatedAt < kFirstDecided)
          << seatedAt << ": seated in the first match before its last turn";
    } else if (seat == Seat::kInTheSecondMatch) {
      hold.HoldFrom([&host](Proxy&) { return TurnLines(host.dir).size() >= kFirstDecided + 10; });
      joiners.emplace_back(
          JoinLate(host, fp, hold, port, name, {"--matches", std::to_string(c.matches - 1)}, 0, seatedAfter),
          c.matches - 1);
      EXPECT_TRUE(seatedAt >= kFirstDecided + 10 && seatedAt < kFirstDecided + 47) << seatedAt << ": seated in the second match before its turn 48";
    } else {
      ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return Ended(host); })) << Read(host.dir + "/err.txt");
      const int32_t before = ConsoleCount(host.dir, "Logged in");
      joiners.emplace_back(Spawn(Folder(name), {"--join", "127.0.0.1:" + port, "--matches", std::to_string(c.matches - 1)}),
                           c.matches - 1);
      ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > before; }))
          << Read(host.dir + "/Console.txt");
      ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] {
        std::lock_guard<std::mutex> guard(readyLock);
        return !heldReady.empty();
      }));
      // The ordering: seated in the wait room, before the second match could start.
      EXPECT_EQ(MatchLines(host.dir).size(), 1u);
      EXPECT_EQ(TurnLines(host.dir).size(), size_t(kFirstDecided));
      std::lock_guard<std::mutex> guard(readyLock);
      ASSERT_TRUE(fp.InjectUp(heldReady));
    }
  }

  EXPECT_EQ(Finish(host, 240.0), 0) << Read(host.dir + "/err.txt");
  std::vector<Proc*> machines = {&first, &second};
  for (auto& [joiner, count] : joiners) machines.push_back(&joiner);
  for (Proc* p : machines) EXPECT_EQ(Finish(*p, 60.0), 0) << p->dir << Read(p->dir + "/err.txt");
  StopProxy(fp);
  const std::vector<std::vector<std::string>> played = MatchLines(host.dir);
  ASSERT_EQ(played.size(), size_t(c.matches)) << Read(host.dir + "/err.txt");
  EXPECT_EQ(played[0].size(), size_t(kFirstDecided)) << "the first match is decided at turn " << kFirstDecided;
  EXPECT_EQ(played[1].size(), c.secondTurns) << "the second runs to the limit, or to the turn that decides it";
  EXPECT_EQ(MatchLines(first.dir), played);
  EXPECT_EQ(MatchLines(second.dir), played);
  for (const auto& [joiner, count] : joiners)
    EXPECT_EQ(MatchLines(joiner.dir), std::vector<std::vector<std::string>>(played.end() - count, played.end()))
        << joiner.dir << Read(joiner.dir + "/err.txt");
  const std::vector<std::string> ends = EndFigures(host.dir);
  ASSERT_EQ(ends.size(), size_t(c.matches));
  EXPECT_EQ(EndFigures(first.dir), ends);
  EXPECT_EQ(EndFigures(second.dir), ends);
  for (const auto& [joiner, count] : joiners)
    EXPECT_EQ(EndFigures(joiner.dir), std::vector<std::string>(ends.end() - count, ends.end())) << joiner.dir;
  machines.push_back(&host);
  for (const Proc* p : machines) {
    const std::vector<std::vector<std::string>> own = MatchLines(p->dir);
    ASSERT_FALSE(own.empty()) << p->dir;
    const std::string replay = Replayed(p->dir);
    EXPECT_EQ(TurnLines(replay), own.back()) << p->dir << ": its recording of its last match";
    EXPECT_EQ(EndFigures(replay), std::vector<std::string>{EndFigures(p->dir).back()}) << p->dir;
    EXPECT_EQ(ConsoleCount(p->dir, "the host is hostile"), 0) << p->dir;
    EXPECT_EQ(ConsoleCount(p->dir, " was dropped: "), 0) << p->dir;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Joins, MatchSeries,
    ::testing::Values(SeriesCase{"TwoMatchesJoinersInEach", 2, {Seat::kInTheFirstMatch, Seat::kInTheSecondMatch}, 50},
                      SeriesCase{"TwoMatchesJoinerBetween", 2, {Seat::kAfterTheFirstMatch}, 44},
                      SeriesCase{"ThreeMatchesJoinerBetween", 3, {Seat::kAfterTheFirstMatch}, 44},
                      SeriesCase{"ThreeMatchesJoinerBetweenWalledIn", 3, {Seat::kAfterTheFirstMatch}, 50, true}),
    [](const ::testing::TestParamInfo<SeriesCase>& i) { return std::string(i.param.name); });

}  // namespace
