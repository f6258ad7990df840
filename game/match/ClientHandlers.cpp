// The client's handlers of the message table: what a client does with each message of its
// host, its copy of a running match, and its leaving a host that proves hostile or stalls.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "game/match/ChangesInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/Links.h"
#include "game/match/MatchWorld.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/NamedCalls.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWait.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/Asteroids.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"

namespace Match::Internal {

namespace {

// A mission on its way from the host, from its first chunk to its last. Under the session lock.
std::optional<std::vector<uint8_t>> missionComing;
// The bytes of the catch-up copy taken so far: never more than the host's copy can hold. Under
// the session lock. With its header as far as it has come (its settings are judged as a
// start's are), when its first chunk came and its last one so far (NowMs).
size_t catchUpBytes = 0;
std::vector<uint8_t> copyHeader;
std::atomic<int64_t> copyStartedAt{0};
std::atomic<int64_t> copyLastChunkAt{0};

// Client: what is said when the link to the host ends, kept as the host says it. Under the
// session lock.
struct LinkEnd {
  // The reason the host gave for refusing this player's join (its last line from no player).
  std::string refusal;
  // The host's line that it has dropped this machine's player, or this machine's own that it
  // gave up on its host (`gaveUp`).
  std::string dropLine;
  bool gaveUp = false;
  // The end has been said already (its game-data fingerprint came back, its copy could not be
  // kept, or the box was shown).
  bool said = false;
};
LinkEnd linkEnd;

// How the link to the host ended, said where the player looks once the match is over here
// (the statistics screen): the first reason that came, in one line. The screens read it on
// the main thread, which must never wait for the session lock a message's handling holds.
Kernel::Mutex& EndLineLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("HostLinkEnd", Kernel::LockRank::kLeaf);
  return *lock;
}
std::string endLine VQ_GUARDED_BY(EndLineLock());

void SayEndOnScreen(std::string line) {
  for (char& c : line)
    if (c == '\n') c = ' ';
  line = Core::PlainText(std::move(line));
  Kernel::MutexLock hold(EndLineLock());
  if (endLine.empty()) endLine = std::move(line);
}

// Resyncs and removals waiting for the main thread, and the session they came in: one left
// from an ended session finds another number and does nothing.
constexpr int32_t kMostWorldChanges = 4096;
std::atomic<int32_t> worldChangesWaiting{0};
std::atomic<uint32_t> session{0};

void QueueWorldChange(std::function<void()> change) {
  const uint32_t from = session.load();
  worldChangesWaiting.fetch_add(1);
  GameThread::QueueBetweenTurns([from, change = std::move(change)] {
    if (session.load() != from) return;
    worldChangesWaiting.fetch_sub(1);
    change();
  });
}

void ApplyResync(uint8_t type, const Resync& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int i = 0; i < m.count; ++i) {
    Manager::BasicObj* o = Manager::TheObjectManager.FindById(m.ids[i]);
    const bool ofKind = type == kAsteroidResync ? dynamic_cast<Asteroids::Asteroid*>(o) != nullptr
                                                : dynamic_cast<Missile*>(o) != nullptr;
    if (!ofKind) continue;
    o->SetPosition(m.x[i], m.y[i], 0.0f);
    const Math::Vector3 y(-m.faceX[i], -m.faceY[i], 0.0f);
    const Math::Vector3 x = Math::Vector3::Cross(y, Math::Vector3(0.0f, 0.0f, 1.0f));
    o->SetRotation(Math::Matrix4(x.x, y.x, 0.0f, 0.0f, x.y, y.y, 0.0f, 0.0f, x.z, y.z, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    o->SetVelocity(m.velX[i], m.velY[i], 0.0f);
  }
}

// Nothing of a seat has come from the host yet: no mission, no player list, no catch-up copy.
bool Unseated() { return StageNow() == Stage::kJoining; }

}  // namespace

// ---- The client's own ----

void ClientOnMove(const Received&, Message& m) { ClientMove(std::move(std::get<MoveMessage>(m))); }

void ClientOnTurnFinished(const Received&, Message& m) { ClientTurnFinished(std::get<int8_t>(m)); }

void ClientOnRunTurn(const Received&, Message&) { ClientRunTurn(); }

void ClientOnPlayerList(const Received&, Message& message) {
  const PlayerListMessage& m = std::get<PlayerListMessage>(message);
  // The stage moves on under "GamePhase", which comes before the player table's lock.
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock players(PlayerDataLock());
  // A joiner of the running match has its own record now; the turn's phase comes next. A
  // joiner of the wait room is seated.
  Raise(StageEvent::kListCame);
  if (m.reset) PlayerCount = ActivePlayerCount = 0;
  for (const PlayerListEntry& e : m.entries) {
    ++PlayerCount;
    ++ActivePlayerCount;
    PlayerTable[e.player] = e.record;
    WaitFlags[e.player] = e.waitFlag;
    // A joiner of a running match continues the caught-up recording with its own
    // arrival, where the host's recording has it.
    if (!m.reset && InLiveMatch()) Replay::WriteLogIn(e.record.name);
  }
  LocalPlayer = int8_t(PlayerCount - 1);
  if (PlayerTable[LocalPlayer].pilotsLeft <= 0) PlayerTable[LocalPlayer].pilotsLeft = 5;
}

void ClientOnPlayerJoined(const Received&, Message& message) {
  const PlayerJoined& joined = std::get<PlayerJoined>(message);
  const PlayerRecord& r = joined.record;
  // With the turn's phase held: a join lands wholly before or after a planning phase starts.
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock players(PlayerDataLock());
  if (!ReplayPlayback) Replay::WriteLogIn(r.name);
  const int32_t n = PlayerCount++;
  PlayerTable[n] = r;
  // A player joining the running match takes part in its turns from now on.
  if (InLiveMatch() && LocalPlayer >= 0 && WaitFlags[LocalPlayer] == 2) {
    ++ActivePlayerCount;
    WaitFlags[n] = 2;
  } else {
    WaitFlags[n] = 0;
  }
  // The host waits for a joiner of its running match to take its catch-up copy and play it
  // before the turn goes on, whatever stage this machine heard of it in: it says the copy's
  // bytes (an older host says none: its joins of a match this machine plays).
  if (joined.copyBytes != 0 || WaitFlags[n] == 2) JoinSeen(n, NowMs(), joined.copyBytes);
  ShowChatLine(n, "Logged in", 0.4f, 0.4f, 0.8f);
}

void ClientOnStartMatch(const Received&, Message& message) {
  const uint32_t seed = std::get<uint32_t>(message);
  InstallReplication();
  Kernel::MutexLock phase(GamePhaseLock());
  Raise(StageEvent::kStartCame);
  ToScreens().StartRequested(seed);
}

void ClientOnSquadChoice(const Received&, Message& message) {
  const SquadChoice& m = std::get<SquadChoice>(message);
  Kernel::MutexLock players(PlayerDataLock());
  PlayerTable[m.player].squad = uint8_t(m.squad);
}

void ClientOnPlayerLeft(const Received&, Message& message) {
  const PlayerLeftMessage& m = std::get<PlayerLeftMessage>(message);
  GamePhaseLock().Lock();
  Manager::ObjActionLock().Lock();
  PlayerDataLock().Lock();
  ShowChatLine(m.leaving, "Logged Off", 0.4f, 0.4f, 0.8f);
  if (InRunningMatch(m.leaving)) {
    if (LeaveRunningMatch(m.leaving)) StartTurn();
  } else {
    ShiftRecords(m.leaving);
  }
  PlayerDataLock().Unlock();
  Manager::ObjActionLock().Unlock();
  GamePhaseLock().Unlock();
}

void ClientOnSquadEdit(const Received&, Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  StoreSquadEdit(m);
}

void ClientOnMissionChunk(const Received&, Message& message) {
  const MissionChunk& m = std::get<MissionChunk>(message);
  const bool first = (m.flags & 2) != 0;
  Kernel::MutexLock phase(GamePhaseLock());
  Raise(StageEvent::kMissionCame);
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t i = 0; i < kComputer; ++i) PlayerTable[i].squad = 255;
  if (first) missionComing.emplace();
  missionComing->insert(missionComing->end(), m.data.begin(), m.data.end());
  if (m.flags & 1) {
    // The row's test read it through before it was taken.
    std::string error;
    ReadWorldBlock(missionComing->data(), missionComing->size(), &error);
    missionComing.reset();
  }
}

