#pragma once

// Message boxes. VQ_MSGBOX chooses how they appear:
//   unset  a real dialog (not available yet: logged, answered as "log" would)
//   log    caption and text go to stderr and the log; Yes/No questions are answered No
//   yes/no logged the same way; Yes/No questions are answered Yes / No
// A box raised off the main thread must never block that thread on a dialog: callers there
// pass kMessageBoxLogOnly.
namespace Platform {

enum MessageBoxFlags : unsigned {
  kMessageBoxOk = 0,
  kMessageBoxYesNo = 1u << 0,
  kMessageBoxLogOnly = 1u << 1,
};

enum MessageBoxAnswer : int {
  kAnswerOk = 1,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

MessageBoxAnswer MessageBox(const char* caption, const char* text, unsigned flags);

// Where logged boxes go besides stderr (the console's print function, once it exists).
using LogSink = void (*)(const char* line);
void SetMessageBoxLog(LogSink sink);
LogSink MessageBoxLog();

}  // namespace Platform
