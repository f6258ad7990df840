// Skill purchases, skill resets and equips: each changes the simulation, so each lands at one
// point every machine shares, the start of a turn.
//
// A player's change goes with that player's next move. The host keeps a client's change from
// its arrival until the move that client sends after it (one connection keeps its order), and
// every machine keeps its own player's change until its own next move goes out; from then on
// the change is due at the start of the turn that move belongs to. There every machine applies
// its due changes, in order, judging each by the rule against the same state, and records it
// where the turn's snapshot follows. The host then passes each one it applied on to the other
// machines, never back to its player, who has it already; they apply it at their own start of
// that turn, which the host's run-turn message after it opens.
//
// The lobby server's account data for a player (money, experience, skills, items, pilots) is
// such a change too, once a match runs: the machine logged in to the lobby, the host, takes it
// as due at its next turn start and passes it on there with the turn's other changes. It lands
// after the players' own changes of the turn on every machine. Outside a running match it
// lands as it comes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/core/ByteIo.h"
#include "engine/core/Console.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/ChangesInternal.h"
#include "game/match/HostTableInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/replays/Replay.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace Match {

namespace Internal {

namespace {

// Changes waiting for their player's next move, and those due at the next turn start.
std::vector<Change> waiting[kComputer] VQ_GUARDED_BY(GamePhaseLock());
std::vector<Change> due VQ_GUARDED_BY(GamePhaseLock());

// Client: this player's own account data from the lobby server has been left to its host in
// this match (said once).
std::atomic<bool> ownAccountLeft{false};

// A player sends far fewer changes in one turn than this, and the lobby far fewer accounts;
// past it they are refused. The bound is each player's, and the accounts': a client takes as
// many from its host in one turn as an honest host takes in all.
constexpr size_t kMostChanges = 256;

// The local player's equips not yet applied: the place the item has in the list as it is
// shown now, and where it goes. An item or a slot that waits is not offered again.
struct OwnEquip {
  int32_t shown;
  uint32_t shipId;
  int32_t section;
  int32_t slot;
};
std::vector<OwnEquip> ownEquips VQ_GUARDED_BY(GamePhaseLock());

bool Seat(int32_t player) { return player >= 0 && player < kComputer; }

// The section (1 components, 2 missiles, 3 upgrades) that holds a place of the list.
int32_t SectionOf(const PlayerRecord& r, int32_t i) {
  if (i < r.componentCount) return 1;
  return i - r.componentCount < r.missileCount ? 2 : 3;
}

// Raising `skill` from level L by m levels costs L + 1 + ... + L + m points, and the points
// used may not pass those the experience gives. A level past 255 does not fit the record.
bool SkillAllowed(const PlayerRecord& r, int32_t skill, int32_t levels) {
  if (skill < 0 || skill >= kSkills || levels < 0 || r.skills[skill] + levels > 255) return false;
  int64_t cost = 0;
  for (int32_t k = 0; k < levels; ++k) cost += r.skills[skill] + k + 1;
  return SkillPointsUsed(r) + cost <= int64_t(SkillPointsAvailable(r));
}

constexpr uint32_t kResetPrice = 750;

bool IsAccount(const Change& c) { return c.type == kPlayerAccount && c.account != nullptr; }

size_t DueChangesOf(int32_t player) VQ_REQUIRES(GamePhaseLock()) {
  return size_t(std::count_if(due.begin(), due.end(), [player](const Change& c) { return c.player == player && !IsAccount(c); }));
}

size_t DueAccounts() VQ_REQUIRES(GamePhaseLock()) { return size_t(std::count_if(due.begin(), due.end(), IsAccount)); }

// The record as the player's own changes not yet applied will leave it, with the account data
// due landing after those due, as it will.
PlayerRecord Projected(int32_t player) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock()) {
  PlayerRecord r = PlayerTable[player];
  auto apply = [&r](const Change& c) {
    if (IsAccount(c)) {
      WriteAccount(r, c.account->pilots, c.account->profile);
    } else if (c.type == kBuySkill && SkillAllowed(r, c.skill.skill, c.skill.levels)) {
      r.skills[c.skill.skill] = uint8_t(r.skills[c.skill.skill] + c.skill.levels);
    } else if (c.type == kResetSkills && r.money >= kResetPrice) {
      std::memset(r.skills, 0, sizeof r.skills);
      r.money -= kResetPrice;
    }
  };
  for (const bool accounts : {false, true})
    for (const Change& c : due)
      if (c.player == player && IsAccount(c) == accounts) apply(c);
  for (const Change& c : waiting[player]) apply(c);
  return r;
}

const char* Refusal(const Change& c) {
  if (c.type == kBuySkill) return "a skill purchase past the player's points";
  if (c.type == kResetSkills) return "a skill reset without 750 money";
  if (c.type == kPlayerAccount) return "account data of no player";
  return "an equip that fits no ship or item";
}

// Whether a change applies to the player's record as it stands (nothing changed): a seated
// player, a skill its points allow, a reset its money pays (not for free, whatever its machine
// claims), an item that fits a living ship.
bool Fits(const Change& c) VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  if (!Seat(c.player) || c.player >= PlayerCount) return false;
  const PlayerRecord& r = PlayerTable[c.player];
  if (IsAccount(c)) return true;
  if (c.type == kBuySkill) return SkillAllowed(r, c.skill.skill, c.skill.levels);
  if (c.type == kResetSkills) return r.money >= kResetPrice;
  Ship* ship = FindShip(c.equip.shipId);
  return ship != nullptr && !ship->IsDead() && EquipFits(r, *ship, c.equip.slot, c.equip.itemIndex);
}

