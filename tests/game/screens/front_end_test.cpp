// The front end's pieces that stand without a window: the saved login's bytes and file, the
// direct-game address, the match settings' cycles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/ai/AI.h"
#include "game/world/PlayerTable.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/WaitRoom.h"
#include "game/world/MissionLoad.h"
#include "support/TempDir.h"

namespace {

// The saved bytes are 20 for the name, one flag, and 20 more for the masked password only when the
// flag is 1, giving 21 or 41 in all.
TEST(SavedLogin, KeepsTheNameAndAMaskedPasswordOnlyWhenAsked) {
  const std::vector<uint8_t> without = LobbyLogin::EncodeLogin("Pilot", 0, "secret");
  ASSERT_EQ(without.size(), 21u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(without.data())), "Pilot");
  EXPECT_EQ(without[20], 0);
  const std::vector<uint8_t> with = LobbyLogin::EncodeLogin("Pilot", 1, "secret");
  ASSERT_EQ(with.size(), 41u);
  EXPECT_EQ(with[20], 1);
  // The string is built from the whole byte range, so the zeros padding the name do not end the
  // search before it reaches the password bytes at 21 to 40.
  EXPECT_EQ(std::string(with.begin(), with.end()).find("secret"), std::string::npos);
  // The mask is its own inverse, from the place alone.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(uint8_t(with[size_t(21 + i)] ^ LobbyLogin::PasswordMask(i)), i < 6 ? "secret"[i] : 0);
  // A name of 20 characters or more keeps 19 and its terminator.
  const std::vector<uint8_t> longName = LobbyLogin::EncodeLogin("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "");
  // Index 19 is the last byte of the name field, so 19 letters, A to S, are kept and the flag at
  // index 20 is not overwritten.
  EXPECT_EQ(longName[19], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longName.data())), "ABCDEFGHIJKLMNOPQRS");
}

TEST(SavedLogin, ReadsWhateverTheFileHoldsAndTerminatesTheName) {
  std::vector<uint8_t> full = LobbyLogin::EncodeLogin("Pilot", 1, "pw");
  // Twenty letters fill the whole name field and the flag follows at once, so the decoder has to
  // add the terminator itself, and the decoded name needs room for 21 characters.
  std::vector<uint8_t> unterminated(21, 'N');
  unterminated[20] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    const char* name;
    bool hasFlag;
    const char* password;
  } cases[] = {
      {"with the password", full, true, "Pilot", true, "pw"},
      {"without", LobbyLogin::EncodeLogin("Pilot", 0, ""), true, "Pilot", true, ""},
      {"ends after the name", std::vector<uint8_t>(full.begin(), full.begin() + 20), true, "Pilot", false, ""},
      {"password cut short", std::vector<uint8_t>(full.begin(), full.begin() + 30), true, "Pilot", true, ""},
      {"a name of 20 without its terminator", unterminated, true, "NNNNNNNNNNNNNNNNNNNN", true, ""},
      {"shorter than a name", std::vector<uint8_t>(full.begin(), full.begin() + 12), false, "", false, ""},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps one case's decoded values from satisfying the next.
    LobbyLogin::SavedLogin out;
    // The length decides what is read: 12 bytes fail, 20 give a name without a flag, and 30 give
    // name and flag but only 9 of the 20 password bytes, so the password stays empty. hasFlag
    // tells that the flag byte was there, not that it was 1.
    EXPECT_EQ(LobbyLogin::DecodeLogin(c.bytes.data(), c.bytes.size(), &out), c.ok) << c.what;
    EXPECT_STREQ(out.name, c.name) << c.what;
    EXPECT_EQ(out.hasFlag, c.hasFlag) << c.what;
    EXPECT_STREQ(out.password, c.password) << c.what;
  }
}

