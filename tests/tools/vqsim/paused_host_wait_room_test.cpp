// A vqsim host stopped in its wait room after a match, 4 to 8 seconds into it, beside two vqsim
// clients, each through a proxy in this process (the second one's proxy holds its ready back,
// so that the host stays in its wait room until it is continued). Just before the stop a chat
// of the second client's, which the host passes on to the first alone, reaches the first; or
// nothing does. Every client counts the keep-alives the host sends every link after its word
// that it is back in its wait room: before the third, a stopped host is allowed the match's
// bound (28 s), from the third (its wait room has run) the silence limit alone (9 s). Stopped
// for 15 s with its second keep-alive out and not its third, the host keeps both clients, who
// play the next match with it; stopped once its third is out, it loses both with the same
// words, whatever else one link carried.
// When the host's keep-alives fall after its word is its own affair: a run whose stop missed the
// keep-alives its case is about is made again, never judged as another case, and the case fails
// when no run made it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "StoppedHost.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

constexpr double kStopSeconds = 15.0;
// Runs of one case, each with a fresh host and clients, before it fails for a missed moment.
constexpr int32_t kRuns = 4;

enum class Moment {
  kAtItsSecondKeepAlive,  // 4 s in at least, the host's second keep-alive after its word in, its third not
  kSevenSecondsIn,        // its third keep-alive has gone out by then
};

// The keep-alives a case is about, as a link had them at the stop.
bool TheCasesKeepAlives(Moment m, int32_t keptAlive) {
  return m == Moment::kAtItsSecondKeepAlive ? keptAlive == 2 : keptAlive >= 3;
}

struct WaitRoomPause {
  const char* name;
  Moment moment;
  bool chatToOne;
};

void PrintTo(const WaitRoomPause& c, std::ostream* out) { *out << c.name; }

// What one proxy saw come from the host after its word that it is back in its wait room (the
// first match's).
struct Seen {
  std::atomic<bool> word{false};
  std::atomic<int64_t> wordAtMs{0};
  std::atomic<int32_t> keptAlive{0};
  std::atomic<int32_t> chats{0};
};

class PausedHostInItsWaitRoom : public ::testing::TestWithParam<WaitRoomPause> {};