// One change applied here, or nothing changed (false). Account data that lands at a match's end
// is not `recorded`.
bool Apply(const Change& c, bool recorded = true) VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  if (!Fits(c)) return false;
  PlayerRecord& r = PlayerTable[c.player];
  const bool own = c.player == LocalPlayer;
  if (IsAccount(c)) {
    WriteAccount(r, c.account->pilots, c.account->profile);
    if (c.account->lobby) r.lobbyData = 1;
    if (recorded) Replay::WriteAccountData(c.player, c.account->pilots, c.account->profile);
  } else if (c.type == kBuySkill) {
    r.skills[c.skill.skill] = uint8_t(r.skills[c.skill.skill] + c.skill.levels);
    if (own) Lobby::ReportSkillsBought(c.skill.skill, c.skill.levels);
    Replay::WriteSkillChange(c.player, c.skill.skill, c.skill.levels, 0);
  } else if (c.type == kResetSkills) {
    std::memset(r.skills, 0, sizeof r.skills);
    r.money -= kResetPrice;
    if (own) Lobby::ReportSkillsReset();
    Replay::WriteSkillChange(c.player, 0, 0, 1);
  } else {
    Ship* ship = FindShip(c.equip.shipId);
    const int32_t i = c.equip.itemIndex;
    // The lobby learns of the item while it is still on the list.
    if (own) Lobby::ReportItemRemoved(Lobby::OwnLobbyId(), i, 0);
    FitEquip(r, ship, c.equip.slot, i);
    Replay::WriteEquipItem(c.equip.shipId, c.equip.slot, c.player, i);
    return true;
  }
  RecomputeShipsOf(c.player);
  return true;
}

// The host passes an applied change on to every other machine.
void Relay(const Change& c) VQ_REQUIRES(PlayerDataLock()) {
  Bytes b;
  if (IsAccount(c)) {
    // The lobby's message as it came, in the name of the player's place now (a leave may
    // have moved it): to every client, its own player's among them.
    b = c.account->relay;
    if (b.size() < 8) return;
    Core::ByteWriter w(b.data() + 4, 4);
    w.i32(c.player);
    SendAll(b);
    return;
  }
  if (c.type == kEquipItem) {
    EquipItem m = c.equip;
    m.player = int8_t(c.player);
    b = BuildEquipItem(m);
  } else {
    SkillMessage m = c.skill;
    m.player = uint32_t(c.player);
    b = c.type == kBuySkill ? BuildBuySkill(m) : BuildResetSkills(m);
  }
  if (c.player == LocalPlayer) SendAll(b);
  else SendAllBut(int32_t(PlayerTable[c.player].networkId), b);
}

