#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Open and Save dialogs, drawn with the engine's own GUI over the whole 800 x 600 screen:
// the folder's sub-folders and the files that match the pattern in a scrolling list, a field
// for the name, a line for what went wrong, "OK" and "Cancel".
//
// A click on a file puts its name in the field, a second click on it confirms; a click on a
// folder goes into it. Enter or "OK" confirms, Escape or "Cancel" leaves. The arrow keys move
// through the list, Page Up and Page Down scroll it a page.
namespace GUI {

// The program's look for the dialogs: a button skin for "OK", "Cancel" and the scroll
// arrows' frames, and a bracket text-box skin for the field (AddTextBoxSkin of
// BracketTextBox.h). Without them the dialog draws outlines.
struct FileDialogStyle {
  int32_t buttonSkin = -1;
  int32_t textBoxSkin = -1;
};
void SetFileDialogStyle(const FileDialogStyle& style);

class FileDialog {
 public:
  enum class Outcome { kShown, kConfirmed, kCancelled };
  struct Entry {
    std::string name;
    bool folder = false;
  };

  // The field is the caller's: a zero-terminated text of at most fieldSize - 1 characters.
  FileDialog(std::string title, std::string pattern, bool save, char* field, size_t fieldSize);

  // Starts in a folder (a host path): lists it, empties the field and the message.
  void Begin(const std::string& folder);
  // One frame: draws the dialog over the screen and answers this frame's input (polled by
  // the caller). Confirmed when the user confirmed a name that is not a folder: in the Open
  // dialog an existing file, in the Save dialog any name in an existing folder (the empty
  // name too; the caller decides what it means).
  Outcome Frame();

  // The host path of a name relative to the shown folder (an absolute name stays as it is).
  std::string PathOf(const std::string& name) const;
  // Shown under the field in the warning colour until the user changes the name or folder.
  void SetMessage(const std::string& text) { message_ = text; }
  const std::string& Message() const { return message_; }

  const std::string& Folder() const { return folder_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  int32_t FirstShown() const { return first_; }
  int32_t Chosen() const { return chosen_; }

  // Layout, in screen pixels, for the program's tests and callers that draw beside it.
  static constexpr float kListLeft = 40.0f, kListRight = 740.0f, kListTop = 76.0f;
  static constexpr float kRowHeight = 20.0f;
  static constexpr int32_t kRows = 19;
  static constexpr float kListBottom = kListTop + kRowHeight * float(kRows);
  static constexpr float kFieldY = 472.0f;
  static constexpr float kMessageY = 500.0f;
  static constexpr float kButtonsY = 570.0f, kOkX = 580.0f, kCancelX = 690.0f;
  // The centre of row r of the list as shown.
  static float RowY(int32_t r) { return kListTop + kRowHeight * (float(r) + 0.5f); }

 private:
  void List();
  void Enter(const std::string& folder);
  void Scroll(int32_t first);
  void Choose(int32_t index);
  bool ConfirmField();
  void Draw();

  std::string title_, pattern_;
  bool save_;
  char* field_;
  size_t fieldSize_;
  std::string folder_;
  std::vector<Entry> entries_;
  std::string message_;
  int32_t first_ = 0;
  int32_t chosen_ = -1;
  int32_t lastClicked_ = -1;
  double lastClickTime_ = 0.0;
  bool draggingThumb_ = false;
  float grab_ = 0.0f;  // where the thumb was taken, below its top
};

// The modal form for Window::ChooseFileToOpen and ChooseFileToSave: runs its own frames until
// the user confirms or leaves (the tasks wait). filter: pairs of description and pattern, each
// zero-terminated, ending with an empty string; the first pattern is used ("*.*" without
// one). Returns the chosen file's full path in a buffer of 260 characters shared by both
// dialogs and emptied by every call, or null when the user cancelled. The dialog starts in
// the working directory.
const char* RunFileDialog(const char* title, const char* filter, bool save);

}  // namespace GUI
