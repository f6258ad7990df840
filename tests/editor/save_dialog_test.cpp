// The save screen as the user meets it in the real editor: the Save dialog over the folder's
// missions, its Cancel, a save the mission check refuses, and a shipped mission taken through
// Open and Save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EditorRun.h"
#include "support/ChildProcess.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/services/gui/FileDialog.h"
#include "game/world/MissionFile.h"
#include "support/Files.h"

namespace {

using GUI::FileDialog;

constexpr int kEnter = 28, kEscape = 1;

std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool SaveScreenShown() { return !Editor::saveThread->IsSleeping() && Editor::editorThread->IsSleeping(); }
bool EditingScreenShown() { return Editor::saveThread->IsSleeping() && !Editor::editorThread->IsSleeping(); }

Editor::SaveThread& SaveScreen() { return *static_cast<Editor::SaveThread*>(Editor::saveThread); }

// The row of a listed name in the save dialog, as shown.
std::pair<int, int> RowOf(const std::string& name) {
  const FileDialog& d = SaveScreen().dialog;
  for (size_t i = 0; i < d.Entries().size(); ++i) {
    if (d.Entries()[i].name == name) return {200, int(FileDialog::RowY(int32_t(i) - d.FirstShown()))};
  }
  ADD_FAILURE() << name << " is not listed";
  return {0, 0};
}

bool FileText(uint8_t r, uint8_t g, uint8_t b) { return r > 160 && g > 160 && b > 160; }
bool Warning(uint8_t r, uint8_t g, uint8_t b) { return r > 160 && g > 80 && g < 190 && b < 120; }

std::vector<uint8_t> OneSquadMission() {
  MissionFile::Mission m;
  MissionFile::SquadRecord s;
  s.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
  s.shipCount = 1;
  s.link = -1;
  m.squads.push_back(s);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  return bytes;
}

TEST(SaveDialog, ListsTheFolderMissionsCancelLeavesTheMapAndOkSavesOverAPickedOne) {
  TempDir dir;
  const std::vector<uint8_t> mission = OneSquadMission();
  ASSERT_TRUE(dir.Write("a.mis", mission));
  ASSERT_TRUE(dir.Write("b.mis", mission));
  ASSERT_TRUE(dir.Write("notes.txt", {'x'}));
  std::vector<uint8_t> before, afterCancel;
  std::vector<std::string> listed, filesBefore, filesAfterCancel;
  Shot shot;
  bool shown = false, backAfterCancel = false, backAfterOk = false;
  int aRow = 0, bRow = 0;

  UserSteps& user = *new UserSteps();
  user.Then([] { Platform::WarpMouse(4000, 4000); })
      .Then([&] {
        Editor::AsteroidModule::instance->AddField(100.0f, 100.0f);
        before = Editor::BuildMission();
        filesBefore = Listing(dir);
      })
      .Click(50, 584)  // "Save"
      .Idle(2)
      .Then([&] {
        shown = SaveScreenShown();
        for (const FileDialog::Entry& e : SaveScreen().dialog.Entries()) {
          if (!e.folder) listed.push_back(e.name);
        }
        aRow = RowOf("a.mis").second;
        bRow = RowOf("b.mis").second;
        shot.Take();
      })
      .Click(int(FileDialog::kCancelX), int(FileDialog::kButtonsY))
      .Then([&] {
        backAfterCancel = EditingScreenShown();
        afterCancel = Editor::BuildMission();
        filesAfterCancel = Listing(dir);
      })
      .Click(50, 584)
      .Idle()
      .Click([] { return RowOf("a.mis"); })
      .Click(int(FileDialog::kOkX), int(FileDialog::kButtonsY))
      .Then([&] { backAfterOk = EditingScreenShown(); });
  RunEditorIn(dir);

  EXPECT_TRUE(shown);
  EXPECT_EQ(listed, (std::vector<std::string>{"a.mis", "b.mis"})) << "the folder's missions, nothing else";
  ASSERT_FALSE(shot.rgb.empty());
  EXPECT_GT(shot.Count(45, aRow - 8, 300, aRow + 8, FileText), 20) << "a.mis is drawn in its row";
  EXPECT_GT(shot.Count(45, bRow - 8, 300, bRow + 8, FileText), 20) << "b.mis is drawn in its row";
  EXPECT_GT(shot.Lit(int(FileDialog::kOkX) - 20, int(FileDialog::kButtonsY) - 8, int(FileDialog::kOkX) + 20,
                     int(FileDialog::kButtonsY) + 8),
            10)
      << "\"OK\"";

  EXPECT_TRUE(backAfterCancel);
  EXPECT_EQ(afterCancel, before) << "Cancel leaves the map as it was";
  EXPECT_EQ(filesAfterCancel, filesBefore) << "and writes nothing";

  EXPECT_TRUE(backAfterOk);
  EXPECT_EQ(ReadByteVector(dir.File("a.mis")), before) << "the picked mission is saved over";
  EXPECT_EQ(ReadByteVector(dir.File("b.mis")), mission);
}

// Each refused save keeps the dialog open with the reason on screen and writes nothing;
// Escape then goes back to the map.
TEST(SaveDialog, ARefusedSaveSaysSoOnScreenAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void()> spoil;  // makes the map one the mission check refuses
    const char* message;
  };
  TempDir dir;
  std::ofstream(dir.File("long.txt"), std::ios::binary) << std::string(70000, 'x');
  const Case cases[] = {
      {"a barrier's bounce force that is no number",
       [] {
         MissionFile::BarrierRecord r =
             Editor::BarrierModule::NewRecord(Math::Vector3(0, 0, 0), Math::Vector3(200, 0, 0));
         r.bounce = INFINITY;
         Editor::BarrierModule::instance->Add(r);
       },
       "Not saved: barrier 0: a number is not finite or past the world's reach."},
      {"scripts that join past 65,535 characters",
       [] {
         Editor::BarrierModule::instance->Reset();
         Editor::ScriptSaveModule::instance->Attach("long.txt");
       },
       "Not saved: the scripts join into 70002 characters, at most 65535."},
  };
  struct Seen {
    bool stillShown = false, back = false;
    std::string message;
    int warningPixels = 0;
  };
  std::vector<Seen> seen(std::size(cases));
  UserSteps& user = *new UserSteps();
  user.Then([] { Platform::WarpMouse(4000, 4000); });
  for (size_t k = 0; k < std::size(cases); ++k) {
    Seen& s = seen[k];
    user.Then(cases[k].spoil)
        .Click(50, 584)
        .Idle()
        .Type("refused")
        .Key(kEnter)
        .Idle()
        .Then([&s] {
          s.stillShown = SaveScreenShown();
          s.message = SaveScreen().dialog.Message();
          Shot shot;
          shot.Take();
          s.warningPixels = shot.Count(40, int(FileDialog::kMessageY), 760, int(FileDialog::kMessageY) + 40, Warning);
        })
        .Key(kEscape)
        .Then([&s] { s.back = EditingScreenShown(); });
  }
  RunEditorIn(dir);

  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_TRUE(seen[k].stillShown);
    EXPECT_EQ(seen[k].message, cases[k].message);
    EXPECT_GT(seen[k].warningPixels, 50) << "the reason is drawn";
    EXPECT_TRUE(seen[k].back);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("refused.mis")));
}

