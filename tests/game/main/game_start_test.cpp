#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FreshRun.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "game/main/Game.h"
#include "engine/core/Bmp.h"
#include "platform/InputDevices.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

// Runs last in every pass of the real game: looks at what the pass drew, then clicks and
// watches the splash hand over, then quits.
class Probe : public Kernel::Thread {
 public:
  Probe() : Kernel::Thread("Probe", -1, false) {}
  void Run() override {
    ++pass;
    // The real pointer is parked outside the window first; its crossing events arrive within
    // a few passes, and only then the test's own mouse.
    if (pass == 1) Platform::WarpMouse(4000, 4000);
    if (pass == 8) Platform::PushMouseMotion(600, 420);
    if (pass == 14) {
      int w = 0, h = 0;
      const uint8_t* rgb = Window::CaptureWindow(&w, &h);
      if (rgb != nullptr) shot.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
      width = w;
      height = h;
      splashBefore = Kernel::FindThread("Splash Screen") != nullptr;
      Platform::PushMouseButton(0, true, 600, 420);
    }
    if (pass == 15) Platform::PushMouseButton(0, false, 600, 420);
    if (pass == 18) {
      splashAfter = Kernel::FindThread("Splash Screen") != nullptr;
      Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread");
      menuAwake = menu != nullptr && !menu->IsSleeping();
      Window::QuitCommand();
    }
  }
  // The captured pixel at (x, y) from the top-left, as R, G, B.
  static const uint8_t* At(int x, int y) { return &shot[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3]; }

  static inline int pass = 0;
  static inline std::vector<uint8_t> shot;
  static inline int width = 0, height = 0;
  static inline bool splashBefore = false, splashAfter = true, menuAwake = false;
};

// The whole start-up in this process, in a folder that holds the built game data: the
// splash comes from the built GUI file with the game's own cursor over it, and a click
// hands over to the main menu.
TEST(GameStart, StartsOnItsSplashScreenWithItsOwnCursor) {
  const std::string shotFile = (std::filesystem::current_path() / "GameStart.bmp").string();
  TempDir dir;
  for (const char* folder : {"Misc", "GUIs", "Buttons", "TextBoxes", "Sounds"}) {
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/" + folder, dir.File(folder));
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  StartAsAFreshRun();
  new Probe();
  ASSERT_EQ(Game::WinMain(), 0);
  ASSERT_FALSE(Probe::shot.empty());
  // Kept beside the test's build for a person to look at.
  Core::WriteBmp(shotFile.c_str(), Probe::shot.data(), Probe::width, Probe::height);
  EXPECT_TRUE(Probe::splashBefore);
  EXPECT_FALSE(Probe::splashAfter);
  EXPECT_TRUE(Probe::menuAwake);
  // The emblem's cyan ring around (400, 250), radius about 107, the splash's text below.
  const uint8_t* ring = Probe::At(400, 250 - 104);
  EXPECT_GT(ring[2], 150) << int(ring[0]) << "," << int(ring[1]) << "," << int(ring[2]);
  EXPECT_LT(ring[0], 120);
  int text = 0;
  for (int x = 300; x < 500; ++x) text += Probe::At(x, 542)[0] > 128 ? 1 : 0;
  EXPECT_GT(text, 10) << "\"Click to continue\"";
  // The cursor: its tip a little below and right of the mouse, tinted by the team colour.
  const uint8_t* tip = Probe::At(603, 425);
  EXPECT_GT(tip[1], 150);
  const uint8_t* beside = Probe::At(596, 416);
  EXPECT_LT(beside[1], 40);
}

}  // namespace
