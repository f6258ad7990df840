#include "game/match/MatchReplay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/FileSys.h"
#include "game/match/ChangesInternal.h"
#include "game/match/MatchWorld.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/replays/Replay.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/PlayerTable.h"
#include "game/world/RulesVersion.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"

namespace Replay {

namespace {

// Playback state, main thread (and the match locks while records apply).
std::vector<uint8_t> playback;
size_t playAt = 0;
// The equips, skill changes and account data read with the last turn snapshot, in their
// order, for the start of its turn.
std::vector<Records::Tagged> dueChanges;
// What the playback's start said of the rules its recording was made by.
std::string warning;

bool Refuse(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

void ApplySnapshot(Ship* ship, const Records::Ship& rec) {
  for (int u = 0; u < 5; ++u) {
    const uint8_t active = rec.upgradeActive[size_t(u)];
    if (active != 0 && !ship->IsUpgradeActive(u)) {
      ship->ToggleUpgrade(u);
    } else if (active == 0 && ship->IsUpgradeActive(u)) {
      ship->ToggleUpgrade(u);
      Match::Internal::Report(Match::Internal::ReportKind::kDesync, "AHHHHHHH", "DESYNC HOW THE HECK!");
    }
  }
  const Math::Vector3 p = ship->GetPosition();
  ship->SetPosition(p.x, p.y, 0.0f);
  const Math::Matrix4 m = ship->GetRotation();
  ship->Orient(-m.At(0, 1), -m.At(1, 1), 0.0f);
  ship->SetCurvePoint(rec.destX, rec.destY, 0.0f, 2, true);
  if (!ship->IsSelfDestructSet() && rec.selfDestruct != 0) ship->ToggleSelfDestruct();
  for (int k = 0; k < 10; ++k) ship->SetLauncher(k, rec.launchers[size_t(k)]);
  if (rec.target != -1 && Manager::TheObjectManager.FindById(uint32_t(rec.target)) != nullptr)
    ship->SetTargetId(uint32_t(rec.target));
}

// The first living ship of that id in the list takes the item, as the live match fitted it.
void ApplyEquip(const std::vector<Manager::BasicObj*>& objects, const Records::Equip& e, Match::PlayerRecord& rec)
    VQ_REQUIRES(Match::PlayerDataLock()) {
  for (Manager::BasicObj* o : objects) {
    Ship* ship = dynamic_cast<Ship*>(o);
    if (ship == nullptr || ship->IsDead() || ship->GetId() != e.shipId) continue;
    Match::Internal::FitEquip(rec, ship, e.slot, e.itemIndex);
    return;
  }
}

// The seat a change is for.
int32_t& ChangePlayer(Records::Tagged& change) {
  if (change.tag == kEquip) return change.equip.player;
  return change.tag == kAccount ? change.account.player : change.skill.player;
}
int32_t ChangePlayer(const Records::Tagged& change) {
  if (change.tag == kEquip) return change.equip.player;
  return change.tag == kAccount ? change.account.player : change.skill.player;
}

// One equip, skill change or account record, on the player it names. The records were checked
// against the seats as the stream goes, and the changes waiting in PlayTurn follow every
// renumbering, so the seat is always one of the table's; a record past the table is never
// taken for it.
void ApplyChange(const std::vector<Manager::BasicObj*>& objects, const Records::Tagged& change)
    VQ_REQUIRES(Match::PlayerDataLock()) {
  const int32_t player = ChangePlayer(change);
  if (player < 0 || player >= Match::PlayerCount) return;
  Match::PlayerRecord& rec = Match::PlayerTable[player];
  if (change.tag == kEquip) return ApplyEquip(objects, change.equip, rec);
  if (change.tag == kAccount) {
    Match::Internal::WriteAccount(rec, change.account.pilots, change.account.profile);
    return Match::Internal::RecomputeShipsOf(player);
  }
  const Records::SkillChange& c = change.skill;
  if (c.reset) {
    std::memset(rec.skills, 0, sizeof rec.skills);
    rec.money -= 750;
  } else if (c.skill >= 0 && c.skill < Match::kSkills) {
    rec.skills[c.skill] = uint8_t(rec.skills[c.skill] + uint8_t(c.levels & 0xFF));
  }
  // The player's ships work out their figures again, as they did live.
  Match::Internal::RecomputeShipsOf(player);
}

void LogIn(const Records::LogIn& record) VQ_REQUIRES(Match::PlayerDataLock()) {
  const int32_t n = Match::PlayerCount;
  if (n >= 32) return;
  ++Match::PlayerCount;
  ++Match::ActivePlayerCount;
  Match::PlayerRecord& joined = Match::PlayerTable[n];
  joined = Match::PlayerRecord();
  // The name up to its zero, cut to the table's 18 characters.
  std::memcpy(joined.name, record.name, std::min(std::strlen(record.name), sizeof joined.name - 1));
  joined.team = -1;
  joined.squad = 255;
  // A player who joined takes part in the running match; its leave later in the copy, or
  // live after a catch-up, takes it out of the turn's counts again.
  Match::WaitFlags[n] = 2;
  Match::ShowChatLine(n, "Logged in (Replay)", 0.4f, 0.4f, 0.8f);
}

// The changes read before a leave name the seats as they were before it (a recording may hold
// a change made before a leave in the same turn ahead of the leave's record): the leaver's
// land now, on its record and ships before they go, and the last player's follow it to the
// seat it moves to. Those read after the leave name the new seats already.
void CarryPastLeave(const std::vector<Manager::BasicObj*>& objects, std::vector<Records::Tagged>& waiting,
                    int32_t leaver) VQ_REQUIRES(Match::PlayerDataLock()) {
  const int32_t last = Match::PlayerCount - 1;
  std::vector<Records::Tagged> stay;
  for (Records::Tagged& change : waiting) {
    int32_t& player = ChangePlayer(change);
    if (player == leaver) {
      ApplyChange(objects, change);
      continue;
    }
    if (player == last) player = leaver;
    stay.push_back(std::move(change));
  }
  waiting.swap(stay);
}

void LogOut(const std::vector<Manager::BasicObj*>& objects, int32_t p) VQ_REQUIRES(Match::PlayerDataLock()) {
  Match::ShowChatLine(p, "Logged out (Replay)", 0.4f, 0.4f, 0.8f);
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(Game::TheGameThread->GetSeed() + 256);
  const Match::PlayerRecord& rec = Match::PlayerTable[p];
  for (Manager::BasicObj* o : objects) {
    Ship* ship = dynamic_cast<Ship*>(o);
    if (ship != nullptr && !ship->IsDead() && ship->GetTeam() == rec.team && ship->GetTeamSlot() == rec.teamSlot)
      Manager::TheObjectManager.RemoveObject(ship, 0);
  }
  Match::PlayerTable[p].squad = 255;
  --Match::ActivePlayerCount;
  const int32_t last = Match::PlayerCount - 1;
  if (p != last) {
    Match::PlayerTable[p] = Match::PlayerTable[last];
    Stats::RenumberPlayer(last, p);
  }
  Match::WaitFlags[p] = Match::WaitFlags[last];
  // The place left is free, as it is live.
  Match::PlayerTable[last] = Match::PlayerRecord();
  Match::WaitFlags[last] = 0;
  --Match::PlayerCount;
}

void EndOfReplay() {
  if (Game::TheGameThread != nullptr) Game::TheGameThread->Sleep(-1);
  playback.clear();
  playAt = 0;
  dueChanges.clear();
  if (Match::NetworkModeNow() == 0) {
    Match::EndMatch();
    return;
  }
  // A catch-up: the copy becomes this machine's recording and the match goes on live.
  CatchUpBecomesRecording();
  Match::ReplayPlayback = 0;
}

bool Start(const char* name, bool visit, std::string* error) {
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) return Refuse(error, std::string("cannot open ") + name);
  std::vector<uint8_t> bytes(file.GetSize());
  bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
  file.Close();

  Core::ByteReader r(bytes);
  auto header = std::make_unique<Records::Header>();
  Records::Header& h = *header;
  if (!ReadHeader(r, &h, error)) return false;
  // The world is read into the tables only once everything else has been checked.
  const size_t worldAt = r.position();
  {
    // Dry run of the world, the tables put back after it.
    Kernel::MutexLock players(Match::PlayerDataLock());
    const Mission::LoadedMap loaded = Mission::CopyLoadedMap();
    std::string why;
    const bool ok = Match::ReadReplayWorld(r, &why);
    Mission::RestoreLoadedMap(loaded);
    if (!ok) return Refuse(error, "the world section is damaged: " + why);
  }
  if (!CheckRecords(r, h.players, error)) return false;
  const size_t recordsAt = r.position();

  Kernel::MutexLock phase(Match::GamePhaseLock());
  if (Match::Internal::MatchPlayedHere()) Match::EndMatch();
  if (visit) KeepForVisit();
  Game::ReplayStepMode = 1;
  Match::SetNetworkMode(0);
  // The recorded match's difficulty is the computer players' too.
  World::ToComputers().SetDifficulty(h.settings.difficulty);
  // A joiner's settings are its host's wait room's: the copy's are the match's alone.
  if (!visit) Match::Internal::KeepWaitRoomSettings();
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
    Core::ByteReader world(bytes.data() + worldAt, bytes.size() - worldAt);
    std::string why;
    Match::ReadReplayWorld(world, &why);
  }
  playback = std::move(bytes);
  playAt = recordsAt;
  dueChanges.clear();
  Match::StartMatch(h.seed, 1);
  // A visit plays on the solo machine's own stage; a catch-up copy on its client's.
  if (visit) Match::Internal::RaiseHost(Match::Internal::HostEvent::kPlaybackStarts);
  else Match::Internal::Raise(Match::Internal::StageEvent::kCopyPlays);
  Match::Internal::PublishPlaybackPhase(Match::P_COLLECTING_MOVES);
  // Never refused for it: players keep their replays through updates.
  warning.clear();
  if (visit && h.rules != Game::kRulesVersion) {
    warning = kOtherRulesReplay;
    Match::ShowChatLine(-1, warning.c_str(), 1.0f, 0.4f, 0.4f);
  }
  // A catch-up is started as a playback of no role, and its machine is its host's client again
  // before "GamePhase" is let go: the session's queued joins and leaves are judged under it, and
  // one met in no role would be taken by neither side (a link's end lost, the match waiting
  // for a host long gone).
  if (!visit) Match::SetNetworkMode(1);
  return true;
}

// The objects as the object manager lists them now.
std::vector<Manager::BasicObj*> ListedObjects() {
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  return std::vector<Manager::BasicObj*>(list, list + count);
}

void LandDueChanges() VQ_REQUIRES(Match::PlayerDataLock()) {
  if (dueChanges.empty()) return;
  const std::vector<Manager::BasicObj*> listed = ListedObjects();
  for (const Records::Tagged& change : dueChanges) ApplyChange(listed, change);
  dueChanges.clear();
}

}  // namespace

