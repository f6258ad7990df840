// A mission made in the running editor by mouse and keyboard alone, saved through the save
// screen, and played by vqsim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Kernel.h"
#include "game/world/MissionFile.h"
#include "support/RunProgram.h"
#include "support/Files.h"

namespace {

std::string scriptPath;
const char* ChooseScript(const char*, const char*, bool) { return scriptPath.c_str(); }

// Types a name into the save screen and presses Enter, starting at pass `at`.
void SaveAs(int p, int at, const char* name) {
  Click(0, p, at, 50, 584);  // "Save"
  if (p == at + 3) Platform::PushTextEvent(name);
  if (p == at + 5) Platform::PushKeyEvent(28, true);
  if (p == at + 6) Platform::PushKeyEvent(28, false);
}

// A squad of GREEN and its copy turned RED in the panel, an asteroid field, two linked
// wormholes, a barrier, a trigger and a script; saved as a Last Man Standing mission, then
// with a moved pod base as Capture the Pod and as Deathmatch.
class Builder : public Kernel::Thread {
 public:
  Builder() : Kernel::Thread("Builder", -1, false) {}
  void Run() override {
    const int p = ++pass;
    if (p == 1) Platform::WarpMouse(4000, 4000);
    if (p == 3) {
      Editor::SetGameType(nullptr, 0);  // "Last Man Standing"
      Editor::SquadModule::instance->placing = 1;  // "Create Squad"
    }
    Click(0, p, 4, 500, 210);                      // map (0, -300): GREEN
    Click(1, p, 7, 500, 210);
    Click(0, p, 10, 520, MenuRow(210, 6));         // "Copy"
    Click(0, p, 13, 500, 390);                     // map (0, 300)
    Click(1, p, 16, 500, 390);
    Click(0, p, 19, 520, MenuRow(390, 1));         // "Edit"
    Click(0, p, 22, 150, 316);                     // "Team": RED
    if (p == 25) Editor::AsteroidModule::instance->placing = 1;  // "Asteroid Field"
    Click(0, p, 26, 680, 480);                     // map (600, 600)
    if (p == 29) Editor::WormholeModule::instance->placing = 1;  // "Add Wormhole"
    Click(0, p, 30, 380, 300);                     // map (-400, 0)
    if (p == 33) Editor::WormholeModule::instance->placing = 1;
    Click(0, p, 34, 620, 300);                     // map (400, 0)
    if (p == 37) Editor::BarrierModule::instance->placing = 1;  // "Barrier"
    Click(0, p, 38, 410, 270);                     // map (-300, -100)
    Click(0, p, 40, 590, 270);                     // map (300, -100)
    Click(1, p, 42, 700, 100);                     // ends the chain off every record
    if (p == 45) Editor::TriggerModule::instance->placing = 1;  // "Add Trigger"
    Click(0, p, 46, 320, 480);                     // map (-600, 600)
    if (p == 49) {
      AnswerFileDialogsWith(&ChooseScript);
      Editor::AddScript(nullptr, 0);               // "Scripts" > "Add New"
    }
    SaveAs(p, 51, "built");
    if (p == 61) Editor::SetGameType(nullptr, 1);  // "Capture the Pod"
    if (p == 62) Platform::PushMouseButton(0, true, 710, 300);  // base 1 at map (700, 0)
    if (p == 63) Platform::PushMouseMotion(680, 330);
    if (p == 64) Platform::PushMouseButton(0, false, 680, 330);
    SaveAs(p, 66, "pods");
    if (p == 76) Editor::SetGameType(nullptr, 2);  // "Deathmatch"
    SaveAs(p, 77, "death");
    if (p == 87) Window::QuitCommand();
  }
  static inline int pass = 0;
};

std::string EndLine(const std::string& text) {
  const size_t at = text.rfind("end turns=");
  return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

TEST(BuiltMission, MadeInTheEditorAndPlayedByTheGame) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Scripts"));
  std::ofstream(dir.File("Scripts/Welcome.txt"))
      << "EveryTurn(turn)\n{\n  if (turn == 1) {\n    Event_Text(\"Built in the editor.\", 0);\n    Event_Do();\n  }\n}\n";
  scriptPath = dir.File("Scripts/Welcome.txt");
  new Builder();
  RunEditorIn(dir);

  MissionFile::Mission m;
  std::string error;
  ASSERT_TRUE(MissionFile::Read(ReadByteVector(dir.File("built.mis")), m, &error)) << error;
  EXPECT_EQ(m.gameType, 0);
  ASSERT_EQ(m.squads.size(), 2u);
  EXPECT_EQ(m.squads[0].team, 0);
  EXPECT_EQ(m.squads[1].team, 1) << "the copy's team changed in its panel";
  EXPECT_EQ(m.squads[1].shipCount, 3);
  EXPECT_EQ(m.squads[1].position.y, 300.0f);
  EXPECT_EQ(m.asteroidFields.size(), 1u);
  EXPECT_EQ(m.wormholes.size(), 2u);
  EXPECT_EQ(m.barriers.size(), 1u);
  EXPECT_EQ(m.triggers.size(), 1u);
  ASSERT_EQ(m.scriptNames.size(), 1u);
  EXPECT_EQ(MissionFile::ScriptNameText(m.scriptNames[0]), "Scripts\\Welcome.txt");
  EXPECT_NE(m.scriptText.find("Built in the editor."), std::string::npos);

  MissionFile::Mission pods;
  ASSERT_TRUE(MissionFile::Read(ReadByteVector(dir.File("pods.mis")), pods, &error)) << error;
  EXPECT_EQ(pods.gameType, 1);
  EXPECT_EQ(pods.pods.baseCount, 2);
  EXPECT_EQ(pods.pods.points[1][0].x, 600.0f) << "the base dragged in the editor";
  MissionFile::Mission death;
  ASSERT_TRUE(MissionFile::Read(ReadByteVector(dir.File("death.mis")), death, &error)) << error;
  EXPECT_EQ(death.gameType, 2);

  // GREEN against RED: played until one side (or neither) is left.
  int status = -1;
  std::string out = RunCommand(std::string(VQSIM_PROGRAM) + " --mission " + dir.File("built.mis") +
                                   " --players 2 --turns 200 --seed 2 2>&1",
                               &status);
  EXPECT_EQ(status, 0) << out;
  ASSERT_FALSE(EndLine(out).empty()) << out;
  EXPECT_EQ(EndLine(out).find(" winner=none"), std::string::npos) << "decided: " << EndLine(out);
  // The pod types play without fault.
  for (const char* name : {"pods.mis", "death.mis"}) {
    out = RunCommand(std::string(VQSIM_PROGRAM) + " --mission " + dir.File(name) + " --players 2 --turns 20 --seed 3 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << name << "\n" << out;
    EXPECT_FALSE(EndLine(out).empty()) << name << "\n" << out;
  }
}

}  // namespace
