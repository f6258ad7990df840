#pragma once
// What the lobby client knows, for the lobby room and its side screens to draw: the chat
// log, the games table, who is in the lobby, the best commanders, one player's details, the
// account records, and the state of the file update.
//
// Threads: the network service thread writes these tables and the main thread reads them.
// Everything here is guarded by "TreeLocker"; readers take copies through the functions
// below, so no screen ever holds the lock while it draws.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/lobby/LobbyMessage.h"

namespace Lobby {

constexpr int kChatLines = 25;
constexpr int kPresencePlaces = 64;

// "TreeLocker".
Kernel::Mutex& TreeLocker();

// A list the screens show: one item per row of its table, with the value the GUI hands back
// on a click. It exists only between its creation and its destruction; while it does not,
// the messages that fill it are not taken.
struct ListItem {
  std::string text;
  int32_t value;
};

struct Snapshot {
  std::vector<std::string> chat;  // 25 lines, line 0 the newest
  std::vector<GameEntry> games;
  int32_t selectedGame = -1;
  bool joinRequested = false;
  std::vector<std::string> presence;  // 64 places, "" a free one
  bool presenceListExists = false;
  bool gamesListExists = false;
  std::vector<ListItem> presenceItems;
  std::vector<ListItem> gameItems;
  std::vector<BestCommanderEntry> bestCommanders;  // up to the first empty name
  PlayerDetails details;
  bool detailsPresent = false;
  bool statisticsView = false;
  bool haveOwnRecord = false;
  bool haveShownRecord = false;
  StockRecord ownRecord;
  StockRecord shownRecord;
};

// A copy of every table, taken under the lock.
Snapshot TakeSnapshot();

// Empties every table and list (a new connection, or a test's fresh start).
void ResetTables();

// The lists of the screens. The games list is the lobby room's; the presence list lives
// while the lobby connection does.
void CreateGamesList();
void DestroyGamesList();
void ClearJoinRequest();

// Cleared when the lobby room wakes.
void ClearBestCommanders();

// The chat box's width in pixels (the "LobbyChat" rectangle), stored by the lobby room when
// it wakes, and the measure of a text in the normal font. Without a measure, a character
// counts one pixel.
using TextWidthFn = float (*)(const char* text);
void SetChatBox(float width, TextWidthFn measure);
// Adds a chat text to the log, broken at blanks into lines that fit the box.
void AddChatLine(const std::string& text);

// Leaves the statistics view of the players panel; the items panel shows the own record
// again.
void CloseStatisticsView();

// Takes the item at a place out of one half of the shown record (a sale, before the server's
// answer): the items behind it move up one place and its section holds one fewer. False,
// with nothing changed, for a place outside the half's items.
bool RemoveShownItem(bool commander, int32_t place);

// ---- Written by the lobby client (service thread) ----
// Zeroes the chat log and creates the presence list.
void OnConnectionOpened();
void OnConnectionClosed();
// False when the list is missing (the message is then not taken).
bool ApplyGamesList(const GamesList& list);
// Adds or removes a name; false when the list is missing or every place is taken.
bool ApplyPresence(const std::string& name, bool add);
// The name at a place of the presence table; "" for a free or invalid place.
std::string PresenceName(int32_t place);
void SelectGameIndex(int32_t index);
void SetJoinRequest(int32_t index);
void ApplyBestCommanders(const BestCommanderEntry entries[kBestCommanderCount]);
void SetDetailsName(const std::string& name);
void ApplyPlayerDetails(const PlayerDetails& details);
// The record becomes the shown one, and the own one too when it carries the own name.
void ApplyOwnRecord(const StockRecord& record, const std::string& ownName);

// ---- The update status of the lobby room ----
enum UpdateStatus : int32_t {
  kNotUpdating = 0,
  kDownloading = 1,
  kDownloaded = 2,
  kRetrievingInfo = 3,
  kCheckingForUpdates = 4,
};
int32_t GetUpdateStatus();
// Sets the status and ORs `reload` into the game-data reload flag.
void SetUpdateStatus(int32_t status, uint8_t reload = 0);
// ORs a value into the game-data reload flag, leaving the status.
void RequestGameDataReload();
// Takes the game-data reload flag, clearing it.
uint8_t TakeReloadFlag();
// The file being received and its uncompressed size, as the room shows it.
void SetUpdateFile(const std::string& name, uint32_t size);
std::string GetUpdateFileName();
uint32_t GetUpdateFileSize();

}  // namespace Lobby
