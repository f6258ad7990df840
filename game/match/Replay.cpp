/*
 * Records a match to disk turn by turn and plays such a recording back. WriteReplayHeader starts a
 * recording; after it the Write functions build one whole record at a time and hand it to Append,
 * which adds it to the file and, on the host, to a copy in memory. A playback begins in Start,
 * which checks the file before it changes the match, and goes on in PlayTurn, which applies
 * records up to the next ship snapshot. Writer, CheckRecords and PlayTurn must agree on a record's
 * layout, so a change to one needs the others. The recording state is guarded by ReplayLock, taken
 * after the match's own locks.
 */
#include "game/match/Replay.h"

#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "game/match/MatchWorld.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "platform/MessageBox.h"

namespace Replay {

FileList TheFileList;

namespace {

// Recording state, under the replay lock.
bool recording = false;  // the header reached the file
bool incomplete = false;  // a write failed: the file lacks records of the match
// The header, then the records that also reached the file, in the same order.
std::vector<uint8_t> mirror;
// Turned on in one place only, WriteReplayHeader on the host. Once off it stays off until the next
// header, since a copy with a gap in it could not be played.
bool mirrorOn = false;

// Playback state, main thread (and the match locks while records apply).
std::vector<uint8_t> playback;
// Counted from the start of the whole file, header included. Between two records it stands on a
// tag; a wrong step here would read the middle of a record as the next tag.
size_t playAt = 0;

// The caller holds the replay lock. The limit is tested with the new bytes counted in: 511,990
// bytes held and a record of 20 make 512,010, which is over 512,000 and ends the copy, while
// landing on exactly 512,000 still fits.
void MirrorAppend(const uint8_t* data, size_t n) {
  if (Match::NetworkModeNow() != 2 || !mirrorOn) return;
  // A match that outgrows the copy stops being copied: later joiners cannot catch up, and
  // nothing is written past the buffer.
  if (mirror.size() + n > kMirrorBytes) {
    mirrorOn = false;
    mirror.clear();
    Console::Printf("Replay: the match has outgrown its catch-up copy of %u bytes; it takes no more joiners\n",
                    unsigned(kMirrorBytes));
    return;
  }
  mirror.insert(mirror.end(), data, data + n);
}

// A recording that missed a record is no replay of the match: nothing more is written to it.
// Under the replay lock.
void StopRecording(const std::string& why) {
  recording = false;
  incomplete = true;
  // Also on standard error: a full disk keeps it out of the console's log file.
  Core::Log("Replay recording stopped: %s; this match's replay is incomplete\n", why.c_str());
}

// One record: append to the file, then to the copy.
void Append(const std::vector<uint8_t>& bytes) {
  Kernel::MutexLock hold(ReplayLock());
  if (!recording) return;
  FileSys::File file;
  if (file.Open(kTempFile, FileSys::File::kAppend, false)) {
    file.Write(bytes.data(), uint32_t(bytes.size()));
    file.Close();
  }
  // Asked outside the branch above, so that a failed open and a failed write end in the same
  // place. A record that missed the file stays out of the copy as well.
  if (file.HadError()) {
    StopRecording(std::string(kTempFile) + " could not be written: " + file.ErrorText());
    return;
  }
  MirrorAppend(bytes.data(), bytes.size());
}

// Returns nothing, so callers write "return Fail(...), false": the comma stores the reason first
// and then yields false. A caller that wants no reason passes null.
void Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

}  // namespace

// Built on first use. WriteReplayHeader and WriteShipSnapshot already hold match locks when they
// reach this one, so code holding it must not go on to take those.
Kernel::Mutex& ReplayLock() {
  static Kernel::Mutex m("JIVIEBYYAWCCHXYLBSNOM", Kernel::LockRank::kReplay);
  return m;
}

void WriteReplayHeader(uint32_t seed) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Kernel::MutexLock hold(ReplayLock());
  Match::ReplayPlayback = 0;
  Core::ByteWriter w;
  w.u32(seed);
  w.i32(Match::PlayerCount);
  // All 32 places are written, the unused ones as zeros, so that the header has the same length
  // for any number of players and the world section starts at a fixed offset.
  for (int32_t p = 0; p < 32; ++p) {
    uint8_t record[Match::PlayerRecord::kBytes] = {};
    if (p < Match::PlayerCount) Match::PlayerTable[p].Write(record);
    w.bytes(record, sizeof record);
  }
  w.u8(Match::Settings.endType);
  w.u8(Match::Settings.frameRate);
  w.zeros(2);
  w.f32(Match::Settings.difficulty);
  w.u8(Match::Settings.sandbox);
  w.u8(Match::Settings.commander);
  w.zeros(1016 + 2);
  Match::WriteReplayWorld(w);
  const std::vector<uint8_t>& bytes = w.bytes();

