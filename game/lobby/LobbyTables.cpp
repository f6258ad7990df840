/*
 * Holds the lobby's shared state in one process-wide table set and passes it between the client
 * that writes it and the screens that draw it. Writers change the tables under TreeLocker, and
 * TakeSnapshot copies them out under the same lock, so a reader gets one consistent state. The
 * presence and games lists take entries only between their creation and their removal; an Apply
 * call outside that time returns false. The update status and reload flag are atomics and the
 * update file has its own mutex, so polling them does not wait for the tables.
 */
#include "game/lobby/LobbyTables.h"

#include <cstring>
#include <mutex>

#include "platform/HostFiles.h"

namespace Lobby {

namespace {

// The member defaults are the empty state: ResetTables assigns a fresh Tables, so a new field
// needs a default here and a copy in TakeSnapshot.
struct Tables {
  char chat[kChatLines][kChatLineSize] = {};
  std::vector<GameEntry> games;
  int32_t selectedGame = -1;
  bool joinRequested = false;
  char presence[kPresencePlaces][kNameField] = {};
  bool presenceListExists = false;
  bool gamesListExists = false;
  std::vector<ListItem> presenceItems;
  std::vector<ListItem> gameItems;
  BestCommanderEntry best[kBestCommanderCount] = {};
  PlayerDetails details;
  bool detailsPresent = false;
  bool statisticsView = false;
  bool haveOwnRecord = false;
  bool haveShownRecord = false;
  StockRecord ownRecord;
  StockRecord shownRecord;
  float chatWidth = 0;
  TextWidthFn measure = nullptr;
};

Tables& TheTables() {
  static Tables* tables = new Tables();  // outlives a service thread still running at exit
  return *tables;
}

std::atomic<int32_t> updateStatus{kNotUpdating};
std::atomic<uint8_t> reloadFlag{0};

// Guards the file name and size below. ResetTables takes it while holding TreeLocker, so code
// holding this one must not go on to take TreeLocker.
std::mutex& UpdateFileMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::string updateFileName;
uint32_t updateFileSize = 0;

void PushLine(Tables& t, const std::string& line) {
  std::memmove(t.chat[1], t.chat[0], sizeof t.chat[0] * (kChatLines - 1));
  std::memset(t.chat[0], 0, sizeof t.chat[0]);
  // Copies at most kChatLineSize - 1 bytes into the zeroed row, so a terminator remains for
  // TakeSnapshot, which reads each row as a C string.
  std::memcpy(t.chat[0], line.data(), line.size() < kChatLineSize - 1 ? line.size() : kChatLineSize - 1);
}

}  // namespace

Kernel::Mutex& TreeLocker() {
  static Kernel::Mutex* m = new Kernel::Mutex("TreeLocker", Kernel::LockRank::kLobbyTables);
  return *m;
}

Snapshot TakeSnapshot() {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  Snapshot s;
  for (const auto& line : t.chat) s.chat.emplace_back(line);
  s.games = t.games;
  s.selectedGame = t.selectedGame;
  s.joinRequested = t.joinRequested;
  for (const auto& name : t.presence) s.presence.emplace_back(name);
  s.presenceListExists = t.presenceListExists;
  s.gamesListExists = t.gamesListExists;
  s.presenceItems = t.presenceItems;
  s.gameItems = t.gameItems;
  for (const BestCommanderEntry& e : t.best) {
    // The table is filled from the front, so the first empty name ends it; entries behind a gap
    // are not copied.
    if (e.name[0] == '\0') break;
    s.bestCommanders.push_back(e);
  }
  s.details = t.details;
  s.detailsPresent = t.detailsPresent;
  s.statisticsView = t.statisticsView;
  s.haveOwnRecord = t.haveOwnRecord;
  s.haveShownRecord = t.haveShownRecord;
  s.ownRecord = t.ownRecord;
  s.shownRecord = t.shownRecord;
  return s;
}

void ResetTables() {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  // The chat box settings come from the screen, not from the connection, so they are carried
  // across the reset. Without them the width would be 0 and the next chat text would break at
  // every blank after its first character.
  const float width = t.chatWidth;
  const TextWidthFn measure = t.measure;
  t = Tables();
  t.chatWidth = width;
  t.measure = measure;
  updateStatus.store(kNotUpdating);
  reloadFlag.store(0);
  SetUpdateFile("", 0);
}

void CreateGamesList() {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().gamesListExists = true;
  // Only the rows go. The games table keeps its entries until a list with clear set, or a reset,
  // empties it.
  TheTables().gameItems.clear();
}

void DestroyGamesList() {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().gamesListExists = false;
  TheTables().gameItems.clear();
}

void ClearJoinRequest() {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().joinRequested = false;
}

void ClearBestCommanders() {
  Kernel::MutexLock lock(TreeLocker());
  for (BestCommanderEntry& e : TheTables().best) e = BestCommanderEntry();
}

void SetChatBox(float width, TextWidthFn measure) {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().chatWidth = width;
  TheTables().measure = measure;
}

void AddChatLine(const std::string& text) {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  auto fits = [&t](const std::string& s) {
    const float w = t.measure != nullptr ? t.measure(s.c_str()) : float(s.size());
    return w <= t.chatWidth;
  };
  // Cuts the text at its first zero byte, so that the measure, which takes a C string, and the
  // stored line cover the same characters.
  std::string rest = text.substr(0, std::strlen(text.c_str()));
  if (fits(rest)) {
    PushLine(t, rest);
    return;
  }
  // Greedy breaks at blanks; a line never ends inside a word, and a blank at the very start
  // of what is left is no place to break (it would make an empty line).
  size_t earlier = std::string::npos;
  // Tests the text up to each blank; when that is too wide, the line ends at the blank before it,
  // the last one that was accepted.
  for (size_t blank = rest.find(' '); blank != std::string::npos; blank = rest.find(' ', blank + 1)) {
    if (!fits(rest.substr(0, blank)) && earlier != std::string::npos && earlier > 0) {
      PushLine(t, rest.substr(0, earlier));
      rest.erase(0, earlier);
      // The erase moved the text left, so the position must follow. At width 8, "hello big world"
      // breaks at 5 when the blank at 9 is tested; that blank is now at 4 in " big world".
      blank -= earlier;
    }
    earlier = blank;
  }
  // The loop tests only text that ends at a blank, so the last word may still overflow and need
  // one more break.
  if (!fits(rest) && earlier != std::string::npos && earlier > 0) {
    PushLine(t, rest.substr(0, earlier));
    rest.erase(0, earlier);
  }
  // A word wider than the box goes in whole; only the row size in PushLine can shorten it.
  PushLine(t, rest);
}

int32_t GetUpdateStatus() { return updateStatus.load(); }

void SetUpdateStatus(int32_t status, uint8_t reload) {
  // The flag is raised before the status is stored, so a thread that sees the new status cannot
  // miss the reload that came with it.
  reloadFlag.fetch_or(reload);
  updateStatus.store(status);
}

void RequestGameDataReload() { reloadFlag.fetch_or(1); }

// Reading and clearing are one atomic step; a request raised between a separate load and store
// would be lost.
uint8_t TakeReloadFlag() { return reloadFlag.exchange(0); }

void SetUpdateFile(const std::string& name, uint32_t size) {
  std::lock_guard<std::mutex> lock(UpdateFileMutex());
  updateFileName = name;
  updateFileSize = size;
}

std::string GetUpdateFileName() {
  std::lock_guard<std::mutex> lock(UpdateFileMutex());
  return updateFileName;
}

uint32_t GetUpdateFileSize() {
  std::lock_guard<std::mutex> lock(UpdateFileMutex());
  return updateFileSize;
}

// ---- Written by the lobby client ----

void OnConnectionOpened() {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  std::memset(t.chat, 0, sizeof t.chat);
  // A new presence list starts empty, and so do the places it mirrors.
  t.presenceListExists = true;
  t.presenceItems.clear();
  std::memset(t.presence, 0, sizeof t.presence);
}

// Only the list goes; the names in the places stay until the next connection opens or the tables
// are reset.
void OnConnectionClosed() {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().presenceListExists = false;
  TheTables().presenceItems.clear();
}

bool ApplyGamesList(const GamesList& list) {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  if (!t.gamesListExists) return false;
  if (list.clear) {
    t.games.clear();
    t.gameItems.clear();
  }
  for (const GameEntry& g : list.games) {
    // The table holds 30 games; the rest of a longer list is dropped.
    if (t.games.size() >= size_t(kMaxGames)) break;
    // The row's value is the game's index, so it must be taken before the game is added: with two
    // games in the table, the next row gets 2.
    t.gameItems.push_back({g.name, int32_t(t.games.size())});
    t.games.push_back(g);
  }
  return true;
}

// Adding takes the first free place, and the list item carries that place as its value. Removing
// leaves a hole instead of moving names, so the values of other items stay valid: if place 1 of 0
// to 2 is freed, the next name gets place 1 but goes to the end of the list. Removing an unknown
// name changes nothing and still returns true.
bool ApplyPresence(const std::string& name, bool add) {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  if (!t.presenceListExists) return false;
  if (add) {
    for (int32_t place = 0; place < kPresencePlaces; ++place) {
      if (t.presence[place][0] != '\0') continue;
      t.presenceItems.push_back({name, place});
      std::memset(t.presence[place], 0, kNameField);
      std::memcpy(t.presence[place], name.data(), name.size() < size_t(kMaxNameChars) ? name.size() : kMaxNameChars);
      return true;
    }
    return false;  // every place taken: dropped
  }
  // Names are one player's whatever their letter case, in the list as in the places.
  std::vector<ListItem> kept;
  for (ListItem& item : t.presenceItems) {
    if (Platform::CompareNoCase(item.text.c_str(), name.c_str()) != 0) kept.push_back(std::move(item));
  }
  t.presenceItems = std::move(kept);
  for (auto& place : t.presence) {
    if (place[0] != '\0' && Platform::CompareNoCase(place, name.c_str()) == 0) {
      std::memset(place, 0, kNameField);
      break;
    }
  }
  return true;
}

std::string PresenceName(int32_t place) {
  if (place < 0 || place >= kPresencePlaces) return std::string();
  Kernel::MutexLock lock(TreeLocker());
  // The string is built before the lock is released, so the caller gets a copy and not a pointer
  // into the table.
  return TheTables().presence[place];
}

void SelectGameIndex(int32_t index) {
  Kernel::MutexLock lock(TreeLocker());
  TheTables().selectedGame = index;
}

void SetJoinRequest(int32_t index) {
  Kernel::MutexLock lock(TreeLocker());
  // Index and request change under one lock, so a snapshot cannot pair the request with an earlier
  // selection.
  TheTables().selectedGame = index;
  TheTables().joinRequested = true;
}

void ApplyBestCommanders(const BestCommanderEntry entries[kBestCommanderCount]) {
  Kernel::MutexLock lock(TreeLocker());
  for (int i = 0; i < kBestCommanderCount; ++i) TheTables().best[i] = entries[i];
}

// Changes the name alone; the values and the flags stay until ApplyPlayerDetails brings a full
// set.
void SetDetailsName(const std::string& name) {
  Kernel::MutexLock lock(TreeLocker());
  PlayerDetails& d = TheTables().details;
  std::memset(d.name, 0, sizeof d.name);
  std::memcpy(d.name, name.data(), name.size() < size_t(kMaxNameChars) ? name.size() : kMaxNameChars);
}

void ApplyPlayerDetails(const PlayerDetails& details) {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  std::memcpy(t.details.values, details.values, sizeof details.values);
  t.detailsPresent = true;
  t.statisticsView = true;
  std::memcpy(t.details.name, details.name, sizeof details.name);
}

void ApplyOwnRecord(const StockRecord& record, const std::string& ownName) {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  t.shownRecord = record;
  t.haveShownRecord = true;
  // Another player's record is only shown; the own copy stays behind it for CloseStatisticsView to
  // restore.
  if (Platform::CompareNoCase(record.Name().c_str(), ownName.c_str()) == 0) {
    t.ownRecord = record;
    t.haveOwnRecord = true;
  }
}

void CloseStatisticsView() {
  Kernel::MutexLock lock(TreeLocker());
  Tables& t = TheTables();
  t.statisticsView = false;
  t.shownRecord = t.ownRecord;
  // Follows the own flag, so with no own record received nothing counts as shown.
  t.haveShownRecord = t.haveOwnRecord;
}

bool RemoveShownItem(bool commander, int32_t place) {
  Kernel::MutexLock lock(TreeLocker());
  // Works on the shown copy only; ownRecord is not touched.
  return TheTables().shownRecord.RemoveItem(commander, place);
}


}  // namespace Lobby
