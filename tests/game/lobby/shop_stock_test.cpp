// The shop's stock from a small item model whose draws are known.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Random.h"
#include "game/lobby/ShopStock.h"

namespace {

// Missiles, components and upgrades with the prices given; a magic at position p is p + 10;
// a composed price is the base price plus 10 a magic.
class TableModel : public Shop::ItemModel {
 public:
  std::vector<int32_t> prices[4];
  int32_t BaseCount(Shop::ItemKind kind) override { return int32_t(prices[kind].size()); }
  int32_t BasePrice(Shop::ItemKind kind, int32_t base) override { return prices[kind][size_t(base)]; }
  int8_t PickMagic(Shop::ItemKind, int32_t position, const Lobby::ItemCode&) override { return int8_t(position + 10); }
  uint32_t ComposedPrice(Shop::ItemKind kind, const Lobby::ItemCode& item) override {
    uint32_t price = uint32_t(prices[kind][size_t(item[0])]);
    for (size_t i = 1; i < 6; ++i) price += item[i] >= 0 ? 10 : 0;
    return price;
  }
};

int Magics(const Shop::ShopOffer& o) {
  int n = 0;
  for (size_t i = 1; i < 6; ++i) n += o.item[i] >= 0 ? 1 : 0;
  return n;
}

TableModel Standard() {
  TableModel m;
  m.prices[Shop::kMissile] = {100, 0, 69000, 75000};
  m.prices[Shop::kComponent] = {500, -3, 30000};
  m.prices[Shop::kUpgrade] = {1000, 2000};
  return m;
}

struct Recorded {
  int32_t kind;
  int8_t base;
  int magics;
  uint32_t price;
};

TEST(ShopStock, AFixedSeedGivesTheRecordedOffers) {
  TableModel model = Standard();
  Shop::SetItemModel(&model);
  Math::Reseed(1234);
  Shop::Selection() = 5;
  Shop::GenerateStock();
  EXPECT_EQ(Shop::Selection(), -1);

  // Recorded from this generator; a change of the draw order or the weights shows here.
  const Recorded expected[Shop::kOfferCount] = {
#include "shop_stock_recorded.inc"
  };
  int floats = 0;
  for (int k = 0; k < Shop::kOfferCount; ++k) {
    const Shop::ShopOffer& o = Shop::Stock()[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(o.kind, expected[k].kind);
    EXPECT_EQ(o.item[0], expected[k].base);
    EXPECT_EQ(Magics(o), expected[k].magics);
    EXPECT_EQ(o.price, expected[k].price);
    // Magics are taken in order: 1, then 2.
    for (int i = 0; i < Magics(o); ++i) EXPECT_EQ(o.item[size_t(i) + 1], i + 10);
    floats += Magics(o) + 1;
  }
  // One integer an offer, and one float a magic position tried up to the first miss.
  EXPECT_EQ(Math::numRandSinceLast, Shop::kOfferCount + floats);
  Shop::SetItemModel(nullptr);
}

TEST(ShopStock, OnlyPricedBasesBelowTheWeightBaseAreOfferedWithAtMostTwoMagics) {
  TableModel model = Standard();
  Shop::SetItemModel(&model);
  Math::Reseed(99);
  int seen[4] = {};
  for (int round = 0; round < 40; ++round) {
    Shop::GenerateStock();
    for (int k = 0; k < Shop::kOfferCount; ++k) {
      const Shop::ShopOffer& o = Shop::Stock()[k];
      ASSERT_GE(o.kind, 1);
      const int32_t price = model.prices[o.kind][size_t(o.item[0])];
      EXPECT_GT(price, 0);
      EXPECT_LT(price, 70000);
      EXPECT_LE(Magics(o), 2);
      ++seen[o.kind];
    }
  }
  // Cheap bases dominate: every kind appears.
  EXPECT_GT(seen[Shop::kMissile], 0);
  EXPECT_GT(seen[Shop::kComponent], 0);
  EXPECT_GT(seen[Shop::kUpgrade], 0);
  Shop::SetItemModel(nullptr);
}

TEST(ShopStock, WithoutAPricedBaseTheOffersStayAndNothingIsDrawn) {
  TableModel model;
  model.prices[Shop::kMissile] = {0, 70000};
  model.prices[Shop::kComponent] = {-1};
  Shop::SetItemModel(&model);
  for (int k = 0; k < Shop::kOfferCount; ++k) Shop::Stock()[k] = {uint32_t(k), {1, -1, -1, -1, -1, -1}, Shop::kUpgrade};
  Shop::Selection() = 3;
  Math::Reseed(7);
  Shop::GenerateStock();
  EXPECT_EQ(Shop::Selection(), -1);
  EXPECT_EQ(Math::numRandSinceLast, 0);
  for (int k = 0; k < Shop::kOfferCount; ++k) {
    EXPECT_EQ(Shop::Stock()[k].price, uint32_t(k));
    EXPECT_EQ(Shop::Stock()[k].kind, Shop::kUpgrade);
  }
  Shop::SetItemModel(nullptr);
}

TEST(ShopStock, AnExpensiveBaseLowersTheTotalAndATotalBelowZeroCountsAsZero) {
  // 69900 + 69800 - 30000: one draw an offer over [0, 109700), and the 100000 base is never
  // taken (its weight, taken from r, raises it).
  TableModel model;
  model.prices[Shop::kMissile] = {100, 100000};
  model.prices[Shop::kUpgrade] = {200};
  Shop::SetItemModel(&model);
  Math::Reseed(11);
  for (int round = 0; round < 20; ++round) {
    Shop::GenerateStock();
    for (int k = 0; k < Shop::kOfferCount; ++k) EXPECT_EQ(Shop::Stock()[k].item[0], 0) << round << " " << k;
  }
  // 69900 - 130000 is below zero: no integer is drawn, r starts at 0 and the first cheap base
  // ends every walk at once.
  model.prices[Shop::kMissile] = {100, 200000};
  model.prices[Shop::kUpgrade] = {};
  Math::Reseed(11);
  Shop::GenerateStock();
  int floats = 0;
  for (int k = 0; k < Shop::kOfferCount; ++k) {
    const Shop::ShopOffer& o = Shop::Stock()[k];
    EXPECT_EQ(o.kind, Shop::kMissile);
    EXPECT_EQ(o.item[0], 0);
    floats += Magics(o) + 1;
  }
  EXPECT_EQ(Math::numRandSinceLast, floats) << "only the magic draws";
  Shop::SetItemModel(nullptr);
}

}  // namespace