  if (Match::NetworkModeNow() == 2) {
    mirror.clear();
    // Room for the whole limit at once, so that appends during the match do not move the bytes.
    mirror.reserve(kMirrorBytes);
    mirrorOn = true;
  } else {
    mirrorOn = false;
  }
  MirrorAppend(bytes.data(), bytes.size());
  std::string why;
  incomplete = false;
  recording = FileSys::WriteWholeFile(kTempFile, bytes.data(), bytes.size(), &why);
  if (!recording) {
    // No file without its header, and not the last match's file either: it would be saved as
    // this match's replay.
    FileSys::DeleteFile(kTempFile);
    StopRecording(std::string(kTempFile) + " could not be written: " + why);
  }
}

void WriteLogIn(const char* name) {
  Core::ByteWriter w;
  w.i32(kLogIn);
  w.text(name, 20);
  Append(w.bytes());
}

void WriteLogOut(int32_t player) {
  if (player < 0 || player > 31) return;
  Core::ByteWriter w;
  // The tag itself carries the player: player 0 gives -1 and player 31 gives -32. This is why the
  // range is checked first, and why the other tags stay at -100 and below.
  w.i32(-1 - player);
  Append(w.bytes());
}

// Skipped during a playback, whose file already holds the change. The record is 20 bytes with its
// tag, a length PlayTurn steps over as a fixed number.
void WriteEquipItem(uint32_t shipId, int32_t slot, int32_t player, int32_t itemIndex) {
  if (Match::ReplayPlayback) return;
  Core::ByteWriter w;
  w.i32(kEquip);
  w.u32(shipId);
  w.i32(slot);
  w.i32(player);
  w.i32(itemIndex);
  Append(w.bytes());
}

void WriteSkillChange(int32_t player, int32_t skill, int32_t levels, uint8_t reset) {
  if (Match::ReplayPlayback) return;
  Core::ByteWriter w;
  w.i32(kSkillChange);
  w.i32(player);
  w.i32(skill);
  w.i32(levels);
  w.u8(reset);
  // Padding that brings the record to the 20 bytes of an equip, so that the checker and PlayTurn
  // can treat both kinds alike.
  w.zeros(3);
  Append(w.bytes());
}

// Writes the record that closes a turn. The three locks are taken in the same order as in
// PlayTurn, and the replay lock comes last, inside Append.
void WriteShipSnapshot() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  int32_t ships = 0;
  Core::ByteWriter body;
  for (int32_t i = 0; i < count; ++i) {
    const Ship* s = dynamic_cast<const Ship*>(list[i]);
    // Dead ships are counted too. ApplySnapshot is matched to ships by their place in this list,
    // so both loops must pass over the same objects.
    if (s == nullptr) continue;
    ++ships;
    body.u32(s->GetId());
    const Math::Vector3 d = s->GetCurvePoint(2);
    body.f32(d.x);
    body.f32(d.y);
    body.u8(s->IsSelfDestructSet() ? 1 : 0);
    for (int k = 0; k < 10; ++k) body.i8(s->GetLauncher(k));
    for (int u = 0; u < 5; ++u) body.u8(s->IsUpgradeActive(u) ? 1 : 0);
    // Closes the ship's 32 bytes: 4 for the id, 8 for the point, 1 for self-destruct, 10
    // launchers, 5 upgrades and 4 for the target, where -1 says none.
    body.i32(s->GetTargetId() == 0 ? -1 : int32_t(s->GetTargetId()));
  }
  Core::ByteWriter w;
  // The ship count doubles as the tag: zero or more means a snapshot. A turn without ships still
  // writes a 0, which PlayTurn needs to see where the turn ends.
  w.i32(ships);
  w.bytes(body.bytes().data(), body.size());
  Append(w.bytes());
}

void CatchUpCopyStarts() {
  Kernel::MutexLock hold(ReplayLock());
  incomplete = false;
}