// The local player's equip has been applied (or refused): it is no longer offered as waiting,
// and an item that left the list moves the places of the others shown after it.
void OwnEquipDone(bool fitted) VQ_REQUIRES(GamePhaseLock()) {
  if (ownEquips.empty()) return;
  const int32_t shown = ownEquips.front().shown;
  ownEquips.erase(ownEquips.begin());
  if (!fitted) return;
  for (OwnEquip& e : ownEquips)
    if (e.shown > shown) --e.shown;
}

// The local player's change, made during the running match: applied at once alone (no other
// machine shares the match), otherwise waiting for its next move, and sent (a client's) under
// "GamePhase", so that it leaves ahead of that move.
bool OwnChange(const Change& c) VQ_REQUIRES(GamePhaseLock()) {
  const uint8_t mode = NetworkModeNow();
  if (mode == 0) {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    const bool applied = Apply(c);
    if (c.type == kEquipItem) OwnEquipDone(applied);
    return applied;
  }
  waiting[c.player].push_back(c);
  if (mode != 1) return true;
  if (c.type == kEquipItem) {
    EquipItem m = c.equip;
    m.player = int8_t(c.player);
    SendAll(BuildEquipItem(m));
  } else {
    SkillMessage m = c.skill;
    m.player = uint32_t(c.player);
    m.commander = SettingsNow().commander;
    SendAll(c.type == kBuySkill ? BuildBuySkill(m) : BuildResetSkills(m));
  }
  return true;
}

// A change the local player may make: in a live match not yet decided, with room for it.
bool MayChange() VQ_REQUIRES(GamePhaseLock()) {
  return PlaysUndecided() && Seat(LocalPlayer) &&
         waiting[LocalPlayer].size() + DueChangesOf(LocalPlayer) < kMostChanges;
}

}  // namespace

bool EquipFits(const PlayerRecord& r, Ship& ship, int32_t slot, int32_t i) {
  // A place of the list, a ship of the player, a slot of the item's kind that holds nothing.
  if (i < 0 || i >= r.componentCount + r.missileCount + r.upgradeCount || i >= kItemPlaces) return false;
  if (ship.GetTeam() != r.team || ship.GetTeamSlot() != r.teamSlot) return false;
  const int32_t section = SectionOf(r, i);
  if (slot < 0 || slot >= (section == 3 ? 5 : 40)) return false;
  if (section == 1) return ship.GetComponentSpec(slot / 10, slot % 10) == nullptr;
  if (section == 2) return ship.GetMissileSlot(slot).IsEmpty();
  return ship.GetUpgradeItem(slot).IsEmpty();
}

bool FitEquip(PlayerRecord& r, Ship* ship, int32_t slot, int32_t i) {
  if (!EquipFits(r, *ship, slot, i)) return false;
  const int32_t section = SectionOf(r, i);
  const Items::ItemCode item = r.items[i];
  if (section == 1) {
    // One more installation counted (the list of 20 may be full; that changes nothing).
    ship->TryAddInstallation(slot / 10, slot % 10);
    ship->SetComponent(slot / 10, slot % 10, item, true);
  } else if (section == 2) {
    ship->SetMissileSlot(slot, item, false);
  } else {
    ship->SetUpgradeItem(slot, item);
  }
  r.RemoveItem(i, section);
  return true;
}

void RecomputeShipsOf(int32_t player) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  const PlayerRecord& r = PlayerTable[player];
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Ship* s = dynamic_cast<Ship*>(list[i]); s != nullptr && s->GetTeam() == r.team && s->GetTeamSlot() == r.teamSlot)
      s->RecomputeStats();
}

