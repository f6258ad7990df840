// The stages of a session and the one table of their transitions.
#include "game/match/Stages.h"

#include <array>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "game/match/SessionInternal.h"

namespace Match::Internal {

namespace {

// One machine's stage and the table that moves it: the stage (written only under "GamePhase",
// read anywhere as it stands), when it was entered, and the events met that no row expects,
// each said as it is met. The table is a lookup of (stage, event) to stage.
template <typename St, typename Ev, int32_t kStageCount, int32_t kEventCount>
class StageMachine {
 public:
  struct Row {
    St from;
    Ev event;
    St to;
  };
  using StageNames = const char* const (&)[kStageCount];
  using EventNames = const char* const (&)[kEventCount];

  // Later rows of `rows` replace earlier ones of the same (stage, event).
  StageMachine(const char* whose, const std::vector<Row>& rows, StageNames stageNames, EventNames eventNames,
               St first)
      : whose_(whose), stageNames_(stageNames), eventNames_(eventNames), stage_(first) {
    for (auto& row : to_) row.fill(kNone);
    for (const Row& r : rows) to_[size_t(r.from)][size_t(r.event)] = r.to;
  }

  const char* StageName(St s) const { return size_t(s) < size_t(kStageCount) ? stageNames_[size_t(s)] : "?"; }
  const char* EventName(Ev e) const { return size_t(e) < size_t(kEventCount) ? eventNames_[size_t(e)] : "?"; }

  bool Next(St from, Ev e, St* to) const {
    if (size_t(from) >= size_t(kStageCount) || size_t(e) >= size_t(kEventCount)) return false;
    const St next = to_[size_t(from)][size_t(e)];
    if (next == kNone) return false;
    *to = next;
    return true;
  }

  // Under "GamePhase": where the event leads from `from`; one no row expects is counted and said,
  // and changes nothing.
  bool Step(St from, Ev e, St* to) VQ_REQUIRES(GamePhaseLock()) {
    if (Next(from, e, to)) return true;
    unexpected_.fetch_add(1);
    lastUnexpected_ = std::string(whose_) + " \"" + StageName(from) + "\" does not expect " + EventName(e);
    Console::Printf("Match: %s: it stays\n", lastUnexpected_.c_str());
    return false;
  }

  St Now() const { return stage_.load(); }
  int64_t Since() const { return since_.load(); }
  // Under "GamePhase": the stage is `to`; its clock starts again when it changed, or `afresh`.
  void Enter(St to, bool afresh) VQ_REQUIRES(GamePhaseLock()) {
    if (stage_.exchange(to) != to || afresh) since_.store(NowMs());
  }

  int64_t Unexpected() const { return unexpected_.load(); }
  std::string LastUnexpected() const {
    Kernel::MutexLock phase(GamePhaseLock());
    return lastUnexpected_;
  }

