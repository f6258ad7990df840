/*
 * Attaches and removes mission scripts in a running editor and checks the names and the joined
 * text that end up in the mission. ScriptUser is a kernel thread that counts its runs and acts on
 * passes 3 to 5, keeping its results in static members; the test starts the editor with it and
 * compares those results once the editor has quit. File dialogs and message boxes are answered by
 * the fakes below. A second test checks the path rule alone, without the editor.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Kernel.h"
#include "game/world/MissionFile.h"
#include "platform/MessageBox.h"
#include "support/Files.h"

namespace {

std::string chosenFile;
// Returns a pointer into chosenFile, which is global so that the text is still there after the
// return; it is good until the next assignment.
const char* FakeDialog(const char*, const char*, bool) { return chosenFile.c_str(); }

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

// Builds the mission in memory and parses it again, so the checks see what a reader would see. A
// parse error fails the test but does not stop it.
MissionFile::Mission Saved() {
  MissionFile::Mission m;
  std::string error;
  if (!MissionFile::Read(Editor::BuildMission(), m, &error)) ADD_FAILURE() << error;
  return m;
}

std::vector<std::string> Names(const MissionFile::Mission& m) {
  std::vector<std::string> out;
  for (const MissionFile::ScriptName& n : m.scriptNames) out.push_back(MissionFile::ScriptNameText(n));
  return out;
}

// Attaches scripts through "Scripts" > "Add New" with the dialog answering, removes one
// through its menu entry, and saves after each step.
class ScriptUser : public Kernel::Thread {
 public:
  ScriptUser(std::string folder) : Kernel::Thread("ScriptUser", -1, false), folder_(std::move(folder)) {}
  void Run() override {
    const int p = ++pass;
    Editor::ScriptSaveModule* m = Editor::ScriptSaveModule::instance;
    auto add = [this](const std::string& name) {
      chosenFile = folder_ + "/" + name;
      Editor::AddScript(nullptr, 0);
    };
    if (p == 3) {
      AnswerFileDialogsWith(&FakeDialog);
      for (const char* name : {"a.txt", "b.txt", "Scripts/c.txt", "../outside.txt", "Scripts/../../outside.txt",
                               "Scripts/a-name-longer-than-31-chars.txt", "missing.txt"}) {
        add(name);
      }
    }
    if (p == 4) {
      joined = Saved();
      // Runs before the message-box hook is set, so that boxes holds just the two removal
      // questions and nothing from this save.
      joinedSaved = Editor::WriteMission("joined.mis");
      Platform::SetMessageBoxLog(&KeepBox);
      setenv("VQ_MSGBOX", "no", 1);
      Editor::RemoveScript(m->items[0], 0);  // the click on the first script's entry
      afterNo = Saved();
      setenv("VQ_MSGBOX", "yes", 1);
      Editor::RemoveScript(m->items[0], 0);
      setenv("VQ_MSGBOX", "log", 1);
      Platform::SetMessageBoxLog(nullptr);
      afterYes = Saved();
    }
    if (p == 5) {
      while (m->count < MissionFile::kMaxScripts) add("a.txt");
      // One more than the table takes. The loop above could fill it with a single file because the
      // same name may be attached repeatedly.
      add("b.txt");
      fullCount = m->count;
      m->Reset();
      add("big.txt");
      bigSaved = Editor::WriteMission("big.mis");
      m->Reset();
      add("a.txt");
      add("b.txt");
      smallSaved = Editor::WriteMission("small.mis");
      m->Reset();
      std::string error;
      reopened = Editor::MissionOpener::Load("small.mis", &error);
      reopenedCount = m->count;
      Window::QuitCommand();
    }
  }
  static inline int pass = 0;
  static inline MissionFile::Mission joined, afterNo, afterYes;
  static inline int fullCount = 0, reopenedCount = 0;
  // Each starts at the opposite of the expected value, so a pass that never ran cannot look like a
  // success.
  static inline bool bigSaved = true, smallSaved = false, reopened = false, joinedSaved = true;

 private:
  std::string folder_;
};

TEST(ScriptModule, ScriptsAreAttachedRemovedAndJoinedInOrder) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Scripts"));
  WriteBytes(dir.File("a.txt"), "alpha");
  WriteBytes(dir.File("b.txt"), "beta");
  WriteBytes(dir.File("Scripts/c.txt"), "gamma");
  WriteBytes(dir.File("Scripts/a-name-longer-than-31-chars.txt"), "x");
  // With the line end added on joining, this gives 65,534 + 2 = 65,536 characters, one past the
  // limit.
  WriteBytes(dir.File("big.txt"), std::string(65534, 'x'));
  new ScriptUser(dir.path());
  RunEditorIn(dir);

  // Seven files were chosen and four are attached. The long file name has exactly 31 characters by
  // itself; the folder counts too, and "Scripts\" makes it 39.
  EXPECT_EQ(Names(ScriptUser::joined), (std::vector<std::string>{"a.txt", "b.txt", "Scripts\\c.txt", "missing.txt"}))
      << "relative to the game folder; outside it or longer than 31 characters: not attached";
  EXPECT_EQ(ScriptUser::joined.scriptText, "alpha\r\nbeta\r\ngamma\r\n\r\n") << "a missing file adds its line end only";
  EXPECT_FALSE(ScriptUser::joinedSaved) << "but a new map with a script file that cannot be read is not saved";
  EXPECT_FALSE(std::filesystem::exists(dir.File("joined.mis")));
  EXPECT_EQ(Names(ScriptUser::afterNo).size(), 4u) << "No keeps the script";
  EXPECT_EQ(Names(ScriptUser::afterYes), (std::vector<std::string>{"missing.txt", "b.txt", "Scripts\\c.txt"}))
      << "the last script moves into the freed slot";
  // The order of the text follows the slots: the unreadable file now comes first and leaves a bare
  // line end.
  EXPECT_EQ(ScriptUser::afterYes.scriptText, "\r\nbeta\r\ngamma\r\n");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "[Remove] Remove script?\n");
  EXPECT_EQ(ScriptUser::fullCount, MissionFile::kMaxScripts) << "a 65th script is refused";
  EXPECT_FALSE(ScriptUser::bigSaved) << "65,534 characters and a line end pass 65,535";
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.mis")));
  EXPECT_TRUE(ScriptUser::smallSaved);
  EXPECT_TRUE(ScriptUser::reopened);
  EXPECT_EQ(ScriptUser::reopenedCount, 2) << "opening brings the names back with their entries";
}

TEST(ScriptModule, NamesAreMadeRelativeToTheGameFolder) {
  struct Case {
    const char* chosen;
    const char* folder;
    const char* name;  // null: refused
  };
  // The paths need not exist. A trailing slash on the folder makes no difference, "." and ".." are
  // resolved before the comparison, and "/gamefolder" is not inside "/game" although it begins
  // with the same letters. An empty folder refuses everything.
  const Case cases[] = {
      {"/game/a.txt", "/game", "a.txt"},
      {"/game/Scripts/b.txt", "/game/", "Scripts\\b.txt"},
      {"/game/./Scripts/../c.txt", "/game", "c.txt"},
      {"/game/../d.txt", "/game", nullptr},
      {"/gamefolder/e.txt", "/game", nullptr},
      {"/other/f.txt", "/game", nullptr},
      {"/game/g.txt", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    const bool ok = Editor::RelativeScriptName(c.chosen, c.folder, name);
    EXPECT_EQ(ok, c.name != nullptr) << c.chosen;
    // Keeps a null expected name out of the string comparison, which would be undefined.
    if (ok && c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.chosen;
    }
  }
}

}  // namespace
