// A seat freed in the game's wait room is free. The game hosts from its main menu; two players
// on bare links join its wait room, and the second takes squad 1. The first leaves: the second
// moves into its seat, gives its squad up and asks for it again, and gets it; gives it up once
// more, and the host takes it through its own squad picker; the player takes squad 0, gets
// ready, and the host's Start Game starts the next match with both squads held. The place the
// leave freed once kept naming squad 1: the host dropped the player's ask without a word, and
// its own picker found the squad held. Screenshots: FreedSeat-host-*.bmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Kernel.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/match/FreedSeat.h"
#include "game/match/RawClient.h"
#include "game/match/Session.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/MapPreview.h"
#include "game/world/PlayerTable.h"
#include "game/world/WorldTables.h"
#include "support/Drawing.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

void Touch(const std::string& path) {
  std::ofstream(path + ".part") << "1";
  std::filesystem::rename(path + ".part", path);
}

// The host's whole run; true when every check of its script held.
bool RunHost(const std::string& shots, const std::string& meeting) {
  TempDir dir;
  LinkGameFolder(dir.path());
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots + "-host");
  auto finished = std::make_shared<bool>(false);
  ToMainMenu(s);
  s->Do([] { std::snprintf(Match::LocalPlayerName, sizeof Match::LocalPlayerName, "%s", "Hosting"); });
  s->Wait(10);
  ClickUntil(s, 400, 240, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
  s->Do([meeting] { Touch(meeting + "/hosting"); });
  s->Until([meeting] { return std::filesystem::exists(meeting + "/given-up"); }, "squad 1 given up by the moved player");
  // The host's own squad picker, from the minimap: squad 1, which no player holds now.
  auto point = std::make_shared<std::pair<int, int>>(-1, -1);
  s->Click(655, 145);
  s->Until([] { return Awake("SquadPicker"); }, "the squad picker");
  s->Do([point] {
    const Mission::SquadRecord& q = Mission::Squads[1];
    const int x = int(200 + (q.position.x + 1000) * 0.3f), y = int((q.position.y + 1000) * 0.3f);
    ASSERT_EQ(MapPreview::PickSquad(float(x - 200), float(y), 600, 600), 1) << "squad 1 is picked at its place";
    *point = {x, y};
  });
  s->Wait(10);
  s->ClickAt(point);
  s->Until([] { return Awake("WaitRoomThread") && !Awake("SquadPicker"); }, "squad 1 taken by the host");
  s->Do([meeting] {
    EXPECT_EQ(int(Match::PlayerCopy(0).squad), 1);
    Touch(meeting + "/host-took");
  });
  s->Until([] { return Match::PlayersInTable() == 2 && Match::WaitFlagOf(1) == 1 && Match::PlayerCopy(1).squad == 0; },
           "the moved player in squad 0 and ready");
  s->Wait(10);
  s->Shot("waitroom");
  // Start Game.
  ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter == 1; }, "the next match");
  s->Do([meeting] {
    EXPECT_EQ(int(Match::PlayerCopy(0).squad), 1);
    EXPECT_EQ(int(Match::PlayerCopy(1).squad), 0);
    Touch(meeting + "/started");
  });
  s->Until([meeting] { return std::filesystem::exists(meeting + "/done"); }, "the player heard the start");
  s->Do([finished] { *finished = true; });
  const int status = Game::WinMain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(*finished);
  return *finished && status == 0 && !::testing::Test::HasFailure();
}

using MatchTest::ChoicesHeard;
using MatchTest::Serve;

TEST(FreedSeat, TheMovedPlayerTakesItsSquadAgainAndTheNextMatchStarts) {
  const std::string shots = std::filesystem::current_path().string() + "/FreedSeat";
  TempDir meeting;
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) _exit(RunHost(shots, meeting.path()) ? 0 : 1);
  // A check that stops the test early stops the host too.
  struct Reaped {
    pid_t pid;
    bool done = false;
    ~Reaped() {
      if (done) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaped{host};
  // A game takes long to reach its wait room on a busy machine; the players then keep to the
  // host's pace.
  constexpr double kLong = 300.0;
  ASSERT_TRUE(WaitUntil(kLong, [&] { return std::filesystem::exists(meeting.path() + "/hosting"); }));
  // The bare links say no fingerprint: the host seats each once it has waited for one.
  MatchTest::FreedSeatPlayers seated;
  ASSERT_TRUE(MatchTest::SeatLeaverAndMover(LobbyLogin::kGamePort, RawClient::kHelloAlone, kLong, seated));
  RawClient& mover = *seated.mover;
  MatchTest::SquadChoices& told = seated.told;

  seated.leaver.reset();
  ASSERT_TRUE(Serve({&mover}, kLong, [&] { return !mover.Of(Match::kPlayerLeft).empty(); }));
  // Given up, taken again, given up again: each told.
  for (const int32_t squad : {-1, 1, -1}) {
    ASSERT_TRUE(mover.Send(Match::BuildSquadChoice({0, squad})));
    told.push_back({1, squad});
    ASSERT_TRUE(Serve({&mover}, kLong, [&] { return ChoicesHeard(mover) == told; })) << "squad " << squad;
  }
  Touch(meeting.path() + "/given-up");
  told.push_back({0, 1});
  ASSERT_TRUE(Serve({&mover}, kLong, [&] { return ChoicesHeard(mover) == told; })) << "the host's own choice";
  ASSERT_TRUE(mover.Send(Match::BuildSquadChoice({0, 0})));
  told.push_back({1, 0});
  ASSERT_TRUE(Serve({&mover}, kLong, [&] { return ChoicesHeard(mover) == told; }));
  ASSERT_TRUE(mover.Send(Match::BuildWord(Match::kReady, 1)));
  EXPECT_TRUE(Serve({&mover}, kLong, [&] { return !mover.Of(Match::kStartMatch).empty(); })) << "the next match starts";
  EXPECT_TRUE(Serve({&mover}, kLong, [&] { return std::filesystem::exists(meeting.path() + "/started"); }));
  Touch(meeting.path() + "/done");
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  reaped.done = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host's checks failed (its output above)";
}

}  // namespace
