#include "platform/MessageBox.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {
namespace {

std::atomic<MessageLogFn> messageLog{nullptr};
std::once_flag mainThreadOnce;
std::thread::id mainThread;

enum class Policy { Person, Log, Yes, No };

Policy ReadPolicy() {
  const char* v = std::getenv("VQ_MSGBOX");
  if (v == nullptr) return Policy::Person;
  if (std::strcmp(v, "yes") == 0) return Policy::Yes;
  if (std::strcmp(v, "no") == 0) return Policy::No;
  // Any other value is a headless run: never wait for a person.
  return Policy::Log;
}

bool IsYesNo(unsigned flags) { return (flags & 0x0F) == kMbYesNo; }

int LogAndAnswer(const char* caption, const char* text, unsigned flags, Policy policy) {
  std::string line = "[";
  line += caption != nullptr ? caption : "";
  line += "] ";
  line += text != nullptr ? text : "";
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
  if (MessageLogFn fn = messageLog.load()) fn(line.c_str());
  if (!IsYesNo(flags)) return kIdOk;
  return policy == Policy::Yes ? kIdYes : kIdNo;
}

int ShowDialog(const char* caption, const char* text, unsigned flags) {
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  if ((flags & 0xF0) == kMbIconError) kind = SDL_MESSAGEBOX_ERROR;
  if ((flags & 0xF0) == kMbIconWarning) kind = SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxButtonData yesNo[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"},
  };
  SDL_MessageBoxButtonData ok[1] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk, "OK"},
  };
  SDL_MessageBoxData data{};
  data.flags = kind;
  data.window = SDL_GL_GetCurrentWindow();
  data.title = caption != nullptr ? caption : "";
  data.message = text != nullptr ? text : "";
  data.numbuttons = IsYesNo(flags) ? 2 : 1;
  data.buttons = IsYesNo(flags) ? yesNo : ok;
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    // No dialog could be shown (no display): answer as a headless run would.
    return LogAndAnswer(caption, text, flags, Policy::Log);
  }
  return chosen;
}

}  // namespace

void SetMessageLog(MessageLogFn fn) { messageLog.store(fn); }

void SetMainThread() {
  std::call_once(mainThreadOnce, [] { mainThread = std::this_thread::get_id(); });
}

int MessageBox(const char* caption, const char* text, unsigned flags) {
  SetMainThread();
  const Policy policy = ReadPolicy();
  if (policy != Policy::Person) return LogAndAnswer(caption, text, flags, policy);
  if (std::this_thread::get_id() != mainThread) return LogAndAnswer(caption, text, flags, Policy::Log);
  return ShowDialog(caption, text, flags);
}

}  // namespace Platform
