/*
 * Plays mouse, key and text input into the file dialog and checks its outcome, the folder and
 * entries it lists, its scroll position, the text field and the pixels drawn. Input is pushed to
 * the platform first and the helpers then run a frame, which is when the dialog acts on it. Typed
 * and chosen names meet in one character buffer that the fixture owns and the dialog edits in
 * place. State carries over from step to step within a test, so the order of the steps is part of
 * what is expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/services/gui/BracketTextBox.h"
#include "engine/services/gui/FileDialog.h"
#include "engine/services/gui/Skin.h"
#include "support/GuiFrames.h"
#include "support/TempDir.h"

namespace {

using GUI::FileDialog;
using Outcome = GUI::FileDialog::Outcome;

constexpr int kEnter = 28, kEscape = 1, kDown = 208, kEnd = 207, kPageDown = 209;

// A folder of missions, a note, a folder of scripts and a hidden folder, shown in the dialog
// with the skins the editor gives it; each step is one frame of input and drawing.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here leaves SetUp and GoogleTest then skips the test body, so no test
    // draws into frames that did not start.
    ASSERT_TRUE(frames_.ok());
    // The editor's skins, from the game folder.
    auto art = [](const char* name) { return std::string(VQ_GAME_DIR) + "/" + name; };
    // The image paths start at the game folder because the tests run inside the temporary one,
    // where relative names would not find them. The strings made by art live until the end of this
    // whole call, long enough for the c_str pointers.
    GUI::SetFileDialogStyle(
        {GUI::AddButtonSkin(100, 32, art("Buttons/100WideNorm.bmp").c_str(), art("Buttons/100WideHover.bmp").c_str(),
                            art("Buttons/100WideNo.bmp").c_str(), art("Buttons/100WidePress.bmp").c_str()),
         GUI::AddTextBoxSkin(8, 16, art("TextBoxes/TextBracketLeft.bmp").c_str(),
                             art("TextBoxes/TextBracketRight.bmp").c_str(),
                             art("TextBoxes/TextBracketActive.bmp").c_str())});
    // b.mis is written before a.mis, so a listing that shows a.mis first has been sorted and does
    // not merely follow the order of creation.
    for (const char* name : {"b.mis", "a.mis", "notes.txt", "Scripts/Duel.txt", "Scripts/old.mis"}) {
      WriteBytes(dir_.File(name), "x");
    }
    std::filesystem::create_directory(dir_.File(".hidden"));
  }
  // The style is set through a free function and so outlives the fixture; an empty one is put back
  // for whatever test runs next.
  void TearDown() override { GUI::SetFileDialogStyle({}); }

  // The frame is started before the dialog runs in it, and the outcome belongs to that single
  // frame: a confirmation has to be read from the very step that caused it.
  Outcome Step(FileDialog& dialog) {
    frames_.Frame();
    return dialog.Frame();
  }
  // A press and a release at a point, each in its own frame; the outcome of the release.
  Outcome Click(FileDialog& dialog, float x, float y) {
    Platform::PushMouseButton(0, true, int(x), int(y));
    Step(dialog);
    Platform::PushMouseButton(0, false, int(x), int(y));
    return Step(dialog);
  }
  // Unlike Click, this returns the outcome of the press, since keys act when they go down. The
  // release still gets its own frame, so that the key is up again before the next one.
  Outcome Key(FileDialog& dialog, int code) {
    Platform::PushKeyEvent(code, true);
    const Outcome pressed = Step(dialog);
    Platform::PushKeyEvent(code, false);
    Step(dialog);
    return pressed;
  }
  Outcome Type(FileDialog& dialog, const char* text) {
    Platform::PushTextEvent(text);
    return Step(dialog);
  }
  // Folders get a trailing backslash, so one expected list checks both the names and which of them
  // are folders; the parent entry becomes "..\".
  static std::vector<std::string> Names(const FileDialog& dialog) {
    std::vector<std::string> out;
    for (const FileDialog::Entry& e : dialog.Entries()) out.push_back(e.folder ? e.name + "\\" : e.name);
    return out;
  }
  // Pixels of a colour in a rectangle: text drawn there in it.
  static int Coloured(int x1, int y1, int x2, int y2, bool (*is)(const std::array<uint8_t, 4>&)) {
    int n = 0;
    // The right and bottom edges are excluded: a call with y - 8 and y + 8 looks at 16 rows of
    // pixels.
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) n += is(GlContext::PixelAt(x, y)) ? 1 : 0;
    }
    return n;
  }

  GuiFrames frames_;
  TempDir dir_;
  // Must stay below dir_, whose path it is built from. Members are destroyed in reverse order, so
  // this one is gone before the folder is.
  InDirectory in_{dir_.path()};
  // The name buffer lent to each dialog, which must outlive them. GoogleTest builds a new fixture
  // for each test, so it starts empty every time.
  char field_[64] = {};
};

// All three channels must be high, while Yellow below needs a low blue, so no pixel counts as
// both.
bool Bright(const std::array<uint8_t, 4>& p) { return p[0] > 160 && p[1] > 160 && p[2] > 160; }
bool Yellow(const std::array<uint8_t, 4>& p) { return p[0] > 160 && p[1] > 160 && p[2] < 90; }
// The colours the list draws names in (off-white files, cyan folders), not its panel.
bool TextColour(const std::array<uint8_t, 4>& p) { return p[2] > 160; }
// The upper bound on green keeps strong yellow out: (220, 140, 40) passes, (255, 255, 0) does not.
bool Orange(const std::array<uint8_t, 4>& p) { return p[0] > 160 && p[1] > 80 && p[1] < 190 && p[2] < 120; }

TEST_F(FileDialogs, ListsFoldersThenMatchingFilesAndAnswersAClickedFileWithOk) {
  FileDialog dialog("Open Mission", "*.mis", false, field_, sizeof field_);
  dialog.Begin(dir_.path());
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"..\\", "Scripts\\", "a.mis", "b.mis"}))
      << "no note, no hidden folder";
  // One frame has to be drawn before any pixel can be read.
  ASSERT_EQ(Step(dialog), Outcome::kShown);
  // Legible: the title, and the rows of the entries lit while the rows past them are empty.
  EXPECT_GT(Coloured(300, 14, 500, 34, Bright), 30) << "the title";
  auto row = [](int r, bool (*is)(const std::array<uint8_t, 4>&)) {
    const int y = int(FileDialog::RowY(r));
    return Coloured(45, y - 8, 700, y + 8, is);
  };
  for (int r = 0; r < 4; ++r) EXPECT_GT(row(r, TextColour), 20) << "row " << r;
  EXPECT_EQ(row(4, TextColour), 0) << "past the last entry";

  // Row 3 is b.mis, counting "..", Scripts and a.mis as rows 0 to 2. A first click on a file only
  // chooses it and copies its name to the field.
  EXPECT_EQ(Click(dialog, 200.0f, FileDialog::RowY(3)), Outcome::kShown);
  EXPECT_STREQ(field_, "b.mis");
  EXPECT_EQ(dialog.Chosen(), 3);
  EXPECT_GT(row(3, Yellow), 20)
      << "the chosen file stands out";
  EXPECT_EQ(Click(dialog, FileDialog::kOkX, FileDialog::kButtonsY), Outcome::kConfirmed);
  EXPECT_EQ(dialog.PathOf(field_), dir_.File("b.mis"));
}

TEST_F(FileDialogs, AFolderOpensAtAClickAFileIsConfirmedByASecondClick) {
  FileDialog dialog("Script", "*.txt", false, field_, sizeof field_);
  dialog.Begin(dir_.path());
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"..\\", "Scripts\\", "notes.txt"}));
  Type(dialog, "Du");
  // The same point is clicked three times with three results. Row 1 is Scripts here and the click
  // opens it; in the new listing row 1 is Duel.txt, which the next click chooses and the last
  // confirms. The click that opened the folder must not count as the first of that pair.
  EXPECT_EQ(Click(dialog, 200.0f, FileDialog::RowY(1)), Outcome::kShown);
  EXPECT_EQ(dialog.Folder(), dir_.File("Scripts"));
  EXPECT_STREQ(field_, "Du") << "what was typed stays for the new folder";
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"..\\", "Duel.txt"}));
  EXPECT_EQ(Click(dialog, 200.0f, FileDialog::RowY(1)), Outcome::kShown);
  EXPECT_EQ(Click(dialog, 200.0f, FileDialog::RowY(1)), Outcome::kConfirmed);
  EXPECT_EQ(dialog.PathOf(field_), dir_.File("Scripts/Duel.txt"));
  // ".." goes back up.
  Click(dialog, 200.0f, FileDialog::RowY(0));
  EXPECT_EQ(dialog.Folder(), dir_.path());
}

TEST_F(FileDialogs, TypedNamesAreCheckedKeysConfirmAndLeave) {
  FileDialog open("Open Mission", "*.mis", false, field_, sizeof field_);
  open.Begin(dir_.path());
  Type(open, "nothere.mis");
  EXPECT_EQ(Key(open, kEnter), Outcome::kShown) << "Open takes only a file that exists";
  EXPECT_EQ(open.Message(), "There is no file nothere.mis.");
  EXPECT_GT(Coloured(40, int(FileDialog::kMessageY), 400, int(FileDialog::kMessageY) + 16, Orange), 20)
      << "the reason is on screen";
  Type(open, "x");
  EXPECT_EQ(open.Message(), "") << "a change of name clears it";
  // The test empties the buffer directly, so that the next typed text is the whole name.
  field_[0] = '\0';
  Type(open, "Scripts");
  EXPECT_EQ(Key(open, kEnter), Outcome::kShown) << "a folder's name goes into it";
  EXPECT_EQ(open.Folder(), dir_.File("Scripts"));
  // Entering a folder by its typed name uses that name up, whereas a click on a folder keeps the
  // text.
  EXPECT_STREQ(field_, "");
  Type(open, "old.mis");
  EXPECT_EQ(Key(open, kEnter), Outcome::kConfirmed);
  EXPECT_EQ(open.PathOf(field_), dir_.File("Scripts/old.mis"));
  EXPECT_EQ(Key(open, kEscape), Outcome::kCancelled);

  FileDialog save("Save Mission", "*.mis", true, field_, sizeof field_);
  save.Begin(dir_.path());
  Type(save, "nowhere/new.mis");
  EXPECT_EQ(Key(save, kEnter), Outcome::kShown) << "Save wants a folder that exists";
  // The folder part of the typed name is resolved against the current folder, so the message gives
  // the full path and not just "nowhere".
  EXPECT_EQ(save.Message(), "There is no folder " + dir_.File("nowhere") + ".");
  field_[0] = '\0';
  Type(save, "new.mis");
  EXPECT_EQ(Key(save, kEnter), Outcome::kConfirmed) << "a new name in an existing folder";
  EXPECT_EQ(Click(save, FileDialog::kCancelX, FileDialog::kButtonsY), Outcome::kCancelled);
}

TEST_F(FileDialogs, ALongListScrollsByKeysArrowsTrackAndThumb) {
  for (int k = 0; k < 45; ++k) WriteBytes(dir_.File("m" + std::to_string(100 + k) + ".mis"), "x");
  FileDialog dialog("Open Mission", "*.mis", false, field_, sizeof field_);
  dialog.Begin(dir_.path());
  ASSERT_EQ(dialog.Entries().size(), 49u);  // "..", Scripts, a, b and 45 more
  // The highest scroll position, where the last entry sits on the bottom row.
  const int last = 49 - FileDialog::kRows;
  const float arrowX = FileDialog::kListRight + 10.0f;
  struct Case {
    const char* what;
    std::function<void()> act;
    int first;
  };
  // The cases run in order on one dialog, each starting where the one before left the list: 0, 1,
  // 0, kRows, 0, last, 0, last. Reordering them changes the expected values. Page Down reaches a
  // full kRows only while that is no more than last, so the list must hold at least twice kRows
  // entries.
  const Case cases[] = {
      {"the down arrow", [&] { Click(dialog, arrowX, FileDialog::kListBottom - 10.0f); }, 1},
      {"the up arrow", [&] { Click(dialog, arrowX, FileDialog::kListTop + 10.0f); }, 0},
      {"Page Down", [&] { Key(dialog, kPageDown); }, FileDialog::kRows},
      {"the track above the thumb", [&] { Click(dialog, arrowX, FileDialog::kListTop + 24.0f); }, 0},
      {"End, which chooses the last", [&] { Key(dialog, kEnd); }, last},
      {"the thumb dragged to the top", [&] {
         // After End the thumb is at the bottom of its track, so a press just above the lower
         // arrow takes hold of it. Press, motion and release each need a frame of their own for
         // the drag to be seen.
         Platform::PushMouseButton(0, true, int(arrowX), int(FileDialog::kListBottom - 30.0f));
         Step(dialog);
         Platform::PushMouseMotion(int(arrowX), int(FileDialog::kListTop));
         Step(dialog);
         Platform::PushMouseButton(0, false, int(arrowX), int(FileDialog::kListTop));
         Step(dialog);
       }, 0},
      {"Down from the last", [&] { Key(dialog, kDown); }, last},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(dialog.FirstShown(), c.first) << c.what;
  }
  // Entry 48 is the last of 49, and its file number is 100 + 44. End chose it, dragging the thumb
  // left the choice alone, and Down had nowhere further to go but scrolled it back into view.
  EXPECT_EQ(dialog.Chosen(), 48);
  EXPECT_STREQ(field_, "m144.mis");
}

}  // namespace
