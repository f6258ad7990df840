// The shipped missions without a script play timed: their match is no sandbox, so the planning
// clock runs and the host holds every player to it. A client that never plans and never
// presses ADVANCE (vqsim --idle) is handed over by that clock every turn, within the time the
// host allows: the match is played to its end, nobody is dropped, and both machines agree.
#include "VqsimProcs.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace VqsimProcs;

class UnscriptedMission : public ::testing::TestWithParam<const char*> {};

TEST_P(UnscriptedMission, AClientThatNeverMovesIsHandedOverByItsClockAndNobodyIsDropped) {
  constexpr int32_t kTurns = 6;
  // Half a second of planning and a tenth for each ship, and a grace of 3 seconds: a move is
  // overdue some 4 seconds into a turn's planning (the first turn's countdown besides). Each
  // machine's clock reads its own figures.
  const std::vector<std::string> wait = {"--planning-time", "0.5,0.1", "--wait-grace", "3"};
  const std::string mission = std::string(VQ_MISSION_STAGE) + "/" + GetParam() + ".mis";
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "2", "--seed", "3", "--turns",
                                       std::to_string(kTurns), "--mission", mission};
  hostArgs.insert(hostArgs.end(), wait.begin(), wait.end());
  const auto started = std::chrono::steady_clock::now();
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<std::string> idleArgs = {"--join", "127.0.0.1:" + port, "--idle"};
  idleArgs.insert(idleArgs.end(), wait.begin(), wait.end());
  Proc idle = Spawn(Folder("idle"), idleArgs);

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(idle, 30.0), 0) << Read(idle.dir + "/err.txt");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::string> lines = TurnLines(host.dir);
  ASSERT_EQ(lines.size(), size_t(kTurns)) << Read(host.dir + "/out.txt");
  EXPECT_EQ(TurnLines(idle.dir), lines);
  // Every turn waited for the idle player's clock: the start countdown, then at least the
  // planning base a turn.
  EXPECT_GE(seconds, 4.0 + 0.5 * double(kTurns));
  for (const Proc* p : {&host, &idle}) EXPECT_EQ(ConsoleCount(p->dir, "was dropped"), 0) << p->dir;
}

INSTANTIATE_TEST_SUITE_P(Maps, UnscriptedMission, ::testing::Values("Meridian", "Triad", "Salvage"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
