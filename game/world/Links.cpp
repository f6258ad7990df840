/*
 * Holds one pointer for each direction in which the world reports outwards. The To functions
 * return the installed object or a do-nothing one, so callers need no null test. At start-up,
 * EmptySlots lists what was not installed and StartupCheck turns that list into an error box and a
 * refusal.
 */
#include "game/world/Links.h"

#include <atomic>

#include "game/world/ParticleEngine.h"
#include "platform/MessageBox.h"

namespace World {

namespace {

// Installed at start-up, before the network's threads run; read from any thread.
std::atomic<MatchLink*> match{nullptr};
std::atomic<ScreenLink*> screens{nullptr};
std::atomic<ComputerLink*> computers{nullptr};
std::atomic<LobbyReports*> lobby{nullptr};

NoMatch noMatch;
NoScreens noScreens;
NoComputerPlayers noComputers;
NoLobby noLobby;

}  // namespace

// Only the pointer is kept, with no ownership taken; storing null empties the slot again.
void InstallMatch(MatchLink* link) { match.store(link); }
void InstallScreens(ScreenLink* link) { screens.store(link); }
void InstallComputerPlayers(ComputerLink* link) { computers.store(link); }
void InstallLobbyReports(LobbyReports* link) { lobby.store(link); }

MatchLink& ToMatch() {
  // Read once into a local, so the pointer tested is the one returned even if another thread
  // installs in between.
  MatchLink* l = match.load();
  return l != nullptr ? *l : noMatch;
}
ScreenLink& ToScreens() {
  ScreenLink* l = screens.load();
  return l != nullptr ? *l : noScreens;
}
ComputerLink& ToComputers() {
  ComputerLink* l = computers.load();
  return l != nullptr ? *l : noComputers;
}
LobbyReports& ToLobby() {
  LobbyReports* l = lobby.load();
  return l != nullptr ? *l : noLobby;
}

std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty;
  // Reads the pointer itself, because ToMatch would hide an empty slot behind noMatch.
  if (match.load() == nullptr) empty.emplace_back("world to match");
  if (screens.load() == nullptr) empty.emplace_back("world to screens");
  if (computers.load() == nullptr) empty.emplace_back("world to computer players");
  if (lobby.load() == nullptr) empty.emplace_back("world to lobby reports");
  if (GameFx::Engine() == nullptr) empty.emplace_back("world to particle effects");
  return empty;
}

bool StartupCheck(const char* program, const std::vector<std::string>& empty) {
  if (empty.empty()) return true;
  std::string text = "This build cannot start: nothing is installed for ";
  for (size_t i = 0; i < empty.size(); ++i) text += (i == 0 ? "" : ", ") + empty[i];
  text += ".";
  Platform::MessageBox(program, text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
  return false;
}

}  // namespace World
