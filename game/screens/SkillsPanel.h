#pragma once
#include <cstdint>

// The skills panel of the battlefield view: the free points on "POINTS", one button per skill
// (named by the skill) that buys a level, "RESETSKILLS", and each skill's tooltip. It runs
// from the HUD pass on the current page and does nothing on a page without "POINTS".
//
// In a networked match a purchase or a reset lands at the start of the turn of the player's
// next move; the panel shows at once what it will do: the levels, the points and the prices
// as the waiting changes will leave the record, with the values that wait in their own colour.
namespace SkillsPanel {

struct SkillInfo {
  const char* name;
  float perPoint;
  const char* unit;  // a unit starting with '%' shows a fraction in per cent
  const char* description;
};
extern const SkillInfo kSkillTable[8];

// The colour of a value that a change still waiting will set at the next turn's start: a
// skill's level, the free points, the money after a reset.
extern const float kWaitingColour[4];

// How many levels a Shift-click buys at level `level` with `freePoints`: the largest k <= 5
// whose levels level+1 .. level+k together cost no more than the free points; 0 when not
// even one level fits.
int32_t ShiftLevels(int32_t level, int32_t freePoints);

// What a skill's tooltip offers: the click that buys the next level, the next level's price
// alone (the button is off for now: no points, or the turn is being played), or no purchase
// at all (a watcher: a player without ships, whose plan goes at once every turn, or a replay's
// viewer, who buys nothing).
enum class Offer { kClick, kPrice, kNothing };

// The tooltip text of one skill at the local player's level as the changes still waiting will
// leave it, in a static buffer rebuilt by every call.
const char* Describe(Offer offer, int32_t skill);
// The same for a given level, for the panel and for tests.
const char* DescribeAt(Offer offer, int32_t skill, int32_t level);

// The frame step. Without a record of the local player's own (a joiner still catching up with
// a running match) every button is off. A watcher's buttons are off and offer nothing.
void Run(bool watching);
// The same while no click may buy (the start countdown, which has the screen to itself): the
// record shown, every button off.
void ShowClosed();

}  // namespace SkillsPanel
