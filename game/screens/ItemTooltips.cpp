/*
 * Turns item codes and ship designs into hover tooltips. Each item builder checks the code,
 * composes its record into the caller's spec, writes a shared text buffer and sets the one shared
 * picture; the ship builder fills a title buffer instead. The Describe functions run a builder
 * and, if it succeeds, hand title, text and picture callback to the GUI. Because the callback
 * reads the shared picture when it is called, it draws whatever was described last. Text is
 * bounded by the buffer size throughout, and fixed name fields are terminated or measured before
 * they are printed.
 */
#include "game/screens/ItemTooltips.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Tooltip.h"
#include "game/world/PlayerTable.h"
#include "game/world/ItemTables.h"
#include "game/world/Items.h"

namespace Shop {

// One picture serves every kind of tooltip, so each successful build replaces the previous one,
// even where the text buffers differ.
PictureState TooltipPicture;
char TooltipText[kTextBytes] = {};
// Kept apart from TooltipText, so building a missile's text leaves the last component or upgrade
// text in place.
char MissileText[kTextBytes] = {};

namespace {

char shipTitle[132] = {};

// Float figures of the item data become whole numbers toward zero; values no 32-bit number
// holds (or not numbers at all) are pinned instead of converted.
int32_t Trunc(float v) {
  // NaN fails both comparisons below and would reach the cast, which has no defined result for it.
  if (std::isnan(v)) return 0;
  // As a float this limit rounds up to 2147483648, so >= catches exactly the values too large to
  // cast. Ordinary values drop their fraction: 2.7 gives 2 and -2.7 gives -2.
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return int32_t(v);
}

// The first line goes straight into the buffer; later lines are formatted apart and added
// as far as they fit, so a long text is cut at the buffer's end.
void First(char* buffer, const char* format, ...) {
  // Overwrites whatever the previous tooltip left. A builder must start with this or empty the
  // buffer itself, because Append continues from the existing terminator.
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kTextBytes, format, args);
  va_end(args);
}

void Append(char* buffer, const char* format, ...) {
  // A single formatted line is cut at 255 characters here, before the space left in the buffer is
  // considered. Descriptions go through AppendDescription, which has no such limit.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const size_t used = std::strlen(buffer);
  // With 511 characters in the 512-byte buffer only the terminator fits, so there is nothing left
  // to add.
  if (used + 1 >= kTextBytes) return;
  // The finished line is passed as an argument, not as the format, so a percent sign in it is
  // copied as it stands.
  std::snprintf(buffer + used, kTextBytes - used, "%s", line);
}

// A record's description: a fixed field that the data may fill to its end without a
// terminator.
template <size_t N>
void AppendDescription(char* buffer, const char (&text)[N]) {
  // The precision given to the format stops the read at N bytes, so a field without a terminator
  // is not read past its end.
  const size_t used = std::strlen(buffer);
  if (used + 1 >= kTextBytes) return;
  std::snprintf(buffer + used, kTextBytes - used, "%.*s", int(strnlen(text, N)), text);
}

// Sizes are half-extents: 4 by 4 here is drawn 8 by 8.
void SetPicture(uint32_t picture, int32_t halfWidth, int32_t halfHeight) {
  TooltipPicture.picture = picture;
  TooltipPicture.halfWidth = halfWidth;
  TooltipPicture.halfHeight = halfHeight;
}

// A record's name: the title, terminated even when the data fills the field.
template <size_t N>
void TerminateName(char (&name)[N]) {
  // A name that fills the field loses its last character. The spec's name is later used as a plain
  // C string, so this must run before it is printed or shown.
  name[N - 1] = 0;
}

}  // namespace

// Writes the figure to `shown` in every case; the result only says whether to print it. Resale
// halves toward zero, so 101 shows 50, and 1 still shows a price of 0 because only a list price of
// 0 hides the line. Crafting with a first affix turns 101 into 151, and the product is taken in 64
// bits so that tripling cannot overflow. Callers treat b[1] other than -1 as having a first affix.
bool ShownPrice(int32_t price, bool firstAffix, int8_t mode, int32_t* shown) {
  if (mode == kResale) {
    *shown = price / 2;
    return price != 0;
  }
  // Modes no screen uses show the list price.
  *shown = mode == kCraftPrice && firstAffix ? int32_t(int64_t(price) * 3 / 2) : price;
  return true;
}

