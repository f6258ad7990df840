/*
 * Drives a text box through simulated keys, typed text, mouse and clipboard, and checks the text,
 * caret, focus and drawn frame it leaves. The fixture owns the state and hands it to EditTextBox
 * by pointer on each frame, so edits carry over from one Run() to the next. A test calls Start()
 * first, then pushes platform events, which take effect in the following Run(). Tests that look at
 * layout or pixels use the fixture variant that turns drawing on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/TextBox.h"
#include "support/GuiFrames.h"

namespace {

constexpr int kBackspace = 14, kTab = 15, kEnter = 28, kLeftCtrl = 29, kC = 46, kV = 47;
constexpr int kUp = 200, kLeft = 203, kRight = 205, kHome = 199, kEnd = 207, kDown = 208, kDelete = 211;

// One text box run once per frame, with its own record: text buffer, focus and caret.
class TextBoxes : public ::testing::Test {
 protected:
  explicit TextBoxes(bool draw = false) : frames(draw) {}
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    skin = GUI::AddTextBoxSkin(8, 20, "TextBoxes\\TextBox.bmp");
    ASSERT_GE(skin, 0);
  }
  // The capacity includes the terminator, so 5 leaves room for 4 characters. The caret starts at
  // the end of the text and the box starts focused; a test that wants it unfocused must clear
  // focus afterwards. The height picks the behaviour: at 20 Enter ends editing, at 60 it breaks
  // the line. The next field is not reset here.
  void Start(const char* initial, uint32_t capacity, float height = 20.0f, bool password = false) {
    text.assign(capacity, '\0');
    std::snprintf(text.data(), capacity, "%s", initial);
    caret = uint32_t(std::strlen(text.data()));
    focus = 1;
    bottom = 100.0f + height;
    password_ = password;
  }
  // One frame; true when the box lost the focus in it.
  bool Run() {
    frames.Frame();
    frames.Begin();
    const bool lost = GUI::EditTextBox(&frames.font(), Math::Vector3(100, 100, 0), Math::Vector3(400, bottom, 0), skin,
                                       &focus, &next, &caret, text.data(), uint32_t(text.size()), password_);
    frames.End();
    return lost;
  }
  // Press and release fall in separate frames, so the key is up again before another tap. Two
  // frames of 16 ms stay far below the half second after which a held key repeats.
  void Tap(int key) {
    Platform::PushKeyEvent(key, true);
    Run();
    Platform::PushKeyEvent(key, false);
    Run();
  }
  // Ctrl goes down ahead of the key and stays down through both frames of the tap, so the key's
  // press is seen with Ctrl held.
  void WithCtrl(int key) {
    Platform::PushKeyEvent(kLeftCtrl, true);
    Tap(key);
    Platform::PushKeyEvent(kLeftCtrl, false);
    Run();
  }
  void Type(const char* s) {
    Platform::PushTextEvent(s);
    Run();
  }
  // Reads up to the first terminator, not the whole buffer.
  std::string Text() const { return text.data(); }

  GuiFrames frames;
  int32_t skin = -1;
  std::vector<char> text;
  uint8_t focus = 0, next = 0;
  uint32_t caret = 0;
  float bottom = 120.0f;
  bool password_ = false;
};

class DrawnTextBoxes : public TextBoxes {
 protected:
  DrawnTextBoxes() : TextBoxes(true) {}
};

// Key sequences against the text and caret they leave.
TEST_F(TextBoxes, EditingByKeys) {
  struct Op {
    enum Kind { Type, Tap, Ctrl } kind;
    const char* text;
    int key;
  };
  struct Case {
    const char* what;
    const char* initial;
    uint32_t capacity;
    float height;
    std::vector<Op> ops;
    const char* result;
    uint32_t caret;
    // Cases that omit this expect the box to stay focused; Enter in a one-line box is the one that
    // expects 0.
    uint8_t focus = 1;
  };
  const Case cases[] = {
      {"typing", "", 64, 20, {{Op::Type, "hello", 0}}, "hello", 5},
      {"insert at the caret", "hello", 64, 20, {{Op::Tap, "", kLeft}, {Op::Tap, "", kLeft}, {Op::Type, "XY", 0}}, "helXYlo", 5},
      {"backspace at the end", "hello", 64, 20, {{Op::Tap, "", kBackspace}}, "hell", 4},
      {"backspace in the middle", "hello", 64, 20, {{Op::Tap, "", kLeft}, {Op::Tap, "", kBackspace}}, "helo", 3},
      {"backspace at the start", "hello", 64, 20, {{Op::Tap, "", kHome}, {Op::Tap, "", kBackspace}}, "hello", 0},
      {"delete at the start", "hello", 64, 20, {{Op::Tap, "", kHome}, {Op::Tap, "", kDelete}}, "ello", 0},
      {"delete at the end", "hello", 64, 20, {{Op::Tap, "", kDelete}}, "hello", 5},
      {"right stops at the end", "ab", 64, 20, {{Op::Tap, "", kRight}}, "ab", 2},
      {"a full box takes nothing", "abcd", 5, 20, {{Op::Type, "xyz", 0}}, "abcd", 4},
      {"typing beyond the room is cut", "ab", 5, 20, {{Op::Type, "xyz", 0}}, "abxy", 4},
      {"enter in a one-line box inserts nothing", "ab", 64, 20, {{Op::Tap, "", kEnter}}, "ab", 2, 0},
      {"enter in a taller box breaks the line", "ab", 64, 60, {{Op::Tap, "", kEnter}, {Op::Type, "c", 0}}, "ab\nc", 4},
      {"up and home go to the line's start", "one\ntwo", 64, 60, {{Op::Tap, "", kLeft}, {Op::Tap, "", kHome}}, "one\ntwo", 4},
      {"up from a line start goes to the line before", "one\ntwo", 64, 60, {{Op::Tap, "", kHome}, {Op::Tap, "", kUp}}, "one\ntwo", 0},
      {"down and end", "one\ntwo", 64, 60, {{Op::Tap, "", kHome}, {Op::Tap, "", kUp}, {Op::Tap, "", kEnd}}, "one\ntwo", 3},
      {"down on the last line goes to the end", "one\ntwo", 64, 60, {{Op::Tap, "", kLeft}, {Op::Tap, "", kDown}}, "one\ntwo", 7},
  };
  for (const Case& c : cases) {
    Start(c.initial, c.capacity, c.height);
    // Runs one frame with the box focused before the first key arrives.
    Run();
    for (const Op& op : c.ops) {
      if (op.kind == Op::Type) Type(op.text);
      if (op.kind == Op::Tap) Tap(op.key);
      if (op.kind == Op::Ctrl) WithCtrl(op.key);
    }
    EXPECT_EQ(Text(), c.result) << c.what;
    EXPECT_EQ(caret, c.caret) << c.what;
    EXPECT_EQ(focus, c.focus) << c.what;
  }
}

// Pasting goes through the clipboard; what does not fit is cut at the box's capacity and
// nothing is written past its buffer, however long the clipboard's text.
TEST_F(TextBoxes, PasteIsCutAtTheCapacityAndCopyTakesTheRealText) {
  struct Case {
    const char* initial;
    uint32_t capacity;
    std::string clipboard;
    std::string result;
  };
  // Longer than the largest buffer below, 1024, so the last two cases are cut at capacity minus
  // one: 35 and 1023 characters. With "hello" in a buffer of 9, three more fit, giving "hello012".
  const std::string longText(2000, 'q');
  const Case cases[] = {
      {"hello", 64, "0123456789", "hello0123456789"},
      {"hello", 9, "0123456789", "hello012"},
      {"", 36, longText, longText.substr(0, 35)},
      {"", 1024, longText, longText.substr(0, 1023)},
  };
  for (const Case& c : cases) {
    Start(c.initial, c.capacity);
    Window::SetClipboardText(c.clipboard.c_str());
    Run();
    WithCtrl(kV);
    EXPECT_EQ(Text(), c.result);
    EXPECT_EQ(caret, uint32_t(c.result.size()));
  }
  // A password box hides its text only on screen: copying yields "secret", while the layout shows
  // one star for each of the six characters.
  Start("secret", 64, 20, true);
  Run();
  WithCtrl(kC);
  ASSERT_NE(Window::GetClipboardText(), nullptr);
  EXPECT_EQ(std::string(Window::GetClipboardText()), "secret");
  float x = 0, y = 0;
  const char* shown = nullptr;
  GUI::LastTextBoxLayout(&x, &y, &shown);
  EXPECT_EQ(std::string(shown), "******");
}

TEST_F(TextBoxes, HeldBackspaceRepeatsAfterHalfASecond) {
  Start("abcdefghijklmnopqrstuvwxyz", 64);
  Run();
  Platform::PushKeyEvent(kBackspace, true);
  Platform::PushKeyEvent(kDelete, true);  // with Backspace, Delete does nothing
  Run();
  // The press itself removes one of the 26 letters at once; the repeat delay counts from there.
  EXPECT_EQ(Text().size(), 25u);
  for (int i = 0; i < 30; ++i) Run();  // 0.48 s
  EXPECT_EQ(Text().size(), 25u);
  // 38 frames come to about 0.61 s, which leaves room for a few repeats. The bounds of 21 to 24
  // allow one to four, so the test does not hang on the exact frame of each.
  for (int i = 0; i < 8; ++i) Run();  // past 0.5 s, then every 0.05 s
  EXPECT_GE(Text().size(), 21u);
  EXPECT_LE(Text().size(), 24u);
  EXPECT_EQ(Text().substr(0, 5), "abcde");
  Platform::PushKeyEvent(kBackspace, false);
  Platform::PushKeyEvent(kDelete, false);
  Run();
}

TEST_F(TextBoxes, FocusByMouseEnterAndTab) {
  Start("name", 64);
  focus = 0;
  Run();
  EXPECT_EQ(frames.input().IsEnabled(), true) << "an unfocused box leaves input alone";
  // A click inside focuses on the release, with the caret at the end.
  caret = 0;
  Platform::PushMouseButton(0, true, 200, 110);
  EXPECT_FALSE(Run());
  EXPECT_EQ(focus, 0);
  Platform::PushMouseButton(0, false, 200, 110);
  EXPECT_FALSE(Run());
  EXPECT_EQ(focus, 1);
  // The caret was set to 0 before the click, so 4 shows that gaining the focus moved it behind
  // "name".
  EXPECT_EQ(caret, 4u);
  EXPECT_FALSE(frames.input().IsEnabled()) << "the focused box keeps the keys to itself";
  // Pressing anywhere ends editing at the press.
  Platform::PushMouseButton(0, true, 600, 500);
  EXPECT_TRUE(Run());
  EXPECT_EQ(focus, 0);
  Platform::PushMouseButton(0, false, 600, 500);
  Run();
  // Enter ends a one-line box, and the rest of the program does not see it pressed.
  focus = 1;
  Run();
  Platform::PushKeyEvent(kEnter, true);
  EXPECT_TRUE(Run());
  EXPECT_EQ(frames.input().KeyPressed(kEnter), 0);
  Platform::PushKeyEvent(kEnter, false);
  Run();
  // Tab hands the focus on.
  focus = 1;
  next = 0;
  Run();
  Platform::PushKeyEvent(kTab, true);
  EXPECT_TRUE(Run());
  // Cleared before the key press, so the 2 was written by the box. It reports the Tab through this
  // pointer, and the caller has to act on it.
  EXPECT_EQ(next, 2);
  Platform::PushKeyEvent(kTab, false);
  Run();
}

// A text too long for the box shows its end; wrapping breaks at blanks.
TEST_F(DrawnTextBoxes, LongTextsShowTheirEndAndWrapAtBlanks) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  Start(words.c_str(), 1024, 20);
  Run();
  float x = 0, y = 0;
  const char* shown = nullptr;
  GUI::LastTextBoxLayout(&x, &y, &shown);
  const std::string display = shown;
  EXPECT_LT(display.size(), words.size());
  // The shown text must be an exact tail of the original, not merely shorter.
  EXPECT_EQ(words.substr(words.size() - display.size()), display);
  // The box is 300 wide, from 100 to 400, and an 8-pixel border on each side leaves 284 for text.
  EXPECT_LE(frames.font().TextWidth(1.0f, shown), 300.0f - 16.0f);
  Start(words.c_str(), 1024, 100);
  Run();
  GUI::LastTextBoxLayout(&x, &y, &shown);
  const std::string wrapped = shown;
  EXPECT_NE(wrapped.find('\n'), std::string::npos);
  EXPECT_GT(y, 0.0f) << "the caret at the end is on a lower line";
  for (size_t at = wrapped.find('\n'); at != std::string::npos; at = wrapped.find('\n', at + 1)) {
    // The blank at the break is dropped from the end of the line; were it kept, a space would
    // stand before the line break instead of the d of "word".
    EXPECT_EQ(wrapped[at - 1], 'd') << "a line ends after a word";
  }
}

// The frame is the skin's cells: its top edge shows the image's edge colour, its inside
// the image's inside; a box narrower than two borders is drawn two borders wide.
TEST_F(DrawnTextBoxes, TheFrameIsDrawnFromTheSkinsCells) {
  const std::string image = std::string(VQ_GAME_DIR) + "/TextBoxes/TextBox.bmp";
  Start("", 64);
  // Must follow Start(), which sets the focus.
  focus = 0;
  Run();
  EXPECT_TRUE(SameColour(GlContext::PixelAt(250, 100), BmpPixel(image, 12, 0))) << "top edge";
  EXPECT_TRUE(SameColour(GlContext::PixelAt(250, 110), BmpPixel(image, 12, 10))) << "inside";
  // Corners map pixel for pixel from their own edges: 104 is 4 in from the left in box and image
  // alike, and 119 is the box's last row as 23 is the image's.
  EXPECT_TRUE(SameColour(GlContext::PixelAt(104, 119), BmpPixel(image, 4, 23))) << "bottom-left corner";
  frames.Begin();
  // Asks for a width of 10, less than two 8-pixel borders. The frame then spans 500 to 515, so the
  // pixel read below lies outside the requested rectangle and matches the image's last column, 23.
  // An unfocused box accepts null for the next and caret pointers.
  GUI::EditTextBox(&frames.font(), Math::Vector3(500, 300, 0), Math::Vector3(510, 320, 0), skin, &focus, nullptr,
                   nullptr, text.data(), 64, false);
  frames.End();
  EXPECT_TRUE(SameColour(GlContext::PixelAt(515, 310), BmpPixel(image, 23, 10))) << "16 pixels wide";
}

}  // namespace