// A mission of the game folder, opened from its archive and saved under a new name, carries
// the same script: the script files it names are in the game folder.
TEST(SaveDialog, AShippedMissionOpenedAndSavedKeepsItsScript) {
  TempDir dir;
  std::vector<std::string> names;
  UserSteps& user = *new UserSteps();
  user.Then([] { Platform::WarpMouse(4000, 4000); })
      .Click(150, 584)  // "Open"
      .Idle()
      .Click([] {
        for (int32_t i = 0; i < Editor::mapList.count; ++i) {
          if (Editor::mapList.names[i] == "Crossfire.mis") {
            float left, top, right, bottom;
            Editor::MissionOpenThread::CellCorners(i - Editor::mapList.firstShown, left, top, right, bottom);
            return std::make_pair(int(left + right) / 2, int(top + bottom) / 2);
          }
        }
        ADD_FAILURE() << "Crossfire.mis is not listed";
        return std::make_pair(0, 0);
      })
      .Click(400, 575)  // the browser's "Open"
      .Then([&] {
        const Editor::ScriptSaveModule& s = *Editor::ScriptSaveModule::instance;
        for (int32_t i = 0; i < s.count; ++i) names.push_back(MissionFile::ScriptNameText(s.names[i]));
      })
      .Click(50, 584)  // "Save"
      .Idle()
      .Type("Crossfire copy")
      .Key(kEnter);
  RunEditorIn(dir, {"Maps.arch", "Scripts"});

  EXPECT_EQ(names, std::vector<std::string>{"Scripts\\Crossfire.txt"});
  MissionFile::Mission shipped, saved;
  std::string error;
  ASSERT_TRUE(MissionFile::Read(ReadByteVector(std::string(VQ_MISSIONS_BUILT) + "/Crossfire.mis"), shipped, &error))
      << error;
  ASSERT_TRUE(MissionFile::Read(ReadByteVector(dir.File("Crossfire copy.mis")), saved, &error)) << error;
  EXPECT_GT(shipped.scriptText.size(), 100u);
  EXPECT_EQ(saved.scriptText, shipped.scriptText);
  EXPECT_EQ(saved.squads.size(), shipped.squads.size());
}

