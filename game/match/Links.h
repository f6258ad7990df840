#pragma once
// What the match protocol tells the screens (or a tool standing in for them), and the world's
// link to the match that this library implements. The lobby client's links to the game and
// to the updater are game/lobby/GameAccess.h and FileUpdates.h, and the session's to the lobby
// client LobbyLinks.h. Each program installs them in one place at start-up; a program with
// nothing to do for one installs the do-nothing implementation named for it, and start-up
// refuses to go on while a slot is empty.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/Links.h"

namespace Match {

class ScreenLink {
 public:
  virtual ~ScreenLink() = default;
  // Client, message 4 (network thread): the match is to start with this seed on the main
  // thread; the session holds back every later message until StartRequestTaken.
  virtual void StartRequested(uint32_t seed) = 0;
  // Client (network thread): the catch-up copy of the running match has arrived whole.
  virtual void CatchUpArrived() = 0;
  // A match is about to be set up on this machine (main thread, "GamePhase" held): the
  // front end lets go of what only it draws. The local team is not drawn yet, so the colours
  // that wear it wait for MatchStarted.
  virtual void MatchStarting() = 0;
  // The match started on this machine (its ships are in the world; "GamePhase" held): the
  // screens dress themselves for it, the HUD in the colour of the local team the start gave
  // this machine (-1: none).
  virtual void MatchStarted(int32_t localTeam) = 0;
  // A turn has been completed on this machine (under "GamePhase", on any thread).
  virtual void TurnCompleted() = 0;
  // A turn has been simulated during replay playback, before the next records are applied.
  virtual void ReplayTurnSimulated() = 0;
  // A decided match has played its closing turns and ends next (main thread, "GamePhase"
  // held): the world is still as its last turn left it, live or played back.
  virtual void LastTurnPlayed() = 0;
  // The match ended (on any thread): the battlefield view sleeps and, when `statistics` is
  // set, the statistics screen wakes.
  virtual void MatchEnded(bool statistics) = 0;
};

// A program without screens: a start request is dropped at once.
class NoScreens : public ScreenLink {
 public:
  void StartRequested(uint32_t) override;
  void CatchUpArrived() override {}
  void MatchStarting() override {}
  void MatchStarted(int32_t) override {}
  void TurnCompleted() override {}
  void ReplayTurnSimulated() override {}
  void LastTurnPlayed() override {}
  void MatchEnded(bool) override {}
};

void InstallScreens(ScreenLink* link);
// The installed screens (the do-nothing ones while the slot is empty).
ScreenLink& ToScreens();

// The match protocol as the world reaches it: the turn's hand-offs, the end of a decided
// match, the in-game message list. Every program that plays matches installs this one.
World::MatchLink& TheWorldLink();

// The names of the slots of the match and the lobby client no implementation was installed in.
std::vector<std::string> EmptySlots();

}  // namespace Match
