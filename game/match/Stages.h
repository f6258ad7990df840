#pragma once
// Where this machine stands in its session, on one of two stage machines: a client's (Stage,
// StageEvent) or a host's and a solo machine's (HostStage, HostEvent). Each has its stages, the
// events that move it, and one table of (stage, event) to stage; raising an event is the only
// way a stage changes, and the turn's phase word is published from the stage. What each side
// does with a message in each stage is its side's table's (ClientTable.cpp for a client,
// HostTable.cpp for the host).
//
// The lock: "GamePhase". The stage is written only under it (Raise takes it; a reader holding
// it sees the stage hold still) and read anywhere as it stands (an atomic), so that the
// refusal reports and the watchdog, which may hold later locks, need not take it. In
// engine/core/Mutex.h's order it comes after the session lock, which a message's handling
// holds, and before "Obj_Action" and "PlayerData": a caller of Raise may hold the session lock
// and "GamePhase", never a later lock without "GamePhase".
//
// Not for use outside game/match.
#include <cstdint>
#include <string>

namespace Match::Internal {

// A client's stages. A host or a solo machine stands on a machine of its own (HostStage): this
// one meets only the session's end there.
enum class Stage : uint8_t {
  kConnecting,    // client: its link to the host is not up yet
  kJoining,       // client: up, and nothing of a seat has come (no mission, player list or copy)
  kSeated,        // client: in the host's wait room before a match of its own here: its join
                  // is still the host's to refuse
  kWaitRoom,      // outside a match: the host's wait room, a solo machine, a client after a match
                  // once its host's wait room has answered
  kStarting,      // client: the host's start has come; the main thread has not taken it up
  kCopying,       // client: the running match's catch-up copy is coming
  kCopied,        // client: the copy is in; its playback is to start on the main thread
  kCatchingUp,    // client: the copy is played
  kJoiningTurn,   // client: the copy is played; the host's record of this player is to come
  kAwaitingPhase, // client: then the turn's phase
  kFirstTurn,     // client: planning the turn it joined in, its own move sent as the turn's phase
                  // came (the host repeats the moves already in by squad, without their players)
  kFirstTurnAllIn,  // client: ... and every squad's move is in: the host's run-turn is awaited
  kPlanning,      // a live match's turn is planned: no move of its own sent, others' missing
  kMoveSent,      // client: its own move is sent; others' are missing
  kOthersIn,      // client: every other squad's move is in; its own is not sent
  kAllIn,         // client: every move is in; the host's run-turn is awaited
  kTurn,          // a turn runs here, from its start to its completion
  kClosingTurns,  // the match is decided and plays its closing turns
  kHostEnded,     // client: the host ended the match while a turn was played here; it plays out
  kEnding,        // client: its match has ended here; the end's work waits for a main-loop pass
  kEndingHostBack,  // client: ... and its host has said it is back in its wait room
  // Client: the wait room after its match, until the host's wait room has answered: its host's
  // silence is judged by the match's bound until then, alike on every client. The host's
  // end, its word that it is back, and the keep-alives it sends every link each period after
  // it are met here in the order the host sent them, whatever else each link carries: its
  // third keep-alive after the word is the answer (its wait room has run two periods).
  kAfterMatch,          // the host's word that it is back has not come (its match may go on)
  kHostsWaitRoom,       // it has come; no keep-alive since
  kHostsWaitRoomOnce,   // one keep-alive since
  kHostsWaitRoomTwice,  // two
  kLeft,          // client: its host proved hostile, or kept the match waiting: nothing more
                  // is taken from it
};
constexpr int32_t kStages = int32_t(Stage::kLeft) + 1;

// What moves a stage. A client that has left its host still plays out what its world holds:
// the events of its match move the stage it left from (LeftFrom), and nothing brings it back
// but a new session.
enum class StageEvent : uint8_t {
  kClientSession,  // a client's session starts (from the wait room: a session ends first)
  kSessionEnds,    // no host is left or joined (any stage)
  kLinkUp,         // client: its link to the host is up
  kListCame,       // client: a player list (a join's seat; after a catch-up, its own record)
  kMissionCame,    // client: the mission (a join's seat)
  kStartCame,      // client: the host's start
  kStartTaken,     // client: the main thread has started the match the host's start asked for
  kStartDropped,   // client: ... or had none to start (no screens)
  kCopyCame,       // client: a chunk of the catch-up copy, not the last
  kCopyDone,       // client: the last chunk of the copy
  kCopyPlays,      // client: the copy's playback starts
  kCopyPlayed,     // client: a playback has ended (the copy's, when it was catching up)
  kPhaseCame,      // client: the turn's phase, after its catch-up; its own move goes out with it
  kMatchStarts,    // client: its live match starts here (the start taken up)
  kOwnMoveSent,    // client: its own move is handed over
  kOthersIn,       // client: every other squad's move is in
  kAloneStarts,    // client: no other player is left to wait for
  kTurnBegins,     // client: the host's run-turn, then the turn engine's start
  kTurnCompletes,  // client
  kMatchDecided,   // client
  kHostsEndWaits,  // client: its host ended the match while a turn is played here
  kMatchEnds,      // client: its match ends (from the match's stages); the end's work waits
                   // for a main-loop pass
  kEndDone,        // client: the end's work is done
  kHostBack,       // client: its host's word that it is back in its wait room (player 0's)
  kKeptAlive,      // client: a keep-alive of its host's wait room, after that word
  kLeaves,         // client: its host proved hostile or stalled (any stage but left)
};
constexpr int32_t kEvents = int32_t(StageEvent::kLeaves) + 1;

const char* StageName(Stage s);
const char* EventName(StageEvent e);

Stage StageNow();
// The stage of the match this machine plays: the one it left from when it has left its host.
Stage MatchStage();
// When the stage was last entered (NowMs): the clock of its bound, if it has one.
int64_t StageSince();

// The table: where an event moves a stage; false when the stage does not expect it.
bool Next(Stage from, StageEvent e, Stage* to);
// Takes "GamePhase"; true when the stage expected the event (it has moved, or stays). An event
// the stage does not expect changes nothing and is said on the console once each time it is
// met; UnexpectedEvents counts them (a test's fixture fails on any). On a client the turn's
// phase word the screens read is published from the stage entered (PhaseWord).
bool Raise(StageEvent e);
int64_t UnexpectedEvents();
std::string LastUnexpectedEvent();

// Client: a live match is played here: from its start (a joiner's, once its copy has been
// played) to its end; its closing turns and a turn the host's end waits for too. Not a
// playback's.
bool InLiveMatch();
// Client: a live match's turn is planned here (its moves, and the host's run-turn awaited), before
// the match is decided.
bool PlanningTurn();
// Client: the turn's planning where this machine's own move is not yet sent.
bool OwnMoveAwaited();
// Client: ... and where every move is in, the run-turn awaited.
bool AllMovesIn();
// From the turn's start to its completion (the closing turns of a decided match, and the turn
// a host's end waits for, never complete), on the machine in use: a host's or a solo
// machine's own (its turn and closing turns), or the client's.
bool TurnRunning();
// From the arrival of a catch-up copy until the host's turn phase has been taken.
bool AwaitingPhase();
// Client: its host's end came while a turn was played here, and waits for that turn's end.
bool HostsEndWaitsForTheTurn();
// Client: its match has ended here (or its end's work waits), and its host's wait room has not
// answered yet: the match's bound for its host's silence is kept.
bool HostsEndUnanswered();
// Client: its match has ended here (or its end's work waits), and its host has not said it is
// back in its wait room: the host's match may still go on.
bool HostsMatchGoesOn();
// Client: its host's match is played here: live (InLiveMatch), or its catch-up copy as it is
// played. Not a saved replay's playback.
bool PlaysHostsMatch();

// Tests: a machine put in a stage directly, as the tables' rows are walked.
void EnterStageForTest(Stage s);

// The host's own machine (a solo machine's too): where it stands in its wait room and its
// match, in the same form as the client's. A client's machine takes none of its events but the
// session's.
enum class HostStage : uint8_t {
  kWaitRoom,      // outside a match: its people come, choose and get ready
  kStarting,      // the start is given (under "GamePhase": no message or join meets it)
  kPlanning,      // a turn is planned: players' moves and its own are awaited
  kMoveSent,      // its own move is in; players' moves are awaited
  kOthersIn,      // every player's move is in; its own is awaited
  kAllIn,         // every move is in; its turn engine starts the turn
  kTurn,          // the turn runs; the players' turn-finished messages are awaited
  kClosingTurns,  // the match is decided and plays its closing turns
  kEnded,         // the match has ended: its players' last words may still come, until each is
                  // back in the wait room or gone, or the end's wait has passed
  kPlayback,      // a solo machine plays a saved replay back (a visit: its wait room is kept)
};
constexpr int32_t kHostStages = int32_t(HostStage::kPlayback) + 1;

enum class HostEvent : uint8_t {
  kSession,       // the host's session starts
  kSessionEnds,   // ... or ends (any stage)
  kStartGiven,    // the wait room's start goes out
  kMatchStarts,   // the live match starts here
  kOwnMoveSent,   // its own move is handed over
  kOthersIn,      // every player's move is in
  kAloneStarts,   // no player is left to wait for: the turn may start
  kJoinSeated,    // a joiner is seated in the running match
  kTurnBegins,
  kTurnCompletes,
  kMatchDecided,
  kMatchOver,     // the match ends here
  kAllBack,       // every player of the ended match is back in the wait room or gone
  kEndWaitOver,   // ... or the end's wait has passed
  kPlaybackStarts,  // a saved replay's playback starts here
  kPlaybackEnds,    // ... and ends (played out, or left)
};
constexpr int32_t kHostEvents = int32_t(HostEvent::kPlaybackEnds) + 1;

const char* HostStageName(HostStage s);
const char* HostEventName(HostEvent e);
HostStage HostStageNow();
int64_t HostStageSince();
bool HostNext(HostStage from, HostEvent e, HostStage* to);
// As Raise, for the host's machine; on a client (mode 1) only the session's events move it.
bool RaiseHost(HostEvent e);
int64_t HostUnexpectedEvents();
std::string LastHostUnexpectedEvent();
void EnterHostStageForTest(HostStage s);
// Host: its live match is played here, from its start to its end (the closing turns too).
bool HostInMatch();
// Host: a turn of its undecided match is planned: a move is awaited, its own or a player's.
bool HostPlanning();
// Host: its match is live and undecided (planned, or a turn runs).
bool HostPlaysUndecided();
// Either side, on the machine in use: a live match is played here and is not decided. A
// host's or a solo machine's as HostPlaysUndecided; a client's from the play of its copy to
// the turn that decides it (its closing turns, and a turn its host's end waits for, are
// nobody's plan).
bool PlaysUndecided();
// Either side, on the machine in use: a live match is played here: a host's or a solo
// machine's as HostInMatch, a client's as InLiveMatch.
bool InMatchHere();
// Either side, on the machine in use: a match is played here, live or played back: a host's or
// a solo machine's live match, or a saved replay it plays; a client's live match, or its
// catch-up copy as it is played (PlaysHostsMatch).
bool MatchPlayedHere();
// The turn's phase word a client stage stands for (what the screens read); false for the stages
// outside a match's turns, which leave it as it is.
bool PhaseWord(Stage s, uint32_t* word);
// A playback's own turn phase word (its start, an alone turn's start): no session stage.
void PublishPlaybackPhase(uint32_t word);

// The turn's phase word a host stage stands for: what a joiner is told and the screens read.
// The wait room and the end stand for none (the word keeps what the match left).
bool HostPhaseWord(HostStage s, uint32_t* word);
// Host: once the ended match's players are all back in the wait room or gone, its end is over
// (kAllBack). Takes "GamePhase" (its caller holds no later lock without it). Defined with the
// host's handlers.
void NoteAllBack();
// The watchdog: the ended match's wait has passed (kEndWaitOver). Defined with the turn watch.
void NoteEndWait(int64_t now);

// Told each time a registered event has been taken (the stage may be the same): what the held
// queue holds meets the stage, however short. Defined with the client's table; under
// "GamePhase".
void StageEntered(Stage s);

// A live match is decided here (the turn engine says so; a playback's decision is not the
// session's).
void MatchDecided();
// A live match ends here; a client's end's work is done on the next main-loop pass.
void MatchEnds();

}  // namespace Match::Internal