 private:
  static constexpr St kNone = St(0xFF);
  std::array<std::array<St, size_t(kEventCount)>, size_t(kStageCount)> to_;
  const char* whose_;
  StageNames stageNames_;
  EventNames eventNames_;
  std::atomic<St> stage_;
  std::atomic<int64_t> since_{0};
  std::atomic<int64_t> unexpected_{0};
  std::string lastUnexpected_ VQ_GUARDED_BY(GamePhaseLock());
};

using S = Stage;
using E = StageEvent;
using ClientMachine = StageMachine<Stage, StageEvent, kStages, kEvents>;

// Every (stage, event) pair a session meets, and where it leads; a pair that is not here is
// not expected. Two events are taken in every stage (kFromAny), as every stage can meet them:
// the session's end (the program quits, or leaves its wait room, wherever it stands), and a
// client's leaving its host (a verdict or a stall), but once.
// clang-format off
constexpr ClientMachine::Row kTransitions[] = {
  // A client joins: its link, then its seat (the wait room's list or mission), or a copy of
  // the running match. Either may come before the link is taken as up.
  {S::kWaitRoom,      E::kClientSession,  S::kConnecting},
  {S::kConnecting,    E::kLinkUp,         S::kJoining},
  {S::kConnecting,    E::kListCame,       S::kConnecting},
  {S::kConnecting,    E::kMissionCame,    S::kConnecting},
  {S::kConnecting,    E::kStartCame,      S::kStarting},
  {S::kJoining,       E::kListCame,       S::kSeated},
  {S::kJoining,       E::kMissionCame,    S::kSeated},
  {S::kJoining,       E::kStartCame,      S::kStarting},
  {S::kJoining,       E::kCopyCame,       S::kCopying},
  {S::kJoining,       E::kCopyDone,       S::kCopied},
  {S::kSeated,        E::kListCame,       S::kSeated},
  {S::kSeated,        E::kMissionCame,    S::kSeated},
  {S::kSeated,        E::kStartCame,      S::kStarting},
  // The wait room: the host's next list and mission, its start; a saved replay played (nothing
  // of a session's).
  {S::kWaitRoom,      E::kListCame,       S::kWaitRoom},
  {S::kWaitRoom,      E::kMissionCame,    S::kWaitRoom},
  {S::kWaitRoom,      E::kStartCame,      S::kStarting},
  {S::kWaitRoom,      E::kCopyPlayed,     S::kWaitRoom},
  {S::kWaitRoom,      E::kEndDone,        S::kWaitRoom},
  // A start waits for the main thread (the link may be taken as up only now); the match it starts there, or its end, is the start's.
  {S::kStarting,      E::kLinkUp,         S::kStarting},
  {S::kStarting,      E::kStartTaken,     S::kPlanning},
  {S::kStarting,      E::kStartDropped,   S::kWaitRoom},
  {S::kStarting,      E::kMatchStarts,    S::kStarting},
  {S::kStarting,      E::kMatchEnds,      S::kStarting},
  // A joiner of the running match: the copy, its playback on the main thread (a match of its
  // own that plays no live turn), its own record, the turn's phase.
  {S::kCopying,       E::kCopyCame,       S::kCopying},
  {S::kCopying,       E::kCopyDone,       S::kCopied},
  {S::kCopied,        E::kCopyPlays,      S::kCatchingUp},
  {S::kCatchingUp,    E::kMatchStarts,    S::kCatchingUp},
  {S::kCatchingUp,    E::kMatchEnds,      S::kCatchingUp},
  {S::kCatchingUp,    E::kCopyPlayed,     S::kJoiningTurn},
  {S::kJoiningTurn,   E::kListCame,       S::kAwaitingPhase},
  {S::kJoiningTurn,   E::kPhaseCame,      S::kFirstTurn},
  {S::kAwaitingPhase, E::kPhaseCame,      S::kFirstTurn},
  // The match played here ends: the host's end, its player's own (Esc), or a decided match's
  // last turn; the end's work waits for a main-loop pass.
  {S::kJoiningTurn,   E::kMatchEnds,      S::kEnding},
  {S::kAwaitingPhase, E::kMatchEnds,      S::kEnding},
  {S::kFirstTurn,     E::kMatchEnds,      S::kEnding},
  {S::kFirstTurnAllIn, E::kMatchEnds,     S::kEnding},
  {S::kPlanning,      E::kMatchEnds,      S::kEnding},
  {S::kMoveSent,      E::kMatchEnds,      S::kEnding},
  {S::kOthersIn,      E::kMatchEnds,      S::kEnding},
  {S::kAllIn,         E::kMatchEnds,      S::kEnding},
  {S::kTurn,          E::kMatchEnds,      S::kEnding},
  {S::kClosingTurns,  E::kMatchEnds,      S::kEnding},
  {S::kHostEnded,     E::kMatchEnds,      S::kEnding},
  // A turn's planning: its own move and the others' in either order (the turn it joined in:
  // its own went with the turn's phase), or no other player left; a turn starts only once
  // every move is in (the host's run-turn, then the turn engine's start), and completes.
  {S::kFirstTurn,     E::kOthersIn,       S::kFirstTurnAllIn},
  {S::kFirstTurn,     E::kAloneStarts,    S::kFirstTurnAllIn},
  {S::kFirstTurnAllIn, E::kAloneStarts,   S::kFirstTurnAllIn},
  {S::kFirstTurnAllIn, E::kTurnBegins,    S::kTurn},
  {S::kPlanning,      E::kOwnMoveSent,    S::kMoveSent},
  {S::kPlanning,      E::kOthersIn,       S::kOthersIn},
  {S::kPlanning,      E::kAloneStarts,    S::kAllIn},
  {S::kMoveSent,      E::kOthersIn,       S::kAllIn},
  {S::kMoveSent,      E::kAloneStarts,    S::kAllIn},
  {S::kOthersIn,      E::kOwnMoveSent,    S::kAllIn},
  {S::kOthersIn,      E::kAloneStarts,    S::kAllIn},
  {S::kAllIn,         E::kAloneStarts,    S::kAllIn},
  {S::kAllIn,         E::kTurnBegins,     S::kTurn},
  {S::kTurn,          E::kTurnBegins,     S::kTurn},
  {S::kTurn,          E::kTurnCompletes,  S::kPlanning},
  // A decision, and the turns that close a decided match.
  {S::kFirstTurn,     E::kMatchDecided,   S::kClosingTurns},
  {S::kFirstTurnAllIn, E::kMatchDecided,  S::kClosingTurns},
  {S::kPlanning,      E::kMatchDecided,   S::kClosingTurns},
  {S::kMoveSent,      E::kMatchDecided,   S::kClosingTurns},
  {S::kOthersIn,      E::kMatchDecided,   S::kClosingTurns},
  {S::kAllIn,         E::kMatchDecided,   S::kClosingTurns},
  {S::kTurn,          E::kMatchDecided,   S::kClosingTurns},
  {S::kTurn,          E::kHostsEndWaits,  S::kHostEnded},
  {S::kClosingTurns,  E::kTurnBegins,     S::kClosingTurns},
  {S::kClosingTurns,  E::kTurnCompletes,  S::kClosingTurns},
  {S::kClosingTurns,  E::kMatchDecided,   S::kClosingTurns},
  {S::kClosingTurns,  E::kHostsEndWaits,  S::kHostEnded},
  // The host's end waits for the turn played here (a decided match's turns go on starting).
  {S::kHostEnded,     E::kTurnBegins,     S::kHostEnded},
  {S::kHostEnded,     E::kTurnCompletes,  S::kHostEnded},
  {S::kHostEnded,     E::kHostsEndWaits,  S::kHostEnded},
  {S::kHostEnded,     E::kMatchDecided,   S::kHostEnded},
  // The end's work, and the host's end as this client hears it: the host's word that it is
  // back in its wait room, then the keep-alives it sends every link after it. Its third says
  // the host's wait room has run: its silence is judged as a wait room's from then on. (The
  // word that comes while a turn is played here waits in the held queue, with all after it.)
  {S::kEnding,        E::kEndDone,        S::kAfterMatch},
  {S::kEnding,        E::kHostBack,       S::kEndingHostBack},
  {S::kEndingHostBack, E::kEndDone,       S::kHostsWaitRoom},
  {S::kAfterMatch,    E::kHostBack,       S::kHostsWaitRoom},
  {S::kHostsWaitRoom, E::kKeptAlive,      S::kHostsWaitRoomOnce},
  {S::kHostsWaitRoomOnce, E::kKeptAlive,  S::kHostsWaitRoomTwice},
  {S::kHostsWaitRoomTwice, E::kKeptAlive, S::kWaitRoom},
  // The host's next match may start before its wait room has answered; its map may come. A
  // joiner seated in the host's wait room as its match's end went out hears its word too.
  {S::kAfterMatch,    E::kListCame,       S::kAfterMatch},
  {S::kAfterMatch,    E::kMissionCame,    S::kAfterMatch},
  {S::kAfterMatch,    E::kStartCame,      S::kStarting},
  {S::kHostsWaitRoom, E::kListCame,       S::kHostsWaitRoom},
  {S::kHostsWaitRoom, E::kMissionCame,    S::kHostsWaitRoom},
  {S::kHostsWaitRoom, E::kStartCame,      S::kStarting},
  {S::kHostsWaitRoomOnce, E::kListCame,   S::kHostsWaitRoomOnce},
  {S::kHostsWaitRoomOnce, E::kMissionCame, S::kHostsWaitRoomOnce},
  {S::kHostsWaitRoomOnce, E::kStartCame,  S::kStarting},
  {S::kHostsWaitRoomTwice, E::kListCame,  S::kHostsWaitRoomTwice},
  {S::kHostsWaitRoomTwice, E::kMissionCame, S::kHostsWaitRoomTwice},
  {S::kHostsWaitRoomTwice, E::kStartCame, S::kStarting},
  {S::kSeated,        E::kHostBack,       S::kSeated},
  {S::kWaitRoom,      E::kHostBack,       S::kWaitRoom},
};
// clang-format on

struct FromAny {
  StageEvent event;
  Stage to;
};
constexpr FromAny kFromAny[] = {
    {E::kSessionEnds, S::kWaitRoom},
    {E::kLeaves, S::kLeft},
};

constexpr const char* kStageNames[kStages] = {
    "connecting", "joining",  "seated", "wait room",     "starting",    "copying", "copied", "catching up", "joining turn",
    "awaiting phase", "first turn", "first turn all in", "planning", "move sent", "others in", "all in", "turn",
    "closing turns", "host ended", "ending", "ending, host back", "after its match", "host's wait room",
    "host's wait room, kept alive once", "host's wait room, kept alive twice", "left",
};
constexpr const char* kEventNames[kEvents] = {
    "a client's session",  "the session's end", "the link up",      "a player list",          "the mission",
    "a start",             "the start taken",   "the start dropped", "a copy's chunk",         "the copy's end",
    "the copy's playback",
    "a playback's end",    "the turn's phase",  "a match's start",   "its own move",           "the others' moves",
    "no one to wait for",  "a turn's start",         "a turn's completion",
    "a decision",          "the host's end waiting", "a match's end", "the end's work done",
    "the host back",       "a keep-alive",      "leaving the host",
};

// The rows taken from every stage, then the table's own rows over them.
std::vector<ClientMachine::Row> ClientRows() {
  std::vector<ClientMachine::Row> rows;
  for (int32_t s = 0; s < kStages; ++s)
    for (const FromAny& a : kFromAny)
      // Nothing leaves a host twice.
      if (!(Stage(s) == S::kLeft && a.event == E::kLeaves)) rows.push_back({Stage(s), a.event, a.to});
  rows.insert(rows.end(), std::begin(kTransitions), std::end(kTransitions));
  return rows;
}

ClientMachine& Client() {
  static ClientMachine machine("the stage", ClientRows(), kStageNames, kEventNames, Stage::kWaitRoom);
  return machine;
}

using H = HostStage;
using HE = HostEvent;
using HostMachine = StageMachine<HostStage, HostEvent, kHostStages, kHostEvents>;

// The host's own machine (a solo machine's too): its wait room, the start it gives, a turn's
// phases (its own move and the players'), the turn, a decided match's closing turns, and the
// end, which lasts until the match's players are back or gone. The session's end is met
// anywhere. A join is seated only while a move is awaited (the queue holds it otherwise); one
// seated while only its own is awaited reopens the set, which the joiner's move completes.
// clang-format off
constexpr HostMachine::Row kHostTransitions[] = {
  {H::kWaitRoom,     HE::kSession,       H::kWaitRoom},
  {H::kWaitRoom,     HE::kStartGiven,    H::kStarting},
  {H::kStarting,     HE::kMatchStarts,   H::kPlanning},
  // A turn's planning: its own move and the players' in either order, or no player left.
  {H::kPlanning,     HE::kOwnMoveSent,   H::kMoveSent},
  {H::kPlanning,     HE::kOthersIn,      H::kOthersIn},
  {H::kPlanning,     HE::kAloneStarts,   H::kAllIn},
  {H::kPlanning,     HE::kJoinSeated,    H::kPlanning},
  {H::kMoveSent,     HE::kOthersIn,      H::kAllIn},
  {H::kMoveSent,     HE::kAloneStarts,   H::kAllIn},
  {H::kMoveSent,     HE::kJoinSeated,    H::kMoveSent},
  {H::kOthersIn,     HE::kOwnMoveSent,   H::kAllIn},
  {H::kOthersIn,     HE::kJoinSeated,    H::kPlanning},
  {H::kOthersIn,     HE::kAloneStarts,   H::kAllIn},
  {H::kAllIn,        HE::kAloneStarts,   H::kAllIn},
  {H::kAllIn,        HE::kTurnBegins,    H::kTurn},
  {H::kTurn,         HE::kTurnCompletes, H::kPlanning},
  // A decision comes from the turn engine; the closing turns start on their own.
  {H::kPlanning,     HE::kMatchDecided,  H::kClosingTurns},
  {H::kMoveSent,     HE::kMatchDecided,  H::kClosingTurns},
  {H::kOthersIn,     HE::kMatchDecided,  H::kClosingTurns},
  {H::kAllIn,        HE::kMatchDecided,  H::kClosingTurns},
  {H::kTurn,         HE::kMatchDecided,  H::kClosingTurns},
  {H::kClosingTurns, HE::kTurnBegins,    H::kClosingTurns},
  // The end: a decided match's, or the host's own (Esc, a sandbox's end) at any point of one.
  {H::kPlanning,     HE::kMatchOver,     H::kEnded},
  {H::kMoveSent,     HE::kMatchOver,     H::kEnded},
  {H::kOthersIn,     HE::kMatchOver,     H::kEnded},
  {H::kAllIn,        HE::kMatchOver,     H::kEnded},
  {H::kTurn,         HE::kMatchOver,     H::kEnded},
  {H::kClosingTurns, HE::kMatchOver,     H::kEnded},
  {H::kEnded,        HE::kAllBack,       H::kWaitRoom},
  {H::kEnded,        HE::kEndWaitOver,   H::kWaitRoom},
  // A solo machine's visit to a saved replay, from its wait room and back.
  {H::kWaitRoom,     HE::kPlaybackStarts, H::kPlayback},
  {H::kPlayback,     HE::kPlaybackEnds,  H::kWaitRoom},
};
// clang-format on

constexpr const char* kHostStageNames[kHostStages] = {
    "wait room", "starting", "planning", "move sent", "others in", "all in", "turn", "closing turns", "ended",
    "playback",
};
constexpr const char* kHostEventNames[kHostEvents] = {
    "the session",       "the session's end", "the start given", "a match's start", "its own move",
    "the others' moves", "no one to wait for", "a join seated",  "a turn's start",  "a turn's completion",
    "a decision",        "a match over",      "all back",        "the end's wait over", "a playback's start",
    "a playback's end",
};

std::vector<HostMachine::Row> HostRows() {
  std::vector<HostMachine::Row> rows;
  for (int32_t s = 0; s < kHostStages; ++s) rows.push_back({HostStage(s), HE::kSessionEnds, H::kWaitRoom});
  rows.insert(rows.end(), std::begin(kHostTransitions), std::end(kHostTransitions));
  return rows;
}

HostMachine& Host() {
  static HostMachine machine("the host's stage", HostRows(), kHostStageNames, kHostEventNames, H::kWaitRoom);
  return machine;
}

// A client that has left its host: the stage its match is in.
std::atomic<Stage> leftFrom{Stage::kWaitRoom};

bool Session(StageEvent e) { return e == E::kClientSession || e == E::kSessionEnds; }

}  // namespace

const char* StageName(Stage s) { return Client().StageName(s); }
const char* EventName(StageEvent e) { return Client().EventName(e); }

Stage StageNow() { return Client().Now(); }
Stage MatchStage() { return StageNow() == Stage::kLeft ? leftFrom.load() : StageNow(); }
int64_t StageSince() { return Client().Since(); }

bool Next(Stage from, StageEvent e, Stage* to) { return Client().Next(from, e, to); }

bool Raise(StageEvent e) {
  Kernel::MutexLock phase(GamePhaseLock());
  ClientMachine& machine = Client();
  const Stage now = machine.Now();
  // A client that has left its host moves the stage its match is in.
  const bool left = now == Stage::kLeft && !Session(e) && e != E::kLeaves;
  const Stage from = left ? leftFrom.load() : now;
  Stage to = from;
  if (!machine.Step(from, e, &to)) return false;
  // A client's turn phase word is its match's stage's, when it has left its host too (its
  // world plays out what it holds).
  uint32_t word = 0;
  if (NetworkModeNow() == 1 && !Session(e) && PhaseWord(to, &word)) SetTurnPhase(word);
  if (left) {
    leftFrom.store(to);
    return true;
  }
  if (e == E::kLeaves) leftFrom.store(now);
  if (Session(e)) leftFrom.store(Stage::kWaitRoom);
  machine.Enter(to, Session(e));
  if (!Session(e)) StageEntered(to);
  return true;
}

int64_t UnexpectedEvents() { return Client().Unexpected(); }

std::string LastUnexpectedEvent() { return Client().LastUnexpected(); }

bool InLiveMatch() {
  const Stage s = MatchStage();
  return s >= Stage::kJoiningTurn && s <= Stage::kHostEnded;
}

bool PlanningTurn() {
  const Stage s = MatchStage();
  return s >= Stage::kFirstTurn && s <= Stage::kAllIn;
}

bool OwnMoveAwaited() {
  const Stage s = MatchStage();
  return s == Stage::kPlanning || s == Stage::kOthersIn;
}

bool AllMovesIn() {
  const Stage s = MatchStage();
  return s == Stage::kAllIn || s == Stage::kFirstTurnAllIn;
}

bool PhaseWord(Stage s, uint32_t* word) {
  switch (s) {
    case Stage::kStarting:
    case Stage::kPlanning: *word = P_COLLECTING_MOVES; return true;
    case Stage::kFirstTurn:
    case Stage::kMoveSent: *word = P_MOVE_SENT; return true;
    case Stage::kOthersIn: *word = P_MOVES_RECEIVED; return true;
    case Stage::kFirstTurnAllIn:
    case Stage::kAllIn:
    case Stage::kTurn:
    case Stage::kClosingTurns:
    case Stage::kHostEnded: *word = P_WAITING_FOR_READY; return true;
    default: return false;
  }
}

void PublishPlaybackPhase(uint32_t word) { SetTurnPhase(word); }

bool TurnRunning() {
  if (NetworkModeNow() != 1) {
    const HostStage h = HostStageNow();
    return h == HostStage::kTurn || h == HostStage::kClosingTurns;
  }
  const Stage s = MatchStage();
  return s == Stage::kTurn || s == Stage::kClosingTurns || s == Stage::kHostEnded;
}

bool AwaitingPhase() {
  const Stage s = MatchStage();
  return s == Stage::kCopied || s == Stage::kCatchingUp || s == Stage::kJoiningTurn || s == Stage::kAwaitingPhase;
}

bool HostsEndWaitsForTheTurn() { return MatchStage() == Stage::kHostEnded; }

bool HostsEndUnanswered() {
  const Stage s = MatchStage();
  return s >= Stage::kEnding && s <= Stage::kHostsWaitRoomTwice;
}

bool HostsMatchGoesOn() {
  const Stage s = MatchStage();
  return s == Stage::kEnding || s == Stage::kAfterMatch;
}

bool PlaysHostsMatch() { return InLiveMatch() || MatchStage() == Stage::kCatchingUp; }

void EnterStageForTest(Stage s) {
  Kernel::MutexLock phase(GamePhaseLock());
  Client().Enter(s, true);
}

const char* HostStageName(HostStage s) { return Host().StageName(s); }
const char* HostEventName(HostEvent e) { return Host().EventName(e); }
HostStage HostStageNow() { return Host().Now(); }
int64_t HostStageSince() { return Host().Since(); }
bool HostNext(HostStage from, HostEvent e, HostStage* to) { return Host().Next(from, e, to); }

bool RaiseHost(HostEvent e) {
  const bool session = e == HE::kSession || e == HE::kSessionEnds;
  if (NetworkModeNow() == 1 && !session) return true;
  Kernel::MutexLock phase(GamePhaseLock());
  HostStage to;
  if (!Host().Step(Host().Now(), e, &to)) return false;
  Host().Enter(to, session);
  // A host's or a solo machine's turn phase word is its stage's. A solo machine seating several
  // players tells its screens of no running turn: each of its turns is planned by all of them.
  uint32_t word = 0;
  if (!session && HostPhaseWord(to, &word) &&
      !(word == P_WAITING_FOR_READY && NetworkModeNow() == 0 && ActivePlayers() != 1))
    SetTurnPhase(word);
  return true;
}

int64_t HostUnexpectedEvents() { return Host().Unexpected(); }
std::string LastHostUnexpectedEvent() { return Host().LastUnexpected(); }

bool HostInMatch() {
  const HostStage s = HostStageNow();
  return s >= HostStage::kPlanning && s <= HostStage::kClosingTurns;
}

bool HostPlanning() {
  const HostStage s = HostStageNow();
  return s == HostStage::kPlanning || s == HostStage::kMoveSent || s == HostStage::kOthersIn;
}

bool HostPlaysUndecided() {
  const HostStage s = HostStageNow();
  return s >= HostStage::kPlanning && s <= HostStage::kTurn;
}

bool PlaysUndecided() {
  if (NetworkModeNow() != 1) return HostPlaysUndecided();
  const Stage s = MatchStage();
  return s >= Stage::kJoiningTurn && s <= Stage::kTurn;
}

bool InMatchHere() { return NetworkModeNow() == 1 ? InLiveMatch() : HostInMatch(); }

bool MatchPlayedHere() {
  if (NetworkModeNow() == 1) return PlaysHostsMatch();
  return HostInMatch() || HostStageNow() == HostStage::kPlayback;
}

bool HostPhaseWord(HostStage s, uint32_t* word) {
  switch (s) {
    case HostStage::kStarting:
    case HostStage::kPlanning: *word = P_COLLECTING_MOVES; return true;
    case HostStage::kMoveSent: *word = P_MOVE_SENT; return true;
    case HostStage::kOthersIn: *word = P_MOVES_RECEIVED; return true;
    case HostStage::kAllIn:
    case HostStage::kTurn:
    case HostStage::kClosingTurns: *word = P_WAITING_FOR_READY; return true;
    default: return false;
  }
}

void EnterHostStageForTest(HostStage s) {
  Kernel::MutexLock phase(GamePhaseLock());
  Host().Enter(s, true);
}

}  // namespace Match::Internal

namespace Match {

std::vector<std::string> UnexpectedEventsMet() {
  std::vector<std::string> out;
  if (Internal::UnexpectedEvents() > 0)
    out.push_back(std::to_string(Internal::UnexpectedEvents()) + " " + Internal::LastUnexpectedEvent());
  if (Internal::HostUnexpectedEvents() > 0)
    out.push_back(std::to_string(Internal::HostUnexpectedEvents()) + " " + Internal::LastHostUnexpectedEvent());
  return out;
}

}  // namespace Match
