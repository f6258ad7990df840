#pragma once
// What the world tells the layers above it, one small interface per direction: the match
// protocol, the screens, the computer players and the lobby's reward reports. Each program
// installs all four in one place at start-up; a program with nothing to do for one installs
// the do-nothing implementation named for it, and start-up refuses to go on while a slot is
// empty. The world run alone (its own tests) finds the do-nothing ones in the empty slots.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"

class Ship;

namespace Items {
struct ItemCode;
}

namespace World {

// The match protocol.
class MatchLink {
 public:
  virtual ~MatchLink() = default;
  // A turn starts on this machine (the recording's snapshot, the host's turn start).
  virtual void TurnStarting() = 0;
  // A computer squad's move (its index in the mission's squads), sent like a player's after
  // its launch plan.
  virtual void SendComputerMove(int32_t squad) = 0;
  // This machine has simulated its turn (its ready message).
  virtual void TurnFinished() = 0;
  // After every simulated turn (a replay applies its next records).
  virtual void TurnSimulated() = 0;
  // The turn being played has decided the match (under "GamePhase"): its closing turns follow.
  virtual void MatchDecided() {}
  // The decided match has played its closing turns.
  virtual void EndMatch() = 0;
  // A match is played on this machine, live or played back, as the match's stage says: the
  // turn engine starts a turn only then (a wake that comes after the match's end is none).
  virtual bool MatchPlayedHere() = 0;
  // A ship of the player was lost.
  virtual void AnnouncePilotsLost(int32_t player) = 0;
  // A line of the in-game message list: a player's (the name goes first), or -1 for none.
  virtual void ShowChatLine(int32_t sender, const char* text, float r, float g, float b) = 0;
  // True while this machine is connected to the lobby (missing art is then queued for download).
  virtual bool NetworkActive() = 0;
  // The match's transport as the world's objects use it (game packets, named calls). True
  // when this machine decides the world: the host, or no network at all.
  virtual bool HostsOrOffline() = 0;
  // Sends to a connection slot (0 is the host, as a client sees it); all but one slot (-1:
  // all); a datagram to a slot.
  virtual void SendTo(int32_t slot, const uint8_t* bytes, uint32_t length) = 0;
  virtual void SendToAllBut(int32_t slot, const uint8_t* bytes, uint32_t length) = 0;
  virtual void SendUdpTo(int32_t slot, const uint8_t* bytes, uint32_t length) = 0;
  // The highest slot in use, and whether a slot's player is connected.
  virtual int32_t HighestSlot() = 0;
  virtual bool SlotConnected(int32_t slot) = 0;
};

// The screens: sound and the keyboard.
class ScreenLink {
 public:
  virtual ~ScreenLink() = default;
  // A sound-effect slot for the file (0 when it cannot be loaded).
  virtual int32_t LoadSound(const char* name, float distance, uint8_t positional) = 0;
  virtual void FreeSound(int32_t slot) = 0;
  // Plays a slot at a volume 0-255, positioned when position is not null.
  virtual void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position) = 0;
  // A key of the keyboard (scan code) held down now.
  virtual bool KeyDown(int32_t scanCode) = 0;
};

// The computer players.
class ComputerLink {
 public:
  virtual ~ComputerLink() = default;
  // At the start of a planned turn: the turn hook, each computer squad's path decisions, then
  // each squad's launch plan, and last the learning from the local player's own ships.
  virtual void PrepareTurn() = 0;
  virtual void PlanSquad(int32_t team, int32_t teamSlot) = 0;
  virtual void PlanLaunches(int32_t team, int32_t teamSlot) = 0;
  virtual void LearnFromLocalShip(Ship* ship) = 0;
  virtual void MatchStarted() = 0;
  virtual void MatchEnded() = 0;
  // Their release when the turn engine goes.
  virtual void Free() = 0;
  // The game's difficulty setting (0 to 90 in steps of 10), as the host's settings give it.
  virtual void SetDifficulty(float difficulty) = 0;
};

// A picture of the game data: the record whose texture it fills (a design's picture comes
// with its mask).
struct PictureSlot {
  enum Table : uint8_t { kMissile, kComponent, kUpgrade, kAward, kDesign };
  Table table = kMissile;
  int32_t index = 0;
};

