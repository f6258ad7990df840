#pragma once
// The files the lobby server may replace, and the checksum record the game sends for each.
// On connecting the game registers its files; the server answers each with "up to date" or
// a new copy, and the list empties as it does.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/world/Links.h"

namespace Lobby {

enum UpdateKind : uint32_t {
  kPlainFile = 0,
  kMainProgram = 1,
  kGameDataFile = 2,
  kTexture = 3,
  kMapArchive = 4,
  kFont = 5,
  kTexturePair = 6,
};

// Where a reloaded resource goes: the variable holding a texture handle (kind 3), the
// keyed and mask handles of a pair (kind 6), the variable holding a font (kind 5). A record
// of the game data is found again when its picture arrives (a reload of the game data
// replaces the tables): `assign` then takes the new handles (the mask 0 for kind 3).
struct UpdateTarget {
  uint32_t* texture = nullptr;
  uint32_t* mask = nullptr;
  void** font = nullptr;
  std::function<void(uint32_t texture, uint32_t mask)> assign;
};

// Where a game-data picture the server sends goes: the record of the tables in use when it
// arrives (a design takes the mask as well).
UpdateTarget PictureTarget(World::PictureSlot slot);

// 140 bytes: u8 14, 3 pad, u32 checksum, char name[128], u32 send length (name length + 9).
// Only the first send-length bytes go on the wire.
struct ChecksumRecord {
  static constexpr size_t kSize = 140;
  static constexpr size_t kNameSize = 128;
  uint32_t checksum = 0;
  char name[kNameSize] = {};
  uint32_t sendLength = 0;

  std::array<uint8_t, kSize> Serialize() const;
  std::vector<uint8_t> WireBytes() const;
};

// Fills the record of a game file: the byte sum of the file (a disk file, else a member of a
// mounted archive; 0 when it cannot be opened), plus the game-data table sum for the
// game-data file.
ChecksumRecord ComputeChecksumRecord(const char* name);

// The checksum word that items messages 2 and 3 carry.
uint32_t GameDataChecksum();

class UpdateList {
 public:
  static constexpr int kCapacity = 64;
  static constexpr size_t kNameSize = 256;

  struct Entry {
    std::string name;
    UpdateKind kind;
    UpdateTarget target;
  };

  UpdateList();

  void Reset();
  // Registers a file, sends its checksum record and, when no request is pending, a message
  // 21. "DoneUpdating" stores nothing but still asks. False (nothing stored or sent) when the
  // list is full or the name does not fit.
  bool Add(const char* name, UpdateKind kind, UpdateTarget target = {});
  // A picture that failed to load, offered once a connection: every reload of the game data
  // finds it missing again, and the end of each check reloads the game data.
  bool OfferMissing(const char* name, UpdateKind kind, UpdateTarget target);
  // The server's message 21; true when the check is over.
  bool Step();
  // Removes every entry with exactly this name.
  void Remove(const char* name);
  // Before a downloaded file replaces this one: the map archive is unmounted.
  void PrepareReplace(const char* name);
  // After it was replaced: the game picks the new file up as its kind says.
  void Reload(const char* name);
  // The kind of the first entry of this name, ignoring case; false when none.
  bool Find(const char* name, Entry* out);

  std::vector<Entry> Entries();
  bool RequestPending();

  // The files registered on connect.
  void RegisterOnConnect();

 private:
  int FindNoCase(const char* name) const;

  Kernel::Mutex lock_{"ThisisToProtectUPDATES", Kernel::LockRank::kUpdates};
  std::vector<Entry> entries_;
  std::vector<std::string> offered_;  // this connection's missing pictures
  bool requestPending_ = false;
};

UpdateList& TheUpdateList();

// A connect: the files the server may replace are to be registered by the main thread's next
// update frame. True once after each connect.
void ScheduleRegistration();
bool TakeRegistrationDue();

}  // namespace Lobby