void HostTakesChange(const Change& c) {
  Kernel::MutexLock phase(GamePhaseLock());
  waiting[c.player].push_back(c);
}

bool ChangesWaitingFull(int32_t player) {
  Kernel::MutexLock phase(GamePhaseLock());
  return player < 0 || player >= kComputer || waiting[player].size() >= kMostChanges;
}

const char* ClientChangeRefusal(const Change& c) {
  Kernel::MutexLock phase(GamePhaseLock());
  // The host never passes a player's change back to that player.
  if (!Seat(c.player) || c.player >= PlayersInTable() || (c.player == LocalPlayer && NetworkModeNow() == 1))
    return "a change for no other player";
  if (InLiveMatch())
    return DueChangesOf(c.player) >= kMostChanges ? "a change past those due at the turn's start" : nullptr;
  // No match here (this machine is in its wait room), or none shared: it lands now, if it can.
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  return Fits(c) ? nullptr : Refusal(c);
}

void ClientTakesChange(const Change& c) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (InLiveMatch()) {
    due.push_back(c);
    return;
  }
  // No match here (this machine is in its wait room), or none shared: nothing runs that it
  // could split.
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  Apply(c);
}

void WriteAccount(PlayerRecord& r, int8_t pilots, const PlayerAccount::Copy& profile) {
  r.pilotsLeft = pilots;
  r.money = profile.money;
  r.experience = profile.experience;
  std::copy_n(profile.skills, kSkills, r.skills);
  r.componentCount = r.missileCount = r.upgradeCount = 0;
  // The readers refused counts past the list's places; a write stops there all the same.
  int32_t at = 0;
  for (int32_t k = 0; k < profile.counts[0] && at < kItemPlaces; ++k) r.AddComponent(profile.items[at++]);
  for (int32_t k = 0; k < profile.counts[1] && at < kItemPlaces; ++k) r.AddMissile(profile.items[at++]);
  for (int32_t k = 0; k < profile.counts[2] && at < kItemPlaces; ++k) r.AddUpgrade(profile.items[at++]);
}

namespace {

// Account data that lands at the next turn's start; `relay`, the lobby's bytes the lobby host
// passes on with that turn's changes.
void DueAccount(int32_t player, int8_t pilots, const PlayerAccount::Copy& profile, Bytes relay, bool lobby)
    VQ_REQUIRES(GamePhaseLock()) {
  auto account = std::make_shared<AccountChange>();
  account->pilots = pilots;
  account->profile = profile;
  account->relay = std::move(relay);
  account->lobby = lobby;
  Change c;
  c.type = kPlayerAccount;
  c.player = player;
  c.account = std::move(account);
  due.push_back(std::move(c));
}

}  // namespace

const char* TakeLobbyAccount(int32_t player, int8_t pilots, const PlayerAccount::Copy& profile, Bytes relay) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (!Seat(player)) return "account data of no player";
  // A client's match, its catch-up's playback too, takes the host's word alone; so does a
  // playback's table, which is its recording's.
  if (NetworkModeNow() == 1 && (PlaysHostsMatch() || ReplayPlayback != 0)) {
    if (!ownAccountLeft.exchange(true))
      Console::Printf("Lobby: this player's account data lands in the match where its host passes it on\n");
    return nullptr;
  }
  // A host's or a solo machine's live match, as its stage says (a saved replay played is none,
  // and once its end has begun no turn start is left to land it).
  if (HostInMatch()) {
    if (DueAccounts() >= kMostChanges) return "account data past those due at the turn's start";
    DueAccount(player, pilots, profile, std::move(relay), true);
    return nullptr;
  }
  // Passed on under "GamePhase": it leaves ahead of a start that the host makes after it.
  if (NetworkModeNow() == 2 && !relay.empty()) SendAll(relay);
  Kernel::MutexLock players(PlayerDataLock());
  WriteAccount(PlayerTable[player], pilots, profile);
  PlayerTable[player].lobbyData = 1;
  return nullptr;
}

