#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "engine/core/Window.h"
#include "engine/services/gui/Font.h"
#include "platform/InputDevices.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

// Runs the whole editor in this process inside a scratch folder that sees the game folder's
// art and game data, with a test task (created by the caller before) driving it by injected
// input. The editor's main loop ends when the task calls Window::QuitCommand.
inline void RunEditorIn(const TempDir& dir) {
  for (const char* name : {"Misc", "Buttons", "TextBoxes", "Ships", "Barriers", "Anomalies", "GameData.dat"}) {
    const std::string from = std::string(VQ_GAME_DIR) + "/" + name;
    if (std::filesystem::exists(from)) std::filesystem::create_symlink(from, dir.File(name));
  }
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  ASSERT_EQ(Editor::WinMain(), 0);
  Window::flavour = Window::Flavour::Game;
}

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
