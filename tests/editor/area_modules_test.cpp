/*
 * Drives the asteroid and trigger modules through one mouse scenario and checks the mission bytes
 * each step leaves behind. FieldUser is a kernel thread whose Run is entered repeatedly while
 * Editor::WinMain runs. It counts those entries in pass, queues input for some of them and keeps
 * copies of the built mission in static fields. Its last step quits the editor, and only then does
 * PlaceDragSizeDelete compare the copies with records composed by FieldBytes or ZoneBytes. The
 * last two tests call the modules directly, without a running editor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// A field record as the file holds it: centre, radius, value, ID, 120 zero bytes.
std::vector<uint8_t> FieldBytes(float x, float y, float radius) {
  std::vector<uint8_t> b(148, 0);
  // The fourth float is the only one that resizing may change. The value after it is expected to
  // be the same at radius 100 and at radius 150.
  const float f[5] = {x, y, 0.0f, radius, 1.0f / 110000.0f};
  std::memcpy(b.data(), f, 20);
  return b;
}

// A trigger record: centre, size (r, r, 0), direction (0, 1, 0), circular 1, ID, zero tail.
std::vector<uint8_t> ZoneBytes(float x, float y, float radius) {
  std::vector<uint8_t> b(176, 0);
  const float f[9] = {x, y, 0.0f, radius, radius, 0.0f, 0.0f, 1.0f, 0.0f};
  // Nine floats fill bytes 0 to 35, which puts the circular flag at byte 36.
  std::memcpy(b.data(), f, 36);
  b[36] = 1;
  return b;
}

// Searches the whole image, so the tests need no record offset. The match is bit for bit, zero
// tail included, so a coordinate that is off by a rounding error fails.
bool Holds(const std::vector<uint8_t>& file, const std::vector<uint8_t>& part) {
  return std::search(file.begin(), file.end(), part.begin(), part.end()) != file.end();
}

// Screen (500, 300) is the map's origin and one pixel is 10/3 map units: (560 - 500) * 10/3 = 200
// and (270 - 300) * 10/3 = -100.
constexpr int kAtX = 560, kAtY = 270;    // map (200, -100)
constexpr int kToX = 590, kToY = 300;    // map (300, 0)
constexpr int kRimX = 635;               // map (450, 0): 150 from the dragged centre

// Places a field, drags it, sizes it through "Size" and deletes it, saving after each step.
template <class M>
class FieldUser : public Kernel::Thread {
 public:
  FieldUser() : Kernel::Thread("FieldUser", -1, false) {}
  void Run() override {
    ++pass;
    M* m = M::instance;
    const int th = int(Editor::textFont->TextHeight(1.0f));
    // Gives the middle of row k in a pop-up opened at y, below a 2 pixel margin. With a text
    // height of 16, row 1 of a menu opened at 300 is hit at 300 + 2 + 16 + 8 = 326.
    auto row = [th](int y, int k) { return y + 2 + th * k + th / 2; };
    switch (pass) {
      case 1: Platform::WarpMouse(4000, 4000); break;
      case 3:
        m->placing = 1;
        Platform::PushMouseMotion(kAtX, kAtY);
        break;
      // Press and release go into separate passes, and an idle pass follows before the result is
      // read, so the module has handled the click by then.
      case 4: Platform::PushMouseButton(0, true, kAtX, kAtY); break;
      case 5: Platform::PushMouseButton(0, false, kAtX, kAtY); break;
      case 7:
        // The copy is taken before this pass queues the press that starts the drag.
        placed = Editor::BuildMission();
        Platform::PushMouseButton(0, true, kAtX, kAtY);
        break;
      case 8: Platform::PushMouseMotion(kToX, kToY); break;
      case 9: Platform::PushMouseButton(0, false, kToX, kToY); break;
      case 11:
        moved = Editor::BuildMission();
        Platform::PushMouseButton(1, true, kToX, kToY);
        break;
      case 12: Platform::PushMouseButton(1, false, kToX, kToY); break;
      case 14: Platform::PushMouseButton(0, true, kToX + 20, row(kToY, 0)); break;  // "Size"
      case 15: Platform::PushMouseButton(0, false, kToX + 20, row(kToY, 0)); break;
      // No button is held here: after "Size" the radius follows plain motion, and the next click
      // fixes it.
      case 17: Platform::PushMouseMotion(kRimX, kToY); break;
      case 19:
        sizing = m->resizing;
        Platform::PushMouseButton(0, true, kRimX, kToY);
        break;
      case 20: Platform::PushMouseButton(0, false, kRimX, kToY); break;
      case 22:
        pickedAfterSize = m->picked;
        resizingAfterClick = m->resizing;
        sized = Editor::BuildMission();
        // Brings the pointer back from the rim to the centre, where the right click opens the
        // record's menu again.
        Platform::PushMouseMotion(kToX, kToY);
        break;
      case 23: Platform::PushMouseButton(1, true, kToX, kToY); break;
      case 24: Platform::PushMouseButton(1, false, kToX, kToY); break;
      case 26: Platform::PushMouseButton(0, true, kToX + 20, row(kToY, 1)); break;  // "Delete"
      case 27: Platform::PushMouseButton(0, false, kToX + 20, row(kToY, 1)); break;
      case 29:
        deletedCount = m->count;
        Window::QuitCommand();
        break;
      default: break;
    }
  }
  // Static, so the test can read the results without holding the thread object. Each module type
  // gets its own set from the template, so the second test starts again at pass 0.
  static inline int pass = 0;
  static inline std::vector<uint8_t> placed, moved, sized;
  // The starting values differ from the expected ones, so a step that never ran cannot pass for a
  // success.
  static inline int deletedCount = -1, pickedAfterSize = 0;
  static inline uint8_t sizing = 0, resizingAfterClick = 1;
};

// M is the module under test and bytes composes its record from x, y and radius.
template <class M>
void PlaceDragSizeDelete(std::vector<uint8_t> (*bytes)(float, float, float)) {
  using FieldUser = FieldUser<M>;
  TempDir dir;
  // The editor runs inside the temporary directory, so the game's asset folders are linked into
  // it.
  for (const char* folder : {"Misc", "Buttons", "TextBoxes"}) {
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  // Has to exist before WinMain starts, because its last step is what ends the run.
  new FieldUser();
  ASSERT_EQ(Editor::WinMain(), 0);
  // From here on the name means the function passed in, which is ZoneBytes for the trigger module.
  auto FieldBytes = bytes;
  // The flavour is global, so it is set back for the tests that follow in the same process.
  Window::flavour = Window::Flavour::Game;

  EXPECT_TRUE(Holds(FieldUser::placed, FieldBytes(200.0f, -100.0f, 100.0f))) << "placed at the click";
  EXPECT_TRUE(Holds(FieldUser::moved, FieldBytes(300.0f, 0.0f, 100.0f))) << "dragged to the release";
  EXPECT_EQ(FieldUser::sizing, 1) << "\"Size\" follows the mouse";
  EXPECT_TRUE(Holds(FieldUser::sized, FieldBytes(300.0f, 0.0f, 150.0f))) << "sized to the click";
  EXPECT_EQ(FieldUser::pickedAfterSize, -1) << "the click that fixes the size picks nothing";
  EXPECT_EQ(FieldUser::resizingAfterClick, 0);
  EXPECT_EQ(FieldUser::deletedCount, 0);
}

TEST(AsteroidModule, PlacedDraggedSizedAndDeletedWithTheMouse) { PlaceDragSizeDelete<Editor::AsteroidModule>(&FieldBytes); }
TEST(TriggerModule, PlacedDraggedSizedAndDeletedWithTheMouse) { PlaceDragSizeDelete<Editor::TriggerModule>(&ZoneBytes); }

TEST(AsteroidModule, DeleteMovesTheLastFieldAndRefusesStaleIndices) {
  Editor::AsteroidModule m;
  ASSERT_TRUE(m.AddField(1.0f, 0.0f));
  ASSERT_TRUE(m.AddField(2.0f, 0.0f));
  ASSERT_TRUE(m.AddField(3.0f, 0.0f));
  EXPECT_FALSE(m.AddField(1001.0f, 0.0f));
  // With three records the valid indices are 0 to 2, so 3 is the first stale one.
  Editor::AsteroidModule::BeginResize(3);
  EXPECT_EQ(m.resizing, 0);
  Editor::AsteroidModule::DeleteRecord(3);
  EXPECT_EQ(m.count, 3);
  // Record 2 is being resized when record 0 goes. Record 2 moves into slot 0, and the resize is
  // dropped rather than redirected to the new slot.
  Editor::AsteroidModule::BeginResize(2);
  Editor::AsteroidModule::DeleteRecord(0);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.records[0].centre.x, 3.0f);
  EXPECT_EQ(m.picked, -1) << "a resize does not outlive the record it named";
  EXPECT_EQ(m.resizing, 0);
}

// Zones are placed only within the map, its edges included; a stale pop-up index does nothing.
TEST(TriggerModule, PlacedOnlyWithinTheMap) {
  Editor::TriggerModule m;
  EXPECT_TRUE(m.AddTrigger(1000.0f, 1000.0f));
  EXPECT_FALSE(m.AddTrigger(-1000.1f, 0.0f));
  Editor::TriggerModule::DeleteRecord(1);
  EXPECT_EQ(m.count, 1);
}

}  // namespace
