#include "game/replays/Replay.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/MissionFile.h"
#include "game/world/ObjectManager.h"
#include "game/world/RulesVersion.h"
#include "game/world/Ship.h"

namespace Replay {

FileList TheFileList;

namespace {

// Recording state, under the replay lock.
bool recording = false;  // the header reached the file
bool incomplete = false;  // a write failed: the file lacks records of the match
std::string stopReason;   // why, for the refusal to save it
std::string matchNotice;  // the line that tells the match, until it is shown
bool noticeGiven = false; // the match was told, once for each recording
std::vector<uint8_t> mirror;
bool mirrorOn = false;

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

// The match's line about its stopped recording. Shown once the thread holds none of the locks
// after the player table's (the replay lock among them), as the chat takes the table's lock.
void TellMatch(void*) {
  std::string line;
  {
    Kernel::MutexLock hold(ReplayLock());
    line.swap(matchNotice);
  }
  if (!line.empty()) World::ToMatch().ShowChatLine(-1, line.c_str(), 1.0f, 0.4f, 0.4f);
}

// A recording that missed a record is no replay of the match: nothing more is written to it.
// `what` failed for the system's `reason` ("Read-only file system"). Under the replay lock.
void StopRecording(const std::string& what, const std::string& reason) {
  recording = false;
  incomplete = true;
  stopReason = what + ": " + reason;
  // Also on standard error: a full disk keeps it out of the console's log file.
  Core::Log("Replay recording stopped: %s; this match's replay is incomplete\n", stopReason.c_str());
  if (noticeGiven) return;
  noticeGiven = true;
  matchNotice = "Replay recording stopped: " + reason;
  Kernel::WhenReleased(Kernel::LockRank::kNetworkOuter, &TellMatch, nullptr);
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
  if (file.HadError()) {
    StopRecording(std::string(kTempFile) + " could not be written", file.ErrorText());
    return;
  }
  MirrorAppend(bytes.data(), bytes.size());
}

void AppendRecord(const Records::Tagged& record) {
  Core::ByteWriter w;
  Core::Write(w, record, Records::TaggedFields);
  Append(w.bytes());
}

void Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

}  // namespace

Kernel::Mutex& ReplayLock() {
  static Kernel::Mutex m("JIVIEBYYAWCCHXYLBSNOM", Kernel::LockRank::kReplay);
  return m;
}

void StartRecording(uint32_t seed, WorldWriter writeWorld) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Kernel::MutexLock hold(ReplayLock());
  Match::ReplayPlayback = 0;
  auto header = std::make_unique<Records::Header>();
  header->seed = seed;
  header->players = Match::PlayerCount;
  for (int32_t p = 0; p < Match::PlayerCount && p < 32; ++p) header->records[p] = Match::PlayerTable[p];
  header->settings = Match::Settings;
  header->rules = Game::kRulesVersion;
  Core::ByteWriter w;
  Core::Write(w, *header, Records::HeaderFields);
  writeWorld(w);
  const std::vector<uint8_t>& bytes = w.bytes();

  if (Match::NetworkModeNow() == 2) {
    mirror.clear();
    mirror.reserve(kMirrorBytes);
    mirrorOn = true;
  } else {
    mirrorOn = false;
  }
  MirrorAppend(bytes.data(), bytes.size());
  std::string why;
  incomplete = false;
  noticeGiven = false;
  recording = FileSys::WriteWholeFile(kTempFile, bytes.data(), bytes.size(), &why);
  if (!recording) {
    // No file without its header, and not the last match's file either: it would be saved as
    // this match's replay.
    FileSys::DeleteFile(kTempFile);
    StopRecording(std::string(kTempFile) + " could not be written", why);
  }
}

void WriteLogIn(const char* name) {
  Records::Tagged r;
  r.tag = kLogIn;
  std::strncpy(r.logIn.name, name, Records::kLogInNameBytes);
  AppendRecord(r);
}

void WriteLogOut(int32_t player) {
  if (player < 0 || player > 31) return;
  Records::Tagged r;
  r.tag = -1 - player;
  AppendRecord(r);
}

void WriteEquipItem(uint32_t shipId, int32_t slot, int32_t player, int32_t itemIndex) {
  if (Match::ReplayPlayback) return;
  Records::Tagged r;
  r.tag = kEquip;
  r.equip = {shipId, slot, player, itemIndex};
  AppendRecord(r);
}

