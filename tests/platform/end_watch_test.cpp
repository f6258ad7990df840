// Signals that ask a program to end, and the bound on its end. A request lasts for the rest of
// a process, so each case runs its part in a fresh process of the test binary.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "platform/EndWatch.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using Cause = Platform::EndRequest::Cause;

// Only ends a wait that failed.
constexpr double kChildSeconds = 120.0;

// In a child: the last words, into "words.txt" of its folder.
void WriteWords(const char* why) { std::ofstream("words.txt") << why << "\n"; }
void WordsThatHang(const char* why) {
  WriteWords(why);
  for (;;) Platform::SleepMilliseconds(1000);
}

TEST(EndWatch, ASignalIsOnlyRecordedAndTheFirstOneStays) {
  struct Case {
    int signal;
    const char* text;
  } const cases[] = {
      {SIGHUP, "The terminal hung up (SIGHUP)"},
      {SIGTERM, "Asked to terminate (SIGTERM)"},
      {SIGINT, "Interrupted (SIGINT)"},
  };
  if (IsCaseChild()) {
    const int signal = std::atoi(std::getenv("VQ_END_SIGNAL"));
    Platform::WatchForEnd(&WriteWords);
    EXPECT_EQ(Platform::EndRequested().cause, Cause::kNone);
    EXPECT_EQ(Platform::EndExitStatus(), 0);
    // Delivered to this thread before raise returns; the handler only records it.
    raise(signal);
    EXPECT_EQ(Platform::EndRequested().cause, Cause::kSignal);
    EXPECT_EQ(Platform::EndRequested().signal, signal);
    raise(signal == SIGTERM ? SIGHUP : SIGTERM);
    EXPECT_EQ(Platform::EndRequested().signal, signal);
    // Ended by itself well within the bound: the watch says nothing.
    EndCaseChild(Platform::EndExitStatus());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Platform::EndRequestText({Cause::kSignal, c.signal}), c.text);
    TempDir dir;
    EXPECT_EQ(RunCaseInChild(dir.path(), {{"VQ_END_SIGNAL", std::to_string(c.signal)}}, kChildSeconds),
              128 + c.signal);
    EXPECT_FALSE(std::filesystem::exists(dir.File("words.txt")));
  }
}

// As under nohup: a hang-up ignored when the program starts stays ignored.
TEST(EndWatch, AHangUpIgnoredAtTheStartStaysIgnored) {
  if (IsCaseChild()) {
    signal(SIGHUP, SIG_IGN);
    Platform::WatchForEnd(&WriteWords);
    raise(SIGHUP);
    EXPECT_EQ(Platform::EndRequested().cause, Cause::kNone);
    raise(SIGTERM);
    EXPECT_EQ(Platform::EndRequested().signal, SIGTERM);
    EndCaseChild(Platform::EndExitStatus());
  }
  TempDir dir;
  EXPECT_EQ(RunCaseInChild(dir.path(), {}, kChildSeconds), 128 + SIGTERM);
}

// A program that never ends by itself is ended at its bound, whether its last words return or
// hang on something its stuck thread holds.
TEST(EndWatch, AProgramThatDoesNotEndIsEndedAfterItsLastWords) {
  if (IsCaseChild()) {
    Platform::WatchForEnd(std::getenv("VQ_WORDS_HANG") != nullptr ? &WordsThatHang : &WriteWords);
    raise(SIGINT);
    for (;;) Platform::SleepMilliseconds(100);
  }
  for (const bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "words that hang" : "words that return");
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env;
    if (hang) env.emplace_back("VQ_WORDS_HANG", "1");
    EXPECT_EQ(RunCaseInChild(dir.path(), env, kChildSeconds), 128 + SIGINT);
    EXPECT_EQ(ReadBytes(dir.File("words.txt")), "Interrupted (SIGINT), and the program did not end within 4 seconds\n");
  }
}

}  // namespace
