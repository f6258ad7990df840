/*
 * Turns a message into an SDL dialog, a log line or a queued entry, and returns the answer.
 * MessageBox decides in a fixed order: the log-only flag, then the calling thread, then the mode
 * read from the environment. Plain messages from other threads are copied into a mutex-guarded
 * queue; ShowQueuedMessageBoxes later passes them through MessageBox again on the main thread,
 * where the mode is read afresh. The main thread has to be claimed before that queue can drain.
 */
#include "platform/MessageBox.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SystemText.h"

namespace Platform {
namespace {

// Atomic because a box is logged on the thread that raised it, while another thread may be setting
// the sink.
std::atomic<LogSink> logSink{nullptr};
std::once_flag mainThreadOnce;
// Written once, under mainThreadOnce. Until then it holds the default id, which equals no running
// thread.
std::thread::id mainThread;

// Messages raised off the main thread, waiting for it. Bounded: a thread that raises boxes
// in a loop fills it, and the rest are only logged.
struct Queued {
  // Copies, because the caller gets its answer at once and may release its strings before the box
  // is shown.
  std::string caption, text;
  unsigned flags;
};
constexpr size_t kMostQueued = 16;
std::mutex& QueueMutex() {
  static std::mutex* m = new std::mutex();  // outlives a network thread still running at exit
  return *m;
}
// Hold QueueMutex around any use of the returned deque. It is left allocated, like the mutex, for
// threads still running at exit.
std::deque<Queued>& Queue() {
  static std::deque<Queued>* q = new std::deque<Queued>();
  return *q;
}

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
  else std::fputs(SystemText(line).c_str(), stderr);
  // For a question, any mode but kYes comes out as No, so the fallback from a failed dialog does
  // too.
  if (!(flags & kMessageBoxYesNo)) return kAnswerOk;
  return mode == Mode::kYes ? kAnswerYes : kAnswerNo;
}

MessageBoxAnswer ShowDialog(const char* caption, const char* text, unsigned flags) {
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  if (flags & kMessageBoxIconWarning) kind = SDL_MESSAGEBOX_WARNING;
  // Tested after the warning flag, so the error icon wins when both are set.
  if (flags & kMessageBoxIconError) kind = SDL_MESSAGEBOX_ERROR;
  const bool yesNo = (flags & kMessageBoxYesNo) != 0;
  // The button ids are the answer values themselves, which lets the chosen id be returned by a
  // plain conversion.
  SDL_MessageBoxButtonData yesNoButtons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"},
  };
  SDL_MessageBoxButtonData okButton[1] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerOk, "OK"},
  };
  // Wrapped by the game's characters, then handed over in the system's text.
  const std::string title = SystemText(caption ? caption : "");
  const std::string wrapped = SystemText(WrapMessageText(text));
  SDL_MessageBoxData data{};
  data.flags = kind;
  data.window = SDL_GL_GetCurrentWindow();
  data.title = title.c_str();
  data.message = wrapped.c_str();
  data.numbuttons = yesNo ? 2 : 1;
  data.buttons = yesNo ? yesNoButtons : okButton;
  int chosen = -1;
  // chosen starts at -1, so a box that ends without a button picked takes the fallback as well.
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    // No dialog could be shown (no display): answer as a headless run would.
    return LogAndAnswer(caption, text, flags, Mode::kLog);
  }
  return MessageBoxAnswer(chosen);
}

}  // namespace

std::string WrapMessageText(const char* text, size_t width) {
  std::string out;
  if (text == nullptr) return out;
  // A width of 0 would cut nothing off a long line, and the inner loop would not end.
  if (width == 0) width = 1;
  const char* p = text;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\n');
    const size_t length = end != nullptr ? size_t(end - p) : std::strlen(p);
    std::string line(p, length);
    while (line.size() > width) {
      // The search starts at index width itself, since a space there still leaves a full line:
      // with width 11, "hello brave world" is cut at 11 into "hello brave" and "world".
      size_t cut = line.rfind(' ', width);
      // A space at index 0 does not count, as a cut there would give an empty line.
      const bool atSpace = cut != std::string::npos && cut > 0;
      if (!atSpace) cut = width;
      out.append(line, 0, cut);
      out += '\n';
      // The space at a break is dropped, its place taken by the newline; a cut inside a word drops
      // nothing.
      line.erase(0, atSpace ? cut + 1 : cut);
    }
    out += line;
    if (end == nullptr) break;
    out += '\n';
    p = end + 1;
  }
  return out;
}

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
  // Asked before anything else, so even a log-only box claims the main thread when none is set.
  const bool onMainThread = IsMainThread();
  const Mode mode = ModeFromEnvironment();
  if (flags & kMessageBoxLogOnly) return LogAndAnswer(caption, text, flags, Mode::kLog);
  if (!onMainThread) {
    if (!(flags & kMessageBoxYesNo)) {
      std::lock_guard<std::mutex> hold(QueueMutex());
      if (Queue().size() < kMostQueued) {
        Queue().push_back(Queued{caption ? caption : "", text ? text : "", flags});
        return kAnswerOk;
      }
    }
    // Reached by questions and by messages that found the queue full. The lock has ended with its
    // block, so the sink runs without it.
    return LogAndAnswer(caption, text, flags, Mode::kLog);
  }
  if (mode != Mode::kDialog) return LogAndAnswer(caption, text, flags, mode);
  return ShowDialog(caption, text, flags);
}

void ShowQueuedMessageBoxes() {
  // Compares directly instead of calling IsMainThread, which would make the caller the main thread
  // if none was claimed.
  if (std::this_thread::get_id() != mainThread) return;
  for (;;) {
    Queued box;
    {
      // Held just long enough to take one box out: a dialog may stay open for long, and other
      // threads can go on queueing meanwhile.
      std::lock_guard<std::mutex> hold(QueueMutex());
      if (Queue().empty()) return;
      box = std::move(Queue().front());
      Queue().pop_front();
    }
    MessageBox(box.caption.c_str(), box.text.c_str(), box.flags);
  }
}

size_t QueuedMessageBoxes() {
  std::lock_guard<std::mutex> hold(QueueMutex());
  return Queue().size();
}

}  // namespace Platform
