#pragma once
// The lobby client's view of the game world: the match's player table for the account
// messages, the loaded item tables for the shop's stock and the game-data checksum. Thin
// adapters; the tables themselves stay where the world keeps them.
#include <cstdint>

#include "game/match/LobbyClient.h"
#include "game/match/ShopStock.h"
#include "game/match/UpdateList.h"
#include "game/world/Links.h"
#include "game/world/ItemTables.h"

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

// Items::Current(): base counts and prices, the weighted affix picks, the composed price.
class WorldItemModel : public Shop::ItemModel {
 public:
  int32_t BaseCount(Shop::ItemKind kind) override;
  int32_t BasePrice(Shop::ItemKind kind, int32_t base) override;
  int8_t PickMagic(Shop::ItemKind kind, int32_t position, const ItemCode& item) override;
  uint32_t ComposedPrice(Shop::ItemKind kind, const ItemCode& item) override;
};

// Where a game-data picture the server sends goes: the record of the tables in use when it
// arrives (a design takes the mask as well).
UpdateTarget PictureTarget(World::PictureSlot slot);

MatchPlayerTable& TheMatchPlayerTable();
WorldItemModel& TheWorldItemModel();

// The sum of the game-value bytes of every counted record of the tables: designs,
// component, missile and upgrade bases, awards, then per affix position the component,
// missile and upgrade affixes. Names, pictures and handles take no part.
uint32_t GameDataTableSum(const Items::Tables& tables);
// The same over the tables in use.
uint32_t CurrentGameDataTableSum();

}  // namespace Lobby
