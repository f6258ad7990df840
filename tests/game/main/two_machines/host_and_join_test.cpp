// Two game processes, each in its own working folder, meet through the screens alone: one
// hosts from the main menu, the other joins at the typed address, both reach one wait room
// and chat both ways. Screenshots: HostAndJoin-host-*.bmp and HostAndJoin-client-*.bmp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Kernel.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/match/PlayerTable.h"
#include "game/match/Session.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

bool Awake(const char* name) {
  Kernel::Thread* t = Kernel::FindThread(name);
  return t != nullptr && !t->IsSleeping();
}

bool ChatHas(const char* text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& line : Match::ChatLines)
    if (std::strstr(line.text, text) != nullptr) return true;
  return false;
}

void Touch(const std::string& path) { std::ofstream(path) << "1"; }

// The splash, then the main menu with a name of the player's own.
void ToMainMenu(ScreenScript* s, const char* name) {
  s->Until([] { return Kernel::FindThread("Splash Screen") != nullptr; }, "the splash");
  s->Wait(5);
  s->Click(600, 420);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu");
  s->Do([name] { std::snprintf(Match::LocalPlayerName, sizeof Match::LocalPlayerName, "%s", name); });
  s->Wait(10);
}

// The chat line typed into the wait room and sent with Enter.
void Say(ScreenScript* s, const char* text) {
  s->Type(text);
  s->Key(28);
}

// One machine's whole run; true when every check of the script held.
bool RunMachine(bool host, const std::string& shots, const std::string& meeting) {
  TempDir dir;
  LinkGameFolder(dir.path());
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots + (host ? "-host" : "-client"));
  auto finished = std::make_shared<bool>(false);
  if (host) {
    ToMainMenu(s, "Hosting");
    s->Click(400, 240);
    s->Until([] { return Awake("WaitRoomThread"); }, "the host's wait room");
    s->Do([meeting] { Touch(meeting + "/hosting"); });
    s->Until([] { return Match::PlayerCount == 2; }, "the client joined");
    s->Until([] { return ChatHas("hello from the client"); }, "the client's chat line");
    s->Wait(10);
    Say(s, "hello from the host");
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-heard"); }, "the client heard");
    s->Wait(10);
    s->Shot("waitroom");
    s->Do([] {
      EXPECT_EQ(Match::NetworkMode, 2);
      EXPECT_STREQ(Match::PlayerTable[0].name, "Hosting");
      EXPECT_STREQ(Match::PlayerTable[1].name, "Joining");
    });
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-done"); }, "the client done");
  } else {
    ToMainMenu(s, "Joining");
    s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
    // IP_BOX holds the loopback address from the GUI file.
    s->Click(400, 290);
    s->Until([] { return Awake("WaitRoomThread"); }, "the client's wait room");
    s->Until([] { return Match::PlayerCount == 2 && Match::LocalPlayer == 1; }, "the player table from the host");
    s->Wait(10);
    Say(s, "hello from the client");
    s->Until([] { return ChatHas("hello from the host"); }, "the host's chat line");
    s->Do([meeting] { Touch(meeting + "/client-heard"); });
    s->Wait(10);
    s->Shot("waitroom");
    s->Do([] {
      EXPECT_EQ(Match::NetworkMode, 1);
      EXPECT_TRUE(ChatHas("Hosting : hello from the host"));
      EXPECT_TRUE(ChatHas("Joining : hello from the client"));
    });
    s->Do([meeting] { Touch(meeting + "/client-done"); });
  }
  s->Do([finished] { *finished = true; });
  const int status = Game::WinMain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(*finished);
  return *finished && status == 0 && !::testing::Test::HasFailure();
}

TEST(HostAndJoin, TwoGamesMeetInOneWaitRoomAndChatBothWays) {
  const std::string shots = std::filesystem::current_path().string() + "/HostAndJoin";
  TempDir meeting;
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) _exit(RunMachine(false, shots, meeting.path()) ? 0 : 1);
  const bool hostOk = RunMachine(true, shots, meeting.path());
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(hostOk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's checks failed (its output above)";
}

}  // namespace