void ClientOnSettings(const Received&, Message& message) {
  const GameSettings& s = std::get<SettingsMessage>(message).settings;
  {
    Kernel::MutexLock players(PlayerDataLock());
    Settings = s;
  }
  // The host's difficulty is this machine's setting too (its wait room shows it).
  World::ToComputers().SetDifficulty(s.difficulty);
}

// The world changes between turns, on the main thread; this thread goes on serving.
void ClientOnResync(const Received& r, Message& message) {
  QueueWorldChange([type = r.type, m = std::get<Resync>(message)] { ApplyResync(type, m); });
}

void ClientOnRemoveObject(const Received&, Message& message) {
  const uint32_t id = std::get<uint32_t>(message);
  QueueWorldChange([id] {
    Kernel::MutexLock phase(GamePhaseLock());
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    if (Manager::BasicObj* o = Manager::TheObjectManager.FindById(id)) Manager::TheObjectManager.RemoveObject(o, 0);
  });
}

void ClientOnEndOfMatch(const Received&, Message&) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  TakeHostsEnd();
}

// Everything from one profile: the commander one in commander mode. In a running match it
// lands at the next turn start, where the host landed it.
void ClientOnPlayerAccount(const Received&, Message& message) { ClientTakesAccount(std::get<PlayerAccount>(message)); }

