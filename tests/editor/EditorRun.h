#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/MissionIo.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "engine/services/gui/Font.h"
#include "platform/InputDevices.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

// Runs the whole editor in this process inside a scratch folder that sees the game folder's
// art and game data, with a test task (created by the caller before) driving it by injected
// input. The editor's main loop ends when the task calls Window::QuitCommand.
// Further names of the game folder (the missions' archive, their scripts) are linked on request.
inline void RunEditorIn(const std::string& folder, const std::vector<std::string>& more = {}) {
  std::vector<std::string> names = {"Misc", "Buttons", "TextBoxes", "Ships", "Barriers", "Anomalies", "GameData.dat"};
  names.insert(names.end(), more.begin(), more.end());
  for (const std::string& name : names) {
    const std::string from = std::string(VQ_GAME_DIR) + "/" + name;
    if (std::filesystem::exists(from)) std::filesystem::create_symlink(from, folder + "/" + name);
  }
  InDirectory in(folder);
  // The map browser's page and choice last for a run of the editor: this run starts without
  // an earlier one's.
  Editor::mapList = Editor::MapList();
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  const Window::Hooks hooks = Window::InstalledHooks();
  const int status = Editor::WinMain();
  Window::flavour = Window::Flavour::Game;
  Window::InstallHooks(hooks);
  ASSERT_EQ(status, 0);
}

// Answers the running editor's file dialogs with a stand-in, installed where the editor's
// start-up installed its own (RunEditorIn puts back what was there before).
inline void AnswerFileDialogsWith(Window::FileDialogFn dialog) {
  Window::Hooks hooks = Window::InstalledHooks();
  hooks.fileDialog = dialog;
  Window::InstallHooks(hooks);
}

inline void RunEditorIn(const TempDir& dir, const std::vector<std::string>& more = {}) { RunEditorIn(dir.path(), more); }

// Screen pixels of a map point.
inline int ScreenX(float x) { return int(500.0f + 0.3f * x + 0.5f); }
inline int ScreenY(float y) { return int(300.0f + 0.3f * y + 0.5f); }

// The y of entry k of a pop-up menu opened with the mouse at y.
inline int MenuRow(int y, int k) {
  const int th = int(Editor::textFont->TextHeight(1.0f));
  return y + 2 + th * k + th / 2;
}

inline void Click(int button, int pass, int first, int x, int y) {
  if (pass == first) Platform::PushMouseButton(button, true, x, y);
  if (pass == first + 1) Platform::PushMouseButton(button, false, x, y);
}

// Little-endian fields into a record being built by hand from the file's layout.
struct RecordBuilder {
  std::vector<uint8_t> bytes;
  explicit RecordBuilder(size_t size) : bytes(size, 0) {}
  RecordBuilder& F32(size_t at, float v) {
    std::memcpy(&bytes[at], &v, 4);
    return *this;
  }
  RecordBuilder& I32(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    return *this;
  }
  RecordBuilder& U8(size_t at, uint8_t v) {
    bytes[at] = v;
    return *this;
  }
  RecordBuilder& Text(size_t at, const std::string& s) {
    std::memcpy(&bytes[at], s.data(), s.size());
    return *this;
  }
};

// The editor's window as the user sees it, read back after a pass has drawn it.
struct Shot {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  void Take() {
    const uint8_t* p = Window::CaptureWindow(&width, &height);
    if (p != nullptr) rgb.assign(p, p + size_t(width) * size_t(height) * 3);
  }
  // Pixels in a rectangle, (x, y) from the top-left, that pass a test of their colour.
  int Count(int x1, int y1, int x2, int y2, const std::function<bool(uint8_t, uint8_t, uint8_t)>& is) const {
    int n = 0;
    for (int y = y1; y < y2 && y < height; ++y) {
      for (int x = x1; x < x2 && x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3];
        n += is(p[0], p[1], p[2]) ? 1 : 0;
      }
    }
    return n;
  }
  // Bright pixels (red above 128) in a rectangle.
  int Lit(int x1, int y1, int x2, int y2) const {
    return Count(x1, y1, x2, y2, [](uint8_t r, uint8_t, uint8_t) { return r > 128; });
  }
};

// A user of the real editor: one step per pass of its main loop, run after the editor's own
// tasks; the editor quits after the last step. Input pushed in a step is seen in the next pass.
class UserSteps : public Kernel::Thread {
 public:
  UserSteps() : Kernel::Thread("UserSteps", -1, false) {}
  void Run() override {
    if (next_ < steps_.size()) steps_[next_++]();
    else Window::QuitCommand();
  }
  UserSteps& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  UserSteps& Idle(int passes = 1) {
    for (int i = 0; i < passes; ++i) Then([] {});
    return *this;
  }
  // A press and a release of the left button, then a pass to act on it. The point is read when
  // the press is made.
  UserSteps& Click(std::function<std::pair<int, int>()> at) {
    auto point = std::make_shared<std::pair<int, int>>();
    Then([at, point] {
      *point = at();
      Platform::PushMouseButton(0, true, point->first, point->second);
    });
    Then([point] { Platform::PushMouseButton(0, false, point->first, point->second); });
    return Idle();
  }
  UserSteps& Click(int x, int y) {
    return Click([x, y] { return std::make_pair(x, y); });
  }
  UserSteps& Type(std::string text) {
    Then([text] { Platform::PushTextEvent(text.c_str()); });
    return Idle();
  }
  UserSteps& Key(int code) {
    Then([code] { Platform::PushKeyEvent(code, true), Platform::PushKeyEvent(code, false); });
    return Idle();
  }

 private:
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};