TEST_P(PausedHostInItsWaitRoom, EveryClientCountsTheSameKeepAlivesAndHasTheSameOutcome) {
  const WaitRoomPause& c = GetParam();
  const bool kept = c.moment == Moment::kAtItsSecondKeepAlive;
  for (int32_t run = 1; run <= kRuns; ++run) {
    std::atomic<bool> chatSent{false};
    Seen seen[2];
    // The second client's ready for the next match waits until the host has been continued.
    std::mutex readyLock;
    Match::Bytes heldReady;
    bool readyReleased = false;
    // Declared after what their hooks use, so that a run ended early ends them first.
    Proxy proxies[2];
    StoppedHost s;
    for (int i = 0; i < 2; ++i)
      proxies[i].down = [&, i](Proxy&, const Match::Bytes& frame) {
        Seen& at = seen[i];
        if (!at.word.load()) {
          if (frame[0] == Match::kBackInWaitRoom && frame.size() > 1 && frame[1] == 0) {
            at.wordAtMs = StoppedHost::NowMs();
            at.word = true;
          }
          return Proxy::kPass;
        }
        if (frame[0] == Match::kKeepAlive) ++at.keptAlive;
        if (frame[0] == Match::kChat && chatSent.load()) {
          ++at.chats;
          // The first client has the chat: the host stops at once.
          if (i == 0) s.Stop();
        }
        return Proxy::kPass;
      };
    proxies[1].up = [&](Proxy&, const Match::Bytes& frame) {
      std::lock_guard<std::mutex> hold(readyLock);
      if (frame[0] != Match::kReady || !seen[1].word.load() || readyReleased) return Proxy::kPass;
      heldReady = frame;
      return Proxy::kDrop;
    };
    ASSERT_NO_FATAL_FAILURE(s.Start(4, 2, proxies));
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return seen[0].word.load() && seen[1].word.load(); }))
        << Read(s.host.dir + "/err.txt");

    // The moment, as the first client's link sees the host's wait room: so long after its word,
    // with so many keep-alives in. A keep-alive past the case's, in before then, is a moment
    // missed.
    const double seconds = c.moment == Moment::kSevenSecondsIn ? 7.0 : 4.0;
    const int32_t keptAlive = c.moment == Moment::kSevenSecondsIn ? 3 : 2;
    auto missed = [&] { return c.moment == Moment::kAtItsSecondKeepAlive && seen[0].keptAlive.load() > keptAlive; };
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] {
      return missed() || (StoppedHost::NowMs() - seen[0].wordAtMs.load() >= int64_t(seconds * 1000.0) &&
                          seen[0].keptAlive.load() >= keptAlive);
    }));
    if (missed()) {
      std::printf("run %d: the host's keep-alive after its second came before its stop; made again\n", run);
      continue;
    }
    if (c.chatToOne) {
      Match::ChatMessage chat;
      chat.player = int8_t(proxies[1].ClientPlayer());
      chat.text = "good game";
      chatSent = true;
      ASSERT_TRUE(proxies[1].InjectUp(Match::BuildChat(chat)));
      ASSERT_TRUE(WaitUntil(10.0 * kPatience, [&] { return s.Stopped(); })) << "the chat reached the first client";
    } else {
      s.Stop();
    }
    const double stoppedIn = double(s.StoppedAtMs() - seen[0].wordAtMs.load()) / 1000.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(kStopSeconds * 1000.0)));
    // What each link had from the host's wait room when it stopped (all of it has come by now).
    const int32_t keptAliveFirst = seen[0].keptAlive.load(), keptAliveSecond = seen[1].keptAlive.load();
    const int32_t chatsFirst = seen[0].chats.load(), chatsSecond = seen[1].chats.load();
    // The ordering: both links had the keep-alives of the case as the host stopped.
    if (keptAliveFirst != keptAliveSecond || !TheCasesKeepAlives(c.moment, keptAliveFirst)) {
      std::printf("run %d: the host stopped %.2f s into its wait room with %d and %d keep-alives out; made again\n",
                  run, stoppedIn, keptAliveFirst, keptAliveSecond);
      continue;
    }
    s.ContinueAndSeeItRun();
    {
      std::lock_guard<std::mutex> hold(readyLock);
      readyReleased = true;
      // A client that left its host meanwhile takes no part in the next match.
      if (!heldReady.empty()) proxies[1].InjectUp(heldReady);
    }

    // Stopped within its wait room's 4 to 8 seconds (as the first link saw it), the chat, where
    // there was one, with the first client alone.
    EXPECT_GE(stoppedIn, 4.0);
    EXPECT_LT(stoppedIn, 8.0 + 2.0 * kPatience) << "a loaded machine may be late to stop it";
    EXPECT_EQ(chatsFirst, c.chatToOne ? 1 : 0);
    EXPECT_EQ(chatsSecond, 0) << "the chat's sender is not passed its own line";
    RecordProperty("keep_alives_before_the_stop", keptAliveFirst);
    RecordProperty("runs", run);

    EXPECT_EQ(Finish(s.host, 120.0), 0) << Read(s.host.dir + "/err.txt");
    ExpectBothKeptOrBothGone(s.host, s.first, s.second, kept, kept ? kMatchBound : kSilenceLimit);
    for (Proxy& p : proxies) StopProxy(p);
    return;
  }
  FAIL() << "none of " << kRuns << " runs stopped the host with the keep-alives of its case out";
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedHostInItsWaitRoom,
    ::testing::Values(WaitRoomPause{"AtItsSecondKeepAliveAChatToOneClientFirst", Moment::kAtItsSecondKeepAlive, true},
                      WaitRoomPause{"AtItsSecondKeepAliveNothingFirst", Moment::kAtItsSecondKeepAlive, false},
                      WaitRoomPause{"SevenSecondsInAChatToOneClientFirst", Moment::kSevenSecondsIn, true}),
    [](const ::testing::TestParamInfo<WaitRoomPause>& i) { return std::string(i.param.name); });

}  // namespace