void WriteSkillChange(int32_t player, int32_t skill, int32_t levels, uint8_t reset) {
  if (Match::ReplayPlayback) return;
  Records::Tagged r;
  r.tag = kSkillChange;
  r.skill = {player, skill, levels, reset};
  AppendRecord(r);
}

void WriteAccountData(int32_t player, int8_t pilots, const Match::AccountCopy& profile) {
  if (Match::ReplayPlayback) return;
  Records::Tagged r;
  r.tag = kAccount;
  r.account.player = player;
  r.account.pilots = pilots;
  r.account.profile = profile;
  AppendRecord(r);
}

void WriteShipSnapshot() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  Records::Tagged r;
  for (int32_t i = 0; i < count; ++i) {
    const Ship* s = dynamic_cast<const Ship*>(list[i]);
    if (s == nullptr) continue;
    Records::Ship& out = r.ships.emplace_back();
    out.id = s->GetId();
    const Math::Vector3 d = s->GetCurvePoint(2);
    out.destX = d.x;
    out.destY = d.y;
    out.selfDestruct = s->IsSelfDestructSet() ? 1 : 0;
    for (int k = 0; k < 10; ++k) out.launchers[size_t(k)] = s->GetLauncher(k);
    for (int u = 0; u < 5; ++u) out.upgradeActive[size_t(u)] = s->IsUpgradeActive(u) ? 1 : 0;
    out.target = s->GetTargetId() == 0 ? -1 : int32_t(s->GetTargetId());
  }
  AppendRecord(r);
}

void CatchUpCopyStarts() {
  Kernel::MutexLock hold(ReplayLock());
  incomplete = false;
  noticeGiven = false;
}

void CatchUpCopyCut(const std::string& why) {
  Kernel::MutexLock hold(ReplayLock());
  StopRecording(std::string(kCatchUpFile) + " could not be written", why);
}

bool IsIncomplete(std::string* why) {
  Kernel::MutexLock hold(ReplayLock());
  if (why != nullptr) *why = incomplete ? stopReason : std::string();
  return incomplete;
}

void ForgetRecording() {
  Kernel::MutexLock hold(ReplayLock());
  incomplete = false;
  stopReason.clear();
  matchNotice.clear();
  noticeGiven = false;
}

void Close() {
  Kernel::MutexLock hold(ReplayLock());
  recording = false;
  mirrorOn = false;
  mirror.clear();
  mirror.shrink_to_fit();
}

void CatchUpBecomesRecording() {
  std::string why;
  const bool placed = FileSys::PutInPlace(kCatchUpFile, kTempFile, &why);
  Kernel::MutexLock hold(ReplayLock());
  recording = placed && !incomplete;
  if (!placed && !incomplete) StopRecording(std::string(kCatchUpFile) + " could not become " + kTempFile, why);
  mirrorOn = false;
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

// The header's fields, an older file's frame rate of 0 taken as 50.
bool ReadHeaderFields(Core::ByteReader& r, Records::Header* h) {
  Core::ByteIo io(r);
  Records::HeaderFields(io, *h);
  if (!io.ok()) return false;
  if (h->settings.frameRate == 0) h->settings.frameRate = 50;
  return true;
}

// Why a record did not read whole.
std::string CutRecord(const Records::Tagged& rec) {
  if (rec.IsSnapshot()) return "a turn snapshot is cut short";
  if (rec.tag == kLogIn) return "a log-in record is cut short";
  if (rec.tag == kSkillChange || rec.tag == kEquip) return "a record is cut short";
  if (rec.tag == kAccount) return "an account record is cut short or holds more than 120 items";
  return "unknown record tag " + std::to_string(rec.tag);
}

}  // namespace

bool ReadHeader(Core::ByteReader& r, Records::Header* h, std::string* error) {
  if (r.remaining() < kHeaderBytes) return Fail(error, "the header is cut short"), false;
  if (!ReadHeaderFields(r, h)) {
    if (h->players < 0 || h->players > 32) return Fail(error, "the player count is outside 0 to 32"), false;
    for (int32_t p = 0; p < h->players; ++p) {
      const Match::PlayerRecord& rec = h->records[p];
      if (rec.componentCount + rec.missileCount + rec.upgradeCount > Match::kItemPlaces)
        return Fail(error, "player record " + std::to_string(p) + " holds more than 120 items"), false;
    }
    return Fail(error, "the header is damaged"), false;
  }
  if (!Match::DifficultyAllowed(h->settings.difficulty))
    return Fail(error, "the computer difficulty is not 0 to 90 in steps of 10"), false;
  return true;
}