// Every shipped mission (one for each mission source), opened where its script files are not
// (a mission received from another player) and saved through the dialog under a new name.
// One with a script: the dialog says which files it could not read and that the mission's own
// script text was kept, and the text comes back unchanged. One without: the dialog saves it
// as it was shipped and closes.
TEST(SaveDialog, EveryShippedMissionOpenedWithoutItsScriptFilesSaves) {
  std::vector<std::string> missions;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VQ_SOURCE_DIR) + "/content/missions"))
    if (e.path().extension() == ".json") missions.push_back(e.path().stem().string() + ".mis");
  std::sort(missions.begin(), missions.end());
  ASSERT_FALSE(missions.empty());
  TempDir dir;
  std::vector<std::string> notes(missions.size());
  std::vector<bool> stillShown(missions.size());
  UserSteps& user = *new UserSteps();
  user.Then([] { Platform::WarpMouse(4000, 4000); });
  for (size_t k = 0; k < missions.size(); ++k) {
    const std::string name = missions[k];
    user.Click(150, 584)  // "Open"
        .Idle()
        // The page that shows it: "Next Set" or "Last Set", or a click beside the cells.
        .Click([name] {
          for (int32_t i = 0; i < Editor::mapList.count; ++i) {
            if (Editor::mapList.names[i] != name) continue;
            if (i >= Editor::mapList.firstShown + Editor::MissionOpenThread::kPerPage) return std::make_pair(150, 568);
            if (i < Editor::mapList.firstShown) return std::make_pair(50, 568);
          }
          return std::make_pair(780, 20);
        })
        .Click([name] {
          for (int32_t i = 0; i < Editor::mapList.count; ++i) {
            const int32_t cell = i - Editor::mapList.firstShown;
            if (Editor::mapList.names[i] != name || cell < 0 || cell >= Editor::MissionOpenThread::kPerPage) continue;
            float left, top, right, bottom;
            Editor::MissionOpenThread::CellCorners(cell, left, top, right, bottom);
            return std::make_pair(int(left + right) / 2, int(top + bottom) / 2);
          }
          ADD_FAILURE() << name << " is not shown in the browser";
          return std::make_pair(0, 0);
        })
        .Click(400, 575)  // the browser's "Open"
        .Click(50, 584)   // "Save"
        .Idle()
        .Type(name + ".copy")  // holds ".mis": kept as typed, and not listed among the missions
        .Key(kEnter)
        .Idle()
        .Then([&notes, &stillShown, k] {
          notes[k] = SaveScreen().dialog.Message();
          stillShown[k] = SaveScreenShown();
          // The dialog that stayed to say something is closed.
          if (stillShown[k]) Platform::PushKeyEvent(kEscape, true), Platform::PushKeyEvent(kEscape, false);
        })
        .Idle();
  }
  RunEditorIn(dir, {"Maps.arch"});

  int scripted = 0;
  for (size_t k = 0; k < missions.size(); ++k) {
    SCOPED_TRACE(missions[k]);
    MissionFile::Mission shipped, saved;
    std::string error;
    const std::vector<uint8_t> shippedBytes = ReadByteVector(std::string(VQ_MISSIONS_BUILT) + "/" + missions[k]);
    ASSERT_TRUE(MissionFile::Read(shippedBytes, shipped, &error)) << error;
    const std::vector<uint8_t> savedBytes = ReadByteVector(dir.File(missions[k] + ".copy"));
    ASSERT_TRUE(MissionFile::Read(savedBytes, saved, &error)) << error;
    if (shipped.scriptNames.empty()) {
      EXPECT_EQ(savedBytes, shippedBytes);
      EXPECT_FALSE(stillShown[k]) << notes[k];
      continue;
    }
    ++scripted;
    EXPECT_GT(shipped.scriptText.size(), 100u);
    EXPECT_EQ(saved.scriptText, shipped.scriptText);
    EXPECT_EQ(saved.scriptNames.size(), shipped.scriptNames.size());
    EXPECT_TRUE(stillShown[k]) << "the dialog stays to say so";
    EXPECT_EQ(notes[k], "Saved with the script text the mission was opened with: script file " +
                            MissionFile::ScriptNameText(shipped.scriptNames[0]) + " cannot be read.");
  }
  EXPECT_GT(scripted, 0);
  EXPECT_LT(scripted, int(missions.size()));
}

