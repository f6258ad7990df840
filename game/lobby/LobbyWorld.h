#pragma once
// The lobby client's view of the game world: the loaded item tables for the shop's stock and
// the game-data checksum. Thin adapters; the tables themselves stay where the world keeps
// them. The match's player table reaches the lobby through the session (game/match/LobbyLinks.h).
#include <cstdint>

#include "game/lobby/LobbyClient.h"
#include "game/lobby/ShopStock.h"
#include "game/world/ItemTables.h"

namespace Lobby {

// A lobby item code in the world's form.
Items::ItemCode ToWorld(const ItemCode& item);

// Items::Current(): base counts and prices, the weighted affix picks, the composed price.
class WorldItemModel : public Shop::ItemModel {
 public:
  int32_t BaseCount(Shop::ItemKind kind) override;
  int32_t BasePrice(Shop::ItemKind kind, int32_t base) override;
  int8_t PickMagic(Shop::ItemKind kind, int32_t position, const ItemCode& item) override;
  uint32_t ComposedPrice(Shop::ItemKind kind, const ItemCode& item) override;
};

WorldItemModel& TheWorldItemModel();

// The sum of the game-value bytes of every counted record of the tables: designs,
// component, missile and upgrade bases, awards, then per affix position the component,
// missile and upgrade affixes. Names, pictures and handles take no part.
uint32_t GameDataTableSum(const Items::Tables& tables);
// The same over the tables in use.
uint32_t CurrentGameDataTableSum();

}  // namespace Lobby