// Leaves the host once: nothing more is taken from it, the watchdog closes the link, and the
// player is told why on the console (`consoleLine`, after "Match: ") and in a box. False when
// this machine was leaving already.
bool LeaveHostSaying(const std::string& consoleLine, const char* caption, const std::string& boxText) {
  {
    Kernel::MutexLock phase(GamePhaseLock());
    if (StageNow() == Stage::kLeft) return false;
    Raise(StageEvent::kLeaves);
  }
  ForgetHeld();
  Console::Printf("Match: %s\n", consoleLine.c_str());
  SayEndOnScreen(boxText);
  Platform::MessageBox(caption, boxText.c_str(), Platform::kMessageBoxOk);
  return true;
}

bool LeaveHost(const std::string& consoleWhy, const char* caption, const std::string& boxText) {
  return LeaveHostSaying(consoleWhy + ": leaving the match", caption, boxText);
}

// A copy that cannot be kept cannot be played: this machine could never take part in the
// match. It says so once, takes nothing more from the host and leaves.
void LeaveWithoutCopy(const std::string& why) {
  const std::string file = Replay::kCatchUpFile;
  // What was written of it is no use to anyone.
  FileSys::DeleteFile(Replay::kCatchUpFile);
  if (LeaveHost("the match's copy " + file + " could not be written (" + why + ")", "ERROR",
                "WRITE ACCESS DENIED!\n" + file + ": " + why))
    linkEnd.said = true;
}

// The host sends a joiner's fingerprint back when its game-data file differs, and drops it:
// the join is refused, in the wait room as in a running match. Said once.
void ClientOnFingerprint(const Received&, Message&) {
  linkEnd.said = true;
  LeaveHost("the host refused this player's GameData.dat, which does not match its own", "Error",
            "Your GameData.dat does not match the host's!");
}

// The copy goes to a file, which the wait room plays once the last chunk is in.
void ClientOnCatchUpChunk(const Received& r, Message& message) {
  const CatchUpChunk& m = std::get<CatchUpChunk>(message);
  const bool fresh = r.stage == Stage::kJoining;
  const int64_t now = NowMs();
  // A copy starts with its first chunk, so nothing is ever appended to a file left from before.
  if (fresh) {
    Replay::CatchUpCopyStarts();
    copyHeader.clear();
    copyStartedAt.store(now);
  }
  copyLastChunkAt.store(now);
  const size_t header = std::min(m.data.size(), Replay::kHeaderBytes - copyHeader.size());
  copyHeader.insert(copyHeader.end(), m.data.begin(), m.data.begin() + long(header));
  FileSys::File file;
  if (!file.Open(Replay::kCatchUpFile, fresh ? FileSys::File::kWrite : FileSys::File::kAppend, false))
    return LeaveWithoutCopy(file.HadError() ? file.ErrorText() : "it cannot be opened");
  file.Write(m.data.data(), uint32_t(m.data.size()));
  if (!file.Close()) {
    Replay::CatchUpCopyCut(file.ErrorText());
    return LeaveWithoutCopy(file.ErrorText());
  }
  catchUpBytes = (fresh ? 0 : catchUpBytes) + m.data.size();
  Raise(m.flag == 2 ? StageEvent::kCopyDone : StageEvent::kCopyCame);
  if (m.flag == 2) ToScreens().CatchUpArrived();
}

