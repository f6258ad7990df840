/*
 * Lists the stored titles in a tree and uses one text box both for writing and for reading, with
 * writing_ deciding what SUBMIT does. The constructor sets openScreen and asks for the list; a
 * click on a title asks for its text. Answers enter through the Deliver functions, which drop them
 * while openScreen is null. A text waits under arrivedMutex_ until the next Run moves it into the
 * box and switches to reading.
 */
#include "game/screens/SuggThread.h"

#include <cstdio>
#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Tree.h"
#include "game/lobby/LobbyClient.h"
#include "game/screens/Backdrop.h"
#include "platform/Clock.h"

namespace LobbyWait {

namespace {

// The screen the lobby client's answers go to. The lock is held while an answer is handed
// over and while the screen goes away, so an answer never reaches a deleted screen; it is
// taken before the tree lock and never while the kernel's is needed.
std::mutex& OpenMutex() {
  // Never deleted, so the mutex still exists for a thread that delivers an answer while the
  // program's statics are being destroyed.
  static std::mutex* m = new std::mutex();
  return *m;
}
SuggThread* openScreen = nullptr;  // under OpenMutex

void OnTitleClicked(GUI::TreeItem*, intptr_t id) { Lobby::RequestSuggestion(int32_t(id)); }

void EmptyBox(GUI::GuiSet& gui) {
  if (char* text = gui.GetText("SUGG_BOX")) text[0] = '\0';
}

void SetSubmitCaption(GUI::GuiSet& gui, const char* caption) {
  if (char* c = gui.GetCaption("SUBMIT")) std::snprintf(c, sizeof GUI::PageButton::caption, "%s", caption);
}

}  // namespace

SuggThread::SuggThread(Kernel::Thread* back) : Kernel::Thread("SuggThread", 40, false), back_(back) {
  Math::Vector3 a, b;
  if (GUI::GuiSet* gui = GUI::theGuiSet) {
    gui->SelectPage("Suggestions");
    gui->GetElementRect("PAST_SUGGESTIONS", &a, &b);
    EmptyBox(*gui);
    SetSubmitCaption(*gui, "Submit");
  }
  list_ = GUI::CreateTree(a.x, a.y, a.z, b.x, b.y, b.z, false);
  {
    // The tree is made before this and the request sent after it, so an answer that comes at once
    // finds both the screen and its list.
    std::lock_guard<std::mutex> lock(OpenMutex());
    openScreen = this;
  }
  Lobby::Send(Lobby::MakeSuggestionListRequest());
  Backdrop::InitDoorTransition();
}

SuggThread::~SuggThread() {
  std::lock_guard<std::mutex> lock(OpenMutex());
  if (openScreen == this) openScreen = nullptr;
  // Still under the lock, so no delivery can be adding items to the tree meanwhile.
  GUI::DestroyTree(list_);
  list_ = nullptr;
}

void SuggThread::AddPastSuggestions(const std::vector<Lobby::SuggestionTitle>& list) {
  for (const Lobby::SuggestionTitle& s : list)
    GUI::Tree::AddItem(list_, nullptr, s.title.c_str(), nullptr, &OnTitleClicked, nullptr, intptr_t(s.id));
}

void SuggThread::ShowSuggestion(const std::string& text) {
  std::lock_guard<std::mutex> lock(arrivedMutex_);
  // Keeps only what lies before the first zero byte, as the box holds a zero-ended string. A newer
  // text replaces one not yet taken.
  arrivedText_ = text.substr(0, std::strlen(text.c_str()));
  textArrived_ = true;
}

void SuggThread::TakeArrivedText() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(arrivedMutex_);
    if (!textArrived_) return;
    textArrived_ = false;
    // Swapped out so that the GUI work below runs without the lock. The flag is cleared already,
    // so a text that finds no box is dropped.
    text.swap(arrivedText_);
  }
  GUI::GuiSet* gui = GUI::theGuiSet;
  GUI::PageTextBox* box = gui != nullptr ? gui->GetTextBox("SUGG_BOX") : nullptr;
  if (box == nullptr) return;
  // A stored text longer than the box is cut to what the box holds.
  const size_t capacity = box->maxLength < sizeof box->text ? box->maxLength : sizeof box->text;
  const size_t n = capacity > 0 && text.size() > capacity - 1 ? capacity - 1 : text.size();
  std::memcpy(box->text, text.data(), n);
  box->text[n] = '\0';
  // The caret may stand past the end of a shorter new text.
  if (box->caret > n) box->caret = uint32_t(n);
  writing_ = 0;
  SetSubmitCaption(*gui, "Write");
}

void SuggThread::Close() {
  // Copied first, so that nothing of this screen is read after Kill.
  Kernel::Thread* back = back_;
  Kill();
  if (back != nullptr) back->Wake();
}

void SuggThread::Run() {
  TakeArrivedText();
  GUI::GuiSet* gui = GUI::theGuiSet;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // 1.
  const char* text = gui != nullptr ? gui->GetText("SUGG_BOX") : nullptr;
  if (gui != nullptr) gui->SetActive("SUBMIT", text != nullptr && text[0] != '\0' ? 1 : 0);
  // 2.
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0, 0, 0);
    gfx->DrawQuad(400, 300, 400, 300);
    gfx->Colour3(1, 1, 1);
  }
  if (gui != nullptr) gui->Run(false);
  GUI::Tree::Draw(list_);
  // 3.
  if (gui != nullptr && gui->LastClickIs("SUBMIT")) {
    // While writing, SUBMIT sends the box's text and closes; while reading, the same button, then
    // captioned "Write", only empties the box and turns to writing.
    if (writing_ != 0) {
      if (text != nullptr) Lobby::Send(Lobby::MakeSuggestion(text));
      EmptyBox(*gui);
      Close();
    } else {
      writing_ = 1;
      SetSubmitCaption(*gui, "Submit");
      EmptyBox(*gui);
    }
  }
  // 4.
  if (gui != nullptr && gui->LastClickIs("CANCEL")) Close();
  if (gfx != nullptr) gfx->End2D();
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

bool SuggestionsOpen() {
  std::lock_guard<std::mutex> lock(OpenMutex());
  return openScreen != nullptr;
}

void DeliverSuggestionList(const std::vector<Lobby::SuggestionTitle>& list) {
  std::lock_guard<std::mutex> lock(OpenMutex());
  if (openScreen != nullptr) openScreen->AddPastSuggestions(list);
}

void DeliverSuggestionText(const std::string& text) {
  std::lock_guard<std::mutex> lock(OpenMutex());
  if (openScreen != nullptr) openScreen->ShowSuggestion(text);
}

}  // namespace LobbyWait
