/*
 * Draws one frame of the shop panel and carries out its deals. Above a divider lie the items of
 * the shown record, below it the offers of the stock or the crafting list, the latter two for the
 * player's own record. Presses set the shared Shop::Selection(), which together with crafting_
 * decides what the left and right buttons do. A deal takes a fresh snapshot, checks money, room
 * and item code, sends a report and mostly ends by requesting the own record again. Crafting picks
 * a base from the tree, then up to two magics, through free callbacks that reach the panel by
 * thePanel.
 */
#include "game/screens/ShopPanel.h"

#include <cstdio>
#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Shape.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/gui/Tree.h"
#include "engine/services/input/InputSystem.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyReports.h"
#include "game/lobby/LobbyTables.h"
#include "game/lobby/LobbyWorld.h"
#include "game/world/PlayerTable.h"
#include "game/lobby/ShopStock.h"
#include "game/screens/ItemTooltips.h"
#include "game/screens/ScreenArt.h"
#include "game/world/ItemTables.h"
#include "platform/HostFiles.h"

namespace LobbyWait {

namespace {

// The panel the tree callbacks act on, since they receive just a tree item and a number. Set by
// the constructor and null when no panel is registered.
ShopPanel* thePanel = nullptr;

constexpr int32_t kPlacesAboveDivider = 60;
constexpr float kPlaceStep = 18.0f;
constexpr float kSlotStep = 34.0f;
// The money field of the item messages is signed: a price past it cannot be paid.
constexpr uint64_t kMaxPayable = 0x7FFFFFFF;

// Keeps a loaded table count within its array, so loops bounded by it cannot index outside: -1
// gives 0, and a count above the capacity gives the capacity.
int32_t Clamp(int32_t n, int32_t capacity) { return n < 0 ? 0 : (n > capacity ? capacity : n); }

// Number of usable base records of a kind. An unknown kind gives 0, so callers looping or range
// checking on it do nothing.
int32_t BaseCount(int32_t kind) {
  const Items::Tables& t = Items::Current();
  switch (kind) {
    case Shop::kComponent: return Clamp(t.componentCount, Items::kBaseRecords);
    case Shop::kMissile: return Clamp(t.missileCount, Items::kBaseRecords);
    case Shop::kUpgrade: return Clamp(t.upgradeCount, Items::kBaseRecords);
    default: return 0;
  }
}

// Affix table `table` (0-4) of a kind.
int32_t MagicCount(int32_t kind, int32_t table) {
  // The table number indexes the count arrays below, so it is checked before any of them is read.
  if (table < 0 || table >= Items::kAffixTables) return 0;
  const Items::Tables& t = Items::Current();
  switch (kind) {
    case Shop::kComponent: return Clamp(t.componentAffixCount[table], Items::kAffixRecords);
    case Shop::kMissile: return Clamp(t.missileAffixCount[table], Items::kAffixRecords);
    case Shop::kUpgrade: return Clamp(t.upgradeAffixCount[table], Items::kAffixRecords);
    default: return 0;
  }
}

// Copies the raw bytes of the lobby's item code, so both types must keep their entries in the same
// order. Entry 0 is the base record, the later entries are magics, and -1 means no magic.
Items::ItemCode ToWorld(const Lobby::ItemCode& item) {
  Items::ItemCode out;
  std::memcpy(out.b, item.data(), sizeof out.b);
  return out;
}

bool Commander() { return Match::IsCommanderMode(); }

// Ownership is judged by player name, ignoring case. It gates the lower half of the panel as well
// as the deals.
bool IsOwn(const Lobby::StockRecord& record) {
  return Platform::CompareNoCase(record.Name().c_str(), Lobby::OwnName().c_str()) == 0;
}

// True just for the frame in which the left button goes down, so holding it does not select again
// every frame.
bool FreshPress(const Input::InputSystem* in) {
  return in != nullptr && in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0;
}

bool Released(const Input::InputSystem* in) {
  return in != nullptr && in->MouseButtonDown(0) == 0 && in->MouseButtonWasDown(0) != 0;
}

// Tests a square, not a circle: reach is the half side, edges included. With reach 8 a pointer 8
// right and 8 down still counts.
bool Near(const Input::InputSystem* in, float x, float y, float reach) {
  if (in == nullptr) return false;
  const float dx = in->MouseX() - x, dy = in->MouseY() - y;
  return dx >= -reach && dx <= reach && dy >= -reach && dy <= reach;
}

// The tooltip of an item; price mode 0 its sell value, 1 its full price, 2 its crafting price.
void Describe(int32_t kind, const Lobby::ItemCode& item, int8_t mode) {
  const Items::ItemCode code = ToWorld(item);
  switch (kind) {
    case Shop::kComponent: Shop::DescribeComponent(&code, mode); break;
    case Shop::kMissile: Shop::DescribeMissile(&code, mode); break;
    case Shop::kUpgrade: Shop::DescribeUpgrade(&code, mode); break;
    default: break;
  }
}

// The picture handle of a base record, or 0 when the kind or base is out of range. DrawIcon skips
// a handle of 0.
uint32_t BaseImage(int32_t kind, int32_t base) {
  if (base < 0 || base >= Items::kBaseRecords) return 0;
  const Items::Tables& t = Items::Current();
  switch (kind) {
    case Shop::kComponent: return t.componentBase[base].image;
    case Shop::kMissile: return t.missileBase[base].image;
    case Shop::kUpgrade: return t.upgradeBase[base].image;
    default: return 0;
  }
}

// An item's icon centred at (x, y): components 4 by 4, missiles 4 by 8 (added to what lies
// under them when the missile is a wave or a beam), upgrades 8 by 8, each with its kind's
// magic overlay when it has a first magic.
void DrawIcon(Gfx::GfxEngine* gfx, int32_t kind, const Lobby::ItemCode& item, float x, float y) {
  // The check must stay first: below, item[0] indexes the base tables and kind - 1 the overlay
  // array.
  if (gfx == nullptr || !ItemFits(kind, item)) return;
  const float hw = kind == Shop::kUpgrade ? 8.0f : 4.0f;
  const float hh = kind == Shop::kComponent ? 4.0f : 8.0f;
  const uint32_t image = BaseImage(kind, item[0]);
  const bool additive = kind == Shop::kMissile && Items::Current().missileBase[item[0]].kind != 0;
  gfx->Colour3(1, 1, 1);
  if (additive) gfx->SetBlendMode(6, 1);
  if (image != 0) gfx->DrawTexturedQuad(x, y, hw, hh, image);
  // Puts back the normal blend, or the overlay and whatever is drawn next would be added to the
  // picture too.
  if (additive) gfx->SetBlendMode(6, 7);
  const uint32_t overlay = Screens::art.magicOverlays[kind - 1];
  if (item[1] != -1 && overlay != 0) gfx->DrawTexturedQuad(x, y, hw, hh, overlay);
}

void Outline(Gfx::GfxEngine* gfx, float x, float y, float half) {
  if (gfx == nullptr) return;
  gfx->Colour3(1, 1, 1);
  const Math::Vector3 c0(x - half, y - half, 0), c1(x + half, y - half, 0), c2(x + half, y + half, 0),
      c3(x - half, y + half, 0);
  gfx->DrawLine(c0, c1);
  gfx->DrawLine(c1, c2);
  gfx->DrawLine(c2, c3);
  gfx->DrawLine(c3, c0);
}

// A default-skinned button centred at (x, y).
bool Button(float x, float y, const char* label, bool enabled, const char* tooltip) {
  GUI::gRect r(Math::Vector3(x - 50, y - 16, 0), Math::Vector3(x + 50, y + 16, 0));
  return Screens::LabelledButton(r, label, enabled, nullptr, nullptr, tooltip);
}

}  // namespace

// ---- Item rules ----

int32_t ItemCount(const Lobby::StockRecord& record, bool commander) {
  // A negative count is taken as 0 here and in KindAtPlace, so that both agree on where the list
  // ends.
  int32_t total = 0;
  for (int s = 0; s < 3; ++s) total += record.Count(commander, s) > 0 ? record.Count(commander, s) : 0;
  return total;
}

// Places run through components, then missiles, then upgrades, so the kind follows from the
// running total. With counts 3, 2 and 1, place 4 is not below 3 but is below 5, which makes it a
// missile. A negative place, one past the end, or a record with more items than there are places
// gives kNoKind.
int32_t KindAtPlace(const Lobby::StockRecord& record, bool commander, int32_t place) {
  if (place < 0 || ItemCount(record, commander) > Lobby::kItemPlaces) return ShopPanel::kNoKind;
  int32_t end = 0;
  for (int s = 0; s < 3; ++s) {
    end += record.Count(commander, s) > 0 ? record.Count(commander, s) : 0;
    if (place < end) return s + 1;
  }
  return ShopPanel::kNoKind;
}

bool ItemFits(int32_t kind, const Lobby::ItemCode& item) {
  // The item tables' own code checks; a destroyed component's records are nothing to deal in.
  const Items::ItemCode code = ToWorld(item);
  switch (kind) {
    // The base is compared with the loaded count before the code check runs; missiles and upgrades
    // rely on their own check alone.
    case Shop::kComponent: return item[0] >= 0 && item[0] < BaseCount(kind) && Items::IsValidComponent(code);
    case Shop::kMissile: return Items::IsValidMissile(code);
    case Shop::kUpgrade: return Items::IsValidUpgrade(code);
    default: return false;
  }
}

// The full price of the item with its magics, from which the sell, clone and craft prices are
// derived. A code that does not fit costs 0, so callers must test ItemFits themselves before a
// deal or the item would pass as free.
uint32_t ItemPrice(int32_t kind, const Lobby::ItemCode& item) {
  if (!ItemFits(kind, item)) return 0;
  Lobby::WorldItemModel model;
  return model.ComposedPrice(Shop::ItemKind(kind), item);
}

// Half the full price, rounded down: an item of 75 sells for 37.
int32_t SellValue(int32_t kind, const Lobby::ItemCode& item) { return int32_t(ItemPrice(kind, item)) / 2; }

// Widened to 64 bits before the multiplication so that the product cannot wrap. A price of
// 1,000,000,000 gives 3,000,000,000, which the kMaxPayable test in Clone then refuses.
uint64_t ClonePrice(int32_t kind, const Lobby::ItemCode& item) { return uint64_t(ItemPrice(kind, item)) * 3; }

// A plain item costs its full price; one with a first magic costs half as much again, rounded
// down, so 101 becomes 151.
uint64_t CraftPrice(int32_t kind, const Lobby::ItemCode& item) {
  const uint64_t price = ItemPrice(kind, item);
  return item[1] != -1 ? price * 3 / 2 : price;
}

// ---- The panel ----

ShopPanel* ThePanel() { return thePanel; }

ShopPanel::ShopPanel() { thePanel = this; }

// Clears the pointer only while it still names this panel, so destroying an older panel does not
// cut the callbacks off from a newer one.
ShopPanel::~ShopPanel() {
  if (thePanel == this) thePanel = nullptr;
  GUI::DestroyTree(list_);
}

// A negative craftSkin_ means not yet registered, so repeated calls add the skin once. Run leaves
// out the crafting button as long as it is negative.
void ShopPanel::RegisterSkin() {
  if (craftSkin_ < 0)
    craftSkin_ = GUI::AddButtonSkin(32, 32, "Buttons\\CraftNorm.bmp", "Buttons\\CraftHover.bmp",
                                    "Buttons\\CraftNo.bmp", "Buttons\\CraftPress.bmp");
}

// Waking leaves crafting mode, so the panel comes back showing the shop. The other crafting fields
// are reset by ToggleCrafting when the mode is next entered.
void ShopPanel::OnWake() { crafting_ = 0; }

// Sets the five magic entries to none and keeps entry 0, the base.
void ShopPanel::ClearMagics() {
  for (size_t n = 1; n <= 5; ++n) crafted_[n] = -1;
}

void ShopPanel::Refresh() { Shop::GenerateStock(); }

// Resets the magics and the step in both directions. On entry the kind is cleared too, so nothing
// can be bought or drawn as the crafted item until a base is picked.
void ShopPanel::ToggleCrafting() {
  ClearMagics();
  craftStep_ = 0;
  crafting_ = crafting_ != 0 ? 0 : 1;
  if (crafting_ != 0) {
    craftKind_ = kNoKind;
    FillBaseLists();
  }
}

// Step 0 picks the base, step 1 the first magic and step 2 the second; past that the call does
// nothing. The step is raised before the list is filled because FillMagicList chooses its affix
// table from it.
void ShopPanel::NextMagic() {
  if (craftStep_ >= 2) return;
  ++craftStep_;
  FillMagicList();
}

// Goes back to choosing a base but keeps the present base and kind, so the item can still be
// bought without magic.
void ShopPanel::ClearMagic() {
  ClearMagics();
  craftStep_ = 0;
  FillBaseLists();
}

// Begins a new item from a bare base. The base must fit the signed byte of the code and pass
// ItemFits; a refused pick leaves the earlier item as it was.
void ShopPanel::StartCraft(int32_t base, int8_t kind) {
  if (base < 0 || base > 127 || !ItemFits(kind, Lobby::ItemCode{int8_t(base), -1, -1, -1, -1, -1})) return;
  crafted_ = Lobby::ItemCode{int8_t(base), -1, -1, -1, -1, -1};
  craftKind_ = kind;
}

// Stores the picked magic at the entry numbered like the step, while the tables count from 0: step
// 1 writes entry 1 from table 0, step 2 writes entry 2 from table 1. Picking again in the same
// step replaces the choice.
void ShopPanel::SetCraftMagic(int32_t magic) {
  if (craftStep_ < 1 || craftStep_ > 2 || craftKind_ == kNoKind) return;
  if (magic < 0 || magic >= MagicCount(craftKind_, craftStep_ - 1)) return;
  crafted_[size_t(craftStep_)] = int8_t(magic);
}

// Previews the list entry under the pointer on a copy of the item, leaving crafted_ unchanged. At
// step 0 the number stands in for the base, at steps 1 and 2 for that step's magic. Numbers
// outside a signed byte are dropped before the cast could turn them into another record.
void ShopPanel::DescribeCraft(int8_t kind, int32_t n) {
  if (n < -128 || n > 127) return;
  Lobby::ItemCode item = crafted_;
  item[size_t(craftStep_ < 0 || craftStep_ > 2 ? 0 : craftStep_)] = int8_t(n);
  if (ItemFits(kind, item)) Describe(kind, item, Shop::kCraftPrice);
}

// Rebuilds the tree with one parent per kind and its bases beneath. Each entry carries its table
// index as the value its callbacks receive, so leaving some records out does not shift the
// numbering.
void ShopPanel::FillBaseLists() {
  if (list_ == nullptr) return;
  GUI::Tree::Clear(list_);
  const Items::Tables& t = Items::Current();
  struct Root {
    const char* name;
    int32_t kind;
    GUI::TreeCallback pick, hover;
  };
  const Root roots[3] = {{"Components", Shop::kComponent, &OnCraftPickComponent, &OnCraftHoverComponent},
                         {"Missiles", Shop::kMissile, &OnCraftPickMissile, &OnCraftHoverMissile},
                         {"Upgrades", Shop::kUpgrade, &OnCraftPickUpgrade, &OnCraftHoverUpgrade}};
  for (const Root& root : roots) {
    GUI::TreeItem* parent = GUI::Tree::AddItem(list_, nullptr, root.name, nullptr, nullptr, nullptr, 0);
    // An item names its base in a signed byte.
    const int32_t count = BaseCount(root.kind) < 128 ? BaseCount(root.kind) : 127;
    for (int32_t i = 0; i < count; ++i) {
      const char* name = root.kind == Shop::kComponent ? t.componentBase[i].name
                         : root.kind == Shop::kMissile ? t.missileBase[i].name
                                                       : t.upgradeBase[i].name;
      const uint32_t price = root.kind == Shop::kComponent ? t.componentBase[i].price
                             : root.kind == Shop::kMissile ? t.missileBase[i].price
                                                           : t.upgradeBase[i].price;
      // Records without a positive price are left out, so they cannot be picked for crafting.
      if (int32_t(price) > 0) GUI::Tree::AddItem(list_, parent, name, root.hover, root.pick, nullptr, i);
    }
  }
}

// Lists the magics of the current step that suit the item so far. Like the bases, they carry their
// table index, so skipped rows do not disturb what SetCraftMagic stores.
void ShopPanel::FillMagicList() {
  if (list_ == nullptr) return;
  GUI::Tree::Clear(list_);
  if (craftKind_ == kNoKind || craftStep_ < 1 || craftStep_ > 2) return;
  const Items::Tables& t = Items::Current();
  const int32_t table = craftStep_ - 1;
  const int32_t count = MagicCount(craftKind_, table);
  const GUI::TreeCallback hover = craftKind_ == Shop::kComponent ? &OnCraftHoverComponent
                                  : craftKind_ == Shop::kMissile ? &OnCraftHoverMissile
                                                                 : &OnCraftHoverUpgrade;
  bool heals = false;
  // Composes the item with the magics chosen so far, so a healing first magic also hides healing
  // ones at the second step, not just a healing base.
  if (craftKind_ == Shop::kComponent && ItemFits(craftKind_, crafted_)) {
    Items::ComponentSpec spec;
    heals = Items::ComposeComponent(spec, ToWorld(crafted_)).healsIfDestroyed != 0;
  }
  // Looks at the bare base, without magics already chosen. The pointer stays null for an item that
  // does not fit, and the two filters below are then skipped.
  const Items::MissileSpec* base =
      craftKind_ == Shop::kMissile && ItemFits(craftKind_, crafted_) ? &t.missileBase[crafted_[0]] : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = nullptr;
    int32_t price = 0;
    if (craftKind_ == Shop::kComponent) {
      const Items::ComponentSpec& m = t.componentAffix[table][i];
      if (m.healsIfDestroyed != 0 && heals) continue;
      name = m.name, price = int32_t(m.price);
    } else if (craftKind_ == Shop::kMissile) {
      const Items::MissileSpec& m = t.missileAffix[table][i];
      // A magic that adds range is not offered on a base of kind 2.
      if (base != nullptr && m.range > 0 && base->kind == 2) continue;
      // Nor is one that adds aim when the base's aim is -360 or lower; at -359 it would still be
      // listed.
      if (base != nullptr && m.aim > 0 && base->aim <= -360) continue;
      name = m.name, price = int32_t(m.price);
    } else {
      const Items::UpgradeSpec& m = t.upgradeAffix[table][i];
      name = m.name, price = int32_t(m.price);
    }
    if (price > 0) GUI::Tree::AddItem(list_, nullptr, name, hover, &OnCraftPickMagic, nullptr, i);
  }
}

