#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/Editor.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "game/world/MissionFile.h"
#include "platform/InputDevices.h"
#include "support/Drawing.h"
#include "support/KilledWriter.h"
#include "support/TempDir.h"

namespace {

// Runs last in every pass of the real editor: looks at the editing screen, saves through the
// save screen, opens another mission through the map browser, and quits.
class Probe : public Kernel::Thread {
 public:
  Probe() : Kernel::Thread("Probe", -1, false) {}
  void Run() override {
    ++pass;
    if (pass == 1) Platform::WarpMouse(4000, 4000);
    if (pass == 8) first.Take();
    if (pass == 10) Platform::PushMouseButton(0, true, 50, 584);
    if (pass == 11) Platform::PushMouseButton(0, false, 50, 584);
    if (pass == 13) {
      saveAwake = !Editor::saveThread->IsSleeping();
      editorSlept = Editor::editorThread->IsSleeping();
      Platform::PushTextEvent("map1");
    }
    if (pass == 15) Platform::PushKeyEvent(28, true);
    if (pass == 16) Platform::PushKeyEvent(28, false);
    if (pass == 18) {
      editorBack = !Editor::editorThread->IsSleeping() && Editor::saveThread->IsSleeping();
      typeBeforeOpen = Editor::gameType;
      Platform::PushMouseButton(0, true, 150, 584);
    }
    if (pass == 19) Platform::PushMouseButton(0, false, 150, 584);
    // The map browser lists "ctp.mis" and "map1.mis": the first cell is chosen and opened.
    if (pass == 21) Platform::PushMouseButton(0, true, 150, 150);
    if (pass == 22) Platform::PushMouseButton(0, false, 150, 150);
    if (pass == 23) Platform::PushMouseButton(0, true, 400, 575);
    if (pass == 24) Platform::PushMouseButton(0, false, 400, 575);
    if (pass == 26) {
      typeAfterOpen = Editor::gameType;
      editorBackAgain = !Editor::editorThread->IsSleeping();
      second.Take();
      // An "Assign ID" on a wormhole: the editing screen runs the ID's text box.
      Editor::WormholeModule::instance->Add(Editor::WormholeModule::NewRecord(Math::Vector3()));
      Editor::BeginAssignId(reinterpret_cast<intptr_t>(Editor::WormholeModule::instance->records[0].id.data()));
    }
    if (pass == 28) Platform::PushTextEvent("GATE12345");
    if (pass == 30) Platform::PushKeyEvent(28, true);
    if (pass == 31) Platform::PushKeyEvent(28, false);
    if (pass == 33) {
      idText = MissionFile::IdText(Editor::WormholeModule::instance->records[0].id);
      idClosed = Editor::idEdit.open == 0;
      Window::QuitCommand();
    }
  }
  static inline int pass = 0;
  static inline Shot first, second;
  static inline bool saveAwake = false, editorSlept = false, editorBack = false, editorBackAgain = false;
  static inline int typeBeforeOpen = -1, typeAfterOpen = -1;
  static inline std::string idText;
  static inline bool idClosed = false;
};

// The whole editor in this process, in a folder that holds the built art.
TEST(EditorProgram, StartsSavesThroughItsSaveScreenAndOpensThroughItsOpenScreen) {
  TempDir dir;
  for (const char* folder : {"Misc", "Buttons", "TextBoxes"}) {
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
  }
  MissionFile::Mission pods;
  pods.gameType = MissionFile::kCaptureThePod;
  pods.pods.baseCount = 2;
  pods.pods.spawnsPerBase = 1;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(pods, bytes, &error)) << error;
  ASSERT_TRUE(dir.Write("ctp.mis", bytes));
  // What an editor killed while it saved left, in its folder and in a folder of missions; the
  // start clears it, but not the file of a save still at work there.
  ASSERT_TRUE(dir.Write("ctp.mis.vqtmp0a1b2c", {'h', 'a', 'l', 'f'}));
  std::filesystem::create_directory(dir.File("Missions"));
  KilledWhileWriting(dir.File("Missions/Kept.mis").c_str());
  FileSys::File live;
  ASSERT_TRUE(live.Open(dir.File("Missions/Live.mis").c_str(), FileSys::File::kWrite, false));
  live.Write("live", 4);
  ASSERT_EQ(WritersFilesBeside(dir.File("Missions"), "Kept.mis"), 1);
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  new Probe();
  ASSERT_EQ(Editor::WinMain(), 0);
  Window::flavour = Window::Flavour::Game;
  EXPECT_FALSE(std::filesystem::exists(dir.File("ctp.mis.vqtmp0a1b2c")));
  EXPECT_EQ(WritersFilesBeside(dir.File("Missions"), "Kept.mis"), 0);
  EXPECT_EQ(WritersFilesBeside(dir.File("Missions"), "Live.mis"), 1) << "the live save's file stays";
  EXPECT_TRUE(live.Close()) << live.ErrorText();

  // The editing screen: the panel's border, the menu's entries, the game type's name.
  ASSERT_FALSE(Probe::first.rgb.empty());
  EXPECT_GT(Probe::first.Lit(199, 100, 202, 500), 300) << "the border at x = 200";
  EXPECT_GT(Probe::first.Lit(0, 0, 190, 100), 40) << "the menu";
  EXPECT_GT(Probe::first.Lit(400, 6, 600, 28), 40) << "\"Last Man Standing\"";
  EXPECT_EQ(Probe::first.Lit(300, 100, 700, 500), 0) << "an empty map";

  // "Save" handed over and back; the typed name got its ".mis".
  EXPECT_TRUE(Probe::saveAwake);
  EXPECT_TRUE(Probe::editorSlept);
  EXPECT_TRUE(Probe::editorBack);
  const std::vector<uint8_t> saved = ReadByteVector(dir.File("map1.mis"));
  MissionFile::Mission read;
  ASSERT_TRUE(MissionFile::Read(saved, read, &error)) << error;
  EXPECT_EQ(read.gameType, 0);
  EXPECT_TRUE(read.squads.empty());

  // "Open" went through the map browser and switched the game type.
  EXPECT_EQ(Probe::typeBeforeOpen, 0);
  EXPECT_EQ(Probe::typeAfterOpen, 1);
  EXPECT_TRUE(Probe::editorBackAgain);
  EXPECT_GT(Probe::second.Lit(400, 6, 600, 28), 40) << "\"Capture the Pod\"";
  EXPECT_NE(Probe::first.Lit(400, 6, 600, 28), Probe::second.Lit(400, 6, 600, 28)) << "another name";

  // The ID takes eight characters without a terminator; Enter ends the edit.
  EXPECT_EQ(Probe::idText, "GATE1234");
  EXPECT_TRUE(Probe::idClosed);
}

}  // namespace
