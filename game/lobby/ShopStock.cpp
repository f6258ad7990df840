#include "game/lobby/ShopStock.h"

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

// Every priced base weighs 70000 less its price: one priced 70000 or more weighs nothing or
// less, so it is never chosen and lowers the total by what it weighs below zero.
bool Priced(int32_t price) { return price > 0; }
int64_t Weight(int32_t price) { return int64_t(kWeightBase) - price; }

// Walks the bases of one kind, taking each priced base's weight from r; the base after which
// r drops below zero is chosen, -1 when r stays at or above zero.
int32_t Walk(ItemKind kind, int64_t* r) {
  // An item names its base in a signed byte.
  const int32_t count = std::min(model->BaseCount(kind), int32_t(INT8_MAX));
  for (int32_t base = 0; base < count; ++base) {
    const int32_t price = model->BasePrice(kind, base);
    if (!Priced(price)) continue;
    *r -= Weight(price);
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
    for (int32_t base = 0; base < count; ++base) {
      const int32_t price = model->BasePrice(kind, base);
      if (Priced(price)) total += Weight(price);
    }
  }
  // Expensive bases may take the total below zero, where no draw can be made: it counts as 0,
  // as an empty table does. 127 bases of each kind weigh far less than the upper clamp.
  const int32_t w = int32_t(std::clamp<int64_t>(total, 0, INT32_MAX));
  for (ShopOffer& offer : stock) {
    int64_t r = w > 0 ? Game::RandInt(0, w) : 0;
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