// ---- The deals ----

void ShopPanel::Buy(const Lobby::Snapshot& tables) {
  const int32_t selection = Shop::Selection();
  if (selection < 0 || selection >= Shop::kOfferCount) return;
  Shop::ShopOffer& offer = Shop::Stock()[selection];
  if (offer.kind < Shop::kComponent || offer.kind > Shop::kUpgrade) return;
  const bool commander = Commander();
  // A full list would take the money and lose the item.
  if (tables.shownRecord.Money(commander) >= offer.price && offer.price <= kMaxPayable &&
      ItemCount(tables.shownRecord, commander) < Lobby::kItemPlaces && ItemFits(offer.kind, offer.item)) {
    // One report carries both sides of the deal: the item gained and the price as a negative
    // amount. The kMaxPayable test above keeps the cast within range.
    Lobby::ReportItemGained(Lobby::OwnLobbyId(), uint8_t(offer.kind), offer.item, -int32_t(offer.price));
    // Empties the slot in the stock itself, since offer is a reference. Otherwise the same offer
    // could be bought again.
    offer.kind = Shop::kNone;
    Shop::Selection() = -1;
  }
  // Asked for even when the purchase was refused, so that the next attempt can be judged by a
  // newer record.
  Lobby::RequestOwnRecord();
}