// The file may hold a password: it is made the owner's alone, also when it existed before.
TEST(SavedLogin, TheFileIsReadableByItsOwnerOnly) {
  TempDir dir(TempDir::kEnter);
  ASSERT_TRUE(dir.Write(LobbyLogin::kLoginFile, {'o', 'l', 'd'}));
  // A mode given when opening a file applies only if the file is created, so an existing one
  // readable by everybody is the harder case. Setting 0644 explicitly makes the start independent
  // of the umask.
  ASSERT_EQ(chmod(dir.File(LobbyLogin::kLoginFile).c_str(), 0644), 0);
  ASSERT_TRUE(LobbyLogin::SaveLogin("Pilot", 1, "pw"));
  struct stat st;
  ASSERT_EQ(stat(dir.File(LobbyLogin::kLoginFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 20 + 1 + 20 bytes: the three old bytes were replaced, not added to.
  EXPECT_EQ(st.st_size, 41);
}

// The port is appended by the function, so a typed one is refused, as are spaces, names, a part
// above 255, a part of four digits and any count of parts other than four.
TEST(GameAddress, OnlyANumericAddressIsHandedOn) {
  struct Case {
    const char* typed;
    const char* address;  // null: refused
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:20535"},
      {"10.0.0.255", "10.0.0.255:20535"},
      {"", nullptr},
      {"localhost", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3.4:80", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"0001.2.3.4", nullptr},
      {"1..3.4", nullptr},
      {"1234567890123456789012345678901234567890", nullptr},
  };
  for (const Case& c : cases) {
    char address[40];
    const bool ok = LobbyLogin::MakeGameAddress(c.typed, address);
    EXPECT_EQ(ok, c.address != nullptr) << c.typed;
    // After a refusal the buffer is not read, since nothing here sets it beforehand.
    if (c.address != nullptr) {
      EXPECT_STREQ(address, c.address) << c.typed;
    }
  }
}

TEST(MatchSettings, EachButtonRunsItsCycle) {
  Match::Settings = Match::GameSettings();
  AI::Difficulty = 0.0f;
  char label[64];
  std::vector<std::string> fps;
  // The cycle has eight values, with no 70 or 90; the ninth click shows that it comes round to 60
  // again.
  for (int i = 0; i < 9; ++i) {
    WaitRoom::ClickSetting(WaitRoom::Setting::kFps);
    fps.push_back(WaitRoom::SettingLabel(WaitRoom::Setting::kFps, label, sizeof label));
  }
  EXPECT_EQ(fps, (std::vector<std::string>{"60 FPS", "80 FPS", "100 FPS", "10 FPS", "20 FPS", "30 FPS", "40 FPS",
                                           "50 FPS", "60 FPS"}));
  // A difficulty of 0 reads as 10, so the first click moves on to 1 and the tenth is back at 10.
  EXPECT_STREQ(WaitRoom::SettingLabel(WaitRoom::Setting::kDifficulty, label, sizeof label), "Difficulty: 10");
  std::vector<std::string> levels;
  for (int i = 0; i < 11; ++i) {
    WaitRoom::ClickSetting(WaitRoom::Setting::kDifficulty);
    levels.push_back(WaitRoom::SettingLabel(WaitRoom::Setting::kDifficulty, label, sizeof label));
  }
  EXPECT_EQ(levels.front(), "Difficulty: 1");
  EXPECT_EQ(levels[8], "Difficulty: 9");
  EXPECT_EQ(levels[9], "Difficulty: 10");
  EXPECT_EQ(levels[10], "Difficulty: 1");
  // A click has to keep the match settings and the AI's own global equal.
  EXPECT_EQ(Match::Settings.difficulty, AI::Difficulty);
  const struct {
    WaitRoom::Setting which;
    std::vector<std::string> labels;
  } toggles[] = {
      {WaitRoom::Setting::kEndType, {"Astrophobia", "Boxed In", "Delayed"}},
      {WaitRoom::Setting::kEdits, {"Edit: Off", "Edit: On"}},
      {WaitRoom::Setting::kSandbox, {"Sandbox: On", "Sandbox: Off"}},
      {WaitRoom::Setting::kCommander, {"Commander Mode", "Not Commander"}},
  };
  for (const auto& t : toggles) {
    for (const std::string& expected : t.labels) {
      // Each label is what one more click leaves, counted from the default settings. The sandbox
      // row also needs an empty mission script, because with one loaded the label would stay at
      // "Sandbox: On".
      WaitRoom::ClickSetting(t.which);
      EXPECT_EQ(WaitRoom::SettingLabel(t.which, label, sizeof label), expected);
    }
  }
  AI::Difficulty = 0.0f;
  Match::Settings = Match::GameSettings();
}

// The sandbox button shows what the next match will use: a mission with a script makes it a
// sandbox whatever the setting.
TEST(MatchSettings, TheSandboxLabelIsTheNextMatchs) {
  Match::Settings = Match::GameSettings();
  char label[64];
  const struct {
    uint8_t sandbox;
    const char* script;
    const char* label;
  } cases[] = {
      {0, "", "Sandbox: Off"},
      {1, "", "Sandbox: On"},
      {0, "Function EveryTurn(turn)\nEnd Function\n", "Sandbox: On"},
      {1, "Function EveryTurn(turn)\nEnd Function\n", "Sandbox: On"},
  };
  for (const auto& c : cases) {
    Match::Settings.sandbox = c.sandbox;
    Mission::ScriptSource = c.script;
    // The answer depends on the script text alone, so it is the same for both values of the
    // setting.
    EXPECT_EQ(WaitRoom::ScriptMakesSandbox(), c.script[0] != '\0');
    EXPECT_STREQ(WaitRoom::SettingLabel(WaitRoom::Setting::kSandbox, label, sizeof label), c.label);
  }
  // The script is global and would hold the sandbox label at On for whatever test runs next.
  Mission::ScriptSource.clear();
  Match::Settings = Match::GameSettings();
}

}  // namespace
