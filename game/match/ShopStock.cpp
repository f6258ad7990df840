#include "game/match/ShopStock.h"

#include <algorithm>
#include <climits>

#include "game/world/GameRandom.h"

namespace Shop {

namespace {

ShopOffer stock[kOfferCount];
int32_t selection = -1;
ItemModel* model = nullptr;

// Chances of magic positions 1 to 5; components get 0.8 of each. Negative chances never
// succeed, so an offer has at most two magics.
constexpr float kMagicChance[5] = {0.3f, 0.2f, -0.05f, -0.05f, -0.005f};
constexpr float kComponentFactor = 0.8f;

// A base priced 70000 or more would weigh nothing or less; it takes no part, like an
// unpriced one, so the draw's range covers only bases that can be chosen.
int32_t Weight(int32_t price) { return price > 0 && price < kWeightBase ? kWeightBase - price : 0; }

// Walks the bases of one kind, taking each weight from r; the base after which r drops
// below zero is chosen, -1 when r stays at or above zero.
int32_t Walk(ItemKind kind, int32_t* r) {
  // An item names its base in a signed byte.
  const int32_t count = std::min(model->BaseCount(kind), int32_t(INT8_MAX));
  for (int32_t base = 0; base < count; ++base) {
    const int32_t w = Weight(model->BasePrice(kind, base));
    if (w == 0) continue;
    *r -= w;
    if (*r < 0) return base;
  }
  return -1;
}

void MakeOffer(ShopOffer& offer, ItemKind kind, int32_t base) {
  Lobby::ItemCode item{int8_t(base), -1, -1, -1, -1, -1};
  const float factor = kind == kComponent ? kComponentFactor : 1.0f;
  for (int32_t position = 0; position < 5; ++position) {
    if (!(Rand(0.0f, 1.0f) < kMagicChance[position] * factor)) break;
    item[size_t(position) + 1] = model->PickMagic(kind, position, item);
  }
  offer.kind = kind;
  offer.item = item;
  offer.price = model->ComposedPrice(kind, item);
}

}  // namespace

void SetItemModel(ItemModel* m) { model = m; }

ShopOffer* Stock() { return stock; }
int32_t& Selection() { return selection; }

void GenerateStock() {
  selection = -1;
  if (model == nullptr) return;
  constexpr ItemKind kOrder[3] = {kMissile, kComponent, kUpgrade};
  int64_t total = 0;
  for (ItemKind kind : kOrder) {
    const int32_t count = std::min(model->BaseCount(kind), int32_t(INT8_MAX));
    for (int32_t base = 0; base < count; ++base) total += Weight(model->BasePrice(kind, base));
  }
  // 127 bases of each kind weigh far less than this; the clamp only guards a wild table.
  const int32_t w = total > INT32_MAX ? INT32_MAX : int32_t(total);
  for (ShopOffer& offer : stock) {
    int32_t r = w > 0 ? Game::RandInt(0, w) : 0;
    for (ItemKind kind : kOrder) {
      const int32_t base = Walk(kind, &r);
      if (base >= 0) {
        MakeOffer(offer, kind, base);
        break;
      }
    }
  }
}

}  // namespace Shop
