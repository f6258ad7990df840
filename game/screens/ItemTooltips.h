#pragma once
// The tooltips of items and ships: a title (the thing's name), a picture above the text and
// lines of figures. Callers describe the thing under the pointer in every frame it should
// stay up; the GUI's tooltip drawer shows it at the end of the frame.
#include <cstddef>
#include <cstdint>

namespace Items {
struct ItemCode;
struct ComponentSpec;
struct MissileSpec;
struct UpgradeSpec;
struct ShipDesign;
}  // namespace Items
namespace Match {
struct PlayerRecord;
}

namespace Shop {

// How an item's price shows: what an owned item sells for (half, nothing when free), the
// list price, or the crafting price (half as much again for an item with a first affix).
enum PriceMode : int8_t { kResale = 0, kListPrice = 1, kCraftPrice = 2 };

// The picture the tooltip drawer puts above the text: a texture and its half-extents.
struct PictureState {
  uint32_t picture = 0;
  int32_t halfWidth = 4;
  int32_t halfHeight = 4;
};
extern PictureState TooltipPicture;

constexpr size_t kTextBytes = 512;
// The text of the last component or upgrade described, and of the last missile.
extern char TooltipText[kTextBytes];
extern char MissileText[kTextBytes];

// The price an item shows in a mode, and whether it shows one at all.
bool ShownPrice(int32_t price, bool firstAffix, int8_t mode, int32_t* shown);

// Build an item's tooltip: compose the record into `out` (its name is the title), write the
// text buffer and set the picture. False, with nothing written, for a code that names no
// loaded item (an empty slot, an index past its table).
// A destroyed component is described as BuildDestroyedComponentTooltip does, knowing nothing
// of what it was.
bool BuildComponentTooltip(const Items::ItemCode& item, int8_t mode, Items::ComponentSpec* out);
// A destroyed component (base 126 or 127): its table record holds nothing to name it by, so
// the title is what the slot held (`was`, the slot's starting item), or, where that is empty
// or not to be shown, "Destroyed component" or "Destroyed shield"; the first line says it is
// destroyed. False for any other code.
bool BuildDestroyedComponentTooltip(const Items::ItemCode& item, const Items::ItemCode& was, int8_t mode,
                                    Items::ComponentSpec* out);
bool BuildUpgradeTooltip(const Items::ItemCode& item, int8_t mode, Items::UpgradeSpec* out);
bool BuildMissileTooltip(const Items::ItemCode& item, int8_t mode, Items::MissileSpec* out);
// A ship's title: the owner's name (when given) and the design record's name; sets the
// picture. The returned buffer is rebuilt by every call.
const char* BuildShipTitle(const Match::PlayerRecord* owner, const Items::ShipDesign& design);

// Queue the tooltip for this frame (nothing for a code that names no loaded item).
void DescribeComponent(const Items::ItemCode* item, int8_t mode);
// A component in a ship's slot: a destroyed one is named for what the slot held (`was`).
void DescribeFittedComponent(const Items::ItemCode& item, const Items::ItemCode& was, int8_t mode);
void DescribeUpgrade(const Items::ItemCode* item, int8_t mode);
void DescribeMissile(const Items::ItemCode* item, int8_t mode);
void DescribeShip(const Match::PlayerRecord* owner, const Items::ShipDesign& design);

// The picture callback of these tooltips: draw 0 asks for the height, anything else draws
// the picture centred below the current point and moves the point below it.
float DrawTooltipPicture(int32_t draw);

}  // namespace Shop
