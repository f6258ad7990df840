#pragma once
// The session's links to the lobby client: the match's player table as the lobby's account
// messages reach it, and what the world tells the lobby (rewards, kills, items, the level-up
// line in the match's chat, the game-data pictures the updater may fetch). Each program
// installs them at start-up.
#include <cstdint>
#include <vector>

#include "game/lobby/GameAccess.h"
#include "game/world/Links.h"

namespace Lobby {

// Match::PlayerTable under Match::PlayerDataLock().
class MatchPlayerTable : public PlayerTableAccess {
 public:
  // The record holding this connection's network id, -1 when no player of the match has it.
  int32_t SlotOfConnection(int32_t connection) override;
  int32_t LocalSlot() override;
  bool CommanderMode() override;
  // Outside a live match the relay goes out and the record is written now; in one, both wait
  // for the next turn start (the match's changes).
  const char* TakeAccount(int32_t slot, const Profile& profile, uint8_t pilots, std::vector<uint8_t> relay) override;
};

MatchPlayerTable& TheMatchPlayerTable();

// What the world tells the lobby: the kill experience of a player (for its connection's
// lobby id), the money and experience credited to a record (by its id field), the kills of
// this host's match, the items the local player gains, the level-up line, and the game-data
// pictures the server may send.
class WorldReports final : public World::LobbyReports {
 public:
  void ReportExperience(int32_t player, int32_t amount) override;
  void ReportRewards(uint32_t playerId, int32_t money, int32_t experience) override;
  void ShowLevelUp(int32_t player) override;
  void ReportKill(uint8_t killerDesign, uint8_t victimDesign) override;
  void ReportItemGained(uint8_t kind, const Items::ItemCode& item, int32_t money) override;
  void OfferMissingPicture(const char* file, World::PictureSlot slot) override;
};

}  // namespace Lobby
