/*
 * Checks where the engine behaves differently as the editor than as the game, and two GUI parts
 * the editor uses: its file dialog and its bracketed text box. The difference hangs on the global
 * Window::flavour, which tests switch by hand or through the EditorFlavour guard and return to
 * Game. Input is queued through Platform and takes effect when a frame is run, so the order of
 * pushes and frames matters throughout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/Modules.h"
#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gui/BracketTextBox.h"
#include "engine/services/gui/FileDialog.h"
#include "engine/services/gui/TextBox.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "support/GuiFrames.h"
#include "support/TempDir.h"

namespace {

// Selects the editor's flavour of the engine for one test.
struct EditorFlavour {
  EditorFlavour() { Window::flavour = Window::Flavour::Editor; }
  ~EditorFlavour() { Window::flavour = Window::Flavour::Game; }
};

TEST(EditorFlavour, AMinimisedWindowStoresItsZeroSizeTheGameKeepsItsOwn) {
  Platform::DisplayEvent minimised;
  minimised.kind = Platform::DisplayEvent::Kind::Minimized;
  // The same messages go to both flavours. The editor takes the zero size of a minimised window,
  // while the game keeps 800 by 600.
  for (const bool editor : {false, true}) {
    Window::flavour = editor ? Window::Flavour::Editor : Window::Flavour::Game;
    Window::screenWidth = 800;
    Window::screenHeight = 600;
    // Cleared on each round, so the resize flag checked below can only come from this round's
    // message.
    Window::windowEvents = 0;
    Window::WindowProc(minimised);
    EXPECT_EQ(Window::screenWidth, editor ? 0 : 800);
    EXPECT_EQ(Window::screenHeight, editor ? 0 : 600);
    EXPECT_NE(Window::windowEvents & Window::kEventResized, 0u);
    // Restoring carries its own size, so both flavours end up with 640 whatever they stored while
    // minimised.
    Platform::DisplayEvent restored;
    restored.kind = Platform::DisplayEvent::Kind::Restored;
    restored.width = 640;
    restored.height = 480;
    Window::WindowProc(restored);
    EXPECT_EQ(Window::screenWidth, 640);
  }
  // Leaves the globals as other tests in this process expect them.
  Window::flavour = Window::Flavour::Game;
  Window::screenWidth = 800;
  Window::screenHeight = 600;
}

TEST(EditorFlavour, TheMousePositionStaysReadableWhileInputIsSuspended) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Platform::PushMouseMotion(320, 240);
  // The queued motion is picked up by running frames; the position is read only after two of them.
  frames.Frame();
  frames.Frame();
  Input::InputSystem& in = frames.input();
  const float x = in.MouseX(), y = in.MouseY();
  ASSERT_GE(x, 0.0f);
  // While suspended, the game reads the position as -1. The editor still reads the old position,
  // but its buttons read as up.
  in.Suspend(GUI::kTextBoxSuspendReason);
  EXPECT_EQ(in.MouseX(), -1.0f);  // the game's
  {
    // Limited to this block, so the flavour is the game's again when the test ends.
    EditorFlavour editor;
    EXPECT_EQ(in.MouseX(), x);
    EXPECT_EQ(in.MouseY(), y);
    EXPECT_EQ(in.MouseButtonDown(0), 0);
  }
}

// The editor's menu shows a label in full past the tree's right edge; the game's cuts it.
TEST(EditorFlavour, TreeLabelsAreShownWhole) {
  GuiFrames frames;
  ASSERT_TRUE(frames.ok());
  // The tree is 60 wide and the sixteen letters need more than that, so the label has to run past
  // the edge.
  GUI::Tree* tree = GUI::CreateTree(0.0f, 0.0f, 0.0f, 60.0f, 100.0f, 0.0f, false);
  GUI::Tree::AddItem(tree, nullptr, "MMMMMMMMMMMMMMMM", nullptr, nullptr, nullptr, 0);
  for (const bool editor : {false, true}) {
    Window::flavour = editor ? Window::Flavour::Editor : Window::Flavour::Game;
    frames.Begin();
    GUI::Tree::Draw(tree);
    frames.End();
    int past = 0;
    // Counts lit pixels from x = 70, ten past the edge, so pixels at the border itself do not
    // count as overflow.
    for (int x = 70; x < 200; ++x) {
      for (int y = 0; y < 20; ++y) past += Drawing::Lit(x, y) ? 1 : 0;
    }
    if (editor) EXPECT_GT(past, 20);
    else EXPECT_EQ(past, 0);
  }
  Window::flavour = Window::Flavour::Game;
  GUI::DestroyTree(tree);
}

// Global because the message box hook is a plain function pointer and cannot carry state.
std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

// "Scripts" > "Add New" through the modal Open dialog, answered by input queued before it
// opens: the picked file is stored relative to the working directory, in the game's spelling;
// a file outside it is not attached, and a message box says so; Escape attaches nothing.
TEST(FileDialog, AScriptIsAttachedByItsPathRelativeToTheWorkingDirectory) {
  GuiFrames frames(false);
  ASSERT_TRUE(frames.ok());
  TempDir dir;
  std::filesystem::create_directory(dir.File("Scripts"));
  // A single character without a line end; the joined script text below shows that the module adds
  // "\r\n".
  ASSERT_TRUE(dir.Write("Scripts/Duel.txt", {'x'}));
  InDirectory in(dir.path());
  Editor::InstallLinks();  // the editor's own file dialog; the frames put the hooks back
  Editor::CreateModules();
  const Editor::ScriptSaveModule& scripts = *Editor::ScriptSaveModule::instance;
  // AddScript does not return until the dialog is answered, so the text and the key press are
  // queued first. The release follows with a frame of its own, so the key is up again before the
  // next answer.
  auto answer = [&frames](const char* typed, int key) {
    Platform::PushTextEvent(typed);
    Platform::PushKeyEvent(key, true);
    Editor::AddScript(nullptr, 0);
    Platform::PushKeyEvent(key, false);
    frames.Frame();
  };
  answer("Scripts/Duel.txt", 28);
  // The hook is set only around the refused file, so boxes must hold exactly that one message.
  Platform::SetMessageBoxLog(&KeepBox);
  answer("/bin/sh", 28);
  Platform::SetMessageBoxLog(nullptr);
  // Key 1 is Escape. The typed path is valid, so the unchanged count shows that the key alone
  // cancelled it.
  answer("Scripts/Duel.txt", 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"[Script] Script /bin/sh not attached: it is not inside the game folder.\n"});
  EXPECT_EQ(scripts.count, 1);
  EXPECT_EQ(MissionFile::ScriptNameText(scripts.names[0]), "Scripts\\Duel.txt");
  EXPECT_EQ(scripts.JoinedText(), "x\r\n");
  // Pairs with CreateModules; scripts refers to one of these modules and must not be used after
  // this.
  Editor::DeleteModules();
}

// The editor's one-line field, run frame by frame.
class BracketBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames_.ok());
    skin_ = GUI::AddTextBoxSkin(8, 16, "TextBoxes\\TextBracketLeft.bmp", "TextBoxes\\TextBracketRight.bmp",
                                "TextBoxes\\TextBracketActive.bmp");
  }
  // Runs one frame, which takes in the queued input, and then the box. The caller passes the
  // returned state to the next call: 2 starts editing, 1 means editing goes on and 0 means it has
  // ended.
  uint8_t Step(uint8_t state, char* text, uint32_t size, uint8_t* leave = nullptr) {
    frames_.Frame();
    return GUI::DoTextBox(&frames_.font(), 100.0f, 100.0f, 0.0f, skin_, state, leave, text, size, false);
  }
  // Declared before editor_, so it is destroyed after it: the flavour is the game's again before
  // the frames are torn down.
  GuiFrames frames_{false};
  EditorFlavour editor_;
  int32_t skin_ = -1;
};

TEST_F(BracketBox, TypingStopsAtTheSizeAndEnterEndsEditing) {
  // Nine bytes hold eight characters and the terminator, so "ABCDEFGHIJK" is cut after H.
  char id[9] = {};
  uint8_t state = Step(2, id, sizeof id);
  EXPECT_EQ(state, 1);
  Platform::PushTextEvent("ABCDEFGHIJK");
  state = Step(state, id, sizeof id);
  EXPECT_STREQ(id, "ABCDEFGH");
  // Key 14 is Backspace. One press removes one character, and the step that takes in the release
  // removes no more.
  Platform::PushKeyEvent(14, true);
  state = Step(state, id, sizeof id);
  Platform::PushKeyEvent(14, false);
  state = Step(state, id, sizeof id);
  EXPECT_STREQ(id, "ABCDEFG");
  Platform::PushKeyEvent(28, true);
  state = Step(state, id, sizeof id);
  Platform::PushKeyEvent(28, false);
  EXPECT_EQ(state, 0);
  // Enter was consumed: nothing after the box sees it pressed.
  EXPECT_EQ(frames_.input().KeyPressed(28), 0);
}

TEST_F(BracketBox, TabLeavesWithTheLeaveFlag) {
  char text[16] = "x";
  uint8_t leave = 0;
  uint8_t state = Step(2, text, sizeof text, &leave);
  Platform::PushKeyEvent(15, true);
  state = Step(state, text, sizeof text, &leave);
  Platform::PushKeyEvent(15, false);
  // Tab ends editing just as Enter does; the 2 in leave is what tells the caller to move on to
  // another field.
  EXPECT_EQ(state, 0);
  EXPECT_EQ(leave, 2);
}

}  // namespace
