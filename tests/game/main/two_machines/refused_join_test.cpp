// A host is told why it refused a joiner, once, on its own screen. The game hosts from its main
// menu; a player of an earlier build (a bare link whose fingerprint names no rules) joins its
// wait room, and once the host plays a match alone, a player of a later build joins that. Each
// is told both rules versions and its link ends; the host's chat, on the wait room and then on
// the battlefield, says who could not join and why, once each, in the words its log uses.
// Screenshots: RefusedJoin-host-*.bmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/match/RawClient.h"
#include "game/match/Session.h"
#include "game/screens/FrontEnd.h"
#include "game/world/PlayerTable.h"
#include "support/Drawing.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t kLater = Game::kRulesVersion + 1;

void Touch(const std::string& path) {
  std::ofstream(path + ".part") << "1";
  std::filesystem::rename(path + ".part", path);
}

// The host's chat lines (its screens' list) that hold `part`.
int ChatLinesWith(const std::string& part) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  int n = 0;
  for (const Match::ChatLine& line : Match::ChatLines) n += std::strstr(line.text, part.c_str()) != nullptr ? 1 : 0;
  return n;
}

// What the host says of a joiner it refused for its rules.
std::string Refused(const char* name, uint32_t joiners) {
  return std::string(name) + " could not join. " + Match::Internal::OtherRulesWords(Game::kRulesVersion, joiners);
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
  const std::string elder = Refused("Elder", 0), younger = Refused("Younger", kLater);
  s->Until([elder] { return ChatLinesWith(elder) > 0; }, "the wait room's word of the earlier build's joiner");
  s->Until([meeting] { return std::filesystem::exists(meeting + "/elder-gone"); }, "the earlier build's joiner gone");
  s->Wait(10);
  s->Shot("waitroom");
  s->Do([elder] {
    EXPECT_EQ(ChatLinesWith("could not join"), 1);
    EXPECT_EQ(ChatLinesWith(elder), 1);
    EXPECT_EQ(ConsoleLines(elder), 1) << "its log's words";
    EXPECT_EQ(Match::PlayersInTable(), 1);
  });
  // Start Game, alone.
  ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter == 1; }, "the host's battlefield");
  s->Do([meeting] { Touch(meeting + "/playing"); });
  s->Until([younger] { return ChatLinesWith(younger) > 0; }, "the battlefield's word of the later build's joiner");
  s->Until([meeting] { return std::filesystem::exists(meeting + "/younger-gone"); }, "the later build's joiner gone");
  s->Wait(10);
  s->Shot("battlefield");
  s->Do([elder, younger] {
    EXPECT_EQ(ChatLinesWith("could not join"), 2);
    EXPECT_EQ(ChatLinesWith(elder), 1);
    EXPECT_EQ(ChatLinesWith(younger), 1);
    EXPECT_EQ(ConsoleLines(younger), 1);
    EXPECT_EQ(Match::PlayersInTable(), 1);
  });
  s->Do([finished] { *finished = true; });
  const int status = Game::WinMain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(*finished);
  return *finished && status == 0 && !::testing::Test::HasFailure();
}

// The host's line to a joiner, its words alone.
std::vector<std::string> HostsLines(RawClient& c) {
  std::vector<std::string> lines;
  for (const Match::Bytes& b : c.Of(Match::kChat)) {
    Match::ChatMessage m;
    if (Match::ParseChat(b.data(), int32_t(b.size()), &m) && m.player < 0) lines.push_back(m.text);
  }
  return lines;
}

// A joiner whose fingerprint names `rules`: told both versions, its link ended.
void JoinRefused(const char* name, uint32_t rules) {
  RawClient joiner(LobbyLogin::kGamePort, name, 0, RawClient::kHelloAlone);
  ASSERT_TRUE(joiner.ok());
  ASSERT_TRUE(joiner.Send(Match::BuildFingerprint({rules, 0})));
  ASSERT_TRUE(WaitUntil(60.0, [&] { return joiner.Closed(); })) << name << "'s link ends";
  EXPECT_EQ(HostsLines(joiner), std::vector<std::string>{Match::Internal::OtherRulesWords(Game::kRulesVersion, rules)});
  EXPECT_TRUE(joiner.Of(Match::kPlayerList).empty()) << "no seat";
}

TEST(RefusedJoin, TheHostsChatSaysOnceWhoCouldNotJoinAndWhy) {
  const std::string shots = std::filesystem::current_path().string() + "/RefusedJoin";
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
  // A game takes long to reach its wait room on a busy machine.
  constexpr double kLong = 300.0;
  ASSERT_TRUE(WaitUntil(kLong, [&] { return std::filesystem::exists(meeting.path() + "/hosting"); }));
  JoinRefused("Elder", 0);
  Touch(meeting.path() + "/elder-gone");
  ASSERT_TRUE(WaitUntil(kLong, [&] { return std::filesystem::exists(meeting.path() + "/playing"); }));
  JoinRefused("Younger", kLater);
  Touch(meeting.path() + "/younger-gone");
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  reaped.done = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host's checks failed (its output above)";
}

}  // namespace
