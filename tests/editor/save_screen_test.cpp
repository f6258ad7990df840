/*
 * Drives the editor's save screen with synthetic text and key events and checks which files appear
 * in a temporary directory. The fixture builds the modules and puts a SaveThread to sleep; Save
 * then wakes it, types a name, presses Enter and runs the frames in which the screen reacts. The
 * last test stands apart from the fixture: it creates and deletes its own modules to check the
 * question ResetMap asks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/Editor.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "support/Drawing.h"
#include "support/InputFrames.h"
#include "support/TempDir.h"

namespace {

using namespace Editor;

class SaveScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames_.ok());
    ASSERT_TRUE(in_.ok());
    CreateModules();
    save_ = new SaveThread();
    save_->Sleep(-1);
    frames_.Frame();
  }
  void TearDown() override { DeleteModules(); }
  // Wakes the screen, types the text in pieces and holds Enter for three frames.
  void Save(const std::string& typed) {
    save_->Wake();
    // At most 16 characters go into one event, with a frame after each, so 200 characters take 13
    // frames. An empty name pushes no text and goes straight to Enter.
    for (size_t at = 0; at < typed.size(); at += 16) {
      Platform::PushTextEvent(typed.substr(at, 16).c_str());
      frames_.Frame();
    }
    frames_.Frame();
    Platform::PushKeyEvent(28, true);
    for (int i = 0; i < 3; ++i) frames_.Frame();
    Platform::PushKeyEvent(28, false);
    frames_.Frame();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.File(name)); }

  InputFrames frames_;
  // Must stay declared before in_, which is initialised from dir_.path(); destruction runs in
  // reverse, so in_ ends first.
  TempDir dir_;
  InDirectory in_{dir_.path()};
  SaveThread* save_ = nullptr;
};

TEST_F(SaveScreen, TheTypedNameGetsMisUnlessItHoldsItAnywhere) {
  Save("map1");
  EXPECT_TRUE(Exists("map1.mis"));
  EXPECT_TRUE(save_->IsSleeping());
  Save("x.mis.bak");
  EXPECT_TRUE(Exists("x.mis.bak"));
  EXPECT_FALSE(Exists("x.mis.bak.mis"));
  Save("");
  EXPECT_TRUE(Exists(".mis"));
}

TEST_F(SaveScreen, ANameIsCutAt127CharactersAndWrittenOnceWhileEnterIsHeld) {
  Save(std::string(200, 'n'));
  EXPECT_EQ(std::string(save_->name), std::string(127, 'n'));
  EXPECT_TRUE(Exists(std::string(127, 'n') + ".mis"));
  // Enter was held for three frames: the screen went to sleep after the first write.
  EXPECT_TRUE(save_->IsSleeping());
}

TEST_F(SaveScreen, BackspaceDeletesOneAtOnceRepeatsWhenHeldAndStopsAtEmpty) {
  save_->Wake();
  Platform::PushTextEvent("abc");
  frames_.Frame();
  Platform::PushKeyEvent(14, true);
  frames_.Frame();
  EXPECT_STREQ(save_->name, "ab");
  for (int i = 0; i < 10; ++i) frames_.Frame();
  EXPECT_STREQ(save_->name, "ab") << "no repeat within half a second";
  // With the eleven frames before, the key is now held past the half second, long enough to delete
  // "ab" and go on repeating on an empty name.
  for (int i = 0; i < 40; ++i) frames_.Frame();
  Platform::PushKeyEvent(14, false);
  frames_.Frame();
  EXPECT_STREQ(save_->name, "");
}

// The one confirmation of the editing screen follows the message-box policy.
TEST(ResetMap, AsksFirstAndResetsEveryModuleOnYes) {
  CreateModules();
  AsteroidModule::instance->Add(AsteroidModule::NewRecord(Math::Vector3()));
  CTPModule::instance->SetBaseCount(5);
  setenv("VQ_MSGBOX", "no", 1);
  ResetMap(nullptr, 0);
  EXPECT_EQ(AsteroidModule::instance->count, 1);
  setenv("VQ_MSGBOX", "yes", 1);
  ResetMap(nullptr, 0);
  EXPECT_EQ(AsteroidModule::instance->count, 0);
  EXPECT_EQ(CTPModule::instance->layout.baseCount, 2);
  // The variable belongs to the whole process, so the "yes" must not stay behind for later tests.
  setenv("VQ_MSGBOX", "log", 1);
  DeleteModules();
}

}  // namespace
