#pragma once
// What the files of the match protocol share among themselves: the transport's sending and
// the session's state, the message table's waits, the turn bookkeeping, joining and leaving.
// Not for use outside game/match.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/match/WaitNotice.h"

class Ship;
namespace Network {
class Network;
}

namespace Match::Internal {

// ---- Transport (Transport.cpp) ----
extern std::atomic<Network::Network*> peer;
extern std::atomic<int64_t> lastHeard[kMaxSlots];
// A client whose link to the host is up.
extern std::atomic<bool> connected;
// A client's end of its match: from when (NowMs) it waits for the host's end, a minute at most;
// 0 for none.
extern std::atomic<int64_t> hostRewardsFrom;
// The session's own lock: taken before "GamePhase" by the receive callbacks.
Kernel::Mutex& SessionLock();
int64_t NowMs();
void SleepMs(int ms);
void SendAll(const Bytes& b);
void SendOne(int32_t slot, const Bytes& b);
void SendAllBut(int32_t slot, const Bytes& b);
// Host: to the seated players only (not to a join the host holds between turns); or to each
// seated player a message made for it (SendEachSeated, given its player).
void SendSeated(const Bytes& b);
void SendEachSeated(const std::function<Bytes(int32_t player)>& makeFor);
// Host: a player's chat or drawing passed on, as the transport's RelayTo passes it (`kind`
// tells what was left out; one that `keep`s is never left out).
void RelayOne(int32_t slot, const Bytes& b, uint8_t kind = 0, bool keep = false);
// Another peer of this process (a test's client) runs the same callbacks: not the match's.
bool Foreign();

// ---- Refusals (Refusals.cpp) ----
// A refused message, said on the console: each kind from each sender (a connection; 0 for the
// host) once in a turn as it is first met, the others of the turn counted. Any thread.
void Refuse(const char* what, int32_t slot);
// Says the counts of a turn that is over (the watchdog asks each pass), or of every turn
// when the session has `ended`.
void SayRefusals(bool ended);

// ---- Reports (Reports.cpp) ----
// The checks that report and go on: an upgrade ordered active in a slot that holds none, an
// active upgrade a move or a recorded ship has off (a desync), a turn-finished message from a
// player whose move state is not clear.
enum class ReportKind : uint32_t { kUpgradeNotReceived, kDesync, kMoveStateAtTurnEnd };
// Said once per match and kind on the chat line (and so the console), never in a box that
// would stop the turn; outside a match (a saved replay played back) in a box. Any thread; the
// caller may hold "GamePhase", "Obj_Action" and "PlayerData".
void Report(ReportKind kind, const char* caption, const char* text);
// A match starts: every kind may be said again.
void ResetReports();

// ---- The message table (MessageTable.cpp; the stages are Stages.h's) ----
// Client: what a stage that waits for its host (its seat, the catch-up copy, its own record,
// the turn's phase) has waited for past the stage's bound, the silences its host was forgiven
// added: the reason, or empty while nothing is overdue (and in every other stage: planning and
// a turn are the turn watch's, OverdueHost). Takes "GamePhase", "Obj_Action" and "PlayerData".
std::string StageOverdue(int64_t now);
// The stage's own bound (seconds; 0 for a stage without one).
double StageBoundSeconds();
// Client: its link to the host is up.
void LinkUp();
// A live match is decided here (the turn engine says so; a playback's decision is not the
// session's).
void MatchDecided();
// A live match ends here; a client's end's work is done on the next main-loop pass.
void MatchEnds();
// What a client does with a message of its host in a stage.
enum class Act : uint8_t { kTake, kHold, kHostile, kDrop };
Act ActFor(Stage s, uint8_t type);
// Why a message of that type proves its host hostile (its row's verdict); null for none.
const char* VerdictOf(uint8_t type);
// The (stage, type) pairs this client has met since its session started, each with what it
// did with the message (a test's witness that an honest host never meets a verdict).
struct Met {
  Stage stage;
  uint8_t type;
  Act act;
};
std::vector<Met> MetSoFar();
// Client messages the table holds are kept in order in one queue, under the session lock;
// RunHeldBack handles those the stage now takes. A transition releases them: at once where
// it can take the session lock, else on the watchdog's next look or with the next message.
void TakeOrHold(const uint8_t* payload, int32_t length);
void RunHeldBack();
// Some of its host's messages are held.
bool HoldsMessages();
// A client's message taken by the table as in stage `as` (behind the host's next wait room's
// messages held in a match's last turns and its end: `behindWaitRoom`).
void HandleClientMessage(const uint8_t* payload, int32_t length, Stage as, bool behindWaitRoom = false);
// A playback has ended (on the main thread): the held-back messages are taken up at the start
// of the next pass, after whatever the end of the playback put back.
void PlaybackEnded();
// What no honest host sends: the client says so, takes nothing more from it and leaves the
// match. Under the session lock.
void LeaveHostileHost(const char* what);
// A host that keeps its match waiting past every player's time (its main loop hangs while its
// network thread answers, or it holds the turns back): the client says so and leaves it, as it
// leaves a hostile one. Under the session lock.
void LeaveStalledHost(const char* why);
// Client: the link to the host has ended, or never came up (`failure`, the transport's text;
// null when it came up). Before this player was seated that is the host's refusal of the
// join, said in a box: "Unable to connect!" with the host's reason on a second line (else the
// transport's text), unless the return of its game-data fingerprint has said it. After it,
// a drop the host said in its line naming this player is said in a box with that line. Under
// the session lock.
void JoinEnded(const char* failure);
// The host's line that drops a player: the player's name, this, and why.
constexpr const char* kDropped = " was dropped: ";
// Why this machine's transport ended a link, as the sentence that follows kDropped; empty when
// it gave none (the peer closed it, or the game asked).
std::string DropWords(const Network::LeftReason& why);
// Client, under the session lock: this machine's own transport ended its link to the host (the
// host stopped taking its messages, and why); its line is said here and in the box of the
// link's end (JoinEnded).
void OwnLinkDropped(const std::string& why);
// The checksum word of the game-data file, as the update list computes it.
uint32_t Fingerprint();
// Host: a join into a running match, with the messages its connection sent while the join
// waited. When its game-data fingerprint is among them and differs, the joiner gets its word
// back and is dropped before it is seated (nobody else hears of it): true.
bool JoinRefusedForGameData(int32_t slot, const std::deque<Bytes>& kept);
// The message table's rows and the lengths each accepts (a row without a reader: any).
struct RowLengths {
  uint8_t type;
  bool described;
  int32_t least;
  int32_t most;
};
std::vector<RowLengths> AcceptedLengths();
void ResetMessageState();

// ---- Relays (Relays.cpp), the host's, under the session lock ----
// What the host passes on for its players, by kind: what a link left out is told by kind.
enum RelayKind : uint8_t { kChatRelay = 0, kCommonBoardRelay = 1, kTeamBoardRelay = 2 };
inline RelayKind BoardRelay(uint8_t teamOnly) { return teamOnly != 0 ? kTeamBoardRelay : kCommonBoardRelay; }
// Whether a chat line (or a drawing on one board) of this connection is passed on at all:
// within its budget as a sender. Past it, the sender is told once, until its budget is full
// again. A drawing refused would stay on the sender's own board alone: the sender gets that
// board whole, as the host holds it, once it has drawn a moment with none refused.
bool Relayed(int32_t slot, RelayKind kind);
// A chat line to every seated player but its sender, a drawing to one player (the caller
// chooses whom), each within the receiver's share.
void RelayChat(int32_t fromSlot, const Bytes& b);
void RelayDrawing(int32_t toSlot, const Bytes& b, uint8_t teamOnly);
// The host's copy of a team's board takes a team drawing of a player of that team. Under
// "PlayerData".
void KeepTeamDrawing(int32_t team, uint8_t type, const BlackboardMessage& m);
// The watchdog's look, a few times a second: a player for whom chat lines were left out is
// told why, and one whose drawings were left out, or whose own were refused, gets the
// blackboards whole once its link has caught up. Takes the session lock and "PlayerData".
void LookAtRelays();
// A connection's relay budgets and what it is owed start afresh (it left), or everyone's (a
// new session).
void ForgetRelayBudget(int32_t slot);
void ResetRelays();
// Host, at its match's start: the drawings that still wait to go to a player go nowhere (its
// boards are cleared with the start, and so are its players'). In the order of the sends.
void ForgetWaitingDrawings();
// The host's match has ended: the players who said they were back in the wait room during
// its last moments are, on every machine.
void TakeEarlyReturns();
void ForgetEarlyReturn(int32_t slot);

// ---- The turn protocol (TurnProtocol.cpp) ----
// A player of the host's running match: its squad, its team and its place in the turns stay
// as the match began until it leaves. Takes "GamePhase" and "PlayerData".
bool PlaysRunningMatch(int32_t player);
bool GameThreadSleeps();
// Moves this machine expects before a turn may start.
int32_t ExpectedMoves();
void CompleteTurn() VQ_REQUIRES(GamePhaseLock());
void CompleteIfReady() VQ_REQUIRES(GamePhaseLock());
// The two rules after a move was counted (or a mover left); true when the turn may start.
bool ApplyMoveRules() VQ_REQUIRES(GamePhaseLock());
// Host: a join waits to be seated, and with it the set of moves (SetWaitsForAJoin), so that
// the joiner is seated between turns however fast the others hand over; the set is taken up
// again once the join is taken or refused (MoveSetAfterJoin).
bool SetWaitsForAJoin() VQ_REQUIRES(GamePhaseLock());
void MoveSetAfterJoin() VQ_REQUIRES(GamePhaseLock());
Ship* FindShip(uint32_t id);
// True when a move orders any ship of this machine's own player (nobody but this machine does:
// a host that does is hostile).
bool OrdersLocalShips(const MoveMessage& m);
// Applies the entries of a move to the ships of its owner (team, slot); others are skipped.
void ApplyMove(const MoveMessage& m, int32_t ownerTeam, int32_t ownerSlot);
// The turn messages as received, under the session lock: one move and one turn-finished per
// player per turn, a second one refused, a turn-finished outside a turn refused; a client's
// move that comes to the host while the turn runs is held for the next. Each takes
// "GamePhase".
void HostMove(int32_t slot, int32_t sender, MoveMessage m);
void HostTurnFinished(int32_t slot, int32_t sender);
void ClientMove(MoveMessage m);
void ClientTurnFinished(int32_t who);
// False when the turn has started already or not every move is in.
bool ClientRunTurn();
// Client, under "GamePhase": a seated player of the running match (this machine's own among
// them) whose move for the turn has not come, or -1. Takes "PlayerData".
int32_t PlayerMissingFromTurn() VQ_REQUIRES(GamePhaseLock());
// What the protocol knows of the turn, as the turn watch reads it (under "GamePhase").
struct TurnView {
  bool running = false;   // from the turn's start to its completion
  uint32_t moved = 0;     // bit p: player p's move is in
  uint32_t finished = 0;  // bit p: player p's turn-finished message is in
  std::vector<int32_t> owners;  // client: the squads' owners (team * 256 + slot) moved by squad
  bool Moved(int32_t p) const { return p >= 0 && p < 32 && (moved >> p & 1u) != 0; }
  bool Finished(int32_t p) const { return p >= 0 && p < 32 && (finished >> p & 1u) != 0; }
  bool MovedAsOwner(int32_t team, int32_t slot) const {
    for (const int32_t o : owners)
      if (o == team * 256 + slot) return true;
    return false;
  }
};
TurnView TurnNow() VQ_REQUIRES(GamePhaseLock());
// Under "GamePhase": the turn's record of a player moves to another place (a leaver's record
// gives way to the last), or is forgotten (with its counted turn-finished message, if any).
void RenumberTurnState(int32_t from, int32_t to) VQ_REQUIRES(GamePhaseLock());
void ForgetTurnStateOf(int32_t player) VQ_REQUIRES(GamePhaseLock());
void ResetTurnState();
// Client, on the host's end of the match, with "GamePhase", "Obj_Action" and "PlayerData"
// held: the match ends between turns; a turn being played ends first, with its line.
void TakeHostsEnd() VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());