bool CheckRecords(Core::ByteReader r, int32_t players, std::string* error) {
  while (r.remaining() > 0) {
    if (r.remaining() < 4) return Fail(error, "a record tag is cut short"), false;
    const std::string at = " at byte " + std::to_string(r.position());
    Records::Tagged rec;
    Core::ByteIo io(r);
    Records::TaggedFields(io, rec);
    if (!io.ok()) return Fail(error, CutRecord(rec) + at), false;
    if (rec.tag == kLogIn) {
      if (++players > 32) return Fail(error, "more than 32 players" + at), false;
    } else if (rec.tag == kSkillChange) {
      const Records::SkillChange& c = rec.skill;
      if (c.player < 0 || c.player >= players || (!c.reset && (c.skill < 0 || c.skill >= Match::kSkills)))
        return Fail(error, "a skill change names no player or skill" + at), false;
    } else if (rec.tag == kEquip) {
      const Records::Equip& e = rec.equip;
      if (e.player < 0 || e.player >= players || e.itemIndex < 0 || e.itemIndex >= Match::kItemPlaces || e.slot < 0 ||
          e.slot >= 40)
        return Fail(error, "an equip record names no player, item or slot" + at), false;
    } else if (rec.tag == kAccount) {
      if (rec.account.player < 0 || rec.account.player >= players)
        return Fail(error, "an account record names no player" + at), false;
    } else if (rec.IsLogOut()) {
      if (rec.LogOutPlayer() >= players) return Fail(error, "a log-out names no player" + at), false;
      --players;
    } else if (rec.IsSnapshot()) {
      // No match sends a ship past the world's reach or fills a launcher with what no ship has:
      // played, such a figure would spoil the world.
      for (const Records::Ship& ship : rec.ships) {
        bool sound = MissionFile::WithinReach(ship.destX) && MissionFile::WithinReach(ship.destY);
        for (const int8_t entry : ship.launchers) sound = sound && Ship::IsLauncherEntry(entry);
        if (!sound)
          return Fail(error, "a turn snapshot gives a ship a destination outside the world or a launcher entry no "
                             "ship has" + at), false;
      }
    }
  }
  return true;
}

bool HeaderSettings(const std::vector<uint8_t>& header, Match::GameSettings* out, uint32_t* rules) {
  if (header.size() < kHeaderBytes) return false;
  Core::ByteReader r(header.data(), kHeaderBytes);
  const auto h = std::make_unique<Records::Header>();
  if (!ReadHeaderFields(r, h.get())) return false;
  *out = h->settings;
  if (rules != nullptr) *rules = h->rules;
  return true;
}

int32_t SaveAs(const char* name, std::string* why) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string failed;
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  if (name == nullptr) return fail("no file name");
  if (IsIncomplete(&failed)) return fail(std::string(kIncompleteRecording) + ": " + failed);
  // The recording's bytes reach the disk before it takes its kept name.
  if (!FileSys::SyncFile(kTempFile, &failed)) return fail(std::string(kTempFile) + " cannot be kept: " + failed);
  std::string saved = name;
  bool ok = FileSys::RenameFile(kTempFile, name, false, &failed);
  for (int32_t k = 1; !ok && k <= 50; ++k) {
    // The first character of k in base 36.
    int32_t lead = k;
    while (lead >= 36) lead /= 36;
    saved = std::string(1, kDigits[lead]) + name;
    ok = FileSys::RenameFile(kTempFile, saved.c_str(), false, &failed);
  }
  if (!ok) return fail(std::string("the recording could not be moved to ") + name + " nor to a prefixed name: " + failed);
  // And the rename stays.
  if (!FileSys::SyncFolder(saved.c_str(), &failed)) return fail(saved + " may not stay: " + failed);
  return 0;
}

void FillFileList() {
  TheFileList.count = 0;
  FileSys::ForEachFileDo("*.rep", [](const char* name) {
    if (TheFileList.count >= 64 || std::strlen(name) > 127) return;
    std::strcpy(TheFileList.names[TheFileList.count++], name);
  });
  TheFileList.clickDelay = 1.0f;
}

}  // namespace Replay