namespace {

// Looks at the base alone, so a true result does not mean the code is valid; callers still check
// that.
bool Destroyed(const Items::ItemCode& item) {
  return item.Base() == Items::kDestroyedComponent || item.Base() == Items::kDestroyedShield;
}

}  // namespace

bool BuildDestroyedComponentTooltip(const Items::ItemCode& item, const Items::ItemCode& was, int8_t mode,
                                    Items::ComponentSpec* out) {
  // Both tests come before anything is composed or written, so a refused code leaves the text, the
  // picture and `out` untouched.
  if (!Destroyed(item) || !Items::IsValidComponent(item)) return false;
  Items::ComponentSpec before;
  // An earlier item that was itself destroyed counts as unknown, since its record has no useful
  // name. `before` is filled only when this is true, and every later read of it depends on the
  // same flag.
  const bool known = !was.IsEmpty() && !Destroyed(was) && Items::IsValidComponent(was);
  if (known) {
    Items::ComposeComponent(before, was);
    TerminateName(before.name);
  }
  const Items::ComponentSpec& c = Items::ComposeComponent(*out, item);
  // Replaces the wreck's own name with the earlier one. A wreck with no known past keeps its
  // record's name if it has one, and gets the generic title only when that name is empty.
  if (known) std::snprintf(out->name, sizeof out->name, "%s", before.name);
  else if (out->name[0] == 0)
    std::snprintf(out->name, sizeof out->name, "%s",
                  item.Base() == Items::kDestroyedShield ? "Destroyed shield" : "Destroyed component");
  TerminateName(out->name);
  char* text = TooltipText;
  int32_t price = 0;
  // The price is the wreck's, from its own record and affix, while the health and mass below come
  // from the earlier component when it is known.
  if (ShownPrice(int32_t(c.price), item.b[1] != -1, mode, &price)) First(text, "$%i\nDestroyed", price);
  else First(text, "Destroyed");
  // The ship still carries the wreck: it weighs what the component did.
  if (known) {
    Append(text, "\nHealth: 0 of %i\nMass: %1.1f", before.health, double(before.mass));
    if (before.healsIfDestroyed != 0) Append(text, "\nHeals if destroyed");
  } else {
    Append(text, "\nHealth: %i\nMass: %1.1f", c.health, double(c.mass));
  }
  // The wreck's own image wins. The earlier component's image is used only when the wreck has none
  // and the past is known.
  SetPicture(c.image != 0 || !known ? c.image : before.image, 4, 4);
  return true;
}