// The phase is told once, to a joiner that has caught up: its first turn's planning starts,
// and its own move goes out at once (it has no squad).
void ClientOnTurnPhase(const Received&, Message&) {
  Kernel::MutexLock phase(GamePhaseLock());
  Raise(StageEvent::kPhaseCame);
  // This machine's planning starts now, its catch-up played, in the host's planning phase it
  // was seated in: the joins it heard of since its copy began are this phase's. A player who
  // joined in this phase before it had a copy no larger than its own, and had it sooner: the
  // host may wait for that one's catch-up as long as this machine's own allows, from its start.
  OwnPartDone();
  PlanningStarts();
  if (const int64_t copied = copyStartedAt.load(); copied != 0) {
    JoinsFrom(copied);
    Kernel::MutexLock players(PlayerDataLock());
    JoinSeen(-1, copied, catchUpBytes);
  }
  SendMove(-1, 0);
}

void ClientOnKeepAlive(const Received&, Message&) { Raise(StageEvent::kKeptAlive); }

// ---- Where this machine stands ----

namespace {

double Grace() { return TurnWaitFiguresNow().grace; }

// Each stage: what a client waits for of its host there and how long (a bound
// from the stage's start; the copy also stops coming when nothing of it has come for the
// grace), said when its host keeps it waiting past that ("%d": the seconds). Planning and a
// turn are judged by the turn watch (OverdueHost); the other stages wait for nothing of the
// host's: the host's people (its wait room), this machine (a start, a playback), or nothing.
struct StageRow {
  const char* overdue;
  double (*bound)();
  const char* stopped;
};
constexpr StageRow kStageRows[kStages] = {
    {nullptr, nullptr, nullptr},
    {"it did not seat this player within %d seconds", &SeatWaitSeconds, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"its catch-up copy did not come within %d seconds", &CopyWaitSeconds,
     "its catch-up copy stopped coming for %d seconds"},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"its record of this player did not come within %d seconds of the catch-up copy", &Grace, nullptr},
    {"the turn's phase did not come within %d seconds of this player's record", &Grace, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

std::string StageOverdue(int64_t now) {
  const Stage s = StageNow();
  const StageRow& row = kStageRows[size_t(s)];
  if (NetworkModeNow() != 1 || row.overdue == nullptr) return "";
  // The reason names the bound; a forgiven silence of the host only comes on top of it.
  const int64_t forgiven = HostSilenceCredit(now);
  const double bound = row.bound();
  char why[160] = {};
  if (now > BoundEnds(StageSince(), int64_t(std::ceil(bound * 1000.0)), now) + forgiven) {
    std::snprintf(why, sizeof why, row.overdue, int(std::ceil(bound)));
  } else if (row.stopped != nullptr &&
             now > BoundEnds(copyLastChunkAt.load(), int64_t(std::ceil(Grace() * 1000.0)), now) + forgiven) {
    std::snprintf(why, sizeof why, row.stopped, int(std::ceil(Grace())));
  }
  return why;
}

double StageBoundSeconds() {
  const StageRow& row = kStageRows[size_t(StageNow())];
  return row.bound != nullptr ? row.bound() : 0.0;
}

void LinkUp() {
  // The catch-up copy of a running match may come now.
  catchUpBytes = 0;
  copyHeader.clear();
  Raise(StageEvent::kLinkUp);
}

void KeepHostsLine(const std::string& text) {
  // A host that refuses a join tells the joiner why in a line of its own before the link ends.
  // The line may come before this machine has taken its link as complete.
  const Stage s = StageNow();
  if (s == Stage::kJoining || s == Stage::kConnecting) linkEnd.refusal = text;
  Kernel::MutexLock players(PlayerDataLock());
  // So does a host that drops a seated player.
  if (LocalPlayer >= 0 && LocalPlayer < PlayerCount) {
    const PlayerRecord& own = PlayerTable[LocalPlayer];
    if (text.rfind(std::string(own.name, strnlen(own.name, sizeof own.name)) + kDropped, 0) == 0) linkEnd.dropLine = text;
  }
}

size_t CopyBytesSoFar() { return catchUpBytes; }
bool MissionComing(size_t* bytes) {
  if (missionComing) *bytes = missionComing->size();
  return missionComing.has_value();
}
std::string MissionReads(const MissionChunk& last) {
  std::vector<uint8_t> whole;
  if ((last.flags & 2) == 0 && missionComing) whole = *missionComing;
  whole.insert(whole.end(), last.data.begin(), last.data.end());
  std::string error;
  Kernel::MutexLock players(PlayerDataLock());
  if (WorldBlockReads(whole.data(), whole.size(), &error)) return "";
  return error.empty() ? "it does not read as a mission" : error;
}
bool WorldChangesRoom() { return worldChangesWaiting.load() < kMostWorldChanges; }
const std::vector<uint8_t>& CopyHeaderSoFar() { return copyHeader; }
uint32_t SessionNumber() { return session.load(); }

void OwnLinkDropped(const std::string& why) {
  if (Unseated() || !linkEnd.dropLine.empty()) return;
  // The transport's reason speaks of the link's far end: here, the host.
  linkEnd.dropLine = "The host stopped taking this machine's messages: " + why;
  linkEnd.gaveUp = true;
  Console::Printf("Match: the link to the host was ended here: %s\n", linkEnd.dropLine.c_str());
  ShowChatLine(-1, linkEnd.dropLine.c_str(), 1.0f, 1.0f, 1.0f);
}

void JoinEnded(const char* failure) {
  // A seated player's drop is said in the host's words, also when the drop came while this
  // machine was still completing its link (stopped meanwhile): the connect fails on it then.
  if (!linkEnd.dropLine.empty()) {
    const std::string text =
        std::string(linkEnd.gaveUp ? "You have left the match.\n" : "You were dropped from the match.\n") +
        linkEnd.dropLine;
    SayEndOnScreen(linkEnd.dropLine);
    linkEnd.dropLine.clear();
    Platform::MessageBox("Connection", text.c_str(), Platform::kMessageBoxOk);
    return;
  }
  if (failure == nullptr && !Unseated()) {
    // Nothing this machine did ended the link (each of its own ends says itself first): the
    // host ended it, and has left.
    std::string host;
    {
      Kernel::MutexLock players(PlayerDataLock());
      const PlayerRecord& r = PlayerTable[0];
      host.assign(r.name, strnlen(r.name, sizeof r.name));
    }
    SayEndOnScreen("The host " + (host.empty() ? std::string() : host + " ") + "has left: the link to it has ended.");
    return;
  }
  if (linkEnd.said) return;
  std::string text = failure != nullptr ? failure : "";
  if (!linkEnd.refusal.empty()) text = "Unable to connect!\n" + linkEnd.refusal;
  if (text.empty()) return;
  linkEnd.said = true;
  Platform::MessageBox("Connect", text.c_str(), Platform::kMessageBoxOk);
}

void LeaveHostileHost(const char* what) {
  LeaveHost(std::string("the host is hostile (it sent ") + what + ")", "Error",
            std::string("The host is hostile: it sent ") + what + ". You have left the match.");
}

void LeaveWithWords(const char* words) {
  // Nothing else is said of the link's end: these words are its reason.
  if (LeaveHostSaying(std::string("leaving the host: ") + words, "Error", words)) linkEnd.said = true;
}

void LeaveStalledHost(const char* why) {
  LeaveHost(std::string("the host has kept the match waiting (") + why + ")", "Error",
            std::string("The host has kept the match waiting: ") + why + ". You have left the match.");
}

void LeaveSilentHost(double seconds) {
  Console::Printf("Match: the host has been silent for %.0f s\n", seconds);
  char line[96];
  std::snprintf(line, sizeof line, "The host has been silent for %.0f s: you have left the match.", seconds);
  SayEndOnScreen(line);
}

void LeavingWithoutPilots() { SayEndOnScreen("You have lost all pilots: you have left the match."); }

void ResetMessageState() {
  session.fetch_add(1);
  worldChangesWaiting.store(0);
  catchUpBytes = 0;
  copyHeader.clear();
  copyStartedAt.store(0);
  copyLastChunkAt.store(0);
  linkEnd = LinkEnd();
  {
    Kernel::MutexLock hold(EndLineLock());
    endLine.clear();
  }
  missionComing.reset();
  ForgetHeld();
  ForgetMet();
  ResetRelays();
  ResetSeats();
}

}  // namespace Match::Internal

namespace Match {

std::string HostLinkEnd() {
  Kernel::MutexLock hold(Internal::EndLineLock());
  return Internal::endLine;
}

}  // namespace Match
