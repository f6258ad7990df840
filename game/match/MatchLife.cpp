// Match start and end: the one way a match starts on every machine (the host's Start Game,
// a client's start message, replay playback) and the one way it ends.
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/Blackboard.h"
#include "game/match/ChangesInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/Links.h"
#include "game/match/MatchReplay.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/NamedCalls.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/Events.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/MapFeatures.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptApi.h"
#include "game/world/Ship.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Squads.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"

namespace Match {

using namespace Internal;

namespace {

// The first id of the objects a machine that does not decide game events makes itself once
// its match has started: far above every id the deciding machine hands out, so that the two
// never meet in the object list.
constexpr uint32_t kLocalObjectIds = 0x40000000u;

// The wait room's settings while a match plays with settings of its own: a script makes its
// match a sandbox, not the ones after it, and a late joiner plays the match with the settings
// of its host's copy, while its wait room is its host's. Given back at the match's end.
std::optional<GameSettings> waitRoomSettings VQ_GUARDED_BY(PlayerDataLock());

// A player without pilots leaves: every connection of the match goes. The match end runs
// under the game's locks (on the network thread too, for a client told by its host), and the
// network's locks come before the game's: the closing waits for the main loop's next pass.
// A session ended or replaced by then is left alone, and a client still owed its rewards by
// its host tries again a pass later, until they are paid.
void CloseOnMainLoop(Network::Network* net) {
  Window::QueueForMainLoop([net] {
    if (Peer() != net) return;
    if (AwaitingHostsRewards()) {
      CloseOnMainLoop(net);
      return;
    }
    LeavingWithoutPilots();
    net->CloseAll();
  });
}

void LeaveWhenOutOfPilots() VQ_REQUIRES(PlayerDataLock()) {
  if (LocalPlayer < 0 || LocalPlayer >= kComputer || PlayerTable[LocalPlayer].pilotsLeft >= 1) return;
  Network::Network* net = Peer();
  if (net == nullptr) return;
  CloseOnMainLoop(net);
}

// The client's match has started on the main thread, or, with no screens to start it, none
// has: either way its stage is its own again.
void StartTakenUp(bool started) {
  Kernel::MutexLock phase(GamePhaseLock());
  Raise(started ? StageEvent::kStartTaken : StageEvent::kStartDropped);
}

}  // namespace

void StartGameFromWaitRoom(uint32_t seed) {
  // The host judges and answers each client message under "GamePhase": taken first, the start
  // goes out after the answers to every wait-room message taken before it, and one taken after
  // it finds the match running. No client hears of its wait room once it has the start.
  Kernel::MutexLock phase(GamePhaseLock());
  RaiseHost(HostEvent::kStartGiven);
  SendSquadEdit();
  SendSettings(-1);
  {
    // No drawing of the match before lands on a board this start clears: the host's boards
    // are cleared with its word of the start, and what of them still waits to go to a player
    // goes nowhere. Its players' own drawings all came before their ready, so before this.
    Kernel::MutexLock players(PlayerDataLock());
    Blackboard::ClearStrokes();
    ForgetWaitingDrawings();
    SendAll(BuildWord(kStartMatch, seed));
  }
  InstallReplication();
  // The match's start sets the turn's phase word (its stage's).
  StartMatch(seed, 0);
}

void TakeUpStart(uint32_t seed) {
  {
    Kernel::MutexLock phase(GamePhaseLock());
    StartMatch(seed, 0);
  }
  // The start taken moves the stage, whose turn phase word the screens read.
  StartTakenUp(true);
}

// A start the main thread had no screens for: the client's stage is its own again.
void StartRequestTaken() { StartTakenUp(false); }

void CatchUpPlayed() {
  // A copy of no turn has ended its playback already; otherwise the end of the playback
  // takes the held-back messages up.
  if (!ReplayPlayback) PlaybackEnded();
}

bool AwaitingTurnPhase() { return AwaitingPhase(); }

void StartMatch(uint32_t seed, uint8_t replay) {
  // "GamePhase" is held by every caller (taken again here for the turn's words); the objects
  // and then the players, in that order.
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objectLock(Manager::ObjActionLock());
  PlayerDataLock().Lock();
  ToScreens().MatchStarting();
  if (MatchPlayedHere()) {
    Platform::MessageBox("Error", "Illegal game running!", Platform::kMessageBoxOk);
    EndMatch();
  }
  ReplayPlayback = replay;
  if (!replay) {
    if (NetworkModeNow() == 1) Raise(StageEvent::kMatchStarts);
    RaiseHost(HostEvent::kMatchStarts);
  }
  World::ToComputers().MatchStarted();
  Blackboard::ClearStrokes();
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  World::SetDefaultLayout();
  Manager::TheObjectManager.RemoveAll();
  Manager::TheObjectManager.SetNextId(0);
  if (!replay) waitRoomSettings.reset();
  // A mission with a script makes the match a sandbox (no rewards, no lobby reports).
  if (!Mission::ScriptSource.empty()) {
    if (!waitRoomSettings) waitRoomSettings = Settings;
    Settings.sandbox = 1;
    SendSettings(-1);
  }
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(seed);
  // The match starts on an empty particle table: nothing of the screens before (the menu
  // backdrop's trails) lives on over the field.
  GameFx::ClearParticles();
  if (!replay) {
    ActivePlayerCount = PlayerCount;
    Replay::WriteReplayHeader(seed);
  }
  NumRcvd = ReadyCount = 0;
  Internal::ResetTurnState();
  // The first turn's planning.
  if (!replay) Internal::PlanningStarts();
  Internal::ResetReports();

  // The computer's strength.
  const int32_t d = 10 - int32_t(Settings.difficulty / 10.0f);
  PlayerRecord& computer = PlayerTable[kComputer];
  std::memset(computer.skills, 0, sizeof computer.skills);
  computer.skills[kScanner] = uint8_t(2 * d);
  computer.skills[kSmuggler] = uint8_t(d);
  for (int32_t k = 0; k < 3 * d / 2; ++k) ++computer.skills[Game::RandInt(0, 8)];
  computer.experience = Settings.commander ? 0 : uint32_t(400 * d);

  // The world, once: the script (the compiler takes the mission's text over; a script that
  // does not compile leaves the match without one), the per-match state (events, ship
  // statistics, waves, pod scores), then the map's features, drawn after the computer's
  // strength and before the squads.
  World::CompileMissionScript();
  World::ResetMatchState();
  World::CreateMapFeatures();

  LocalTeam = LocalTeamSlot = -1;
  // Squad owners: linked squads and squads sharing a link share an owner.
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    Mission::SquadRecord& si = Mission::Squads[i];
    int32_t slot = 0;
    bool found = false;
    for (int32_t j = 0; j < i && !found; ++j) {
      const Mission::SquadRecord& sj = Mission::Squads[j];
      if (sj.linkedSquad == i || si.linkedSquad == j) {
        si.team = sj.team;
        slot = sj.teamSlot;
        found = true;
        break;
      }
      if (sj.team != si.team) continue;
      bool shared = false;
      for (int32_t k = 0; k < Mission::SquadCount && !shared; ++k) shared = si.linkedSquad == k && sj.linkedSquad == k;
      if (shared) {
        slot = sj.teamSlot;
        found = true;
        break;
      }
      ++slot;
    }
    si.teamSlot = slot;
  }
  // Squads for players who chose none, drawn after the seed so every machine draws alike.
  for (int32_t p = 0; p < PlayerCount; ++p) {
    if (PlayerTable[p].squad != 255) continue;
    std::vector<bool> aside(size_t(Mission::SquadCount), false);
    int32_t free = Mission::SquadCount;
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      bool held = false;
      for (int32_t i = 0; i < PlayerCount && !held; ++i) held = PlayerTable[i].squad == q;
      const int32_t link = Mission::Squads[q].linkedSquad;
      bool linkHeld = false;
      for (int32_t i = 0; i < PlayerCount && link >= 0 && !linkHeld; ++i) linkHeld = PlayerTable[i].squad == link;
      if (held) --free, aside[size_t(q)] = true;
      if (linkHeld) --free, aside[size_t(q)] = true;
      if (Mission::Squads[q].unpickable) --free, aside[size_t(q)] = true;
    }
    if (free <= 0) continue;
    int32_t r = Game::RandInt(0, free);
    for (int32_t q = 0; q < Mission::SquadCount && q < 256; ++q) {
      if (aside[size_t(q)]) continue;
      if (r == 0) {
        PlayerTable[p].squad = uint8_t(q);
        break;
      }
      --r;
    }
  }
  for (int32_t p = 0; p < PlayerCount; ++p) {
    PlayerTable[p].team = -1;
    PlayerTable[p].teamSlot = 255;
    PlayerTable[p].moveState = 0;
  }
  // The ships, as every machine of the match makes them.
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& s = Mission::Squads[q];
    for (int32_t p = 0; p < PlayerCount; ++p) {
      if (PlayerTable[p].squad != q) continue;
      PlayerTable[p].team = int8_t(s.team);
      PlayerTable[p].teamSlot = uint8_t(s.teamSlot);
      if (p == LocalPlayer) {
        LocalTeam = s.team;
        LocalTeamSlot = s.teamSlot;
      }
    }
    if (s.arrivalTurn < 1) World::CreateShips(q);
  }
  World::CreateCaptureThePod();
  TurnCounter = 1;
  // The script's first turn (its briefing): "EveryTurn" with 1.
  World::StartMissionScript();
  if (Game::TheGameThread != nullptr) Game::TheGameThread->Sleep(-1);
  if (!Game::IsLocalAuthority()) Manager::TheObjectManager.SetNextId(kLocalObjectIds);
  for (int32_t p = 0; p < PlayerCount; ++p) WaitFlags[p] = 2;
  PlayerDataLock().Unlock();
  ToScreens().MatchStarted(LocalTeam);
  // The time the start took is no frame's.
  for (int i = 0; i < 3; ++i) Window::UpdateFrameTime();
}

