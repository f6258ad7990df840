/*
 * Puts a wormhole through its whole life with mouse events in a real editor run, then checks the
 * saved missions and the pixels on screen. WormholeUser acts by pass number and leaves its
 * snapshots in static members, which the first test reads after Editor::WinMain has returned.
 * Holds looks for the expected record in each mission, while the final one is parsed to show that
 * no wormhole is left. The second test calls the module directly with positions, indices and
 * groups at and beyond their limits.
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

// A wormhole record as the file holds it: position, link group, ID, 120 zero bytes.
std::vector<uint8_t> WormholeBytes(float x, float y, int32_t group, const char* id) {
  std::vector<uint8_t> b(144, 0);
  const float xyz[3] = {x, y, 0.0f};
  std::memcpy(b.data(), xyz, 12);
  std::memcpy(b.data() + 12, &group, 4);
  std::memcpy(b.data() + 16, id, std::min<size_t>(std::strlen(id), 8));
  return b;
}

// Finds the bytes at any offset, so it proves that the record is present but not where it lies or
// how many there are.
bool Holds(const std::vector<uint8_t>& file, const std::vector<uint8_t>& part) {
  return std::search(file.begin(), file.end(), part.begin(), part.end()) != file.end();
}

// Counts the bright pixels of a rectangle whose right and bottom edges are excluded, clipped to
// the window on those two sides. If nothing could be captured it returns 0.
int LitPixels(int x1, int y1, int x2, int y2) {
  int w = 0, h = 0;
  const uint8_t* p = Window::CaptureWindow(&w, &h);
  int n = 0;
  for (int y = y1; p != nullptr && y < y2 && y < h; ++y) {
    for (int x = x1; x < x2 && x < w; ++x) {
      // The capture has three bytes per pixel and starts with the bottom row, so y is flipped: in
      // a window 600 high, y = 270 is row 329.
      const uint8_t* px = p + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3;
      n += px[0] + px[1] + px[2] > 200 ? 1 : 0;
    }
  }
  return n;
}

// Screen pixels of a map point: the view is centred on (500, 300) at 0.3 pixels per unit.
constexpr int kAtX = 560, kAtY = 270;   // map (200, -100)
constexpr int kToX = 590, kToY = 300;   // map (300, 0)

// Drives the running editor like a user: places a wormhole, drags it, links it to group 3
// through its context menu and deletes it, saving after each step.
class WormholeUser : public Kernel::Thread {
 public:
  WormholeUser() : Kernel::Thread("WormholeUser", -1, false) {}
  void Run() override {
    ++pass;
    Editor::WormholeModule* m = Editor::WormholeModule::instance;
    const int th = int(Editor::textFont->TextHeight(1.0f));
    // The middle of row k in a pop-up opened at height y, below a 2-pixel edge. With text 12
    // pixels high, row 1 is hit at y + 2 + 12 + 6 = y + 20.
    auto row = [th](int y, int k) { return y + 2 + th * k + th / 2; };
    // Press and release fall in separate passes, and the passes without a case let the editor
    // handle them before the result is read.
    switch (pass) {
      case 1: Platform::WarpMouse(4000, 4000); break;
      case 3:
        m->placing = 1;
        Platform::PushMouseMotion(kAtX, kAtY);
        break;
      case 4: Platform::PushMouseButton(0, true, kAtX, kAtY); break;
      case 5: Platform::PushMouseButton(0, false, kAtX, kAtY); break;
      case 7:
        // The snapshot has to come before the press, which starts the drag.
        placed = Editor::BuildMission();
        placedCount = m->count;
        Platform::PushMouseButton(0, true, kAtX, kAtY);
        break;
      case 8: Platform::PushMouseMotion(kToX, kToY); break;
      case 9: Platform::PushMouseButton(0, false, kToX, kToY); break;
      case 11:
        moved = Editor::BuildMission();
        // The pixels are counted before the right button goes down, so no context menu can cover
        // them. The two rectangles are centred 30 pixels apart in each direction and do not
        // overlap.
        drawnAt = LitPixels(kToX - 8, kToY - 8, kToX + 8, kToY + 8);
        drawnOld = LitPixels(kAtX - 3, kAtY - 3, kAtX + 3, kAtY + 3);
        Platform::PushMouseButton(1, true, kToX, kToY);
        break;
      case 12: Platform::PushMouseButton(1, false, kToX, kToY); break;
      // "Change Links", then "3" of the pop-up that opens at the click.
      case 14: Platform::PushMouseButton(0, true, kToX + 20, row(kToY, 0)); break;
      case 15: Platform::PushMouseButton(0, false, kToX + 20, row(kToY, 0)); break;
      // Calls row twice because the second pop-up opens where the first was clicked. With text 12
      // pixels high the first click is at 308 and "3" at 308 + 2 + 36 + 6 = 352.
      case 17: Platform::PushMouseButton(0, true, kToX + 30, row(row(kToY, 0), 3)); break;
      case 18: Platform::PushMouseButton(0, false, kToX + 30, row(row(kToY, 0), 3)); break;
      case 20:
        linked = Editor::BuildMission();
        Platform::PushMouseButton(1, true, kToX, kToY);
        break;
      case 21: Platform::PushMouseButton(1, false, kToX, kToY); break;
      case 23: Platform::PushMouseButton(0, true, kToX + 20, row(kToY, 1)); break;
      case 24: Platform::PushMouseButton(0, false, kToX + 20, row(kToY, 1)); break;
      case 26:
        deletedCount = m->count;
        deleted = Editor::BuildMission();
        Window::QuitCommand();
        break;
      default: break;
    }
  }
  static inline int pass = 0;
  static inline std::vector<uint8_t> placed, moved, linked, deleted;
  static inline int placedCount = -1, deletedCount = -1, drawnAt = 0, drawnOld = 0;
};

TEST(WormholeModule, PlacedDraggedLinkedAndDeletedWithTheMouse) {
  TempDir dir;
  for (const char* folder : {"Misc", "Buttons", "TextBoxes", "Anomalies"}) {
    // Only folders that are present get linked, so a game directory that lacks some of them does
    // not make this step fail.
    if (std::filesystem::exists(std::string(VQ_GAME_DIR) + "/" + folder)) {
      std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
    }
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  new WormholeUser();
  ASSERT_EQ(Editor::WinMain(), 0);
  // A static that outlives WinMain; it is set back for tests that run later in the same process.
  Window::flavour = Window::Flavour::Game;

  EXPECT_EQ(WormholeUser::placedCount, 1);
  EXPECT_TRUE(Holds(WormholeUser::placed, WormholeBytes(200.0f, -100.0f, 0, ""))) << "placed at the click";
  EXPECT_TRUE(Holds(WormholeUser::moved, WormholeBytes(300.0f, 0.0f, 0, ""))) << "dragged to the release";
  EXPECT_GT(WormholeUser::drawnAt, 10) << "drawn where it lies now";
  // A failed capture would count as 0 here too; the check above, which needs lit pixels, rules
  // that out.
  EXPECT_EQ(WormholeUser::drawnOld, 0) << "and no longer where it was placed";
  EXPECT_TRUE(Holds(WormholeUser::linked, WormholeBytes(300.0f, 0.0f, 3, ""))) << "group 3 from the pop-up";
  EXPECT_EQ(WormholeUser::deletedCount, 0);
  MissionFile::Mission read;
  std::string error;
  ASSERT_TRUE(MissionFile::Read(WormholeUser::deleted, read, &error)) << error;
  EXPECT_TRUE(read.wormholes.empty());
}

// Link groups and indices reach the module from pop-ups and files: out-of-range ones do nothing.
TEST(WormholeModule, RefusesIndicesAndGroupsOutsideTheTable) {
  Editor::WormholeModule m;
  ASSERT_TRUE(m.AddWormhole(0.0f, 0.0f));
  EXPECT_FALSE(m.AddWormhole(1000.5f, 0.0f));
  EXPECT_FALSE(m.AddWormhole(0.0f, -1001.0f));
  // Both limits belong to the map, so a corner is still accepted; this is record 1.
  EXPECT_TRUE(m.AddWormhole(1000.0f, -1000.0f));
  m.linkTarget = 5;
  Editor::WormholeModule::SetLinkGroup(2);  // target outside the count
  m.linkTarget = 1;
  Editor::WormholeModule::SetLinkGroup(8);
  Editor::WormholeModule::SetLinkGroup(-1);
  EXPECT_EQ(m.records[1].group, 0);
  // The highest group accepted, after 8 and -1 left the group at 0.
  Editor::WormholeModule::SetLinkGroup(7);
  EXPECT_EQ(m.records[1].group, 7);
  Editor::WormholeModule::DeleteRecord(2);
  Editor::WormholeModule::DeleteRecord(-1);
  EXPECT_EQ(m.count, 2);
  Editor::WormholeModule::DeleteRecord(0);
  EXPECT_EQ(m.count, 1);
  EXPECT_EQ(m.records[0].position.x, 1000.0f) << "the last record fills the gap";
  // The target was record 1, which survived and moved to index 0; the target is cleared all the
  // same and does not follow it.
  EXPECT_EQ(m.linkTarget, -1) << "a pop-up target does not outlive a delete";
}

}  // namespace