bool BuildComponentTooltip(const Items::ItemCode& item, int8_t mode, Items::ComponentSpec* out) {
  // Goes first because a wreck may also pass the validity test below and would then be listed like
  // a working component.
  if (Destroyed(item)) return BuildDestroyedComponentTooltip(item, Items::ItemCode(), mode, out);
  if (!Items::IsValidComponent(item)) return false;
  const Items::ComponentSpec& c = Items::ComposeComponent(*out, item);
  TerminateName(out->name);
  char* text = TooltipText;
  int32_t price = 0;
  if (ShownPrice(int32_t(c.price), item.b[1] != -1, mode, &price)) {
    // The health and mass line is always present, so each later line can begin with its own line
    // break.
    First(text, "$%i\nHealth: %i\nMass: %1.1f", price, c.health, double(c.mass));
  } else {
    First(text, "Health: %i\nMass: %1.1f", c.health, double(c.mass));
  }
  if (c.critical != 0) Append(text, "\nCritical");
  if (c.componentsSaved != 0) {
    // The cost is a whole percentage, rounded down: a divisor of 3 gives 33%, and 0 or 1 gives
    // 100%.
    Append(text, c.componentsSaved == 1 ? "\nSaves %i component" : "\nSaves %i components", int(c.componentsSaved));
    // A divisor of 0 costs what a divisor of 1 costs when the ship is lost: all of it.
    Append(text, "\nEach component saved costs %i%% of its selling price",
           100 / (c.saveCostDivisor != 0 ? int(c.saveCostDivisor) : 1));
  }
  if (c.launchers > 0) Append(text, c.launchers > 1 ? "\nAdds %i launchers" : "\nAdds %i launcher", int(c.launchers));
  if (c.targeting > 0) Append(text, "\nImproved Targeting (%i)", int(c.targeting));
  // The acceleration's sign picks the line; the top speed's change is the figure.
  if (c.accelerationChange > 0.0f) Append(text, "\nSpeed Boost (%i)", Trunc(c.speedChange));
  else if (c.accelerationChange < 0.0f) Append(text, "\nRestricts Speed (%i)", Trunc(c.speedChange));
  if (c.turnChange > 0) Append(text, "\nImproves Turning (%i)", c.turnChange);
  else if (c.turnChange < 0) Append(text, "\nRestricts Turning (%i)", c.turnChange);
  // The sign is reversed from what the name suggests: -5 reads "Heals 5 damage" and 5 reads
  // "Drains 5 health".
  if (c.healing < 0) Append(text, "\nHeals %i damage", -int(c.healing));
  else if (c.healing > 0) Append(text, "\nDrains %i health", int(c.healing));
  if (c.replenish > 0) Append(text, "\nReplenishes %i", int(c.replenish));
  // A gain needs its plus sign written out; a loss prints its own minus.
  if (c.ramDamage > 0) Append(text, "\nRam Damage +%i", int(c.ramDamage));
  else if (c.ramDamage < 0) Append(text, "\nRam Damage %i", int(c.ramDamage));
  if (c.scanners > 0) Append(text, "\nImproves Scanners (%i)", int(c.scanners));
  else if (c.scanners < 0) Append(text, "\nBlinds Scanners (%i)", int(c.scanners));
  if (c.healsIfDestroyed != 0) Append(text, "\nHeals if destroyed");
  Append(text, "\n");
  AppendDescription(text, c.description);
  SetPicture(c.image, 4, 4);
  return true;
}

bool BuildUpgradeTooltip(const Items::ItemCode& item, int8_t mode, Items::UpgradeSpec* out) {
  if (!Items::IsValidUpgrade(item)) return false;
  const Items::UpgradeSpec& u = Items::ComposeUpgrade(*out, item);
  TerminateName(out->name);
  char* text = TooltipText;
  // Every line of an upgrade is optional, even the price, so no line can count on one before it.
  // The buffer is emptied first and each line ends with its break instead of starting with one.
  text[0] = 0;
  int32_t price = 0;
  if (ShownPrice(int32_t(u.price), item.b[1] != -1, mode, &price)) Append(text, "$%i\n", price);
  if (u.cloaking != 0) Append(text, "Cloaking (%i)\n", int(u.cloaking));
  // As with a component's healing, a negative figure is the helpful one and is printed without its
  // sign.
  if (u.repairs < 0) Append(text, "Repairs %i\n", -int(u.repairs));
  else if (u.repairs > 0) Append(text, "Inflicts %i damage\n", int(u.repairs));
  if (u.missionCritical != 0) Append(text, "Mission Critical\n");
  if (u.invincibility != 0) Append(text, "Invincibility for %i turns\n", int(u.invincibility));
  if (u.phaseOut != 0) Append(text, "Phase out for %i turns\n", int(u.phaseOut));
  if (u.launchers != 0) Append(text, "Adds %i launchers\n", int(u.launchers));
  // The fraction goes before the doubling, so 1.9 shows 2, not 3. The doubling is done in 64 bits
  // because Trunc may return a pinned limit.
  if (u.speedBoost > 0.0f) Append(text, "Speed Boost (%i)\n", int(int64_t(Trunc(u.speedBoost)) * 2));
  else if (u.speedBoost < 0.0f) Append(text, "Restricts Speed (%i)\n", int(int64_t(Trunc(u.speedBoost)) * 2));
  if (u.turning > 0) Append(text, "Improves Turning (%i)\n", int(u.turning));
  else if (u.turning < 0) Append(text, "Restricts Turning (%i)\n", int(u.turning));
  if (u.carrySpeedLimit != 0.0f) Append(text, "Limits speed when carried\n");
  if (u.targeting != 0) Append(text, "Improves Targeting (%i)\n", int(u.targeting));
  if (u.spawnedAlly != 0) {
    // An ally past the loaded designs names nothing and gets no line.
    const Items::Tables& tables = Items::Current();
    // The stored number counts from 1, with 0 for no ally: 1 names design 0. The index is tested
    // against both the loaded count and the table's size before use.
    const int32_t design = int32_t(u.spawnedAlly) - 1;
    if (design < tables.designCount && design < Items::kDesigns) {
      const Items::ShipDesign& d = tables.designs[design];
      Append(text, "Spawns an allied %.*s\n", int(strnlen(d.name, sizeof d.name)), d.name);
    }
  }
  if (u.throwable != 0.0f) Append(text, "Throwable (%i)\n", Trunc(u.throwable));
  AppendDescription(text, u.description);
  // Without a description the text ends in the last line's break, which would leave an empty line;
  // "$50\n" becomes "$50".
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = 0;
  SetPicture(u.image, 8, 8);
  return true;
}

