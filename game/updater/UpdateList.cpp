/*
 * Keeps the list of files still to be compared with the lobby server's copies. Adding a file
 * stores an entry and sends its name and byte sum; a check request then goes out, and Step sends
 * another for each answer until the list is empty. Around a replacement the order is
 * PrepareReplace, the file swap, Reload, then Remove, because PrepareReplace and Reload find the
 * entry by name. One lock covers the entries, the offered names and the pending flag, and it stays
 * held across sends, file reads and resource loads.
 */
#include "game/updater/UpdateList.h"

#include <atomic>
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "game/lobby/GameAccess.h"
#include "game/lobby/LobbyMessage.h"
#include "game/lobby/LobbyTables.h"
#include "game/lobby/LobbyWorld.h"
#include "game/world/ItemTables.h"
#include "platform/HostFiles.h"

namespace Lobby {

namespace {

constexpr const char* kEndOfList = "DoneUpdating";

struct Registration {
  const char* name;
  UpdateKind kind;
  int texture;  // its place among the game's registered textures, -1 for none
};

// The files the server may replace, in the order they are announced.
constexpr Registration kOnConnect[] = {
    {"Maps.arch", kMapArchive, -1},
    {"Launcher.exe", kPlainFile, -1},
    {"Editor.exe", kPlainFile, -1},
    {"Mission Editor.exe", kPlainFile, -1},
    {"Vorquill.exe", kMainProgram, -1},
    {"GameData.dat", kGameDataFile, -1},
    {"GUIs\\VQDefault.gui", kPlainFile, -1},
    {"Anomalies\\Wormhole.bmp", kTexture, 0},
    {"Barriers\\BorderNorm.bmp", kTexture, 1},
    {"Barriers\\BorderShip.bmp", kTexture, 2},
    {"Barriers\\BorderMissile.bmp", kTexture, 3},
    {"Barriers\\BorderPhased.bmp", kTexture, 4},
    {"Barriers\\BorderTeam.bmp", kTexture, 5},
    {"Misc\\PlayerPilots.bmp", kTexture, 6},
    {"Misc\\ShipSepModScreen.bmp", kPlainFile, -1},
    {"Ships\\ShieldGen.bmp", kPlainFile, -1},
    {"Ships\\CoreThing.bmp", kPlainFile, -1},
    {"Scripts\\ShieldGame.txt", kPlainFile, -1},
    {"ScriptHelp.txt", kPlainFile, -1},
    {"Missiles\\Destructing.bmp", kTexture, 7},
};
static_assert(sizeof kOnConnect / sizeof kOnConnect[0] == 20, "twenty files are registered on connect");

}  // namespace

std::array<uint8_t, ChecksumRecord::kSize> ChecksumRecord::Serialize() const {
  std::array<uint8_t, kSize> out{};
  Core::ByteWriter w(out.data(), out.size());
  w.u8(kFile);
  w.zeros(3);
  w.u32(checksum);
  w.text(name, kNameSize);
  w.u32(sendLength);
  return out;
}

std::vector<uint8_t> ChecksumRecord::WireBytes() const {
  const std::array<uint8_t, kSize> all = Serialize();
  // sendLength counts the 8 bytes before the name, the name and its terminating zero: "Maps.arch"
  // gives 9 + 9 = 18. The cap of 136 keeps the length word itself, at bytes 136 to 139, off the
  // wire.
  const size_t n = sendLength <= kNameSize + 8 ? sendLength : kNameSize + 8;
  return std::vector<uint8_t>(all.begin(), all.begin() + long(n));
}

ChecksumRecord ComputeChecksumRecord(const char* name) {
  ChecksumRecord rec;
  // One byte is left for the terminating zero, which the zeroed array supplies. A name over 127
  // characters is cut, and the cut name is the one opened below.
  const size_t length = std::min(std::strlen(name), ChecksumRecord::kNameSize - 1);
  std::memcpy(rec.name, name, length);
  rec.sendLength = uint32_t(length + 9);
  if (Platform::CompareNoCase(rec.name, "GameData.dat") == 0 || Platform::CompareNoCase(rec.name, "..\\GameData.dat") == 0) {
    // The tables in use, whatever program loaded them: a headless machine's fingerprint is
    // the game's.
    rec.checksum += CurrentGameDataTableSum();
  }
  FileSys::File file;
  if (file.Open(rec.name, FileSys::File::kRead, false)) {
    const uint32_t size = file.GetSize();
    uint8_t piece[100];
    uint32_t done = 0;
    while (done < size) {
      const uint32_t got = file.Read(piece, std::min<uint32_t>(sizeof piece, size - done));
      // A file that ends early (shrunk meanwhile, or a damaged archive block) ends the sum.
      if (got == 0) break;
      // Adds to the table sum already there for the game data, and wraps at 32 bits. A 250-byte
      // file takes at least three reads: 100, 100 and 50.
      rec.checksum += FileSys::SumBytes(piece, got);
      done += got;
    }
    file.Close();
  }
  return rec;
}

UpdateTarget PictureTarget(World::PictureSlot slot) {
  UpdateTarget target;
  // A target with no pointer and no assign makes Reload load nothing. Past this test the lambda
  // needs to check only the upper bounds.
  if (slot.index < 0) return target;
  target.assign = [slot](uint32_t texture, uint32_t mask) {
    Items::Tables& t = Items::Current();
    const int32_t i = slot.index;
    switch (slot.table) {
      case World::PictureSlot::kMissile:
        if (i < Items::kBaseRecords) t.missileBase[i].image = texture;
        break;
      case World::PictureSlot::kComponent:
        if (i < Items::kBaseRecords) t.componentBase[i].image = texture;
        break;
      case World::PictureSlot::kUpgrade:
        if (i < Items::kBaseRecords) t.upgradeBase[i].image = texture;
        break;
      case World::PictureSlot::kAward:
        if (i < Items::kAwards) t.awards[i].picture = texture;
        break;
      case World::PictureSlot::kDesign:
        if (i < Items::kDesigns) {
          t.designs[i].picture = texture;
          t.designs[i].mask = mask;
        }
        break;
    }
  };
  return target;
}

uint32_t GameDataChecksum() { return ComputeChecksumRecord("GameData.dat").checksum; }

UpdateList::UpdateList() = default;

UpdateList& TheUpdateList() {
  static UpdateList* list = new UpdateList();  // outlives a service thread still running at exit
  return *list;
}

namespace {
std::atomic<bool> registrationDue{false};
}  // namespace

void ScheduleRegistration() { registrationDue.store(true); }

// Reading and clearing are one atomic step: two connects before this call give one registration,
// and a connect just after it is kept for the next call.
bool TakeRegistrationDue() { return registrationDue.exchange(false); }

void UpdateList::Reset() {
  Kernel::MutexLock lock(lock_);
  entries_.clear();
  offered_.clear();
  // Were the flag left set, the next Add would send no request on the new connection.
  requestPending_ = false;
}

// The entry is stored before its record is sent, under the same lock, so an answer handled on
// another thread cannot miss it. A name added twice gets two entries and two records; Find sees
// the first, Remove drops both.
bool UpdateList::Add(const char* name, UpdateKind kind, UpdateTarget target) {
  Kernel::MutexLock lock(lock_);
  if (name == nullptr) return false;
  const bool end = Platform::CompareNoCase(name, kEndOfList) == 0;
  if (!end) {
    if (entries_.size() >= size_t(kCapacity)) {
      Console::Printf("Update list full: %s is not offered for update", name);
      return false;
    }
    if (name[0] == '\0' || std::strlen(name) >= ChecksumRecord::kNameSize) {
      Console::Printf("Update list: a file name of %zu characters is not offered", std::strlen(name));
      return false;
    }
    entries_.push_back({name, kind, target});
    Send(ComputeChecksumRecord(name).WireBytes());
  }
  // One request is outstanding at a time: three files added in a row send three records but a
  // single request, right after the first record.
  if (!requestPending_) {
    requestPending_ = true;
    Send(MakeFileCheckStep());
  }
  return true;
}

bool UpdateList::OfferMissing(const char* name, UpdateKind kind, UpdateTarget target) {
  Kernel::MutexLock lock(lock_);
  if (name == nullptr) return false;
  for (const std::string& seen : offered_)
    if (Platform::CompareNoCase(seen.c_str(), name) == 0) return false;
  // Remembered before Add decides, so a name that Add turns down is not tried again until Reset.
  offered_.emplace_back(name);
  return Add(name, kind, std::move(target));
}

// Gives true once per check: an answer with entries left sends the next request, one with none
// left ends the check, and an answer nobody asked for gives false.
bool UpdateList::Step() {
  Kernel::MutexLock lock(lock_);
  if (!requestPending_) return false;
  requestPending_ = false;
  if (entries_.empty()) return true;
  requestPending_ = true;
  Send(MakeFileCheckStep());
  return false;
}

void UpdateList::Remove(const char* name) {
  Kernel::MutexLock lock(lock_);
  std::vector<Entry> kept;
  for (Entry& e : entries_) {
    // Case counts here, unlike in FindNoCase: "maps.arch" finds the entry "Maps.arch" but does not
    // remove it, so pass the stored spelling that Find copies out.
    if (e.name != name) kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
}

// The caller must hold lock_ and use the index before releasing it, since Remove shifts later
// entries.
int UpdateList::FindNoCase(const char* name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Platform::CompareNoCase(entries_[i].name.c_str(), name) == 0) return int(i);
  }
  return -1;
}