// The lobby server's reports of rewards, kills and items, the level-up line, and the pictures
// the server may send.
class LobbyReports {
 public:
  virtual ~LobbyReports() = default;
  // Experience gained by a killer (the host's report).
  virtual void ReportExperience(int32_t player, int32_t amount) = 0;
  // Money and experience credited to the player with that id field.
  virtual void ReportRewards(uint32_t playerId, int32_t money, int32_t experience) = 0;
  virtual void ShowLevelUp(int32_t player) = 0;
  // A kill in this host's match, by the low bytes of the two ships' design indices.
  virtual void ReportKill(uint8_t killerDesign, uint8_t victimDesign) = 0;
  // An item the local player gained in the match (kind 1 component, 2 missile, 3 upgrade),
  // with the money that went with it: 0 for a kill's item, minus what a returned component
  // cost.
  virtual void ReportItemGained(uint8_t kind, const Items::ItemCode& item, int32_t money) = 0;
  // A picture of the game data that did not load while the lobby connection was up: the
  // server may send the file, which then fills the slot.
  virtual void OfferMissingPicture(const char* file, PictureSlot slot) = 0;
};

// The do-nothing implementations, for a program that has nothing to do in a slot.
class NoMatch final : public MatchLink {
 public:
  void TurnStarting() override {}
  void SendComputerMove(int32_t) override {}
  void TurnFinished() override {}
  void TurnSimulated() override {}
  void EndMatch() override {}
  // The world alone has no match around it: it plays every turn it is woken for.
  bool MatchPlayedHere() override { return true; }
  void AnnouncePilotsLost(int32_t) override {}
  void ShowChatLine(int32_t, const char*, float, float, float) override {}
  bool NetworkActive() override { return false; }
  bool HostsOrOffline() override { return true; }
  void SendTo(int32_t, const uint8_t*, uint32_t) override {}
  void SendToAllBut(int32_t, const uint8_t*, uint32_t) override {}
  void SendUdpTo(int32_t, const uint8_t*, uint32_t) override {}
  int32_t HighestSlot() override { return 0; }
  bool SlotConnected(int32_t) override { return false; }
};
class NoScreens final : public ScreenLink {
 public:
  int32_t LoadSound(const char*, float, uint8_t) override { return 0; }
  void FreeSound(int32_t) override {}
  void PlaySound(int32_t, int32_t, const Math::Vector3*) override {}
  bool KeyDown(int32_t) override { return false; }
};
class NoComputerPlayers final : public ComputerLink {
 public:
  void PrepareTurn() override {}
  void PlanSquad(int32_t, int32_t) override {}
  void PlanLaunches(int32_t, int32_t) override {}
  void LearnFromLocalShip(Ship*) override {}
  void MatchStarted() override {}
  void MatchEnded() override {}
  void Free() override {}
  void SetDifficulty(float) override {}
};
class NoLobby final : public LobbyReports {
 public:
  void ReportExperience(int32_t, int32_t) override {}
  void ReportRewards(uint32_t, int32_t, int32_t) override {}
  void ShowLevelUp(int32_t) override {}
  void ReportKill(uint8_t, uint8_t) override {}
  void ReportItemGained(uint8_t, const Items::ItemCode&, int32_t) override {}
  void OfferMissingPicture(const char*, PictureSlot) override {}
};

// The installation; the objects live as long as the program.
void InstallMatch(MatchLink* link);
void InstallScreens(ScreenLink* link);
void InstallComputerPlayers(ComputerLink* link);
void InstallLobbyReports(LobbyReports* link);

// The installed implementations (the do-nothing ones in a slot left empty).
MatchLink& ToMatch();
ScreenLink& ToScreens();
ComputerLink& ToComputers();
LobbyReports& ToLobby();

// The names of the slots no implementation was installed in.
std::vector<std::string> EmptySlots();

// Start-up's check of a program's installation (the empty slots of every layer it uses):
// true when none is empty; otherwise a message box (caption the program) names them, and the
// program is to end with status 1. An empty slot is a fault of the build, not of the user.
bool StartupCheck(const char* program, const std::vector<std::string>& empty);

}  // namespace World