bool BuildMissileTooltip(const Items::ItemCode& item, int8_t mode, Items::MissileSpec* out) {
  if (!Items::IsValidMissile(item)) return false;
  const Items::MissileSpec& m = Items::ComposeMissile(*out, item);
  TerminateName(out->name);
  char* text = MissileText;
  text[0] = 0;
  int32_t price = 0;
  if (ShownPrice(int32_t(m.price), item.b[1] != -1, mode, &price)) Append(text, "$%i\n", price);
  if (m.power != 0) Append(text, "Power: %i\n", m.power);
  // The kind decides how speed, range and clusters are read; the lines after this block apply to
  // all kinds.
  if (m.kind == 2) {
    // A wave: its speed field is its range. It may hit an object again once the object's
    // hit has aged 0.5 - 0.05 N seconds; at N = 10 that age is 0, so while the wave lasts it
    // hits without limit (past 10 the age is never reached and it hits once).
    Append(text, "Range: %i", Trunc(m.speed));
    // With 0 clusters the span is 0.5, so a duration of 10 gives 1.0 / 0.5 + 1 = 3 hits.
    const float span = 0.5f - 0.05f * float(m.clusters);
    if (span == 0.0f && m.duration > 0) {
      Append(text, "\nHits without limit");
    } else {
      // A zero span gets here only without a duration, and is answered with 1 rather than divided
      // by. Past 10 clusters the span is negative: 12 clusters and a duration of 10 give about -9,
      // which the next line raises to 1.
      int32_t hits = span == 0.0f ? 1 : Trunc(float(m.duration) * 0.1f / span + 1.0f);
      if (hits < 1) hits = 1;
      if (hits == 1) Append(text, "\nHits once");
      else if (hits == 2) Append(text, "\nHits twice");
      else Append(text, "\nHits %i times", hits);
    }
  } else if (m.kind == 1) {
    Append(text, "Speed: %i\nRange: %i", Trunc(m.speed), int(m.range));
  } else {
    // The stored count is one less than the number shown, so 2 reads "3 Clusters". The sum is
    // widened so that adding one cannot overflow.
    if (m.clusters > 0) Append(text, "%lld Clusters\n", static_cast<long long>(m.clusters) + 1);
    Append(text, "Speed: %i", Trunc(m.speed));
    if (m.range > 0) Append(text, "\nRange: %i", int(m.range));
  }
  // All three conditions must hold: a missile with a seeking figure gets no line if it has no
  // duration or is flagged as not seeking.
  if (m.duration > 0 && m.seeking > 0.0f && m.noSeek == 0) Append(text, "\nSeeking (%i)", Trunc(m.seeking));
  if (m.piercing != 0) Append(text, "\nPiercing");
  if (m.destroysMissiles != 0) Append(text, "\nDestroys Missiles");
  if (m.disables != 0) {
    Append(text, "\nDisables Target (%i)", int(m.disables));
    // Push is shown in hundredths of the stored figure and only for a missile that disables: 250
    // reads 2. A pull is negated in 64 bits, since the lowest 32-bit value has no positive
    // counterpart.
    if (m.push > 0) Append(text, "\nPushes Target (%i)", int(m.push / 100));
    else if (m.push < 0) Append(text, "\nPulls Target (%i)", int(-(int64_t(m.push)) / 100));
  }
  // -360 is a special value meaning no aiming at all; figures between it and 0 are shown as a
  // penalty.
  if (m.aim > 0) Append(text, "\nTargets %i", int(m.aim));
  else if (m.aim > -360 && m.aim < 0) Append(text, "\nHard to Aim (%i)", int(m.aim));
  else if (m.aim == -360) Append(text, "\nCannot be aimed");
  if (m.replenish == 0 || m.weight > 0) Append(text, "\nNo Replenish");
  Append(text, "\n");
  AppendDescription(text, m.description);
  SetPicture(m.image, 4, 8);
  return true;
}