// Leaves the incomplete mark set, so that EndOfReplay does not resume recording onto a copy with a
// hole in it.
void CatchUpCopyCut(const std::string& why) {
  Kernel::MutexLock hold(ReplayLock());
  StopRecording(std::string(kCatchUpFile) + " could not be written: " + why);
}

bool IsIncomplete() {
  Kernel::MutexLock hold(ReplayLock());
  return incomplete;
}

void Close() {
  Kernel::MutexLock hold(ReplayLock());
  recording = false;
  mirrorOn = false;
  mirror.clear();
  mirror.shrink_to_fit();
}

std::vector<uint8_t> MirrorCopy() {
  Kernel::MutexLock hold(ReplayLock());
  return mirrorOn ? mirror : std::vector<uint8_t>();
}

bool MirrorUsable() {
  Kernel::MutexLock hold(ReplayLock());
  return mirrorOn;
}

namespace {

struct Header {
  uint32_t seed = 0;
  int32_t players = 0;
  Match::PlayerRecord records[32];
  Match::GameSettings settings;
};

// Reads the fields in the order WriteReplayHeader wrote them. The length is checked once at the
// top, and the player count before it is used to pick records.
bool ReadHeader(Core::ByteReader& r, Header* h, std::string* error) {
  if (r.remaining() < kHeaderBytes) return Fail(error, "the header is cut short"), false;
  h->seed = r.u32();
  h->players = r.i32();
  if (h->players < 0 || h->players > 32) return Fail(error, "the player count is outside 0 to 32"), false;
  for (int32_t p = 0; p < 32; ++p) {
    uint8_t record[Match::PlayerRecord::kBytes];
    r.bytes(record, sizeof record);
    // The bytes of an unused place are read and dropped, which keeps the reader in step.
    if (p < h->players && !h->records[p].Read(record))
      return Fail(error, "player record " + std::to_string(p) + " holds more than 120 items"), false;
  }
  h->settings.endType = r.u8();
  h->settings.frameRate = r.u8();
  if (h->settings.frameRate == 0) h->settings.frameRate = 50;
  r.skip(2);
  h->settings.difficulty = r.f32();
  if (!Match::DifficultyAllowed(h->settings.difficulty))
    return Fail(error, "the computer difficulty is not 0 to 90 in steps of 10"), false;
  h->settings.sandbox = r.u8();
  h->settings.commander = r.u8();
  r.skip(1016 + 2);
  return r.ok();
}

// Walks the records once before anything is applied: every tag known, every record whole,
// every player, skill, item and slot index inside its table as the player count goes.
bool CheckRecords(Core::ByteReader r, int32_t players, std::string* error) {
  while (r.remaining() > 0) {
    if (r.remaining() < 4) return Fail(error, "a record tag is cut short"), false;
    const int32_t tag = r.i32();
    const std::string at = " at byte " + std::to_string(r.position() - 4);
    if (tag >= 0) {
      // Divides instead of multiplying, so a huge count cannot overflow: with 100 bytes left, 3
      // ships pass and 4 are refused.
      if (size_t(tag) > r.remaining() / kSnapshotBytes) return Fail(error, "a turn snapshot is cut short" + at), false;
      r.skip(size_t(tag) * kSnapshotBytes);
    } else if (tag == kLogIn) {
      if (!r.skip(20)) return Fail(error, "a log-in record is cut short" + at), false;
      if (++players > 32) return Fail(error, "more than 32 players" + at), false;
    } else if (tag == kSkillChange || tag == kEquip) {
      if (r.remaining() < 16) return Fail(error, "a record is cut short" + at), false;
      const int32_t a = r.i32(), b = r.i32(), c = r.i32(), d = r.i32();
      if (tag == kSkillChange) {
        // The reset flag is the first byte of the fourth field, the padding the rest. A reset
        // clears every skill, so its skill index is not looked at.
        const uint8_t reset = uint8_t(d & 0xFF);
        if (a < 0 || a >= players || (!reset && (b < 0 || b >= Match::kSkills)))
          return Fail(error, "a skill change names no player or skill" + at), false;
      } else {
        // Here a is the ship id, b the slot, c the player and d the item. The id needs no check,
        // since ApplyEquip does nothing when no living ship has it.
        if (c < 0 || c >= players || d < 0 || d >= Match::kItemPlaces || b < 0 || b >= 40)
          return Fail(error, "an equip record names no player, item or slot" + at), false;
        (void)a;
      }
    } else if (tag >= -32 && tag <= -1) {
      if (-1 - tag >= players) return Fail(error, "a log-out names no player" + at), false;
      --players;
    } else {
      return Fail(error, "unknown record tag " + std::to_string(tag) + at), false;
    }
  }
  return true;
}

// Must read exactly the 32 bytes written for one ship, even where a value is not used, or the next
// ship would be read from the wrong place. The id is skipped: the caller pairs ships by order.
void ApplySnapshot(Ship* ship, Core::ByteReader& r) {
  r.skip(4);
  const float dx = r.f32(), dy = r.f32();
  const uint8_t destruct = r.u8();
  int8_t launchers[10];
  for (int8_t& l : launchers) l = r.i8();
  uint8_t active[5];
  r.bytes(active, 5);
  const int32_t target = r.i32();
  // Upgrades can only be toggled, so each is compared first and switched only where it differs.
  // One that is on here but off in the record is also reported as a desync.
  for (int u = 0; u < 5; ++u) {
    if (active[u] != 0 && !ship->IsUpgradeActive(u)) {
      ship->ToggleUpgrade(u);
    } else if (active[u] == 0 && ship->IsUpgradeActive(u)) {
      ship->ToggleUpgrade(u);
      Platform::MessageBox("AHHHHHHH", "DESYNC HOW THE HECK!", Platform::kMessageBoxOk);
    }
  }
  const Math::Vector3 p = ship->GetPosition();
  ship->SetPosition(p.x, p.y, 0.0f);
  const Math::Matrix4 m = ship->GetRotation();
  ship->Orient(-m.At(0, 1), -m.At(1, 1), 0.0f);
  ship->SetCurvePoint(dx, dy, 0.0f, 2, true);
  // Works in one direction: a recorded self-destruct is switched on, but one already set is left
  // running.
  if (!ship->IsSelfDestructSet() && destruct != 0) ship->ToggleSelfDestruct();
  for (int k = 0; k < 10; ++k) ship->SetLauncher(k, launchers[k]);
  // Without a recorded target, or with one that no longer exists, the ship keeps the target it
  // has.
  if (target != -1 && Manager::TheObjectManager.FindById(uint32_t(target)) != nullptr)
    ship->SetTargetId(uint32_t(target));
}

// The first living ship of that id in the list takes the item, as the live match fitted it.
void ApplyEquip(Manager::BasicObj* const* list, int32_t count, uint32_t id, int32_t slot, int32_t player, int32_t i)
    VQ_REQUIRES(Match::PlayerDataLock()) {
  for (int32_t k = 0; k < count; ++k) {
    Ship* ship = dynamic_cast<Ship*>(list[k]);
    if (ship == nullptr || ship->IsDead() || ship->GetId() != id) continue;
    Match::Internal::FitEquip(Match::Player(player), ship, slot, i);
    return;
  }
}

// Runs when the records are used up, inside PlayTurn and under its locks. In network mode 0 the
// match ends here; otherwise it continues from the state the records led to.
void EndOfReplay() {
  if (Game::TheGameThread != nullptr) Game::TheGameThread->Sleep(-1);
  playback.clear();
  playAt = 0;
  if (Match::NetworkModeNow() == 0) {
    Match::EndMatch();
    return;
  }
  // A catch-up: the copy becomes this machine's recording and the match goes on live.
  std::string why;
  const bool placed = FileSys::PutInPlace(kCatchUpFile, kTempFile, &why);
  {
    Kernel::MutexLock hold(ReplayLock());
    // A copy cut during its download has already told its reason, so it is neither resumed nor
    // reported a second time.
    recording = placed && !incomplete;
    if (!placed && !incomplete) StopRecording(std::string(kCatchUpFile) + " could not become " + kTempFile + ": " + why);
    mirrorOn = false;
  }
  Match::ReplayPlayback = 0;
}

bool Start(const char* name, bool visit, std::string* error) {
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) return Fail(error, std::string("cannot open ") + name), false;
  std::vector<uint8_t> bytes(file.GetSize());
  // Keeps only what was really read, so that the checks below see a short read as a file that is
  // cut short.
  bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
  file.Close();

