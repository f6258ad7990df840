#include "engine/services/gui/FileDialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"
#include "platform/Clock.h"
#include "platform/HostFiles.h"

namespace GUI {

void (*fileDialogFrameHook)(int frame) = nullptr;

namespace {

constexpr size_t kPathCapacity = 260;
constexpr int32_t kEscape = 1, kEnter = 28, kBackspace = 14;
constexpr float kListTop = 130.0f, kRowHeight = 20.0f, kLeft = 100.0f, kRight = 700.0f;
constexpr int kRows = 20;
constexpr float kButtonsY = 560.0f, kOkX = 560.0f, kCancelX = 660.0f, kButtonHalf = 40.0f;

char result[kPathCapacity];

bool Released(const Input::InputSystem& in) { return in.MouseButtonDown(0) == 0 && in.MouseButtonWasDown(0) != 0; }

bool Inside(float mx, float my, float x1, float y1, float x2, float y2) {
  return mx >= x1 && mx < x2 && my >= y1 && my < y2;
}

void Outline(Gfx::GfxEngine& gfx, float x1, float y1, float x2, float y2) {
  gfx.DrawLine(Math::Vector3(x1, y1, 0), Math::Vector3(x2, y1, 0));
  gfx.DrawLine(Math::Vector3(x2, y1, 0), Math::Vector3(x2, y2, 0));
  gfx.DrawLine(Math::Vector3(x2, y2, 0), Math::Vector3(x1, y2, 0));
  gfx.DrawLine(Math::Vector3(x1, y2, 0), Math::Vector3(x1, y1, 0));
}

std::string FirstPattern(const char* filter) {
  if (filter == nullptr || *filter == '\0') return "*.*";
  const char* pattern = filter + std::strlen(filter) + 1;
  return *pattern != '\0' ? pattern : "*.*";
}

}  // namespace

const char* RunFileDialog(const char* title, const char* filter, bool save) {
  std::memset(result, 0, sizeof result);
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return nullptr;
  const std::string here = Platform::CurrentDirectory();
  const std::string pattern = FirstPattern(filter);
  std::vector<std::string> files;
  for (const std::string& name : Platform::ListHostDirectory(here)) {
    if (Platform::WildcardMatch(pattern.c_str(), name.c_str()) && Platform::IsRegularFile(here + "/" + name)) {
      files.push_back(name);
    }
  }
  std::string path;
  std::string problem;
  int first = 0;  // the first listed file shown
  for (int frame = 0; Window::quitFlag.load() == 0; ++frame) {
    if (fileDialogFrameHook != nullptr) fileDialogFrameHook(frame);
    Window::PumpMessages();
    Window::UpdateFrameTime();
    in->Poll();
    in->Resume();  // the dialog holds the input; a suspension from before it has no owner here

    const float mx = in->MouseX(), my = in->MouseY();
    bool confirm = in->KeyPressed(kEnter) != 0;
    bool cancel = in->KeyPressed(kEscape) != 0;
    if (const char* typed = in->GetTypedText()) path += typed;
    if (in->KeyPressed(kBackspace) != 0 && !path.empty()) path.pop_back();
    if (Released(*in)) {
      const int row = int((my - kListTop) / kRowHeight);
      if (Inside(mx, my, kLeft, kListTop, kRight, kListTop + kRows * kRowHeight) && first + row < int(files.size())) {
        path = files[size_t(first + row)];
      }
      if (Inside(mx, my, kOkX - kButtonHalf, kButtonsY - 12, kOkX + kButtonHalf, kButtonsY + 12)) confirm = true;
      if (Inside(mx, my, kCancelX - kButtonHalf, kButtonsY - 12, kCancelX + kButtonHalf, kButtonsY + 12)) cancel = true;
    }
    if (cancel) return nullptr;
    if (confirm && !path.empty()) {
      std::string full = path;
      for (char& c : full) {
        if (c == '\\') c = '/';
      }
      if (full[0] != '/') full = here + "/" + full;
      const size_t slash = full.rfind('/');
      if (full.size() >= kPathCapacity) {
        problem = "The path is too long.";
      } else if (!save && !Platform::IsRegularFile(full)) {
        problem = "File not found.";
      } else if (save && !Platform::IsDirectory(slash == 0 ? "/" : full.substr(0, slash))) {
        problem = "Folder not found.";
      } else {
        std::memcpy(result, full.c_str(), full.size() + 1);
        return result;
      }
    }

    Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
    Font* font = SecondFont();
    if (gfx != nullptr) {
      gfx->Begin2D(0, 0, 800, 600);
      gfx->Colour3(0.05f, 0.07f, 0.1f);
      gfx->DrawQuad(400.0f, 300.0f, 400.0f, 300.0f);
      gfx->Colour3(1.0f, 1.0f, 1.0f);
      gfx->SetLineWidth(1.0f);
      Outline(*gfx, kLeft, 80.0f, kRight, 104.0f);
      Outline(*gfx, kLeft, kListTop, kRight, kListTop + kRows * kRowHeight);
      Outline(*gfx, kOkX - kButtonHalf, kButtonsY - 12, kOkX + kButtonHalf, kButtonsY + 12);
      Outline(*gfx, kCancelX - kButtonHalf, kButtonsY - 12, kCancelX + kButtonHalf, kButtonsY + 12);
      if (font != nullptr) {
        font->DrawText(400.0f, 40.0f, 1.0f, true, title != nullptr ? title : "");
        font->DrawText(kLeft + 4.0f, 84.0f, 1.0f, false, (path + ((frame / 30) % 2 == 0 ? "_" : "")).c_str());
        for (int r = 0; r < kRows && first + r < int(files.size()); ++r) {
          font->DrawText(kLeft + 4.0f, kListTop + float(r) * kRowHeight + 2.0f, 1.0f, false, files[size_t(first + r)].c_str());
        }
        font->DrawText(kOkX, kButtonsY, 1.0f, true, "OK");
        font->DrawText(kCancelX, kButtonsY, 1.0f, true, "Cancel");
        if (!problem.empty()) font->DrawText(kLeft, kButtonsY, 1.0f, false, problem.c_str());
      }
      gfx->End2D();
      gfx->EndFrame();
    }
    Platform::SleepMilliseconds(10);
  }
  return nullptr;
}

}  // namespace GUI