// ---- The turn watch (TurnWait.cpp) ----
// The clocks of the turn's waits, told by the protocol, and what is overdue by them. Every
// bound this machine holds another to leaves out the time this machine itself did not run
// (Core::Stops): the other had no part in it.
// When a bound of `ms` that began at `since` ends, as this machine reckons it at `now`: its
// own stops in between put the end off by as long.
int64_t BoundEnds(int64_t since, int64_t ms, int64_t now);
// Under "GamePhase": a planning phase starts (a turn completed, a match started, a joiner's
// catch-up played), a turn starts, a connection's player has moved (a joiner's catch-up bound
// is over), a match or session starts afresh. A client's planning clock loses what a stop of
// its own just before the phase began took of its host's bound (PlanningClockAtStart).
void PlanningStarts() VQ_REQUIRES(GamePhaseLock());
// Client, under "GamePhase": its own part of what its host's next planning phase waits for has
// gone out (its turn-finished message, or a joiner's catch-up played): that phase cannot have
// begun before it.
void OwnPartDone() VQ_REQUIRES(GamePhaseLock());
void TurnStarts() VQ_REQUIRES(GamePhaseLock());
void PlayerMoved(int32_t slot) VQ_REQUIRES(GamePhaseLock());
void ResetTurnWatch() VQ_REQUIRES(GamePhaseLock());
// Host: a connection's join has been taken (in the wait room, or in the running match with a
// catch-up copy of `copyBytes` to take and play first).
void SeatTaken(int32_t slot, size_t copyBytes) VQ_REQUIRES(GamePhaseLock());
// Client, under "GamePhase" and "PlayerData": a player (its place in the table; -1: a join
// this machine knows only by its own copy) joined the running match at `since` (NowMs), its
// host sending it a catch-up copy of `copyBytes` (as the host says it; 0: not said, the most a
// copy holds) of the turns played so far: the host may wait for it to take the copy and play
// it before its move. The planning phase's joins are those from its start on, or from
// `JoinsFrom` (the phase a joiner enters takes the joins heard since its own copy began).
void JoinSeen(int32_t player, int64_t since, size_t copyBytes) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
void JoinsFrom(int64_t since) VQ_REQUIRES(GamePhaseLock());
// Client: a message of its host has come at `now`, its last before it at `since`. A silence
// longer than StopSeconds (this machine's own stops left out: they are no silence of the
// host's) is forgiven to the clocks by which the host's turns and stages are judged (this
// planning phase's, at most the silence the host may keep): a paused host is judged by its
// silence alone.
void HostHeardAfter(int64_t since, int64_t now);
// Client: how long its host may say nothing (in a live match here, as long as it may keep a
// turn waiting: the same in every moment of the turn), and the silences forgiven to its
// clocks at `now` (milliseconds). Each takes "GamePhase", "Obj_Action" and "PlayerData".
double HostSilenceSeconds();
int64_t HostSilenceCredit(int64_t now);
// Host: a seated player whose part in the turn has not come in its time (its move while the
// turn is planned, its turn-finished message while the turn runs, and for a player who joined
// the running match its first move after the catch-up), or whose connection has said nothing
// for the silence limit (`silent`). `text` says who is dropped and why. A connection the
// watch has dropped is not named again. Takes "GamePhase", "Obj_Action" and "PlayerData".
struct Overdue {
  int32_t slot;
  std::string text;
  bool silent = false;
};
std::vector<Overdue> OverduePlayers(int64_t now);
// Host: the watch has dropped the connection. Takes "GamePhase".
void Dropped(int32_t slot);
bool DroppedByWatch(int32_t slot) VQ_REQUIRES(GamePhaseLock());
// The players of the running match (this machine's own among them) whose planning time, and
// a plan's transit beyond it, has passed without their move, in the table's order, each with
// the moment it was. A host reckons each from its own clocks and bounds; a client from the
// moves its host passed on, its own planning clock and the joins and leaves it heard of.
// None outside the live planning of a networked match. Takes "GamePhase", "Obj_Action" and
// "PlayerData".
struct LatePlayer {
  int32_t player;
  int64_t since;
};
std::vector<LatePlayer> LatePlayers(int64_t now);
// Host: the line that tells every machine whom the turn is waiting for, the late players
// named, as this machine's notice has them (SeenBy gives another machine's); said once a wait:
// no players when there are none, or when the line has named each of them in this planning
// phase already (WaitingLineSaid, with the moment). Takes the locks of LatePlayers.
WaitingNotice WaitingLine(int64_t now);
void WaitingLineSaid(int64_t now);
// A player as the waiting line and the notice name it: its name, and where another player of
// the table has the same name, its team, or its team and place in it where that is shared too
// ("Player (RED)", "Player (GREEN 2)"). Under "PlayerData".
std::string PlayerLabel(int32_t player) VQ_REQUIRES(PlayerDataLock());
// Client: its host has said nothing for longer than it may (HostSilenceSeconds). Takes
// "GamePhase", "Obj_Action" and "PlayerData".
bool HostSilent(int64_t now);
// How long a link's queue may sit without moving: never under the silence limit, nor under any
// player's move bound in the phase being planned (a client: its host's), and a grace beyond,
// so that the match's own verdicts, with their reasons, come first. Takes "GamePhase",
// "Obj_Action" and "PlayerData".
double StallLimitSeconds();
// Client: what its host has kept it waiting for past every player's time and the grace (each
// player moves or is dropped by its host within its bound, a joiner's catch-up counted, as the
// host says it), with its own move sent: the turn's start, or, with its own part of the turn
// played, the turn's end; the host's forgiven silences added; empty while nothing is overdue.
// Takes "GamePhase", "Obj_Action", "PlayerData".
std::string OverdueHost(int64_t now);