void ShopPanel::Sell(const Lobby::Snapshot& tables) {
  // Selections of -2 and below name a place in the item list: -2 is place 0 and -7 is place 5.
  // Values from 0 up name an offer, and -1 means nothing is selected.
  const int32_t place = -(Shop::Selection() + 2);
  const bool commander = Commander();
  const int32_t kind = KindAtPlace(tables.shownRecord, commander, place);
  if (kind == ShopPanel::kNoKind) return;
  const Lobby::ItemCode item = tables.shownRecord.Item(commander, place);
  if (!ItemFits(kind, item)) return;
  Lobby::ReportItemRemoved(Lobby::OwnLobbyId(), uint8_t(place), item, SellValue(kind, item));
  Shop::Selection() = -1;
  // Takes the item out of the shown record at once instead of waiting for the requested one, so
  // the snapshot Run takes afterwards no longer holds it.
  Lobby::RemoveShownItem(commander, place);
  Lobby::RequestOwnRecord();
}

// Checks the item again here because picking a magic tests its index alone, not the finished code.
// A successful purchase closes crafting; a refused one leaves the item in place for another try.
void ShopPanel::BuyCrafted(const Lobby::Snapshot& tables) {
  if (craftKind_ < Shop::kComponent || craftKind_ > Shop::kUpgrade || !ItemFits(craftKind_, crafted_)) return;
  const bool commander = Commander();
  const uint64_t price = CraftPrice(craftKind_, crafted_);
  if (tables.shownRecord.Money(commander) >= price && price <= kMaxPayable &&
      ItemCount(tables.shownRecord, commander) < Lobby::kItemPlaces) {
    Lobby::ReportItemGained(Lobby::OwnLobbyId(), uint8_t(craftKind_), crafted_, -int32_t(price));
    crafting_ = 0;
    Shop::Selection() = -1;
  }
  Lobby::RequestOwnRecord();
}

