/*
 * Runs a modal file chooser: RunFileDialog pumps messages, polls input and calls Frame until the
 * user confirms, cancels or quits. Frame handles keys, scroll bar and list first, then draws, then
 * runs the buttons and the name field. The field's text is the answer: choosing a row writes it
 * and ConfirmField reads it. Entering a folder rebuilds the entries and resets every index into
 * them.
 */
#include "engine/services/gui/FileDialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/BracketTextBox.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/TextBox.h"
#include "engine/services/input/InputSystem.h"
#include "platform/Clock.h"
#include "platform/HostFiles.h"

namespace GUI {

namespace {

constexpr int32_t kEscape = 1, kEnter = 28, kUp = 200, kDown = 208, kPageUp = 201, kPageDown = 209, kHome = 199,
                  kEnd = 207;
constexpr double kDoubleClickSeconds = 0.5;
constexpr float kArrowSize = 20.0f;
constexpr float kScrollLeft = FileDialog::kListRight, kScrollRight = kScrollLeft + kArrowSize;
constexpr float kTrackTop = FileDialog::kListTop + kArrowSize, kTrackBottom = FileDialog::kListBottom - kArrowSize;
constexpr float kButtonHalfWidth = 50.0f, kButtonHalfHeight = 16.0f;

// The palette of the game's panels.
constexpr float kPanel[4] = {0.118f, 0.153f, 0.220f, 1.0f};
constexpr float kHoverBar[4] = {0.173f, 0.227f, 0.322f, 1.0f};
constexpr float kFrame[3] = {0.8f, 0.8f, 0.8f};
constexpr float kAccent[3] = {0.247f, 0.757f, 0.910f};
constexpr float kWarning[3] = {0.949f, 0.600f, 0.290f};
constexpr float kText[3] = {0.910f, 0.933f, 0.961f};
constexpr float kChosen[3] = {1.0f, 1.0f, 0.0f};

// Shared by all dialogs and read each frame.
FileDialogStyle style;

bool Released(const Input::InputSystem& in) { return in.MouseButtonDown(0) == 0 && in.MouseButtonWasDown(0) != 0; }
bool Pressed(const Input::InputSystem& in) { return in.MouseButtonDown(0) != 0 && in.MouseButtonWasDown(0) == 0; }

// The right and bottom edges are left out, so a point on the border of list and scroll bar belongs
// to the bar alone.
bool Inside(float x, float y, float x1, float y1, float x2, float y2) { return x >= x1 && x < x2 && y >= y1 && y < y2; }

// A click the dialog acted on is seen by nothing else.
void Consume(Input::InputSystem& in) {
  in.SetMouseButton(0, 0);
  in.SetMouseButtonWasDown(0, 0);
}

// A host path without "." and ".." components or doubled slashes; "/" for the root.
std::string Normalise(const std::string& path) {
  // "/a//b/../c" leaves the parts a and c and gives "/a/c". A ".." at the root is dropped.
  std::vector<std::string> parts;
  size_t at = 0;
  // The last part has no slash after it; its end is capped at the path's size, and the step past
  // that ends the loop.
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The text cut to a width: the end kept and "..." in front when fromLeft, else the start.
std::string Fit(const Font& font, std::string text, float width, bool fromLeft) {
  if (font.TextWidth(1.0f, text.c_str()) <= width) return text;
  // Drops one byte at a time and measures with the dots included. When nothing fits, the bare dots
  // come back even if they are too wide.
  while (!text.empty()) {
    if (fromLeft) text.erase(0, 1);
    else text.pop_back();
    const std::string shown = fromLeft ? "..." + text : text + "...";
    if (font.TextWidth(1.0f, shown.c_str()) <= width) return shown;
  }
  return "...";
}

// Lines of at most width, broken at blanks.
std::vector<std::string> Wrap(const Font& font, const std::string& text, float width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    if (blank == std::string::npos) blank = text.size();
    const std::string word = text.substr(at, blank - at);
    const std::string longer = line.empty() ? word : line + " " + word;
    // A line is closed before the word that would overflow it. A single word wider than the limit
    // is not cut and gets a line of its own.
    if (!line.empty() && font.TextWidth(1.0f, longer.c_str()) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    at = blank + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A skinned button with its label, or an outlined one without a skin; true when clicked.
bool DialogButton(float x, float y, const char* label, Input::InputSystem* in) {
  bool clicked = false;
  // The skinned button needs the press latch; the outlined one clicks on a release alone.
  if (GetButtonSkin(style.buttonSkin) != nullptr) {
    clicked = DoButton(x, y, 0.0f, style.buttonSkin, nullptr, true, false);
  } else {
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DrawFramedBox(x - kButtonHalfWidth, y - kButtonHalfHeight, 0.0f, x + kButtonHalfWidth, y + kButtonHalfHeight, 0.0f,
                  kFrame, none);
    if (in != nullptr && Released(*in) &&
        Inside(in->MouseX(), in->MouseY(), x - kButtonHalfWidth, y - kButtonHalfHeight, x + kButtonHalfWidth,
               y + kButtonHalfHeight)) {
      Consume(*in);
      clicked = true;
    }
  }
  // Set after the button, since both ways of drawing it change the colour.
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) gfx->Colour3v(kText);
  if (const Font* font = SecondFont(); font != nullptr && Gfx::GfxEngine::Get() != nullptr) {
    font->DrawText(x, y, 1.0f, true, label);
  }
  return clicked;
}

std::string FirstPattern(const char* filter) {
  // The filter is a description, its terminator, then a pattern: in "Maps\0*.mis" the pattern
  // starts at 4 + 1 = 5. A second terminated string, possibly empty, must follow the first,
  // because its first byte is read here.
  if (filter == nullptr || *filter == '\0') return "*.*";
  const char* pattern = filter + std::strlen(filter) + 1;
  return *pattern != '\0' ? pattern : "*.*";
}

}  // namespace

void SetFileDialogStyle(const FileDialogStyle& s) { style = s; }

// The field is kept as a pointer, so the caller's buffer must hold fieldSize bytes and outlive the
// dialog.
FileDialog::FileDialog(std::string title, std::string pattern, bool save, char* field, size_t fieldSize)
    : title_(std::move(title)), pattern_(std::move(pattern)), save_(save), field_(field), fieldSize_(fieldSize) {}

// Must run before the first Frame: it empties the field and fills the list.
void FileDialog::Begin(const std::string& folder) {
  if (fieldSize_ > 0) field_[0] = '\0';
  message_.clear();
  Enter(folder.empty() ? std::string("/") : folder);
}

// Leaves the field alone, so a name typed for saving survives a change of folder.
void FileDialog::Enter(const std::string& folder) {
  folder_ = Normalise(folder);
  message_.clear();
  List();
}

// Sub-folders first, then the matching files, each group in the host listing's order (by
// name without regard to case).
void FileDialog::List() {
  entries_.clear();
  // The root has no parent to go up to.
  if (folder_ != "/") entries_.push_back({"..", true});
  const std::vector<std::string> names = Platform::ListHostDirectory(folder_);
  std::vector<Entry> files;
  for (const std::string& name : names) {
    const std::string path = PathOf(name);
    // Folders skip the pattern, so they can be entered whatever the filter is.
    if (Platform::IsDirectory(path)) {
      // Hidden folders stay hidden; a hidden file that matches (".mis") is shown.
      if (name[0] != '.') entries_.push_back({name, true});
    } else if (Platform::WildcardMatch(pattern_.c_str(), name.c_str()) && Platform::IsRegularFile(path)) {
      // Held back in their own list until the folders are all in.
      files.push_back({name, false});
    }
  }
  entries_.insert(entries_.end(), files.begin(), files.end());
  // The old scroll position, choice and last click refer to rows of the previous list. Without the
  // reset, clicks in two different folders could pair up as a double click.
  first_ = 0;
  chosen_ = -1;
  lastClicked_ = -1;
  draggingThumb_ = false;
}

// Takes backslashes as separators and keeps a path that starts at the root. In folder "/maps",
// "sub\a.mis" becomes "/maps/sub/a.mis". Components such as ".." stay in; Enter resolves them.
std::string FileDialog::PathOf(const std::string& name) const {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path[0] == '/') return path;
  return folder_ == "/" ? "/" + path : folder_ + "/" + path;
}

void FileDialog::Scroll(int32_t first) {
  // With five more entries than rows the highest first row is 5; with fewer entries than rows it
  // is 0.
  const int32_t last = std::max<int32_t>(0, int32_t(entries_.size()) - kRows);
  first_ = std::clamp(first, 0, last);
}

void FileDialog::Choose(int32_t index) {
  if (entries_.empty()) return;
  // Callers may pass an index one past either end, as the arrow keys do; the choice then stays on
  // the end row.
  chosen_ = std::clamp(index, 0, int32_t(entries_.size()) - 1);
  // Scrolls just far enough to show the choice: with row 0 on top, choosing index kRows makes row
  // 1 the top.
  if (chosen_ < first_) Scroll(chosen_);
  if (chosen_ >= first_ + kRows) Scroll(chosen_ - kRows + 1);
  if (fieldSize_ == 0) return;
  const std::string& name = entries_[size_t(chosen_)].name;
  // A name too long for the field is cut to leave room for the terminator.
  const size_t n = std::min(name.size(), fieldSize_ - 1);
  std::memcpy(field_, name.data(), n);
  field_[n] = '\0';
  message_.clear();
}

// A folder's name goes into the folder; anything else is the answer when it can be one.
bool FileDialog::ConfirmField() {
  const std::string name = fieldSize_ > 0 ? std::string(field_) : std::string();
  const std::string path = PathOf(name);
  // An empty name would resolve to the current folder, so without the first test confirming an
  // empty field would just enter it again.
  if (!name.empty() && Platform::IsDirectory(path)) {
    Enter(path);
    // The name has been used up by entering. A non-empty name also means the field has room for
    // this byte.
    field_[0] = '\0';
    return false;
  }
  // Opening needs an existing file; an empty field is ignored without a message.
  if (!save_) {
    if (name.empty()) return false;
    if (!Platform::IsRegularFile(path)) {
      message_ = "There is no file " + name + ".";
      return false;
    }
    return true;
  }
  // PathOf puts a slash in every path once a folder is entered, so one is found. For "/a.mis" it
  // is at 0 and the folder is the root.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!Platform::IsDirectory(folder)) {
    message_ = "There is no folder " + folder + ".";
    return false;
  }
  // An empty name also gets here when saving, as its folder exists; RunFileDialog turns it down
  // with a message.
  return true;
}

FileDialog::Outcome FileDialog::Frame() {
  Input::InputSystem* in = Input::InputSystem::Get();
  // The field's hold on the input from the last frame is the dialog's own.
  if (in != nullptr) in->ResumeFor(kTextBoxSuspendReason);
  bool confirm = false, cancel = false;
  // Compared with the field at the end of the frame to see whether the name changed.
  const std::string before = fieldSize_ > 0 ? std::string(field_) : std::string();
  const int32_t count = int32_t(entries_.size());

  if (in != nullptr) {
    const float mx = in->MouseX(), my = in->MouseY();
    // Read before the field runs, because DoTextBox may act on Enter and mark it as already down.
    confirm = in->KeyPressed(kEnter) != 0;
    cancel = in->KeyPressed(kEscape) != 0;
    // With nothing chosen yet, the first arrow key takes the top visible row.
    if (in->KeyPressed(kUp) != 0) Choose(chosen_ < 0 ? first_ : chosen_ - 1);
    if (in->KeyPressed(kDown) != 0) Choose(chosen_ < 0 ? first_ : chosen_ + 1);
    if (in->KeyPressed(kHome) != 0) Choose(0);
    // An empty list passes -1, which Choose ignores.
    if (in->KeyPressed(kEnd) != 0) Choose(count - 1);
    if (in->KeyPressed(kPageUp) != 0) Scroll(first_ - kRows);
    if (in->KeyPressed(kPageDown) != 0) Scroll(first_ + kRows);

    // The scroll bar: arrows step a row, the track pages, the thumb drags.
    const bool scrolls = count > kRows;
    const float track = kTrackBottom - kTrackTop;
    // Twice as many entries as rows give a thumb half the track long, but it never gets shorter
    // than an arrow.
    const float thumb = scrolls ? std::max(kArrowSize, track * float(kRows) / float(count)) : track;
    // The first row puts the thumb at the top of the track and the last scroll position puts it at
    // the bottom.
    const float thumbTop = scrolls ? kTrackTop + (track - thumb) * float(first_) / float(count - kRows) : kTrackTop;
    // Saved before the next line clears it, so the release frame still knows a drag was going on.
    const bool dragged = draggingThumb_;
    if (in->MouseButtonDown(0) == 0) draggingThumb_ = false;
    if (scrolls && Pressed(*in) && Inside(mx, my, kScrollLeft, thumbTop, kScrollRight, thumbTop + thumb)) {
      draggingThumb_ = true;
      // Keeps the point where the thumb was caught under the pointer, so it does not jump when the
      // drag begins.
      grab_ = my - thumbTop;
    }
    // The thumb fills the track when all rows fit; the test then avoids dividing by zero.
    if (draggingThumb_ && track > thumb) {
      // The reverse of the thumbTop formula, rounded to the nearest row: with 100 units of travel
      // for 10 rows, an offset of 36 gives 3.6 + 0.5, so row 4. Scroll clamps pointers beyond the
      // track.
      Scroll(int32_t((my - grab_ - kTrackTop) / (track - thumb) * float(count - kRows) + 0.5f));
    }
    // The release that ends a drag is no click on the bar.
    if (Released(*in) && Inside(mx, my, kScrollLeft, kListTop, kScrollRight, kListBottom)) {
      // On the thumb itself the step is 0, so a plain click there moves nothing.
      const int32_t step = my < kTrackTop ? -1 : my >= kTrackBottom ? 1 : my < thumbTop ? -kRows
                           : my >= thumbTop + thumb ? kRows : 0;
      if (!dragged) Scroll(first_ + step);
      Consume(*in);
    }

    // The list: a folder opens at a click, a file is chosen and confirmed by a second click.
    if (Released(*in) && Inside(mx, my, kListLeft, kListTop, kListRight, kListBottom)) {
      const int32_t index = first_ + int32_t((my - kListTop) / kRowHeight);
      // A click on the blank area below the last row chooses nothing but is still consumed.
      if (index < count) {
        // A copy, because Enter clears the entries.
        const Entry entry = entries_[size_t(index)];
        const double now = Window::runningSeconds;
        if (entry.folder) {
          Enter(PathOf(entry.name));  // the name typed so far stays for the new folder
        } else {
          // Compared before lastClicked_ is overwritten below. Choose then writes the name into
          // the field, which ConfirmField reads at the end of the frame.
          confirm = confirm || (index == lastClicked_ && now - lastClickTime_ <= kDoubleClickSeconds);
          Choose(index);
          lastClicked_ = index;
          lastClickTime_ = now;
        }
      }
      Consume(*in);
    }
  }

  // Opens the 2D view that stays in force for the buttons and the field, until End2D below.
  Draw();
  // OK only sets the flag; the answer is taken after the field has received this frame's typing.
  if (DialogButton(kOkX, kButtonsY, "OK", in)) confirm = true;
  if (DialogButton(kCancelX, kButtonsY, "Cancel", in)) cancel = true;

  // The field comes last: while it edits, nothing drawn after it sees the input.
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Font* font = SecondFont();
  if (fieldSize_ > 0) {
    const char* label = "File name:";
    const float x = kListLeft + (font != nullptr ? font->TextWidth(1.0f, label) : 80.0f) + 8.0f;
    const BracketSkin* brackets = GetBracketSkin(style.textBoxSkin);
    const float bracket = brackets != nullptr ? brackets->halfWidth * 2.0f : 0.0f;
    // The box takes two brackets besides the text width. The third leaves one bracket of space
    // before the frame's right edge.
    const float width = kScrollRight - x - 3.0f * bracket;
    if (gfx != nullptr && font != nullptr) {
      gfx->Colour3v(kText);
      font->DrawText(kListLeft, kFieldY, 1.0f, false, label);
      DrawFramedBox(x - 4.0f, kFieldY - 3.0f, 0.0f, kScrollRight, kFieldY + font->TextHeight(1.0f) + 3.0f, 0.0f, kFrame,
                    kPanel);
      gfx->Colour3(1.0f, 1.0f, 1.0f);
    }
    // A name wider than the field shows its end, where the caret is.
    size_t from = 0;
    const size_t length = std::strlen(field_);
    while (font != nullptr && from < length && font->TextWidth(1.0f, field_ + from) > width) ++from;
    // The box edits the visible tail in place, and the size shrinks by the same offset, so typing
    // stays within the buffer. State 1 goes in each frame and the result is ignored, so Enter or a
    // click elsewhere does not end editing for good.
    DoTextBox(font, x, kFieldY, width, style.textBoxSkin, 1, nullptr, field_ + from, uint32_t(fieldSize_ - from), false);
  }
  if (gfx != nullptr) gfx->End2D();

  // Comes before ConfirmField, so a message set there stays until the name changes.
  if (before != field_) message_.clear();
  Outcome outcome = Outcome::kShown;
  // Cancel wins when both were asked for in one frame.
  if (cancel) outcome = Outcome::kCancelled;
  else if (confirm && ConfirmField()) outcome = Outcome::kConfirmed;
  // The field suspended input again during this frame. No further Frame call would lift that, and
  // the program behind the dialog would be left without input.
  if (outcome != Outcome::kShown && in != nullptr) in->ResumeFor(kTextBoxSuspendReason);
  return outcome;
}

void FileDialog::Draw() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Font* font = SecondFont();
  if (gfx == nullptr) return;
  const Input::InputSystem* in = Input::InputSystem::Get();
  // Without an input system the pointer lies outside every row, so none is highlighted.
  const float mx = in != nullptr ? in->MouseX() : -1.0f, my = in != nullptr ? in->MouseY() : -1.0f;
  gfx->Begin2D(0, 0, 800, 600);
  gfx->Colour3(0.0f, 0.0f, 0.0f);
  // Centre and half sizes cover the whole 800 by 600 view, hiding what was drawn before.
  gfx->DrawQuad(400.0f, 300.0f, 400.0f, 300.0f);
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(false);
  gfx->SetCulling(false);
  const float textHeight = font != nullptr ? font->TextHeight(1.0f) : 16.0f;
  const float textInset = (kRowHeight - textHeight) * 0.5f;

