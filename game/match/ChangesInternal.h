#pragma once
// Skill and equip changes, and the lobby's account data (Changes.cpp): when each lands, on
// every machine alike. Not for use outside game/match.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/match/SessionInternal.h"

class Ship;

namespace Match::Internal {

// A player's account as the lobby server last sent it: pilots left and the profile of the
// match's mode. `relay` is the match's message 21 that the machine logged in to the lobby
// passes on (empty on the others); `lobby` marks that machine's own copy.
struct AccountChange {
  int8_t pilots = 0;
  PlayerAccount::Copy profile;
  Bytes relay;
  bool lobby = false;
};
// A player's skill purchase (kBuySkill), skill reset (kResetSkills), equip (kEquipItem), or
// the lobby's account data for the player (kPlayerAccount, with `account`).
struct Change {
  uint8_t type = 0;
  int32_t player = -1;
  SkillMessage skill;
  EquipItem equip;
  std::shared_ptr<const AccountChange> account;
  // A client's: it came before the run-turn message of the turn starting here.
  bool ofTurn = false;
};
// Whether the item at place i of the record's list fits the ship's slot, and fits it, taking
// it off the list: false, with nothing changed, when the place, the slot, the ship's owner or
// a full slot does not allow it.
bool EquipFits(const PlayerRecord& r, Ship& ship, int32_t slot, int32_t i);
bool FitEquip(PlayerRecord& r, Ship* ship, int32_t slot, int32_t i) VQ_REQUIRES(PlayerDataLock());
// After any change of a player's skills or items: the player's ships work out their figures.
void RecomputeShipsOf(int32_t player) VQ_REQUIRES(PlayerDataLock());
// The host: a client's change (in the sender's name), kept until the client's next move. A
// client: a change the host applied, due at this machine's next turn start. Each takes
// "GamePhase".
void HostTakesChange(const Change& c);
void ClientTakesChange(const Change& c);
// A client: why it refuses a change its host passed on (a player it is not this machine's to
// change, past those due, or, landing now outside a shared match, one its record does not
// allow), null when it takes it. Changes nothing; takes "GamePhase", "Obj_Action" and
// "PlayerData".
const char* ClientChangeRefusal(const Change& c);
// Under "GamePhase": the changes a player made before its move, taken out as that move comes
// (a move held for the next turn carries them); due at the start of the move's turn once it
// is counted, or back in front of the later ones when it is refused.
std::vector<Change> TakeChangesBeforeMove(int32_t player) VQ_REQUIRES(GamePhaseLock());
void ChangesDue(std::vector<Change> changes) VQ_REQUIRES(GamePhaseLock());
// Client, under "GamePhase": the host's run-turn message has come. The changes due now are
// that turn's; what comes after it (from a host that played a decided match out before this
// machine, or is back in its wait room) is not.
void RunTurnCame() VQ_REQUIRES(GamePhaseLock());
void ChangesBackBeforeMove(int32_t player, std::vector<Change> changes) VQ_REQUIRES(GamePhaseLock());
// At the start of a live turn, before its snapshot: every due change applied and recorded in
// order, and on the host passed on (a client's, those that came before the turn's run-turn).
// The players' own changes land first, the lobby's account data after them: a client holds its
// own player's changes before the host's relays arrive. In a decided match the account data
// waits for the match's end (LandAccountsAtEnd).
void ApplyDueChanges() VQ_REQUIRES(GamePhaseLock());
// The match ends: account data still due lands, and from the host is passed on. No machine
// records it: the host's word of it may reach a client whose match, and recording, has ended,
// which takes it as its wait room's.
void LandAccountsAtEnd() VQ_REQUIRES(GamePhaseLock());
// Writes an account into a record: pilots, money, experience, skills, and the item list
// emptied and filled again section by section.
void WriteAccount(PlayerRecord& r, int8_t pilots, const PlayerAccount::Copy& profile);
// The lobby server's account data for a player, on the machine logged in to it. Outside a live
// match here it lands now, a host passing it on first (`relay`, message 21) to its match's
// other machines; in one it is due at the next turn start, as a player's change is. A client's
// own account during a match it joined is not this machine's to land: its host passes it on,
// which is said once a match. Null when taken so, else why not (nothing changed). Takes
// "GamePhase" and "PlayerData".
const char* TakeLobbyAccount(int32_t player, int8_t pilots, const PlayerAccount::Copy& profile, Bytes relay);
// A client: the host's message 21 for a player, due at this machine's next turn start in its
// live match, landing now outside one. Takes "GamePhase".
void ClientTakesAccount(const PlayerAccount& m);
// ... why it refuses one (no player, or past those due), null when it takes it. Changes
// nothing; takes "GamePhase".
const char* ClientAccountRefusal(const PlayerAccount& m);
// A leaver's record gives way to the last (`from` takes the place `to`); a leaver's changes
// are forgotten; a new session or match starts with none.
void RenumberChanges(int32_t from, int32_t to) VQ_REQUIRES(GamePhaseLock());
void ForgetChangesOf(int32_t player) VQ_REQUIRES(GamePhaseLock());
void ResetChanges() VQ_REQUIRES(GamePhaseLock());

}  // namespace Match::Internal