void EndMatch() {
  Internal::KeepHostsBoundThroughItsEnd();
  Internal::MatchEnds();
  World::ToComputers().MatchEnded();
  Game::TurnsAfterWin = 0;
  if (Game::TheGameThread != nullptr && !Game::TheGameThread->IsSleeping()) Game::TheGameThread->Sleep(-1);
  {
    // The leaves that waited for the running turn land now, after its last line: a decided
    // match ends without completing its deciding turn.
    Kernel::MutexLock phase(GamePhaseLock());
    RunPendingLeaves();
    // The lobby's account data that came during a decided match's last turns: before the
    // ships' components go back to their owners' lists.
    if (ReplayPlayback == 0) LandAccountsAtEnd();
  }
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Waves::ClearAll();
  }
  const bool live = ReplayPlayback == 0;
  if (live) {
    // Every ship's components go back to its owner; the lobby hears of the end, and from
    // the host of the results.
    Kernel::MutexLock phase(GamePhaseLock());
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    uint8_t present[8] = {};
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* ship = dynamic_cast<Ship*>(list[i]);
      if (ship == nullptr) continue;
      Game::ReturnComponentsToInventory(ship, 1, 0);
      if (ship->GetTeam() >= 0 && ship->GetTeam() < 8) present[ship->GetTeam()] = 1;
    }
    if (NetworkMode != 0) Lobby::ReportMatchEnded(Lobby::OwnLobbyId());
    if (NetworkMode == 2 && (Mission::GameType == 0 || Mission::GameType == 2) && Lobby::LobbyActive())
      Lobby::ReportMatchResults(present);
  }
  TurnCounter = -1;
  Replay::Close();
  // The statistics screen pays the rewards to the players with a squad: before the squads go.
  ToScreens().MatchEnded(ReplayPlayback == 0 || ReplayPlayback == 1);
  // Back in the wait room only once the rewards are paid: a host has then reported every
  // player's to the lobby, and its clients, which wait for this word before they leave, may
  // go. A client's own end may come first.
  if (live && NetworkModeNow() == 1) Internal::hostRewardsFrom.store(Internal::NowMs());
  if (live && NetworkModeNow() != 0) SendReturnedToWaitRoom();
  if (live && NetworkModeNow() == 2) Internal::TakeEarlyReturns();
  if (live) Internal::NoteAllBack();
  // The rewards and reports went as the match's settings had them; the wait room's own ones
  // are the next match's.
  std::optional<GameSettings> restored;
  {
    Kernel::MutexLock players(PlayerDataLock());
    restored.swap(waitRoomSettings);
    if (restored) Settings = *restored;
    for (int32_t p = 0; p < kComputer; ++p) PlayerTable[p].squad = 255;
    LeaveWhenOutOfPilots();
  }
  if (restored) World::ToComputers().SetDifficulty(restored->difficulty);
}