  Core::ByteReader r(bytes);
  Header h;
  if (!ReadHeader(r, &h, error)) return false;
  // The world is read into the tables only once everything else has been checked.
  const size_t worldAt = r.position();
  {
    // Dry run of the world, the tables put back after it.
    const Mission::LoadedMap loaded = Mission::CopyLoadedMap();
    std::string why;
    // The reading also moves r to the first record, as the world's length is known only by reading
    // it. The tables are put back whether it succeeded or not.
    const bool ok = Match::ReadReplayWorld(r, &why);
    Mission::RestoreLoadedMap(loaded);
    if (!ok) return Fail(error, "the world section is damaged: " + why), false;
  }
  if (!CheckRecords(r, h.players, error)) return false;
  const size_t recordsAt = r.position();

  Kernel::MutexLock phase(Match::GamePhaseLock());
  if (Match::TurnCounter != -1) Match::EndMatch();
  // After a running match has ended and before the settings and players are overwritten, or the
  // kept state would be the replay's own.
  if (visit) KeepForVisit();
  Game::ReplayStepMode = 1;
  Match::SetNetworkMode(0);
  // The recorded match's difficulty is the computer players' too.
  World::ToComputers().SetDifficulty(h.settings.difficulty);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.endType = h.settings.endType;
    Match::Settings.frameRate = h.settings.frameRate;
    Match::Settings.difficulty = h.settings.difficulty;
    Match::Settings.sandbox = h.settings.sandbox;
    Match::Settings.commander = h.settings.commander;
    Match::PlayerCount = int8_t(h.players);
    Match::ActivePlayerCount = int8_t(h.players);
    for (int32_t p = 0; p < h.players; ++p) Match::PlayerTable[p] = h.records[p];
  }
  Core::ByteReader world(bytes.data() + worldAt, bytes.size() - worldAt);
  std::string why;
  Match::ReadReplayWorld(world, &why);
  // The whole file is kept, so recordsAt, counted from its start, stays valid as playAt. The world
  // reader above points into these bytes and must be finished by now.
  playback = std::move(bytes);
  playAt = recordsAt;
  Match::StartMatch(h.seed, 1);
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  return true;
}

}  // namespace