// A save on a full disk (a child whose files may not grow past 16 KiB): the dialog says the
// mission was not saved and why, and the file it would have replaced is the same byte for byte.
TEST(SaveDialog, ASaveOnAFullDiskSaysSoAndLeavesTheOldFile) {
  if (IsCaseChild()) {
    // The child: in the folder made below.
    EXPECT_TRUE(LimitFileSize(16 * 1024));
    std::string message;
    bool stillShown = false, back = false;
    UserSteps& user = *new UserSteps();
    user.Then([] { Platform::WarpMouse(4000, 4000); })
        .Then([] { ASSERT_TRUE(Editor::ScriptSaveModule::instance->Attach("Long.txt")); })
        .Click(50, 584)  // "Save"
        .Idle()
        .Type("Old")
        .Key(kEnter)
        .Idle()
        .Then([&] {
          message = SaveScreen().dialog.Message();
          stillShown = SaveScreenShown();
        })
        .Key(kEscape)
        .Then([&] { back = EditingScreenShown(); });
    RunEditorIn(std::filesystem::current_path().string());
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(message.rfind("Not saved: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Not saved: .").size()) << "with the system's reason";
    EXPECT_TRUE(back);
    return;
  }
  TempDir dir;
  const std::vector<uint8_t> old = OneSquadMission();
  ASSERT_TRUE(dir.Write("Old.mis", old));
  std::ofstream(dir.File("Long.txt"), std::ios::binary) << std::string(30000, 'x');
  const int failed = RunCaseInChild(dir.path(), {}, 240);
  EXPECT_EQ(failed, 0) << "the child's checks (its output above)";
  EXPECT_EQ(ReadByteVector(dir.File("Old.mis")), old);
  for (const std::string& name : Listing(dir)) EXPECT_EQ(name.find(".vqtmp"), std::string::npos) << name;
}

}  // namespace