void WriteReplayHeader(uint32_t seed) { StartRecording(seed, &Match::WriteReplayWorld); }

bool StartPlayback(const char* name, std::string* error) { return Start(name, true, error); }

bool StartCatchUp(std::string* error) { return Start(kCatchUpFile, false, error); }

const std::string& PlaybackWarning() { return warning; }

void PlayTurn() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  // Changes whose turn never started come before anything read after them.
  LandDueChanges();
  const std::vector<Manager::BasicObj*> listed = ListedObjects();
  // The equips, skill changes and account data before a snapshot landed live at the start of
  // its turn, after the turn's moves had placed the ships and before the snapshot was written:
  // they wait for that turn's start here too (ApplyChangesAtTurnStart).
  std::vector<Records::Tagged> changes;
  while (true) {
    // The records were checked whole when the playback started.
    const size_t at = std::min(playAt, playback.size());
    Core::ByteReader r(playback.data() + at, playback.size() - at);
    Records::Tagged record;
    Core::ByteIo io(r);
    Records::TaggedFields(io, record);
    if (r.position() == 0 || !io.ok()) {
      dueChanges = std::move(changes);
      LandDueChanges();
      EndOfReplay();
      return;
    }
    playAt += r.position();
    if (record.IsSnapshot()) {
      size_t k = 0;
      for (Manager::BasicObj* o : listed) {
        Ship* ship = dynamic_cast<Ship*>(o);
        if (ship == nullptr) continue;
        if (k >= record.ships.size()) break;
        ApplySnapshot(ship, record.ships[k++]);
      }
      dueChanges = std::move(changes);
      return;
    }
    if (record.tag == kEquip || record.tag == kSkillChange || record.tag == kAccount) {
      changes.push_back(std::move(record));
    } else if (record.tag == kLogIn) {
      // A new last seat: the waiting changes' seats stay as they are.
      LogIn(record.logIn);
    } else if (const int32_t p = record.LogOutPlayer(); p < Match::PlayerCount) {
      CarryPastLeave(listed, changes, p);
      LogOut(listed, p);
    }
  }
}

void ApplyChangesAtTurnStart() {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  LandDueChanges();
}

}  // namespace Replay
