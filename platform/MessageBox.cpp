#include "platform/MessageBox.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace Platform {
namespace {

std::atomic<LogSink> logSink{nullptr};
std::once_flag mainThreadOnce;
std::thread::id mainThread;

enum class Mode { kDialog, kLog, kYes, kNo };

Mode ModeFromEnvironment() {
  const char* v = std::getenv("VQ_MSGBOX");
  if (!v) return Mode::kDialog;
  if (std::strcmp(v, "yes") == 0) return Mode::kYes;
  if (std::strcmp(v, "no") == 0) return Mode::kNo;
  // Any other value is a headless run: never wait for a person.
  return Mode::kLog;
}

MessageBoxAnswer LogAndAnswer(const char* caption, const char* text, unsigned flags, Mode mode) {
  char line[1024];
  std::snprintf(line, sizeof line, "[%s] %s", caption ? caption : "", text ? text : "");
  const size_t n = std::strlen(line);
  if (n == 0 || line[n - 1] != '\n') std::snprintf(line + n, sizeof line - n, "\n");
  // The program's log takes it once it exists; before that, standard error is all there is.
  if (LogSink sink = logSink.load()) sink(line);
  else std::fputs(line, stderr);
  if (!(flags & kMessageBoxYesNo)) return kAnswerOk;
  return mode == Mode::kYes ? kAnswerYes : kAnswerNo;
}

MessageBoxAnswer ShowDialog(const char* caption, const char* text, unsigned flags) {
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  if (flags & kMessageBoxIconWarning) kind = SDL_MESSAGEBOX_WARNING;
  if (flags & kMessageBoxIconError) kind = SDL_MESSAGEBOX_ERROR;
  const bool yesNo = (flags & kMessageBoxYesNo) != 0;
  SDL_MessageBoxButtonData yesNoButtons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"},
  };
  SDL_MessageBoxButtonData okButton[1] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerOk, "OK"},
  };
  SDL_MessageBoxData data{};
  data.flags = kind;
  data.window = SDL_GL_GetCurrentWindow();
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  data.numbuttons = yesNo ? 2 : 1;
  data.buttons = yesNo ? yesNoButtons : okButton;
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    // No dialog could be shown (no display): answer as a headless run would.
    return LogAndAnswer(caption, text, flags, Mode::kLog);
  }
  return MessageBoxAnswer(chosen);
}

}  // namespace

void SetMessageBoxLog(LogSink sink) { logSink.store(sink); }

LogSink MessageBoxLog() { return logSink.load(); }

void SetMainThread() {
  std::call_once(mainThreadOnce, [] { mainThread = std::this_thread::get_id(); });
}

bool IsMainThread() {
  SetMainThread();
  return std::this_thread::get_id() == mainThread;
}

MessageBoxAnswer MessageBox(const char* caption, const char* text, unsigned flags) {
  const bool onMainThread = IsMainThread();
  const Mode mode = ModeFromEnvironment();
  if (mode != Mode::kDialog) return LogAndAnswer(caption, text, flags, mode);
  if ((flags & kMessageBoxLogOnly) || !onMainThread) {
    return LogAndAnswer(caption, text, flags, Mode::kLog);
  }
  return ShowDialog(caption, text, flags);
}

}  // namespace Platform
