#pragma once

// Message boxes. VQ_MSGBOX chooses who answers:
//   unset  a person: a real dialog
//   log    nobody: caption and text go to the log (stderr while none is set); Yes/No
//          questions are answered No
//   yes/no logged the same way; Yes/No questions are answered Yes / No
// A box raised off the main thread never blocks that thread: a message (OK) is queued and
// shown, or logged, by the main thread when it next calls ShowQueuedMessageBoxes, at the
// start of its next pass; a Yes/No question cannot wait for its answer there, so it is
// logged and answered as under "log". kMessageBoxLogOnly logs a box on any thread.
#include <cstddef>
#include <string>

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

// The longest line a shown box holds, in characters: well within an 800-pixel screen.
constexpr size_t kMessageBoxLineWidth = 60;

// The text as a dialog shows it: lines longer than `width` characters broken at their last
// space within it (a word longer than a line is cut), the text's own line breaks kept; a box
// is as wide as its longest line, and a long refusal would run off the screen.
std::string WrapMessageText(const char* text, size_t width = kMessageBoxLineWidth);

// Where logged boxes go (the program's log, which echoes them to stderr); null: stderr.
using LogSink = void (*)(const char* line);
void SetMessageBoxLog(LogSink sink);
LogSink MessageBoxLog();

// The thread that may show real dialogs; the first thread to show a box or call this wins.
void SetMainThread();
// True on that thread (claiming it when no thread has yet).
bool IsMainThread();

// On the main thread: shows (or logs) every box other threads queued, oldest first. Elsewhere
// it does nothing.
void ShowQueuedMessageBoxes();
// Boxes queued and not yet shown.
size_t QueuedMessageBoxes();

}  // namespace Platform
