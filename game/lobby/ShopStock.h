#pragma once
// The 32 offers of the lobby room's shop: random items from the game data's tables, cheap
// bases more likely than dear ones, with up to two magics.
#include <cstdint>

#include "game/lobby/LobbyMessage.h"

namespace Shop {

constexpr int kOfferCount = 32;
// A base priced p (0 < p < 70000) weighs 70000 - p.
constexpr int32_t kWeightBase = 70000;

enum ItemKind : int32_t { kNone = -1, kComponent = 1, kMissile = 2, kUpgrade = 3 };

struct ShopOffer {
  uint32_t price = 0;
  Lobby::ItemCode item{-1, -1, -1, -1, -1, -1};
  int32_t kind = kNone;  // -1: empty (bought)
};

// What the generator needs of the item tables.
class ItemModel {
 public:
  virtual ~ItemModel() = default;
  virtual int32_t BaseCount(ItemKind kind) = 0;
  virtual int32_t BasePrice(ItemKind kind, int32_t base) = 0;
  // The affix drawn by weight for magic position 0..4 of the item so far.
  virtual int8_t PickMagic(ItemKind kind, int32_t position, const Lobby::ItemCode& item) = 0;
  // The price field of the composed item.
  virtual uint32_t ComposedPrice(ItemKind kind, const Lobby::ItemCode& item) = 0;
};

// The item tables the generator draws from (the game's own once its game data is loaded).
void SetItemModel(ItemModel* model);

// Fills the 32 offers with new draws from the game's random generator and clears the
// selection. An offer keeps its contents when no base can be chosen.
void GenerateStock();

// The stock and the shop's selection (-1: nothing selected); main thread only.
ShopOffer* Stock();
int32_t& Selection();

}  // namespace Shop
