#pragma once
// A vqsim host that a test stops and continues, beside two vqsim clients ("first" and "second"),
// each joined through a proxy in the test's process whose hooks the test has set: the set-up
// the paused-host tests share, with their figures.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"

namespace VqsimProcs {

// A planning time of 10 s and 2 s a ship, a grace of 3 s, four ships: a player's move may take
// 10 + 8 + 4 (the start countdown) + 3 s, and a client lets its host say nothing that long and
// the grace, 28 s, in every moment of a turn and through the match's end until the host's wait
// room has answered; after that the silence limit alone, the grace and three keep-alive periods
// (2 s): 9 s.
inline const std::vector<std::string> kPauseFigures = {"--planning-time", "10,2", "--wait-grace", "3"};
constexpr int32_t kMatchBound = 28;
constexpr int32_t kSilenceLimit = 9;

// What a machine says once it runs again after a stop: its stop watch has seen the stop, and no
// other machine is held to that time.
constexpr const char* kSawItsStop = "This machine did not run for ";

class StoppedHost {
 public:
  StoppedHost() = default;
  StoppedHost(const StoppedHost&) = delete;
  StoppedHost& operator=(const StoppedHost&) = delete;
  // A test that ends early (a failed check, a run made again) leaves no machine running: the
  // proxies, declared before, then see their links end.
  ~StoppedHost() {
    for (Proc* p : {&host, &first, &second})
      if (p->pid > 0) {
        SignalProgram(p->pid, SIGKILL);
        WaitProgram(p->pid);
        p->pid = -1;
      }
  }

  // The host of three players of four ships (seed 9), `turns` turns a match for `matches`
  // matches, and its clients joined through `proxies`, their hooks set.
  void Start(int32_t turns, int32_t matches, Proxy (&proxies)[2]) {
    std::vector<std::string> hostArgs = {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                         std::to_string(turns)};
    hostArgs.insert(hostArgs.end(), kPauseFigures.begin(), kPauseFigures.end());
    std::vector<std::string> clientArgs = kPauseFigures;
    if (matches > 1)
      for (std::vector<std::string>* args : {&hostArgs, &clientArgs})
        args->insert(args->end(), {"--matches", std::to_string(matches)});
    host = Spawn(Folder("host"), hostArgs);
    port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    first = JoinThrough(proxies[0], port, "first", clientArgs);
    second = JoinThrough(proxies[1], port, "second", clientArgs);
  }

  // Stops the host, once (from a proxy's thread too); the time of the stop is kept (NowMs).
  void Stop() {
    if (stopped_.exchange(true)) return;
    SignalProgram(host.pid, SIGSTOP);
    stoppedAtMs_.store(NowMs());
  }
  bool Stopped() const { return stopped_.load(); }
  int64_t StoppedAtMs() const { return stoppedAtMs_.load(); }

  // Continues the stopped host and waits until it has said it saw its stop: it runs again. Its
  // lines of the stop are counted before it is continued (a loaded machine may have kept it
  // from running earlier too).
  void ContinueAndSeeItRun() const {
    const int32_t said = ConsoleCount(host.dir, kSawItsStop);
    SignalProgram(host.pid, SIGCONT);
    EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, kSawItsStop) > said; }))
        << "the continued host never said it saw its stop\n"
        << Read(host.dir + "/Console.txt");
  }

  // The test's clock, in milliseconds.
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  Proc host, first, second;
  std::string port;

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<int64_t> stoppedAtMs_{0};
};

}  // namespace VqsimProcs