void ShopPanel::Clone(const Lobby::Snapshot& tables) {
  const int32_t place = -(Shop::Selection() + 2);
  const bool commander = Commander();
  const int32_t kind = KindAtPlace(tables.shownRecord, commander, place);
  // Components cannot be cloned, and kNoKind from an outdated selection ends here as well.
  if (kind != Shop::kMissile && kind != Shop::kUpgrade) return;
  const Lobby::ItemCode item = tables.shownRecord.Item(commander, place);
  if (!ItemFits(kind, item)) return;
  const uint64_t price = ClonePrice(kind, item);
  if (tables.shownRecord.Money(commander) >= price && price <= kMaxPayable &&
      ItemCount(tables.shownRecord, commander) < Lobby::kItemPlaces) {
    Lobby::ReportItemGained(Lobby::OwnLobbyId(), uint8_t(kind), item, -int32_t(price));
    Shop::Selection() = -1;
  }
  Lobby::RequestOwnRecord();
}

// Reads the commander half whatever the current mode, because items move from there to the normal
// half. The report names just the place, so nothing is removed locally.
void ShopPanel::Transfer(const Lobby::Snapshot& tables) {
  const int32_t place = -(Shop::Selection() + 2);
  const int32_t kind = KindAtPlace(tables.shownRecord, true, place);
  if (kind == ShopPanel::kNoKind) return;
  const Lobby::ItemCode item = tables.shownRecord.Item(true, place);
  // The normal half must have room for it.
  if (item[4] != -1 && ItemFits(kind, item) && ItemCount(tables.shownRecord, false) < Lobby::kItemPlaces)
    Lobby::ReportLobbyValue(Lobby::OwnLobbyId(), uint8_t(place));
  Lobby::RequestOwnRecord();
}