const char* ClientAccountRefusal(const PlayerAccount& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  const int32_t player = int32_t(m.player);
  if (!Seat(player) || player >= PlayersInTable()) return "an account of no player";
  if (NetworkModeNow() == 1 && InLiveMatch() && DueAccounts() >= kMostChanges)
    return "account data past those due at the turn's start";
  return nullptr;
}

void ClientTakesAccount(const PlayerAccount& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  const int32_t player = int32_t(m.player);
  // The profile of the match's mode: settings do not change while a match runs.
  const PlayerAccount::Copy& profile = SettingsNow().commander ? m.second : m.first;
  if (NetworkModeNow() == 1 && InLiveMatch()) return DueAccount(player, m.pilots, profile, Bytes(), false);
  Kernel::MutexLock players(PlayerDataLock());
  WriteAccount(PlayerTable[player], m.pilots, profile);
}

std::vector<Change> TakeChangesBeforeMove(int32_t player) {
  std::vector<Change> taken;
  if (Seat(player)) taken.swap(waiting[player]);
  return taken;
}

void ChangesDue(std::vector<Change> changes) {
  due.insert(due.end(), changes.begin(), changes.end());
}

void ChangesBackBeforeMove(int32_t player, std::vector<Change> changes) {
  if (!Seat(player)) return;
  changes.insert(changes.end(), waiting[player].begin(), waiting[player].end());
  waiting[player].swap(changes);
}

void RunTurnCame() {
  for (Change& c : due) c.ofTurn = true;
}

void ApplyDueChanges() {
  std::vector<Change> now;
  now.swap(due);
  // A client lands what its host landed at this turn's start, which came ahead of the turn's
  // run-turn message; what came after it is due later.
  if (NetworkModeNow() == 1) {
    const auto later = std::stable_partition(now.begin(), now.end(), [](const Change& c) { return c.ofTurn; });
    due.assign(std::make_move_iterator(later), std::make_move_iterator(now.end()));
    now.erase(later, now.end());
  }
  // A client holds its own player's changes before the host's relays of the turn arrive, and
  // the host may take the lobby's data before a player's move: the account data goes last
  // everywhere. (Each player's own changes keep their order; different players' do not meet.)
  std::stable_partition(now.begin(), now.end(), [](const Change& c) { return !IsAccount(c); });
  // The closing turns of a decided match are nobody's plan: nothing lands in them. The
  // account data waits for the match's end, ahead of what came later.
  if (!PlaysUndecided()) {
    ownEquips.clear();
    std::erase_if(now, [](const Change& c) { return !IsAccount(c); });
    now.insert(now.end(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
    due.swap(now);
    return;
  }
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  const bool host = NetworkMode == 2;
  for (const Change& c : now) {
    const bool applied = Apply(c);
    if (c.type == kEquipItem && c.player == LocalPlayer) OwnEquipDone(applied);
    if (!applied) {
      // A player's change is its sender's; account data comes from the lobby.
      const bool sent = host && !IsAccount(c) && c.player != LocalPlayer && Seat(c.player);
      Refuse(Refusal(c), sent ? int32_t(PlayerTable[c.player].networkId) : 0);
      continue;
    }
    if (host) Relay(c);
  }
}

void LandAccountsAtEnd() {
  std::vector<Change> now;
  for (Change& c : due)
    if (IsAccount(c)) now.push_back(std::move(c));
  std::erase_if(due, [](const Change& c) { return c.type == kPlayerAccount; });
  if (now.empty()) return;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  const bool host = NetworkMode == 2;
  for (const Change& c : now) {
    if (!Apply(c, false)) {
      Refuse(Refusal(c), 0);
      continue;
    }
    if (host) Relay(c);
  }
}

void RenumberChanges(int32_t from, int32_t to) {
  if (!Seat(from) || !Seat(to)) return;
  waiting[to].swap(waiting[from]);
  waiting[from].clear();
  // They land in the new place's name: the old one is past the table now.
  for (Change& c : waiting[to]) c.player = to;
  std::erase_if(due, [to](const Change& c) { return c.player == to; });
  for (Change& c : due)
    if (c.player == from) c.player = to;
}

void ForgetChangesOf(int32_t player) {
  if (!Seat(player)) return;
  waiting[player].clear();
  // The host passes a change on only when it applies it: a leaver's due ones have reached no
  // one. A client's due ones from others have been applied by the host already.
  if (NetworkModeNow() == 2) std::erase_if(due, [player](const Change& c) { return c.player == player; });
}

void ResetChanges() {
  ownAccountLeft.store(false);
  for (std::vector<Change>& w : waiting) w.clear();
  due.clear();
  ownEquips.clear();
}

}  // namespace Internal

using namespace Internal;

bool BuySkillLevels(int32_t skill, int32_t levels) {
  if (skill < 0 || skill >= kSkills || levels < 1 || levels > 127) return false;
  Kernel::MutexLock phase(GamePhaseLock());
  if (!MayChange()) return false;
  Change c;
  c.type = kBuySkill;
  c.player = LocalPlayer;
  c.skill.skill = int8_t(skill);
  c.skill.levels = int8_t(levels);
  {
    Kernel::MutexLock players(PlayerDataLock());
    if (c.player >= PlayerCount || !SkillAllowed(Projected(c.player), skill, levels)) return false;
  }
  return OwnChange(c);
}

bool ResetSkills() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (!MayChange()) return false;
  Change c;
  c.type = kResetSkills;
  c.player = LocalPlayer;
  {
    Kernel::MutexLock players(PlayerDataLock());
    if (c.player >= PlayerCount || Projected(c.player).money < kResetPrice) return false;
  }
  return OwnChange(c);
}

