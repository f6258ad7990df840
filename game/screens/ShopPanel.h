#pragma once
// The lobby room's items panel: the items of the shown account record and, for the player's
// own record, the shop (buy, sell, clone, transfer, refresh) or the crafting of an item from a
// base and up to two magics. Nothing changes hands here: every deal is a lobby message, after
// which the panel asks for the own record again and draws the server's answer.
//
// Main thread only: the room calls Run in its frame. The crafting list's callbacks reach the
// panel through ThePanel().
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/lobby/LobbyMessage.h"

namespace GUI {
struct Tree;
struct TreeItem;
}  // namespace GUI

namespace Lobby {
struct Snapshot;
}

namespace LobbyWait {

class ShopPanel {
 public:
  // Offers, a crafted item's kind and the kinds of the own items: 1 component, 2 missile,
  // 3 upgrade.
  static constexpr int32_t kNoKind = -1;

  ShopPanel();
  ~ShopPanel();
  ShopPanel(const ShopPanel&) = delete;
  ShopPanel& operator=(const ShopPanel&) = delete;

  // The 32 x 32 skin of "Craft an Item" (once; later calls keep it).
  void RegisterSkin();
  // The room woke: back to the shop.
  void OnWake();
  // One frame between the corners of "GameInfo"; `idle` while no update runs.
  void Run(const Math::Vector3& a, const Math::Vector3& b, const Lobby::Snapshot& tables, bool idle);

  // ---- The buttons; each reads the tables afresh ----
  // Left button: buys the selected offer, sells the selected own item, or buys the crafted
  // item in crafting mode.
  void LeftButton();
  // Right button in the shop: Refresh, Clone or Transfer, as the selection decides.
  void RightButton();
  void Refresh();
  void ToggleCrafting();
  void NextMagic();
  void ClearMagic();

  // ---- The crafting list ----
  void StartCraft(int32_t base, int8_t kind);
  void SetCraftMagic(int32_t magic);
  void DescribeCraft(int8_t kind, int32_t n);

  bool Crafting() const { return crafting_ != 0; }
  const Lobby::ItemCode& CraftedItem() const { return crafted_; }
  int8_t CraftKind() const { return craftKind_; }
  int8_t CraftStep() const { return craftStep_; }
  GUI::Tree* List() const { return list_; }

 private:
  void Buy(const Lobby::Snapshot& tables);
  void Sell(const Lobby::Snapshot& tables);
  void BuyCrafted(const Lobby::Snapshot& tables);
  void Clone(const Lobby::Snapshot& tables);
  void Transfer(const Lobby::Snapshot& tables);
  void FillBaseLists();
  void FillMagicList();
  void ClearMagics();

  int32_t craftSkin_ = -1;
  uint8_t crafting_ = 0;
  Lobby::ItemCode crafted_{-1, -1, -1, -1, -1, -1};
  int8_t craftKind_ = kNoKind;
  int8_t craftStep_ = 0;
  GUI::Tree* list_ = nullptr;
};

// The panel of the room (null before the room is made).
ShopPanel* ThePanel();

// ---- Item rules the panel and its tests share ----
// The kind of the item at a place of one half of a record (components, then missiles, then
// upgrades); -1 for a place outside its items.
int32_t KindAtPlace(const Lobby::StockRecord& record, bool commander, int32_t place);
// The items of one half (the section counts' sum).
int32_t ItemCount(const Lobby::StockRecord& record, bool commander);
// True when the code names a base and magics the loaded item tables hold.
bool ItemFits(int32_t kind, const Lobby::ItemCode& item);
// Prices of an item: its composed price, the sell value (half, truncated), the clone price
// (three times) and the crafting price (half as much again with a first magic).
uint32_t ItemPrice(int32_t kind, const Lobby::ItemCode& item);
int32_t SellValue(int32_t kind, const Lobby::ItemCode& item);
uint64_t ClonePrice(int32_t kind, const Lobby::ItemCode& item);
uint64_t CraftPrice(int32_t kind, const Lobby::ItemCode& item);

// The crafting list's callbacks, given the item's value.
void OnCraftPickComponent(GUI::TreeItem* item, intptr_t value);
void OnCraftPickMissile(GUI::TreeItem* item, intptr_t value);
void OnCraftPickUpgrade(GUI::TreeItem* item, intptr_t value);
void OnCraftPickMagic(GUI::TreeItem* item, intptr_t value);
void OnCraftHoverComponent(GUI::TreeItem* item, intptr_t value);
void OnCraftHoverMissile(GUI::TreeItem* item, intptr_t value);
void OnCraftHoverUpgrade(GUI::TreeItem* item, intptr_t value);

}  // namespace LobbyWait
