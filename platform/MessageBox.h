#pragma once

// Message boxes. VQ_MSGBOX chooses who answers:
//   unset  a person: a real dialog
//   log    nobody: caption and text go to the log (stderr while none is set); Yes/No
//          questions are answered No
//   yes/no logged the same way; Yes/No questions are answered Yes / No
// A box raised off the main thread never blocks that thread on a dialog: it is logged and
// answered as under "log". Callers there may also pass kMessageBoxLogOnly to say so.
namespace Platform {

enum MessageBoxFlags : unsigned {
  kMessageBoxOk = 0,
  kMessageBoxYesNo = 1u << 0,
  kMessageBoxLogOnly = 1u << 1,
  // The icon of a real dialog; logged boxes ignore it.
  kMessageBoxIconError = 1u << 4,
  kMessageBoxIconWarning = 1u << 5,
  kMessageBoxIconInformation = 1u << 6,
};

enum MessageBoxAnswer : int {
  kAnswerOk = 1,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

MessageBoxAnswer MessageBox(const char* caption, const char* text, unsigned flags);

// Where logged boxes go (the program's log, which echoes them to stderr); null: stderr.
using LogSink = void (*)(const char* line);
void SetMessageBoxLog(LogSink sink);
LogSink MessageBoxLog();

// The thread that may show real dialogs; the first thread to show a box or call this wins.
void SetMainThread();
// True on that thread (claiming it when no thread has yet).
bool IsMainThread();

}  // namespace Platform