bool SendEquipItem(uint32_t shipId, int32_t itemIndex, int32_t slot) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (!MayChange() || EquipWaits(itemIndex) || itemIndex < 0 || itemIndex >= kItemPlaces || slot < 0 || slot >= 40)
    return false;
  int32_t section = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    const PlayerRecord& r = PlayerTable[LocalPlayer];
    if (LocalPlayer >= PlayerCount || itemIndex >= r.componentCount + r.missileCount + r.upgradeCount) return false;
    section = SectionOf(r, itemIndex);
  }
  if (EquipWaitsAt(shipId, section, slot)) return false;
  // The items that wait leave the list before this one: its place then is one less for each
  // of them shown before it.
  int32_t before = 0;
  for (const OwnEquip& e : ownEquips) before += e.shown < itemIndex ? 1 : 0;
  Change c;
  c.type = kEquipItem;
  c.player = LocalPlayer;
  c.equip.shipId = shipId;
  c.equip.itemIndex = uint8_t(itemIndex - before);
  c.equip.slot = uint8_t(slot);
  ownEquips.push_back({itemIndex, shipId, section, slot});
  return OwnChange(c);
}

bool EquipWaits(int32_t itemIndex) {
  Kernel::MutexLock phase(GamePhaseLock());
  for (const OwnEquip& e : ownEquips)
    if (e.shown == itemIndex) return true;
  return false;
}

bool EquipWaitsAt(uint32_t shipId, int32_t section, int32_t slot) {
  Kernel::MutexLock phase(GamePhaseLock());
  for (const OwnEquip& e : ownEquips)
    if (e.shipId == shipId && e.section == section && e.slot == slot) return true;
  return false;
}

int32_t ComponentEquipsWaitingOn(uint32_t shipId) {
  Kernel::MutexLock phase(GamePhaseLock());
  int32_t n = 0;
  for (const OwnEquip& e : ownEquips) n += e.shipId == shipId && e.section == 1 ? 1 : 0;
  return n;
}

bool ChangesOpen() {
  Kernel::MutexLock phase(GamePhaseLock());
  return MayChange();
}

PlayerRecord ProjectedRecord(int32_t player) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock players(PlayerDataLock());
  if (!Seat(player) || player >= PlayerCount) return Player(player);
  return Projected(player);
}

}  // namespace Match