// Decides from a fresh snapshot, not the one the frame was drawn with. Crafting comes before any
// selection, and a selection of -1 does nothing.
void ShopPanel::LeftButton() {
  const Lobby::Snapshot tables = Lobby::TakeSnapshot();
  if (!tables.haveShownRecord || !IsOwn(tables.shownRecord)) return;
  if (crafting_ != 0) BuyCrafted(tables);
  else if (Shop::Selection() >= 0) Buy(tables);
  else if (Shop::Selection() <= -2) Sell(tables);
}

// Must follow the same order of cases as the labels in Run, or the button would do something other
// than it says. Crafting is handled before the ownership test since its steps need no record.
void ShopPanel::RightButton() {
  const Lobby::Snapshot tables = Lobby::TakeSnapshot();
  if (crafting_ != 0) {
    // Without a first magic there is no going on to a second: step 1 with entry 1 still at -1
    // returns to the bases, as does step 2.
    if (craftStep_ == 2 || (craftStep_ == 1 && crafted_[1] == -1)) ClearMagic();
    else NextMagic();
    return;
  }
  const int32_t selection = Shop::Selection();
  if (selection >= -1 || !tables.haveShownRecord || !IsOwn(tables.shownRecord)) {
    Refresh();
    return;
  }
  // In commander mode an item of any kind leads to Transfer, in normal mode a missile or upgrade
  // to Clone, and what remains to Refresh.
  const bool commander = Commander();
  const int32_t kind = KindAtPlace(tables.shownRecord, commander, -(selection + 2));
  // A selection the list no longer holds offers Refresh, as it is drawn.
  if (kind == kNoKind) Refresh();
  else if (commander) Transfer(tables);
  else if (kind == Shop::kMissile || kind == Shop::kUpgrade) Clone(tables);
  else Refresh();
}