  if (font != nullptr) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    font->DrawText(400.0f, 24.0f, 1.0f, true, title_.c_str());
    gfx->Colour3v(kText);
    const char* label = "Look in:";
    font->DrawText(kListLeft, 46.0f, 1.0f, false, label);
    const float x = kListLeft + font->TextWidth(1.0f, label) + 8.0f;
    gfx->Colour3v(kAccent);
    // A long path keeps its end, where the current folder's name is.
    font->DrawText(x, 46.0f, 1.0f, false, Fit(*font, folder_, kScrollRight - x, true).c_str());
  }

  // The list.
  DrawFramedBox(kListLeft, kListTop, 0.0f, kListRight, kListBottom, 0.0f, kFrame, kPanel);
  const int32_t count = int32_t(entries_.size());
  for (int32_t r = 0; r < kRows && first_ + r < count; ++r) {
    const int32_t i = first_ + r;
    const float top = kListTop + kRowHeight * float(r);
    const bool hovered = Inside(mx, my, kListLeft, top, kListRight, top + kRowHeight);
    if (hovered || i == chosen_) {
      DrawFramedBox(kListLeft + 1.0f, top + 1.0f, 0.0f, kListRight - 1.0f, top + kRowHeight - 1.0f, 0.0f,
                    i == chosen_ ? kAccent : kHoverBar, kHoverBar);
    }
    // The highlight bars are drawn even when there is no font for the names.
    if (font == nullptr) continue;
    const Entry& e = entries_[size_t(i)];
    gfx->Colour3v(i == chosen_ ? kChosen : e.folder ? kAccent : kText);
    // The backslash and the hint are for display; the entry keeps the plain name that PathOf
    // needs.
    const std::string shown = e.folder ? (e.name == ".." ? std::string("..\\ (up one folder)") : e.name + "\\") : e.name;
    font->DrawText(kListLeft + 8.0f, top + textInset, 1.0f, false,
                   Fit(*font, shown, kListRight - kListLeft - 16.0f, false).c_str());
  }
  // Happens at the root alone, since elsewhere the list holds at least "..".
  if (count == 0 && font != nullptr) {
    gfx->Colour3(0.6f, 0.6f, 0.6f);
    font->DrawText((kListLeft + kListRight) * 0.5f, kListTop + kRowHeight, 1.0f, true, "(nothing here)");
  }

  // The scroll bar.
  DrawFramedBox(kScrollLeft, kListTop, 0.0f, kScrollRight, kListBottom, 0.0f, kFrame, kPanel);
  const bool scrolls = count > kRows;
  const float cx = (kScrollLeft + kScrollRight) * 0.5f;
  for (const bool up : {true, false}) {
    const float top = up ? kListTop : kTrackBottom;
    DrawFramedBox(kScrollLeft, top, 0.0f, kScrollRight, top + kArrowSize, 0.0f, kFrame, kHoverBar);
    // With arrows 20 high, the upper one has its tip 6 below the top and its base 14 below; the
    // lower one swaps the two.
    const float tip = up ? top + 6.0f : top + kArrowSize - 6.0f, base = up ? top + kArrowSize - 6.0f : top + 6.0f;
    gfx->Colour3v(scrolls ? kText : kFrame);
    gfx->DrawTriangle(Math::Vector3(cx, tip, 0.0f), Math::Vector3(cx - 5.0f, base, 0.0f), Math::Vector3(cx + 5.0f, base, 0.0f));
  }
  if (scrolls) {
    const float track = kTrackBottom - kTrackTop;
    // Must match the formulas in Frame, or the thumb would be drawn away from where it can be
    // caught. It uses the row reached after this frame's scrolling.
    const float thumb = std::max(kArrowSize, track * float(kRows) / float(count));
    const float thumbTop = kTrackTop + (track - thumb) * float(first_) / float(count - kRows);
    DrawFramedBox(kScrollLeft + 2.0f, thumbTop, 0.0f, kScrollRight - 2.0f, thumbTop + thumb, 0.0f, kAccent, kHoverBar);
  }

  if (font != nullptr) {
    gfx->Colour3(0.6f, 0.6f, 0.6f);
    font->DrawText(kListLeft, kButtonsY - textHeight * 0.5f, 1.0f, false, ("Files of type " + pattern_).c_str());
  }

  // What went wrong, under the field.
  if (font != nullptr && !message_.empty()) {
    gfx->Colour3v(kWarning);
    float y = kMessageY;
    // Long messages run over several lines, each a little more than the text height apart.
    for (const std::string& line : Wrap(*font, message_, kScrollRight - kListLeft)) {
      font->DrawText(kListLeft, y, 1.0f, false, line.c_str());
      y += textHeight + 2.0f;
    }
  }
  gfx->Colour3(1.0f, 1.0f, 1.0f);
}

