#pragma once
// The messages between the game and the lobby server. Byte 0 is the type; numbers are
// little-endian at fixed offsets; names are 19-byte fields (18 characters and a zero); an item
// is six signed bytes (base, then five magics, -1 for none). Everything is written and read
// field by field, and every message from the server is checked against its layout before any
// of it is used.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace Lobby {

using Bytes = std::vector<uint8_t>;
using ItemCode = std::array<int8_t, 6>;

constexpr int kNameField = 19;
constexpr int kMaxNameChars = 18;
constexpr int kItemPlaces = 120;
constexpr int kSkillCount = 8;
constexpr uint16_t kHostPort = 20535;

// Types, by direction. A number used both ways means the same thing both ways.
enum Type : uint8_t {
  kPlayerInGame = 0,
  kAccountData = 1,
  kItemGained = 2,
  kItemRemoved = 3,
  kMoneyGained = 4,
  kExperienceGained = 5,
  kHostGame = 6,
  kGameClosed = 7,
  kGamesList = 8,
  kSkillsBought = 9,
  kSkillsReset = 10,
  kChat = 11,
  kSuggestion = 12,
  kPresence = 13,
  kFile = 14,
  kPlayerDetails = 15,
  kMatchResult = 16,
  kSuggestionList = 17,
  kSuggestionText = 18,
  kOwnRecord = 19,
  kMatchEnded = 20,
  kFileCheckStep = 21,
  kUpToDate = 22,
  kPilotLost = 23,
  kBestCommanders = 24,
  kTransfer = 25,
  kKill = 26,
};

// Sizes of the fixed server messages.
constexpr int kAccountDataSize = 1488;
constexpr int kPresenceSize = 21;
constexpr int kPlayerDetailsSize = 72;
constexpr int kOwnRecordSize = 1476;
constexpr int kBestCommandersSize = 524;
constexpr int kGameRecordSize = 40;
constexpr int kGamesListHead = 4;
constexpr int kMaxGames = 30;
constexpr int kBestCommanderCount = 10;
constexpr int kBestCommanderRecord = 52;
constexpr int kChatLineSize = 256;
constexpr int kPlayerInfoWords = 13;
constexpr int kMaxSuggestionChars = 1026;

// ---- Client to server ----

Bytes MakePlayerInGame(uint32_t lobbyId);
// A gain names the item's kind (1 component, 2 missile, 3 upgrade); a removal names the
// item's place in the profile's item list instead.
Bytes MakeItemGained(uint32_t lobbyId, uint8_t kind, const ItemCode& item, uint32_t gameDataChecksum,
                     int32_t moneyChange, bool commander);
Bytes MakeItemRemoved(uint32_t lobbyId, uint8_t place, const ItemCode& item, uint32_t gameDataChecksum,
                      int32_t moneyChange, bool commander);
Bytes MakeMoneyGained(uint32_t lobbyId, uint32_t amount, bool commander);
Bytes MakeExperienceGained(uint32_t lobbyId, uint32_t amount, bool commander);
Bytes MakeHostGame(const char* gameName, bool commander);
Bytes MakeGameClosed();
Bytes MakeGamesListRequest();
Bytes MakeSkillsBought(uint32_t lobbyId, uint8_t skill, uint8_t levels, bool commander);
Bytes MakeSkillsReset(uint32_t lobbyId, bool commander);
// The text travels with its terminating zero; text that would not fit a frame is cut.
Bytes MakeChat(uint32_t lobbyId, const std::string& text);
// The text travels without a terminating zero, cut to the 1,026 characters the server
// takes in one suggestion.
Bytes MakeSuggestion(const std::string& text);
Bytes MakePresence(const char* name, bool inLobby);
Bytes MakePlayerDetailsRequest(const char* name);
Bytes MakeMatchResult(uint32_t lobbyId, uint8_t kills, uint8_t losses, bool won, bool lost, bool commander);
Bytes MakeSuggestionListRequest();
Bytes MakeSuggestionRequest(uint32_t suggestionId);
Bytes MakeOwnRecordRequest(const char* ownName);
Bytes MakeMatchEnded(uint32_t ownLobbyId);
Bytes MakeFileCheckStep();
Bytes MakePilotLost(uint32_t ownLobbyId);
Bytes MakeBestCommandersRequest();
Bytes MakeTransfer(uint32_t ownLobbyId, uint8_t commanderPlace);
Bytes MakeKill(uint8_t killerSlot, uint8_t victimSlot);

// ---- Server to client ----

// One profile of an account: its items in list order, components first, then missiles,
// then upgrades, as the section counts divide them.
struct Profile {
  uint32_t money = 0;
  uint32_t experience = 0;
  uint8_t skills[kSkillCount] = {};
  int8_t counts[3] = {};
  ItemCode items[kItemPlaces] = {};
};

// Message 1: both profiles of one account.
struct AccountData {
  uint32_t lobbyId = 0;
  Profile normal;
  uint8_t pilots = 0;
  Profile commander;
};

struct GameEntry {
  uint16_t family = 0;
  Platform::NetAddress address;  // host byte order
  char name[24] = {};
};

struct GamesList {
  bool clear = false;
  std::vector<GameEntry> games;
};

struct BestCommanderEntry {
  char name[32] = {};
  uint32_t rank = 0;
  uint32_t experience = 0;
};

struct PlayerDetails {
  char name[kNameField] = {};
  uint32_t values[kPlayerInfoWords] = {};
};

struct SuggestionTitle {
  uint32_t id = 0;
  std::string title;
};

// Message 14 from the server: one piece of a compressed file.
struct FileChunk {
  uint8_t flags = 0;
  bool first = false;
  bool last = false;
  uint32_t size = 0;   // first chunk: the file's uncompressed size
  std::string name;    // first chunk only
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
};

// The account record of message 19, kept whole as the server sent it; the two profiles'
// money, counts and items lie at fixed offsets.
struct StockRecord {
  std::array<uint8_t, kOwnRecordSize> bytes{};
  std::string Name() const;
  uint32_t Money(bool commander) const;
  int8_t Count(bool commander, int section) const;
  ItemCode Item(bool commander, int place) const;
  // Takes the item at a place of one half out: the items behind it move up one place and its
  // section holds one fewer. False, with nothing changed, for a place outside the half's items.
  bool RemoveItem(bool commander, int place);
};

// Each reader returns false, with the reason in `why`, when the message does not fit its
// layout; nothing is then taken from it.
bool ReadAccountData(const uint8_t* m, size_t n, AccountData* out, std::string* why);
bool ReadGamesList(const uint8_t* m, size_t n, GamesList* out, std::string* why);
// The text of a chat line, cut to 255 characters.
bool ReadChat(const uint8_t* m, size_t n, std::string* text, std::string* why);
bool ReadPresence(const uint8_t* m, size_t n, std::string* name, bool* add, std::string* why);
bool ReadFileChunk(const uint8_t* m, size_t n, FileChunk* out, std::string* why);
bool ReadPlayerDetails(const uint8_t* m, size_t n, PlayerDetails* out, std::string* why);
bool ReadSuggestionList(const uint8_t* m, size_t n, std::vector<SuggestionTitle>* out, std::string* why);
bool ReadSuggestionText(const uint8_t* m, size_t n, std::string* text, std::string* why);
bool ReadOwnRecord(const uint8_t* m, size_t n, StockRecord* out, std::string* why);
bool ReadUpToDate(const uint8_t* m, size_t n, std::string* name, std::string* why);
bool ReadBestCommanders(const uint8_t* m, size_t n, BestCommanderEntry out[kBestCommanderCount], std::string* why);

}  // namespace Lobby