namespace Internal {

GameSettings WaitRoomSettings() {
  Kernel::MutexLock players(PlayerDataLock());
  return waitRoomSettings.value_or(Settings);
}

void KeepWaitRoomSettings() {
  Kernel::MutexLock players(PlayerDataLock());
  waitRoomSettings = Settings;
}

void MatchDecided() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (ReplayPlayback) return;
  if (NetworkModeNow() == 1) Raise(StageEvent::kMatchDecided);
  RaiseHost(HostEvent::kMatchDecided);
}

// A host's or a solo machine's match is over at once. A client's end is done on the main
// loop's next pass (it pays the rewards to the players with a squad, which a new mission takes
// away): the host's wait room waits for it. Without a turn engine (a test's), nothing waits
// for a main-loop pass: the end's work is done at once.
void MatchEnds() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (ReplayPlayback) {
    // A saved replay's playback is a solo machine's visit (a client's catch-up copy goes on live).
    if (NetworkModeNow() != 1 && HostStageNow() == HostStage::kPlayback) RaiseHost(HostEvent::kPlaybackEnds);
    return;
  }
  if (NetworkModeNow() != 1) {
    RaiseHost(HostEvent::kMatchOver);
    return;
  }
  Raise(StageEvent::kMatchEnds);
  if (MatchStage() != Stage::kEnding) return;
  if (Game::TheGameThread == nullptr) {
    Raise(StageEvent::kEndDone);
    return;
  }
  const uint32_t from = SessionNumber();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (SessionNumber() != from) return;
    Raise(StageEvent::kEndDone);
    RunHeldBack();
  });
}