const char* BuildShipTitle(const Match::PlayerRecord* owner, const Items::ShipDesign& design) {
  // Both names are measured within their fields, so neither needs a terminator. An owner Kestrel
  // with a design Lancer gives "Kestrel's" above "Lancer".
  const int nameLength = int(strnlen(design.name, sizeof design.name));
  if (owner != nullptr) {
    std::snprintf(shipTitle, sizeof shipTitle, "%.*s's\n%.*s\n", int(strnlen(owner->name, sizeof owner->name)),
                  owner->name, nameLength, design.name);
  } else {
    std::snprintf(shipTitle, sizeof shipTitle, "%.*s\n", nameLength, design.name);
  }
  SetPicture(design.picture, 16, 16);
  return shipTitle;
}

void DescribeComponent(const Items::ItemCode* item, int8_t mode) {
  Items::ComponentSpec spec;
  if (item != nullptr && BuildComponentTooltip(*item, mode, &spec)) GUI::ShowTooltip(spec.name, &DrawTooltipPicture, TooltipText);
}

void DescribeFittedComponent(const Items::ItemCode& item, const Items::ItemCode& was, int8_t mode) {
  Items::ComponentSpec spec;
  // The wreck builder refuses any working component, which then takes the ordinary path. A
  // destroyed code that is not valid is refused by both, and nothing is shown.
  if (BuildDestroyedComponentTooltip(item, was, mode, &spec)) GUI::ShowTooltip(spec.name, &DrawTooltipPicture, TooltipText);
  else DescribeComponent(&item, mode);
}

void DescribeUpgrade(const Items::ItemCode* item, int8_t mode) {
  Items::UpgradeSpec spec;
  if (item != nullptr && BuildUpgradeTooltip(*item, mode, &spec)) GUI::ShowTooltip(spec.name, &DrawTooltipPicture, TooltipText);
}

void DescribeMissile(const Items::ItemCode* item, int8_t mode) {
  Items::MissileSpec spec;
  if (item != nullptr && BuildMissileTooltip(*item, mode, &spec)) GUI::ShowTooltip(spec.name, &DrawTooltipPicture, MissileText);
}

// The title carries all the words, so the text below the picture is empty.
void DescribeShip(const Match::PlayerRecord* owner, const Items::ShipDesign& design) {
  GUI::ShowTooltip(BuildShipTitle(owner, design), &DrawTooltipPicture, "");
}

float DrawTooltipPicture(int32_t draw) {
  // Converted to full size by moving down half the height, drawing around that point, then moving
  // down the other half plus a gap of 2.
  const float w = float(TooltipPicture.halfWidth), h = float(TooltipPicture.halfHeight);
  if (draw != 0) {
    if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) {
      gfx->Translate(0, h, 0);
      gfx->DrawTexturedQuad(0, 0, w, h, TooltipPicture.picture);
      gfx->Translate(0, h + 2, 0);
    }
  }
  // Must equal the total distance moved above, or the text would not line up with the picture: a
  // half-height of 4 gives 10. It is returned even when there is no engine to draw with.
  return 2 * h + 2;
}

}  // namespace Shop
