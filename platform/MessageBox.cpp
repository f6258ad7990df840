#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

std::atomic<LogSink> logSink{nullptr};

enum class Mode { kDialog, kLog, kYes, kNo };

Mode ModeFromEnvironment() {
  const char* v = std::getenv("VQ_MSGBOX");
  if (!v) return Mode::kDialog;
  if (std::strcmp(v, "yes") == 0) return Mode::kYes;
  if (std::strcmp(v, "no") == 0) return Mode::kNo;
  return Mode::kLog;
}

}  // namespace

void SetMessageBoxLog(LogSink sink) { logSink.store(sink); }

LogSink MessageBoxLog() { return logSink.load(); }

MessageBoxAnswer MessageBox(const char* caption, const char* text, unsigned flags) {
  const Mode mode = ModeFromEnvironment();
  char line[1024];
  std::snprintf(line, sizeof line, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fputs(line, stderr);
  if (LogSink sink = logSink.load()) sink(line);

  if (!(flags & kMessageBoxYesNo)) return kAnswerOk;
  // Dialogs are not wired up yet: an unset mode answers as "log" does.
  return mode == Mode::kYes ? kAnswerYes : kAnswerNo;
}

}  // namespace Platform
