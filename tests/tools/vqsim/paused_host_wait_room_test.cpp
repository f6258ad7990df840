// A vqsim host stopped in its wait room after a match, 4 to 8 seconds into it, beside two vqsim
// clients, each through a proxy in this process (the second one's proxy holds its ready back,
// so that the host stays in its wait room until it is continued). Just before the stop a chat
// of the second client's, which the host passes on to the first alone, reaches the first; or
// nothing does. Every client counts the keep-alives the host sends every link after its word
// that it is back in its wait room: before the third, a stopped host is allowed the match's
// bound (28 s), from the third (its wait room has run) the silence limit alone (9 s). Stopped
// for 15 s, the host keeps both clients, who play the next match with it, or loses both with the
// same words, whatever else one link carried: which, the keep-alives that reached both proxies
// before the stop say.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Clock = std::chrono::steady_clock;

// A planning time of 10 s and 2 s a ship, a grace of 3 s, four ships: a client lets its host say
// nothing for 10 + 8 + 4 + 3 s and the grace, 28 s, through the match's end until the host's
// wait room has answered; then the silence limit, the grace and three keep-alive periods (2 s).
const std::vector<std::string> kFigures = {"--planning-time", "10,2", "--wait-grace", "3"};
constexpr int32_t kMatchBound = 28;
constexpr int32_t kSilenceLimit = 9;
constexpr double kStopSeconds = 15.0;

enum class Moment {
  kAtItsSecondKeepAlive,  // 4.3 s in at least, and the host's second keep-alive after its word in
  kSevenSecondsIn,        // its third keep-alive has gone out by then
};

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

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class PausedHostInItsWaitRoom : public ::testing::TestWithParam<WaitRoomPause> {};

TEST_P(PausedHostInItsWaitRoom, EveryClientCountsTheSameKeepAlivesAndHasTheSameOutcome) {
  const WaitRoomPause& c = GetParam();
  const std::vector<std::string> two = {"--matches", "2"};
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "4"};
  hostArgs.insert(hostArgs.end(), kFigures.begin(), kFigures.end());
  hostArgs.insert(hostArgs.end(), two.begin(), two.end());
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  std::atomic<bool> stopped{false}, chatSent{false};
  std::atomic<int64_t> stoppedAtMs{0};
  auto stopHost = [&] {
    if (stopped.exchange(true)) return;
    SignalProgram(host.pid, SIGSTOP);
    stoppedAtMs = NowMs();
  };
  Seen seen[2];
  Proxy proxies[2];
  for (int i = 0; i < 2; ++i)
    proxies[i].down = [&, i](Proxy&, const Match::Bytes& frame) {
      Seen& s = seen[i];
      if (!s.word.load()) {
        if (frame[0] == Match::kBackInWaitRoom && frame.size() > 1 && frame[1] == 0) {
          s.wordAtMs = NowMs();
          s.word = true;
        }
        return Proxy::kPass;
      }
      if (frame[0] == Match::kKeepAlive) ++s.keptAlive;
      if (frame[0] == Match::kChat && chatSent.load()) {
        ++s.chats;
        // The first client has the chat: the host stops at once.
        if (i == 0) stopHost();
      }
      return Proxy::kPass;
    };
  // The second client's ready for the next match waits until the host has been continued.
  std::mutex readyLock;
  Match::Bytes heldReady;
  bool readyReleased = false;
  proxies[1].up = [&](Proxy&, const Match::Bytes& frame) {
    std::lock_guard<std::mutex> hold(readyLock);
    if (frame[0] != Match::kReady || !seen[1].word.load() || readyReleased) return Proxy::kPass;
    heldReady = frame;
    return Proxy::kDrop;
  };
  std::vector<std::string> clientArgs = kFigures;
  clientArgs.insert(clientArgs.end(), two.begin(), two.end());
  Proc first = JoinThrough(proxies[0], port, "first", clientArgs);
  Proc second = JoinThrough(proxies[1], port, "second", clientArgs);
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return seen[0].word.load() && seen[1].word.load(); }))
      << Read(host.dir + "/err.txt");

  // The moment, as the first client's link sees the host's wait room.
  const double seconds = c.moment == Moment::kSevenSecondsIn ? 7.0 : 4.3;
  const int32_t keptAlive = c.moment == Moment::kSevenSecondsIn ? 3 : 2;
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] {
    return NowMs() - seen[0].wordAtMs.load() >= int64_t(seconds * 1000.0) && seen[0].keptAlive.load() >= keptAlive;
  }));
  if (c.chatToOne) {
    Match::ChatMessage chat;
    chat.player = int8_t(proxies[1].ClientPlayer());
    chat.text = "good game";
    chatSent = true;
    ASSERT_TRUE(proxies[1].InjectUp(Match::BuildChat(chat)));
    ASSERT_TRUE(WaitUntil(10.0 * kPatience, [&] { return stopped.load(); })) << "the chat reached the first client";
  } else {
    stopHost();
  }
  const double stoppedIn = double(stoppedAtMs.load() - seen[0].wordAtMs.load()) / 1000.0;
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(kStopSeconds * 1000.0)));
  // What each link had from the host's wait room when it stopped (all of it has come by now).
  const int32_t keptAliveFirst = seen[0].keptAlive.load(), keptAliveSecond = seen[1].keptAlive.load();
  const int32_t chatsFirst = seen[0].chats.load(), chatsSecond = seen[1].chats.load();
  SignalProgram(host.pid, SIGCONT);
  {
    std::lock_guard<std::mutex> hold(readyLock);
    readyReleased = true;
    // A client that left its host meanwhile takes no part in the next match.
    if (!heldReady.empty()) proxies[1].InjectUp(heldReady);
  }

  // The ordering: stopped within its wait room's 4 to 8 seconds (as the first link saw it),
  // the chat, where there was one, with the first client alone; both links had the same
  // keep-alives.
  EXPECT_GE(stoppedIn, 4.0);
  EXPECT_LT(stoppedIn, 8.0 + 2.0 * kPatience) << "a loaded machine may be late to stop it";
  EXPECT_EQ(chatsFirst, c.chatToOne ? 1 : 0);
  EXPECT_EQ(chatsSecond, 0) << "the chat's sender is not passed its own line";
  EXPECT_EQ(keptAliveFirst, keptAliveSecond);
  EXPECT_GE(keptAliveFirst, keptAlive);
  RecordProperty("keep_alives_before_the_stop", keptAliveFirst);
  const bool answered = keptAliveFirst >= 3;
  const bool kept = !answered;

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  ExpectBothKeptOrBothGone(host, first, second, kept, answered ? kSilenceLimit : kMatchBound);
  for (Proxy& p : proxies) StopProxy(p);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedHostInItsWaitRoom,
    ::testing::Values(WaitRoomPause{"AtItsSecondKeepAliveAChatToOneClientFirst", Moment::kAtItsSecondKeepAlive, true},
                      WaitRoomPause{"AtItsSecondKeepAliveNothingFirst", Moment::kAtItsSecondKeepAlive, false},
                      WaitRoomPause{"SevenSecondsInAChatToOneClientFirst", Moment::kSevenSecondsIn, true}),
    [](const ::testing::TestParamInfo<WaitRoomPause>& i) { return std::string(i.param.name); });

}  // namespace