// Returns a static buffer that the next call overwrites, so callers must copy a path they want to
// keep. Null means cancelled, quitting or no input system.
const char* RunFileDialog(const char* title, const char* filter, bool save) {
  static char result[260];
  static char field[260];
  std::memset(result, 0, sizeof result);
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return nullptr;
  // A suspension from before the dialog has no owner while it runs.
  in->Resume();
  FileDialog dialog(title != nullptr ? title : "", FirstPattern(filter), save, field, sizeof field);
  // Begin also empties the static field, which still holds the name from an earlier call.
  dialog.Begin(Platform::CurrentDirectory());
  while (Window::quitFlag.load() == 0) {
    Window::PumpMessages();
    // Polled once per pass before Frame, whose press and release tests compare this frame with the
    // last.
    in->Poll();
    const FileDialog::Outcome outcome = dialog.Frame();
    if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) gfx->EndFrame();
    if (outcome == FileDialog::Outcome::kCancelled) return nullptr;
    if (outcome == FileDialog::Outcome::kConfirmed) {
      const std::string path = dialog.PathOf(field);
      // A rejected answer only sets a message and the loop goes on with the dialog still open.
      if (field[0] == '\0') {
        dialog.SetMessage("Type a file name.");
      } else if (path.size() >= sizeof result) {
        dialog.SetMessage("The path is too long.");
      } else {
        std::memcpy(result, path.c_str(), path.size() + 1);
        return result;
      }
    }
    // Gives up the processor between frames, so the loop does not spin.
    Platform::SleepMilliseconds(10);
  }
  return nullptr;
}

}  // namespace GUI
