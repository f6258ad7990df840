#pragma once

namespace Platform {

// Buttons and icon of a message box; the values follow the old window system's so that
// callers can keep combining them with |.
enum MessageBoxFlags : unsigned {
  kMbOk = 0x00,
  kMbYesNo = 0x04,
  kMbIconError = 0x10,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};

// The button the user chose.
enum MessageBoxAnswer : int {
  kIdOk = 1,
  kIdYes = 6,
  kIdNo = 7,
};

// Shows a modal message box and returns the answer. The environment variable VQ_MSGBOX
// decides who answers: unset, a person (a real dialog); "log", nobody: caption and text go
// to the log and stderr and a Yes/No question is answered No; "yes" / "no", the same log
// and that answer. Off the main thread nothing is shown: the box is logged and answered
// as under "log", so a network thread never blocks on a person.
int MessageBox(const char* caption, const char* text, unsigned flags);

// Where logged boxes go besides stderr (the console, once it exists). Null: stderr only.
using MessageLogFn = void (*)(const char* line);
void SetMessageLog(MessageLogFn fn);

// The thread that may show real dialogs; the first thread to show or set wins by default.
void SetMainThread();

}  // namespace Platform