bool StartPlayback(const char* name, std::string* error) { return Start(name, true, error); }

bool StartCatchUp(std::string* error) { return Start(kCatchUpFile, false, error); }

// Takes records until a snapshot closes the turn. With an equip at 1000, a skill change at 1020
// and a snapshot of 3 ships at 1040, it notes the first two offsets, applies the snapshot, moves
// playAt to 1040 + 4 + 3 * 32 = 1140 and then applies the two changes. Bounds are not tested again
// here, because CheckRecords has walked the same bytes.
void PlayTurn() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  std::vector<Manager::BasicObj*> objects_(list, list + count);
  // The equips and skill changes before a snapshot landed live at the start of its turn, after
  // the turn's moves had placed the ships: they follow the snapshot here, in their order.
  std::vector<size_t> changes;
  auto applyChanges = [&]() VQ_REQUIRES(Match::PlayerDataLock()) {
    for (size_t at : changes) {
      Core::ByteReader r(playback.data() + at, playback.size() - at);
      if (r.i32() == kEquip) {
        const uint32_t id = r.u32();
        const int32_t slot = r.i32(), player = r.i32(), item = r.i32();
        ApplyEquip(objects_.data(), int32_t(objects_.size()), id, slot, player, item);
        continue;
      }
      const int32_t player = r.i32(), skill = r.i32(), levels = r.i32();
      const uint8_t reset = r.u8();
      Match::PlayerRecord& rec = Match::Player(player);
      if (reset) {
        std::memset(rec.skills, 0, sizeof rec.skills);
        rec.money -= 750;
      } else if (skill >= 0 && skill < Match::kSkills) {
        // The sum wraps in a byte, which is how levels are taken away: -1 becomes 255, and 5 + 255
        // = 260 leaves 4.
        rec.skills[skill] = uint8_t(rec.skills[skill] + uint8_t(levels & 0xFF));
      }
      // The player's ships work out their figures again, as they did live.
      Match::Internal::RecomputeShipsOf(player);
    }
  };
  while (true) {
    if (playAt + 4 > playback.size()) {
      // Must come before EndOfReplay, which clears the bytes that the noted offsets point into.
      applyChanges();
      EndOfReplay();
      return;
    }
    Core::ByteReader r(playback.data() + playAt, playback.size() - playAt);
    const int32_t tag = r.i32();
    if (tag >= 0) {
      int32_t k = 0;
      for (Manager::BasicObj* o : objects_) {
        Ship* ship = dynamic_cast<Ship*>(o);
        if (ship == nullptr) continue;
        if (k++ >= tag) break;
        ApplySnapshot(ship, r);
      }
      // Steps by the recorded count, not by the ships found, so a match with fewer ships still
      // lands on the next tag.
      playAt += 4 + size_t(tag) * kSnapshotBytes;
      applyChanges();
      return;
    }
    if (tag == kEquip || tag == kSkillChange) {
      changes.push_back(playAt);
      playAt += 20;
    } else if (tag == kLogIn) {
      char name[21] = {};
      r.bytes(name, 20);
      playAt += 24;
      const int32_t n = Match::PlayerCount;
      if (n >= 32) continue;
      ++Match::PlayerCount;
      ++Match::ActivePlayerCount;
      Match::PlayerRecord& rec = Match::PlayerTable[n];
      rec = Match::PlayerRecord();
      std::memcpy(rec.name, name, sizeof rec.name - 1);
      rec.team = -1;
      rec.squad = 255;
      // A player who joined takes part in the running match; its leave later in the copy, or
      // live after a catch-up, takes it out of the turn's counts again.
      Match::WaitFlags[n] = 2;
      Match::ShowChatLine(n, "Logged in (Replay)", 0.4f, 0.4f, 0.8f);
    } else {
      const int32_t p = -1 - tag;
      playAt += 4;
      if (p >= Match::PlayerCount) continue;
      Match::ShowChatLine(p, "Logged out (Replay)", 0.4f, 0.4f, 0.8f);
      if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(Game::TheGameThread->GetSeed() + 256);
      // Refers to the table entry itself, so the ships must be removed before the last player's
      // record is moved into it; afterwards it would name that player's team and place.
      const Match::PlayerRecord& rec = Match::PlayerTable[p];
      for (Manager::BasicObj* o : objects_) {
        Ship* ship = dynamic_cast<Ship*>(o);
        if (ship != nullptr && !ship->IsDead() && ship->GetTeam() == rec.team && ship->GetTeamSlot() == rec.teamSlot)
          Manager::TheObjectManager.RemoveObject(ship, 0);
      }
      Match::PlayerTable[p].squad = 255;
      --Match::ActivePlayerCount;
      // The last player fills the gap, so indices stay without holes. If player 1 of 5 leaves,
      // player 4 becomes player 1, with its statistics and wait flag, and the count drops to 4.
      // Later records use the new numbers.
      const int32_t last = Match::PlayerCount - 1;
      if (p != last) {
        Match::PlayerTable[p] = Match::PlayerTable[last];
        Stats::RenumberPlayer(last, p);
      }
      Match::WaitFlags[p] = Match::WaitFlags[last];
      --Match::PlayerCount;
    }
  }
}