// ---- Match start and end (MatchLife.cpp) ----
// The settings this machine's wait room holds once the running match has ended (its current
// ones when the match took none over). Takes "PlayerData".
GameSettings WaitRoomSettings();
// A late joiner's catch-up is about to play its host's copy, with the copy's settings: the
// ones it holds now, its host's, are its wait room's. Takes "PlayerData".
void KeepWaitRoomSettings();

// ---- Skill and equip changes, and the lobby's account data (Changes.cpp) ----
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
void HostTakesChange(int32_t slot, const Change& c);
void ClientTakesChange(const Change& c);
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
// A leaver's record gives way to the last (`from` takes the place `to`); a leaver's changes
// are forgotten; a new session or match starts with none.
void RenumberChanges(int32_t from, int32_t to) VQ_REQUIRES(GamePhaseLock());
void ForgetChangesOf(int32_t player) VQ_REQUIRES(GamePhaseLock());
void ResetChanges() VQ_REQUIRES(GamePhaseLock());

// ---- Joining and leaving (JoinLeave.cpp) ----
// The host takes a join: the bytes of the catch-up copy sent to a joiner of the running match
// (0 in the wait room, and for a refused join).
size_t HostJoined(int32_t slot, const char* name);
// `why`: the transport ended the link for it, which every seated machine is told.
void HostLeft(int32_t slot, const Network::LeftReason& why = {});
// A message from a connection whose join waits for the turn's end is kept for it (false when
// no join of that connection waits). Under the session lock.
bool KeepForJoin(int32_t slot, const uint8_t* payload, int32_t length);
// Host: a join waits in the queue (for the turn's end, or for its game-data fingerprint, which
// comes at once or not for long).
bool JoinQueued();
// The host's handling of one message of a connection, under the session lock.
void HostTakeMessage(int32_t slot, const uint8_t* payload, int32_t length);
// The joins and leaves not yet taken, and what their connections sent meanwhile: forgotten
// (a fuzz input starts afresh); their count.
void ResetJoinQueue();
size_t QueuedEvents();
void ClientConnected();
// `why`: this machine's transport ended the link to the host, said as the host's drops are.
void ClientDisconnected(const Network::LeftReason& why = {});
void ShiftRecords(int32_t p) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
// A player of the match this machine still plays: in it, or back in its wait room from it
// (its own end came first), its ships still in this machine's world.
bool InRunningMatch(int32_t p) VQ_REQUIRES(PlayerDataLock());
// The world part of the leaves that waited for the running turn: at the turn's completion,
// or at the match's end (a decided match never completes its deciding turn).
void RunPendingLeaves() VQ_REQUIRES(GamePhaseLock());
// A player whose leave waits for the running turn's end: out of the turn's counts already.
bool LeavePending(int32_t p) VQ_REQUIRES(GamePhaseLock());
// A player leaving the running match; true when the turn may start.
bool LeaveRunningMatch(int32_t p) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
void ResetLeaveState();

}  // namespace Match::Internal