void PlaybackEnded() {
  const uint32_t from = SessionNumber();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (SessionNumber() != from || ReplayPlayback) return;
    // The match the copy brought is this machine's own from now on: its end is the end of the
    // match, and the host's wait room after it is taken as a wait room's joiner takes it.
    const bool joining = StageNow() == Stage::kCatchingUp;
    // A joiner of a running match is seated without a squad: it watches this match.
    if (Raise(StageEvent::kCopyPlayed) && joining)
      ShowChatLine(-1, "You joined a match under way: you watch it until it ends, and play in the next one.", 1.0f,
                   1.0f, 1.0f);
    RunHeldBack();
  });
}

}  // namespace Internal

void AnnouncePilotsLost(int32_t player) {
  const GameSettings settings = SettingsNow();
  if (!settings.commander || settings.sandbox || player < 0 || player >= kComputer) return;
  Kernel::MutexLock players(PlayerDataLock());
  PlayerRecord& r = PlayerTable[player];
  if (r.pilotsLeft > -128) --r.pilotsLeft;
  if (r.pilotsLeft < 1) {
    const GameFx::Colour c = GameFx::TeamColour(r.team);
    auto line = std::make_unique<Events::Record>(10.0f, std::make_unique<Events::Text>(r.name, c.r, c.g, c.b),
                                                 std::make_unique<Events::Text>(" has lost all pilots!", 1.0f, 1.0f, 0.0f));
    Events::Add(std::move(line));
  }
  if (player == LocalPlayer) Lobby::ReportPilotLost(Lobby::OwnLobbyId());
}

}  // namespace Match
