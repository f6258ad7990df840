#pragma once
// The lobby's suggestions screen: the suggestions and comments stored on the lobby server,
// listed by title, one of them read on request, and a new one written and sent. The lobby
// room creates it and sleeps; it removes itself and wakes the room when it closes.
//
// Threads: the screen runs on the main thread; the server's answers arrive on the network
// service thread through the functions at the bottom. The list is a GUI tree, changed under
// the tree lock; the text of a stored suggestion is handed to the next frame, which alone
// touches the GUI set's text box.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "game/lobby/LobbyMessage.h"

namespace GUI {
struct Tree;
}

namespace LobbyWait {

class SuggThread : public Kernel::Thread {
 public:
  // `back` is the screen woken when this one closes (the lobby room).
  explicit SuggThread(Kernel::Thread* back);
  ~SuggThread() override;
  void Run() override;

  // The server's list of stored suggestions: one list item per title, valued by its id.
  void AddPastSuggestions(const std::vector<Lobby::SuggestionTitle>& list);
  // A stored suggestion's text, shown in the box (cut to what the box holds) from the next
  // frame on; the screen then reads instead of writing.
  void ShowSuggestion(const std::string& text);

  bool Writing() const { return writing_ != 0; }
  GUI::Tree* PastSuggestions() const { return list_; }

 private:
  void TakeArrivedText();

  void Close();

  Kernel::Thread* back_;
  GUI::Tree* list_ = nullptr;
  uint8_t writing_ = 1;
  std::mutex arrivedMutex_;
  bool textArrived_ = false;  // under arrivedMutex_
  std::string arrivedText_;   // under arrivedMutex_
};

// The lobby client's way to the screen, safe from the service thread: whether the screen
// exists, and its two answers (dropped when it does not).
bool SuggestionsOpen();
void DeliverSuggestionList(const std::vector<Lobby::SuggestionTitle>& list);
void DeliverSuggestionText(const std::string& text);

}  // namespace LobbyWait
