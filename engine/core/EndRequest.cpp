#include "engine/core/EndRequest.h"

#include <atomic>
#include <cstdio>

#include "engine/core/Console.h"
#include "engine/core/Log.h"
#include "engine/core/WindowHooks.h"
#include "platform/EndWatch.h"
#include "platform/MessageBox.h"

namespace Core {

namespace {

// Nothing here touches the display: the thread that says these words may be the one that
// lost it.
void LastWords(const char* why) {
  const bool onMainThread = Platform::IsMainThread();
  char line[Console::Console::kLineSize];
  std::snprintf(line, sizeof line, "%s: ending at once.", why);
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  Console::LastWords(line, false);
  if (Window::InstalledHooks().endAbruptly != nullptr) Window::InstalledHooks().endAbruptly(onMainThread);
  Console::LastWords(nullptr, onMainThread);
}

}  // namespace

void WatchForEndRequest() {
  // The last words close what only the main thread may: it is the one that starts the watch.
  Platform::SetMainThread();
  Platform::WatchForEnd(&LastWords);
}

bool EndRequestNoticed() {
  const Platform::EndRequest request = Platform::EndRequested();
  if (request.cause == Platform::EndRequest::Cause::kNone) return false;
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    Log("%s: ending.\n", Platform::EndRequestText(request).c_str());
    if (Console::theConsole != nullptr) Console::theConsole->FlushLog();
  }
  return true;
}

}  // namespace Core