// ---- One frame ----

void ShopPanel::Run(const Math::Vector3& a, const Math::Vector3& b, const Lobby::Snapshot& frameTables, bool idle) {
  // The engine, input and font may each be missing, so their uses below are guarded; without a
  // loaded font fixed line heights keep the layout usable.
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::Font* font = Screens::Font();
  const bool text = font != nullptr && font->IsLoaded();
  const float th1 = text ? font->TextHeight(1.0f) : 16.0f;
  const float thHalf = text ? font->TextHeight(0.5f) : 8.0f;
  const bool commander = Commander();
  const Lobby::StockRecord& shown = frameTables.shownRecord;
  // 1. The title; a click on it (on release) switches halves.
  if (gfx != nullptr) gfx->Colour3(1, 1, 1);
  const std::string name = shown.Name();
  if (text)
    font->DrawTextF(a.x + 2, a.y + 2, 1.0f, false, commander ? "%s's Commander Items ($%i)" : "%s's Normal Items ($%i)",
                    name.c_str(), int(shown.Money(commander)));
  if (in != nullptr && in->MouseX() > a.x + 2 && in->MouseX() < b.x - 2 && in->MouseY() >= a.y &&
      in->MouseY() <= a.y + th1) {
    GUI::ShowTooltip(nullptr, nullptr, "Click to switch between commander and normal");
    if (Released(in)) {
      Kernel::MutexLock players(Match::PlayerDataLock());
      // The settings are changed under the player data lock. The local commander value was read
      // earlier, so the rest of this frame is still laid out for the old half.
      Match::Settings.commander = commander ? 0 : 1;
    }
  }
  // 2. Room for 60 item places above the divider.
  const float perRow = (b.x - a.x - 20.0f) / kPlaceStep;
  // For a panel 200 wide, perRow is 180 / 18 = 10, so the divider lies 26 + 18 * (6 + 1) = 152
  // below the top. The extra row gives slack for a partly filled one.
  const float divider = a.y + 26.0f + kPlaceStep * (float(kPlacesAboveDivider) / perRow + 1.0f);
  if (gfx != nullptr) gfx->DrawLine(Math::Vector3(a.x, divider, 0), Math::Vector3(b.x, divider, 0));
  // 3-8. The shop or the crafting, for the own record only.
  const bool own = IsOwn(shown);
  // Declared out here because tables may point to it until the item list at the end has been
  // drawn.
  Lobby::Snapshot after;
  const Lobby::Snapshot* tables = &frameTables;
  if (own) {
    if (text) font->DrawText((a.x + b.x) / 2, divider + 2 + thHalf, 1.0f, true, crafting_ != 0 ? "Crafting" : "Shop");
    // The tree is made once, in the first frame that shows the own record, and keeps the rectangle
    // it was given then. A new tree is empty, so it is filled for the current step if crafting is
    // already on.
    if (list_ == nullptr) {
      list_ = GUI::CreateTree(a.x + 2, divider + 2 + th1 + 2, 0, b.x - 2, b.y - 40 - 32, 0, true);
      if (crafting_ != 0) craftStep_ == 0 ? FillBaseLists() : FillMagicList();
    }
    // A copy from before the buttons run, so both are labelled by the same selection even if the
    // left one has just changed it.
    const int32_t selection = Shop::Selection();
    // 5.
    const bool buying = selection >= -1 || crafting_ != 0;
    bool acted = false;
    if (Button(a.x + 60, b.y - 20, buying ? "Buy" : "Sell", idle,
               selection >= 0 || crafting_ != 0 ? "Buys selected item" : "Sells selected item")) {
      LeftButton();
      acted = true;
    }
    // 6.
    const int32_t place = -(selection + 2);
    // Stays kNoKind for an offer, for no selection, or for a place the list no longer has; each of
    // these shows Refresh.
    const int32_t kind = selection <= -2 ? KindAtPlace(shown, commander, place) : kNoKind;
    char tip[96] = {};
    if (crafting_ != 0) {
      const bool clear = craftStep_ == 2 || (craftStep_ == 1 && crafted_[1] == -1);
      if (Button(b.x - 60, b.y - 20, clear ? "Clear Magic" : "Next Magic Lvl", idle, nullptr)) RightButton(), acted = true;
    } else if (selection >= -1 || kind == kNoKind || (kind == Shop::kComponent && !commander)) {
      if (Button(b.x - 60, b.y - 20, "Refresh", idle, nullptr)) RightButton(), acted = true;
    } else if (!commander) {
      std::snprintf(tip, sizeof tip, "Clones selected item for $%i",
                    int(ClonePrice(kind, shown.Item(false, place)) & 0x7FFFFFFF));
      if (Button(b.x - 60, b.y - 20, "Clone", idle, tip)) RightButton(), acted = true;
    } else {
      // An item qualifies for transfer when entry 4 of its code is set, the same test Transfer
      // makes. Without it the button is disabled and its tooltip tells why.
      const bool highMagic = shown.Item(true, place)[4] != -1;
      const char* why = highMagic ? "Transfers selected item from\ncommander mode to normal mode."
                                  : "You may only transfer items that\nare a high magic level.  Otherwise\nyou could "
                                    "just buy stuff from the\nstore.";
      if (Button(b.x - 60, b.y - 20, "Transfer", idle && highMagic, why)) RightButton(), acted = true;
    }
    // 7.
    const GUI::Tooltip* craftTip = GUI::MakeTooltip(nullptr, nullptr, "Craft an Item");
    if (craftSkin_ >= 0 && GUI::DoButton((a.x + b.x) / 2, b.y - 20, 0, craftSkin_, craftTip, idle, false)) {
      ToggleCrafting();
      acted = true;
    }
    // A deal changes the lists at once (a sale shortens the shown one).
    if (acted) {
      after = Lobby::TakeSnapshot();
      tables = &after;
    }
    // 8.
    if (crafting_ != 0) {
      GUI::Tree::Draw(list_);
      if (craftKind_ != kNoKind && ItemFits(craftKind_, crafted_)) {
        const float cx = (a.x + b.x) / 2, cy = b.y - 56;
        DrawIcon(gfx, craftKind_, crafted_, cx, cy);
        if (Near(in, cx, cy, 8)) Describe(craftKind_, crafted_, Shop::kCraftPrice);
        if (gfx != nullptr) gfx->Colour3(1, 1, 1);
        if (text)
          font->DrawTextF(cx + 16, cy - thHalf, 1.0f, false, "$%i",
                          int(CraftPrice(craftKind_, crafted_) & 0x7FFFFFFF));
      }
    } else {
      // Offers are laid out in rows of 34 pixel steps. In a panel 200 wide starting at 0 they sit
      // at 18, 52, 86, 120 and 154; the next, 188, is past 182 and wraps.
      float x = a.x + 18, y = divider + 34;
      for (int32_t k = 0; k < Shop::kOfferCount; ++k) {
        const Shop::ShopOffer& offer = Shop::Stock()[k];
        const bool offered = offer.kind >= Shop::kComponent && offer.kind <= Shop::kUpgrade;
        // Selection() is read again here because a button above may have cleared it this frame.
        if (Shop::Selection() == k) Outline(gfx, x, y, 16);
        if (offered) {
          DrawIcon(gfx, offer.kind, offer.item, x, y);
          if (Near(in, x, y, 8)) Describe(offer.kind, offer.item, Shop::kListPrice);
          // Any point of the outlined square selects the slot, while the tooltip needs the pointer
          // within 8 of the centre.
          if (FreshPress(in) && Near(in, x, y, 16)) Shop::Selection() = k;
        }
        x += kSlotStep;
        if (x > b.x - 18) x = a.x + 18, y += kSlotStep;
      }
    }
  }
  // 9. The items of the shown record.
  const Lobby::StockRecord& record = tables->shownRecord;
  const int32_t count = ItemCount(record, commander);
  float x = a.x + 10, y = a.y + 26;
  // A record with more items than places draws none, as KindAtPlace could give no kind for them.
  // The list is drawn for other players' records too, but selecting needs the own one.
  for (int32_t place = 0; place < count && count <= Lobby::kItemPlaces; ++place) {
    const int32_t kind = KindAtPlace(record, commander, place);
    const Lobby::ItemCode item = record.Item(commander, place);
    DrawIcon(gfx, kind, item, x, y);
    if (own && Shop::Selection() == -(place + 2)) Outline(gfx, x, y, 8);
    if (Near(in, x, y, 8) && ItemFits(kind, item)) Describe(kind, item, Shop::kResale);
    // The inverse of the formula used by the deals: place 0 becomes -2, leaving -1 free to mean
    // nothing selected.
    if (own && FreshPress(in) && Near(in, x, y, 8)) Shop::Selection() = -(place + 2);
    x += kPlaceStep;
    if (x > b.x - 10) x = a.x + 10, y += kPlaceStep;
  }
  if (gfx != nullptr) gfx->Colour3(1, 1, 1);
}