// Tries the plain name first, then the name behind one more character: if "duel.rep" is refused,
// "1duel.rep" is next, and the tenth try is "aduel.rep".
int32_t SaveAs(const char* name) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (name == nullptr || IsIncomplete()) return -1;
  // The recording's bytes reach the disk before it takes its kept name.
  if (!FileSys::SyncFile(kTempFile)) return -1;
  std::string saved = name;
  bool ok = FileSys::RenameFile(kTempFile, name, false);
  for (int32_t k = 1; !ok && k <= 50; ++k) {
    // The first character of k in base 36.
    int32_t lead = k;
    while (lead >= 36) lead /= 36;
    saved = std::string(1, kDigits[lead]) + name;
    ok = FileSys::RenameFile(kTempFile, saved.c_str(), false);
  }
  // And the rename stays.
  return ok && FileSys::SyncFolder(saved.c_str()) ? 0 : -1;
}

// Starts the list again from zero. A name longer than 127 characters is passed over because the
// copy needs room for its ending zero in 128 bytes.
void FillFileList() {
  TheFileList.count = 0;
  FileSys::ForEachFileDo("*.rep", [](const char* name) {
    if (TheFileList.count >= 64 || std::strlen(name) > 127) return;
    std::strcpy(TheFileList.names[TheFileList.count++], name);
  });
  TheFileList.clickDelay = 1.0f;
}

}  // namespace Replay