bool UpdateList::Find(const char* name, Entry* out) {
  Kernel::MutexLock lock(lock_);
  const int i = FindNoCase(name);
  if (i < 0) return false;
  if (out != nullptr) *out = entries_[size_t(i)];
  return true;
}

void UpdateList::PrepareReplace(const char* name) {
  Kernel::MutexLock lock(lock_);
  const int i = FindNoCase(name);
  if (i < 0 || entries_[size_t(i)].kind != kMapArchive) return;
  int32_t* maps = ToGame().MapsArchiveIndex();
  // A negative index means no map archive is mounted. Writing -1 after the unmount keeps a second
  // call from unmounting again; Reload stores the new index.
  if (maps != nullptr && *maps >= 0) {
    FileSys::UnmountArchive(*maps);
    *maps = -1;
  }
}

void UpdateList::Reload(const char* name) {
  Kernel::MutexLock lock(lock_);
  const int i = FindNoCase(name);
  if (i < 0) return;
  const Entry& e = entries_[size_t(i)];
  GameAccess& game = ToGame();
  switch (e.kind) {
    case kPlainFile:
    case kMainProgram:
      break;
    case kGameDataFile:
      RequestGameDataReload();
      break;
    case kTexture:
    case kTexturePair: {
      const bool pair = e.kind == kTexturePair;
      // Each handle is loaded only if something will receive it, through a pointer or through
      // assign.
      const bool keyedWanted = e.target.texture != nullptr || e.target.assign;
      const bool maskWanted = pair && (e.target.mask != nullptr || e.target.assign);
      const uint32_t keyed = keyedWanted ? game.LoadKeyedTexture(e.name.c_str()) : 0;
      const uint32_t mask = maskWanted ? game.LoadMaskTexture(e.name.c_str()) : 0;
      if (e.target.texture != nullptr) *e.target.texture = keyed;
      if (pair && e.target.mask != nullptr) *e.target.mask = mask;
      if (e.target.assign) e.target.assign(keyed, mask);
      break;
    }
    case kMapArchive: {
      const int32_t index = FileSys::MountArchive("Maps.arch");
      if (int32_t* maps = game.MapsArchiveIndex()) *maps = index;
      break;
    }
    case kFont:
      if (e.target.font != nullptr) {
        // The old font goes before its variable is overwritten, as its handle would otherwise be
        // lost.
        if (*e.target.font != nullptr) game.DeleteFont(*e.target.font);
        *e.target.font = game.LoadFont(e.name.c_str());
      }
      break;
  }
}

std::vector<UpdateList::Entry> UpdateList::Entries() {
  Kernel::MutexLock lock(lock_);
  return entries_;
}

bool UpdateList::RequestPending() {
  Kernel::MutexLock lock(lock_);
  return requestPending_;
}

void UpdateList::RegisterOnConnect() {
  // Registered as one: a step answer taken by the network thread in the middle would find the
  // files so far checked and end the check (with its reload) before the rest are offered.
  Kernel::MutexLock lock(lock_);
  // Reset and Add take lock_ again while it is held here, so the mutex must let its owner
  // re-enter.
  Reset();
  for (const Registration& r : kOnConnect) {
    UpdateTarget target;
    if (r.texture >= 0) target.texture = ToGame().RegisteredTexture(r.texture);
    Add(r.name, r.kind, target);
  }
  // Stores no entry. The first file's Add has already sent the request, so this would ask only if
  // none of the files above had been taken.
  Add(kEndOfList, kPlainFile);
}

}  // namespace Lobby