// ---- The crafting list's callbacks ----

void OnCraftPickComponent(GUI::TreeItem*, intptr_t value) {
  // The value is the table index given to AddItem. StartCraft checks it again, and without a
  // registered panel the call does nothing.
  if (thePanel != nullptr) thePanel->StartCraft(int32_t(value), Shop::kComponent);
}
void OnCraftPickMissile(GUI::TreeItem*, intptr_t value) {
  if (thePanel != nullptr) thePanel->StartCraft(int32_t(value), Shop::kMissile);
}
void OnCraftPickUpgrade(GUI::TreeItem*, intptr_t value) {
  if (thePanel != nullptr) thePanel->StartCraft(int32_t(value), Shop::kUpgrade);
}
void OnCraftPickMagic(GUI::TreeItem*, intptr_t value) {
  // One callback serves all three kinds, because the panel already knows the kind and step from
  // the base picked earlier.
  if (thePanel != nullptr) thePanel->SetCraftMagic(int32_t(value));
}
void OnCraftHoverComponent(GUI::TreeItem*, intptr_t value) {
  // Hovering needs one callback per kind: while bases are listed, the entry under the pointer may
  // be of another kind than the item being crafted.
  if (thePanel != nullptr) thePanel->DescribeCraft(Shop::kComponent, int32_t(value));
}
void OnCraftHoverMissile(GUI::TreeItem*, intptr_t value) {
  if (thePanel != nullptr) thePanel->DescribeCraft(Shop::kMissile, int32_t(value));
}
void OnCraftHoverUpgrade(GUI::TreeItem*, intptr_t value) {
  if (thePanel != nullptr) thePanel->DescribeCraft(Shop::kUpgrade, int32_t(value));
}

}  // namespace LobbyWait
