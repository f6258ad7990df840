/*
 * Tests the barrier module through the running editor and through direct calls. BarrierUser and
 * TabUser are kernel threads that count their passes, queue mouse and key input at fixed ones,
 * store what they observe in static fields and finally quit the editor. The test bodies check
 * those fields once Editor::WinMain has returned. The last test queues its steps on a UserSteps
 * object instead and records the barrier after each typed number.
 */
#include <gtest/gtest.h>

#include <filesystem>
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
#include "support/TempDir.h"

namespace {

// Builds the mission as the editor would save it and parses it with the game's own reader, so each
// snapshot also proves that the file can be read. A parse error is reported without stopping the
// run, since the thread still has to reach its quit step.
std::vector<MissionFile::BarrierRecord> Saved() {
  MissionFile::Mission m;
  std::string error;
  if (!MissionFile::Read(Editor::BuildMission(), m, &error)) ADD_FAILURE() << error;
  return m.barriers;
}

// Chains two barriers, drags the first, opens its panel with "Edit", toggles "Hits Ships"
// and the team, and deletes it.
class BarrierUser : public Kernel::Thread {
 public:
  BarrierUser() : Kernel::Thread("BarrierUser", -1, false) {}
  void Run() override {
    ++pass;
    Editor::BarrierModule* m = Editor::BarrierModule::instance;
    const int th = int(Editor::textFont->TextHeight(1.0f));
    // Middle of row k in a pop-up opened at y, below a 2 pixel margin.
    auto row = [th](int y, int k) { return y + 2 + th * k + th / 2; };
    auto click = [](int button, bool down, int x, int y) { Platform::PushMouseButton(button, down, x, y); };
    switch (pass) {
      case 1: Platform::WarpMouse(4000, 4000); break;
      case 3: m->placing = 1; break;
      // The first click only sets a start point. Each later click ends one barrier and starts the
      // next at the same point, so three clicks give two barriers.
      case 4: click(0, true, 500, 300); break;   // map (0, 0)
      case 5: click(0, false, 500, 300); break;
      case 6: click(0, true, 560, 300); break;   // map (200, 0)
      case 7: click(0, false, 560, 300); break;
      case 8: click(0, true, 560, 360); break;   // map (200, 200)
      case 9: click(0, false, 560, 360); break;
      // The right click is made away from both barriers, so it ends the chain without landing on a
      // record.
      case 10: click(1, true, 620, 480); break;  // ends the chain, off every barrier
      case 11: click(1, false, 620, 480); break;
      case 13:
        chained = Saved();
        placingAfter = m->placing;
        // The barrier runs from screen x 500 to 560, so its midpoint is (530, 300). Pressing there
        // drags the whole barrier and not one end.
        click(0, true, 530, 300);                // the first one's midpoint
        break;
      // Thirty pixels down is 100 map units, which shifts both ends from y = 0 to y = 100.
      case 14: Platform::PushMouseMotion(530, 330); break;
      case 15: click(0, false, 530, 330); break;  // map (100, 100)
      case 17:
        // From here the first barrier's midpoint is at (530, 330), which is why the later right
        // clicks go there.
        moved = Saved();
        click(1, true, 530, 330);
        break;
      case 18: click(1, false, 530, 330); break;
      case 20: click(0, true, 550, row(330, 1)); break;  // "Edit"
      case 21: click(0, false, 550, row(330, 1)); break;
      case 23:
        panel = m->panelIndex;
        selected = Editor::IsSelectedModule(m);
        click(0, true, 60, 320);                 // "Hits Ships"
        break;
      case 24: click(0, false, 60, 320); break;
      case 26: click(0, true, 60, 440); break;   // "Blocks all" -> team 0
      case 27: click(0, false, 60, 440); break;
      case 28: {
        // The box starts after its label, so its x depends on the font's width. It is measured
        // here, inside the running editor, and kept for the release in the next pass.
        boxX = int(Editor::textFont->TextWidth(1.0f, "Bounce Force: ")) + 10;
        click(0, true, boxX, 488);                 // the bounce force's box
        break;
      }
      case 29: click(0, false, boxX, 488); break;
      case 31: Platform::PushTextEvent("2.5"); break;
      // Key 28 is Enter, which commits the typed text. The idle passes after it let the new value
      // reach the record before the snapshot.
      case 33: Platform::PushKeyEvent(28, true), Platform::PushKeyEvent(28, false); break;
      case 37:
        edited = Saved();
        click(1, true, 530, 330);
        break;
      case 38: click(1, false, 530, 330); break;
      // "Delete" is row 0 of this pop-up and "Edit" is row 1.
      case 40: click(0, true, 550, row(330, 0)); break;  // "Delete"
      case 41: click(0, false, 550, row(330, 0)); break;
      case 43:
        deleted = Saved();
        panelAfterDelete = m->panelIndex;
        Window::QuitCommand();
        break;
      default: break;
    }
  }
  static inline int pass = 0;
  // Each snapshot is a full copy of the barriers, so later steps cannot alter what an earlier one
  // saw.
  static inline std::vector<MissionFile::BarrierRecord> chained, moved, edited, deleted;
  // -2 is neither a record index nor the -1 of a closed panel, so it shows that a step never ran.
  static inline int placingAfter = -1, panel = -2, panelAfterDelete = -2;
  static inline bool selected = false;
  static inline int boxX = 0;
};

TEST(BarrierModule, ChainedDraggedEditedAndDeletedWithTheMouse) {
  TempDir dir;
  for (const char* folder : {"Misc", "Buttons", "TextBoxes"}) {
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  // Created before WinMain because the thread's last step is what makes WinMain return.
  new BarrierUser();
  ASSERT_EQ(Editor::WinMain(), 0);
  // Puts the global flavour back for later tests in this process.
  Window::flavour = Window::Flavour::Game;

  // Fatal on purpose: the lines below index into the vector.
  ASSERT_EQ(BarrierUser::chained.size(), 2u) << "three clicks make a chain of two";
  EXPECT_EQ(BarrierUser::chained[0].from.x, 0.0f);
  EXPECT_EQ(BarrierUser::chained[0].to.x, 200.0f);
  EXPECT_EQ(BarrierUser::chained[1].to.y, 200.0f);
  // A new barrier has team -1, shown as "Blocks all". The click in the panel later turns it into
  // team 0.
  EXPECT_EQ(BarrierUser::chained[0].team, -1);
  EXPECT_EQ(BarrierUser::placingAfter, 0);
  ASSERT_EQ(BarrierUser::moved.size(), 2u);
  EXPECT_EQ(BarrierUser::moved[0].from.y, 100.0f) << "dragged by its midpoint";
  EXPECT_EQ(BarrierUser::moved[0].to.y, 100.0f);
  EXPECT_EQ(BarrierUser::panel, 0);
  EXPECT_TRUE(BarrierUser::selected);
  ASSERT_EQ(BarrierUser::edited.size(), 2u);
  EXPECT_EQ(BarrierUser::edited[0].hitsShips, 0);
  // Only "Hits Ships" was clicked, so the missile flag must keep its value.
  EXPECT_EQ(BarrierUser::edited[0].hitsMissiles, 1);
  EXPECT_EQ(BarrierUser::edited[0].team, 0);
  EXPECT_EQ(BarrierUser::edited[0].bounce, 2.5f) << "typed into its box";
  ASSERT_EQ(BarrierUser::deleted.size(), 1u);
  // The first barrier had both ends at y = 100 after the drag, so an end at 200 identifies the
  // second one, now at index 0.
  EXPECT_EQ(BarrierUser::deleted[0].to.y, 200.0f) << "the last barrier fills the gap";
  EXPECT_EQ(BarrierUser::panelAfterDelete, -1) << "the panel closes with its barrier";
}

TEST(BarrierModule, PanelIndexFollowsDeletesAndResets) {
  Editor::BarrierModule m;
  ASSERT_TRUE(m.AddBarrier(0, 0, 100, 0));
  ASSERT_TRUE(m.AddBarrier(0, 50, 100, 50));
  ASSERT_TRUE(m.AddBarrier(0, 90, 100, 90));
  // The length is 31, one short of the minimum.
  EXPECT_FALSE(m.AddBarrier(0, 0, 31, 0)) << "shorter than 32";
  EXPECT_FALSE(m.AddBarrier(0, 0, 1001, 0)) << "an end outside the map";
  // Deleting record 0 moves the last record, number 2, into its slot. The open panel has to follow
  // it from index 2 to 0, or it would edit past the end.
  Editor::BarrierModule::BeginEdit(2);
  Editor::BarrierModule::DeleteRecord(0);
  EXPECT_EQ(m.panelIndex, 0) << "the shown barrier moved into the gap";
  // A stale index leaves the open panel as it is; it neither closes it nor moves it.
  Editor::BarrierModule::BeginEdit(5);
  EXPECT_EQ(m.panelIndex, 0);
  m.Reset();
  EXPECT_EQ(m.panelIndex, -1);
  // Clears the selection while m still exists, so the editor is not left pointing at a destroyed
  // local.
  Editor::SelectModule(nullptr);
}

// Tab hands the focus to the next number row, and from the last row back to the first; each
// row keeps what was typed into it.
class TabUser : public Kernel::Thread {
 public:
  TabUser() : Kernel::Thread("TabUser", -1, false) {}
  void Run() override {
    ++pass;
    Editor::BarrierModule* m = Editor::BarrierModule::instance;
    auto key = [](int code) { Platform::PushKeyEvent(code, true), Platform::PushKeyEvent(code, false); };
    // x of a point inside the number box that follows the given label, 10 pixels past the label's
    // text.
    auto box = [](const char* label) { return int(Editor::textFont->TextWidth(1.0f, label)) + 10; };
    switch (pass) {
      case 1: Platform::WarpMouse(4000, 4000); break;
      case 3:
        // Adds the barrier and opens its panel by direct calls, because this test is only about
        // the keyboard focus.
        m->Add(Editor::BarrierModule::NewRecord(Math::Vector3(0, 0, 0), Math::Vector3(200, 0, 0)));
        Editor::BarrierModule::BeginEdit(0);  // "Edit"
        break;
      // The panel's top is at 300 and this row lies 180 below it; 8 more reaches into the box,
      // giving 488. "Damage" is at 300 + 228 + 8 = 536.
      case 5: Platform::PushMouseButton(0, true, box("Bounce Force: "), 488); break;
      case 6: Platform::PushMouseButton(0, false, box("Bounce Force: "), 488); break;
      case 8: Platform::PushTextEvent("1.5"); break;
      case 10: key(15); break;  // Tab: on to "Spinning"
      // No click comes before this text, so it reaches "Spinning" only if Tab moved the focus
      // there.
      case 12: Platform::PushTextEvent("3"); break;
      case 14: key(28); break;
      case 16: Platform::PushMouseButton(0, true, box("Damage: "), 536); break;
      case 17: Platform::PushMouseButton(0, false, box("Damage: "), 536); break;
      case 19: Platform::PushTextEvent("7"); break;
      case 21: key(15); break;  // Tab from the last row: back to "Bounce Force"
      // The box held 1.5 from the first round. The expected 4 shows that typing after a Tab
      // replaces the old number and does not append to it.
      case 23: Platform::PushTextEvent("4"); break;
      case 25: key(28); break;
      case 27:
        // Copied before quitting, so the test does not depend on the module still existing after
        // WinMain returns.
        record = m->records[0];
        Window::QuitCommand();
        break;
      default: break;
    }
  }
  static inline int pass = 0;
  static inline MissionFile::BarrierRecord record;
};

TEST(BarrierModule, TabMovesThroughTheNumberRows) {
  TempDir dir;
  for (const char* folder : {"Misc", "Buttons", "TextBoxes"}) {
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  new TabUser();
  ASSERT_EQ(Editor::WinMain(), 0);
  Window::flavour = Window::Flavour::Game;
  EXPECT_EQ(TabUser::record.spinning, 3.0f);
  EXPECT_EQ(TabUser::record.damage, 7);
  EXPECT_EQ(TabUser::record.bounce, 4.0f) << "typed after the Tab from the last row";
  EXPECT_EQ(TabUser::record.spinOffset, 0.0f) << "a row that never had the focus keeps its value";
}

}  // namespace

namespace {

// A number typed into the panel that the game would refuse ("1e39" overflows a float) leaves
// the field as it was; an empty box stores 0 and damage takes whole numbers of its byte.
TEST(BarrierModule, ThePanelRefusesNumbersTheGameRefuses) {
  // One number typed into one row, with the values both fields must hold afterwards.
  struct Case {
    const char* label;
    float y;  // the row's offset below the panel's top
    const char* typed;
    float bounce;
    int damage;
  };
  // The cases run in order on one barrier, so each expectation includes what earlier cases stored.
  // "1e39" is refused and leaves the 2.5 from the case before it, and "300" does not fit a byte,
  // so damage stays 12.
  const Case cases[] = {
      {"Bounce Force: ", 180.0f, "2.5", 2.5f, 0},  {"Bounce Force: ", 180.0f, "1e39", 2.5f, 0},
      {"Bounce Force: ", 180.0f, "inf", 2.5f, 0},  {"Bounce Force: ", 180.0f, "nan", 2.5f, 0},
      {"Bounce Force: ", 180.0f, "3x", 2.5f, 0},   {"Bounce Force: ", 180.0f, "-1.5e2", -150.0f, 0},
      {"Damage: ", 228.0f, "12", -150.0f, 12},     {"Damage: ", 228.0f, "300", -150.0f, 12},
      {"Damage: ", 228.0f, "2.5", -150.0f, 12},    {"Bounce Force: ", 180.0f, "", 0.0f, 12},
  };
  std::vector<MissionFile::BarrierRecord> after;
  // Steps are only queued here; nothing runs until RunEditorIn below.
  UserSteps& user = *new UserSteps();
  user.Then([] {
    Platform::WarpMouse(4000, 4000);
    Editor::BarrierModule::instance->Add(
        Editor::BarrierModule::NewRecord(Math::Vector3(0, 0, 0), Math::Vector3(200, 0, 0)));
    Editor::BarrierModule::BeginEdit(0);
  });
  for (const Case& c : cases) {
    // The steps run after this loop has ended, so they hold a pointer into cases, which lives
    // until the test returns, and not the loop variable.
    const Case* k = &c;
    user.Click([k] {
          // The label is measured when the step runs, because the font belongs to the running
          // editor.
          return std::make_pair(int(Editor::textFont->TextWidth(1.0f, k->label)) + 10, int(300.0f + k->y + 8.0f));
        })
        .Type(c.typed)
        .Key(28)
        .Then([&after] { after.push_back(Editor::BarrierModule::instance->records[0]); });
  }
  TempDir dir;
  RunEditorIn(dir);
  // Checks that each case left a record before the loop pairs the two lists by index.
  ASSERT_EQ(after.size(), std::size(cases));
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].label) + "\"" + cases[i].typed + "\"");
    EXPECT_EQ(after[i].bounce, cases[i].bounce);
    EXPECT_EQ(after[i].damage, cases[i].damage);
  }
}

}  // namespace
