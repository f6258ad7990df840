// The lobby login screen against the fixture lobby server, driven through the real game: the
// saved login fills the boxes, a login with the password kept writes "LoginData.dat" again,
// readable by its owner only, and the lobby's room takes over. Screenshots: LobbyLogin-*.bmp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "ScreenScript.h"
#include "engine/core/FileSys.h"
#include "engine/core/Kernel.h"
#include "engine/services/gui/GuiSet.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyFixture.h"
#include "game/world/PlayerTable.h"
#include "game/screens/FrontEnd.h"
#include "support/ChildProcess.h"
#include "support/KilledWriter.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

TEST(LobbyLogin, SavedLoginFillsTheScreenAndALoginKeepsItForItsOwnerOnly) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyLogin";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {"Stored": {"password": "secret"}}})");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  // A saved login without its password, left readable by others.
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_EQ(saved.size(), 21u);
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
  chmod(dir.File("LoginData.dat").c_str(), 0644);
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);

  ToMainMenu(s);
  s->Wait(10);
  s->Click(400, 340);
  s->Until([] { return Awake("ConnectScreen"); }, "the login screen");
  s->Wait(10);
  s->Shot("01-saved");
  s->Do([] {
    EXPECT_STREQ(GUI::theGuiSet->GetText("NAME"), "Stored");
    EXPECT_STREQ(GUI::theGuiSet->GetText("PASSWORD"), "");
    EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SAVE_PASS")->checkState, 0);
  });
  s->Click(410, 240);
  s->Type("secret");
  s->Click(700, 520);
  s->Click(308, 278);
  s->Do([] { EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SAVE_PASS")->checkState, 1); });
  s->Shot("02-typed");
  s->Click(460, 330);
  s->Until([] { return Awake("LobbyWaitThread"); }, "the lobby's room");
  s->Do([] {
    EXPECT_FALSE(Awake("ConnectScreen"));
    EXPECT_STREQ(Match::LocalPlayerName, "Stored");
    EXPECT_STREQ(Match::PlayerCopy(0).name, "Stored");
  });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
  const std::string bytes = ReadBytes(dir.File("LoginData.dat"));
  ASSERT_EQ(bytes.size(), 41u);
  LobbyLogin::SavedLogin back;
  ASSERT_TRUE(LobbyLogin::DecodeLogin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back));
  EXPECT_STREQ(back.name, "Stored");
  EXPECT_EQ(back.flag, 1);
  EXPECT_STREQ(back.password, "secret");
  EXPECT_EQ(bytes.find("secret"), std::string::npos) << "the password is kept masked";
  struct stat st;
  ASSERT_EQ(stat(dir.File("LoginData.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(server.LogWith({"login"}).empty());
}

// A login on a full disk (a child whose files may not grow past 30 bytes, so the 41 bytes of
// a login with its password do not fit): the login goes on, the console says the login was
// not saved and why, and the saved login is the old one byte for byte.
TEST(LobbyLogin, ALoginThatCannotBeSavedIsSaidAndTheOldOneKept) {
  if (IsCaseChild()) {
    // The child: in the game folder made below, the fixture server's address in VQ_LOBBY.
    auto* s = new ScreenScript("LobbyLoginFullDisk");
    s->Do([] { EXPECT_TRUE(LimitFileSize(30)); });
    ToLobbyRoom(s);
    s->Do([] { EXPECT_TRUE(ConsoleSaid("Login not saved in LoginData.dat: ")) << Console::theConsole->GetLine(0); });
    EXPECT_EQ(Game::WinMain(), 0);
    return;
  }
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {"Stored": {"password": "secret"}}})");
  ASSERT_GT(server.Port(), 0);
  TempDir dir;
  LinkGameFolder(dir.path());
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
  chmod(dir.File("LoginData.dat").c_str(), 0600);
  const int failed = RunCaseInChild(
      dir.path(), {{"VQ_LOBBY", server.Address()}, {"VQ_MSGBOX", "log"}, {"VQ_INPUT_ALWAYS_ACTIVE", "1"}}, 240);
  EXPECT_EQ(failed, 0) << "the child's checks (its output above)";
  EXPECT_EQ(ReadBytes(dir.File("LoginData.dat")), std::string(saved.begin(), saved.end()));
  struct stat st;
  ASSERT_EQ(stat(dir.File("LoginData.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".vqtmp"), std::string::npos) << e.path();
}

// A game killed while it saves a login, at a random moment or as the new file appears: the
// saved login is the old one or a new one, whole, every time.
TEST(LobbyLogin, ALoginSaveKilledAtAnyMomentLeavesAWholeFile) {
  TempDir dir;
  InDirectory in(dir.path());
  const std::vector<uint8_t> a = LobbyLogin::EncodeLogin("First", 1, "one"), b = LobbyLogin::EncodeLogin("Second", 0, "");
  const std::vector<uint8_t> old = LobbyLogin::EncodeLogin("Old", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(old.begin(), old.end())));
  int sawNewFile = 0;
  const std::vector<std::string> after = KillWhileWriting(
      dir.path(), "LoginData.dat",
      [](int round) { LobbyLogin::SaveLogin(round % 2 ? "Second" : "First", round % 2 ? 0 : 1, round % 2 ? "" : "one"); },
      30, std::chrono::milliseconds(5), &sawNewFile);
  ASSERT_EQ(after.size(), 30u);
  EXPECT_EQ(sawNewFile, 15);
  const std::vector<std::string> versions = {std::string(old.begin(), old.end()), std::string(a.begin(), a.end()),
                                             std::string(b.begin(), b.end())};
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_TRUE(std::find(versions.begin(), versions.end(), after[i]) != versions.end())
        << "kill " << i << " left " << after[i].size() << " bytes";
  // The kills left the writers' files, copies of a login among them. Each save takes those of
  // the writers killed before it, so the last kills may have left none: one more writer is
  // killed here with its file half written. One more save takes them all.
  KilledWhileWriting("LoginData.dat");
  auto leftBeside = [&dir] {
    int n = 0;
    for (const std::string& name : FolderEntries(dir.path())) n += name.rfind("LoginData.dat.vqtmp", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_GT(leftBeside(), 0);
  std::string why;
  ASSERT_TRUE(LobbyLogin::SaveLogin("First", 1, "one", &why)) << why;
  EXPECT_EQ(ReadBytes(dir.File("LoginData.dat")), versions[1]);
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{".", "..", "LoginData.dat"}));
}

}  // namespace
