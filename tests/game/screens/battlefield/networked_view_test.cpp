// The host's battlefield view in a networked match: it draws frame after frame while a
// client over loopback joins the running match, chats and leaves, and the host's ESC ends
// the match for both. What the network threads change, the view reads under the locks the
// program documents (run under ThreadSanitizer for the figure that counts).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/services/Network/Network.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionSupport.h"
#include "game/match/Stages.h"
#include "game/match/TurnWait.h"
#include "support/SoloMatch.h"
#include "support/WaitUntil.h"

namespace {

bool ChatShows(const std::string& text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& l : Match::ChatLines)
    if (text == l.text) return true;
  return false;
}

int32_t Players() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return Match::PlayerCount;
}

// Frames of the host until `done` holds, at most `seconds` of real time.
template <class F>
bool FramesUntil(SoloMatch& match, double seconds, F done) {
  return WaitUntil(seconds, done, [&] { match.Frame(16); });
}

TEST(NetworkedView, TheHostDrawsWhileAClientJoinsChatsAndLeaves) {
  SoloMatch match("Crossfire.mis", 7);
  ASSERT_TRUE(match.ok());
  // The game's own network object: the peers made below take its place as the process's
  // instance, so the match's teardown would no longer find it.
  std::unique_ptr<Network::Network> game(Network::Network::Instance());
  match.FramesToPlanningLimit();
  // The running match is offered on the network: this machine hosts it.
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  // A host starts from its wait room (the solo match had its machine in planning): the
  // joiner below comes to it as to a wait room, whatever this machine goes on drawing.
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kWaitRoom);
  Match::Settings.sandbox = 1;
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network carol(0, 0.56f, "Carol");
  ASSERT_TRUE(carol.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str()));
  const Match::Bytes fingerprint = SessionTest::OwnFingerprint();
  carol.SendToAll(fingerprint.data(), int32_t(fingerprint.size()));
  ASSERT_TRUE(FramesUntil(match, 10.0, [] { return Players() == 2; }));

  // Carol talks while the view draws the chat log, the player list and the minimap's ship count:
  // faster than anyone types, so the host's relay budget is raised to pass her lines on whole.
  Match::TurnWaitFigures figures;
  figures.chatBurst = 100;
  Match::SetTurnWaitFigures(figures);
  // Each line goes after a frame drawn since the one before it, so that the lines come while
  // the view draws however the threads are scheduled.
  std::atomic<bool> talking{true};
  std::atomic<int32_t> frames{0};
  std::thread talk([&] {
    for (int i = 0; i < 40 && talking.load(); ++i) {
      const int32_t seen = frames.load();
      while (frames.load() == seen && talking.load()) std::this_thread::yield();
      const Match::Bytes line = Match::BuildChat({0, "line " + std::to_string(i)});
      carol.SendToAll(line.data(), int32_t(line.size()));
    }
  });
  const bool heard = WaitUntil(10.0, [] { return ChatShows("Carol : line 39"); }, [&] {
    match.Frame(16);
    ++frames;
  });
  talking.store(false);
  talk.join();
  EXPECT_TRUE(heard);

  // Carol leaves; the view goes on drawing the table without her.
  carol.CloseAll();
  EXPECT_TRUE(FramesUntil(match, 10.0, [] { return Players() == 1 && ChatShows("Carol : Logged Off"); }));

  // ESC ends the match on the host: the view sleeps and the statistics screen wakes.
  Platform::PushKeyEvent(0x01, true);
  match.Frame(16);
  Platform::PushKeyEvent(0x01, false);
  match.Frame(16);
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_TRUE(match.view()->IsSleeping());
  Match::EndSession();
  Match::Settings.sandbox = 0;
  Match::SetTurnWaitFigures(Match::TurnWaitFigures());
}

}  // namespace
