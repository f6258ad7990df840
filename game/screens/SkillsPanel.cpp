// The skills panel: spending and resetting the local player's skill points from the view.
#include "game/screens/SkillsPanel.h"

#include <cstdio>
#include <cstring>

#include "engine/core/Mutex.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"

namespace SkillsPanel {

const SkillInfo kSkillTable[8] = {
    {"Gambler", 0.04f, "%", " Magic Items per point"},
    {"Merchant", 0.1f, "%", " Money Earned per point"},
    {"Engineer", 0.03f, "%", " Random Repair per point"},
    {"Pilot", 8.0f, " Speed Boost", " Top Speed, +Half Accel, +Quarter Turning per point"},
    {"Gunner", 5.0f, " pixels/turn", " Velocity for missiles per point"},
    {"Sniper", 1.2f, " Degrees", " Targeting per point"},
    {"Scanner", 8.0f, " pixels Scanning", " Scanning per point"},
    {"Smuggler", 0.05f, "%", " Random Replenish per point"},
};
static_assert(sizeof kSkillTable / sizeof kSkillTable[0] == Match::kSkills);

namespace {

constexpr int32_t kKeyLeftShift = 0x2A;
constexpr int32_t kKeyRightShift = 0x36;
constexpr int32_t kMaxShiftLevels = 5;
constexpr uint32_t kResetPrice = 750;
// The GUI style slot of what waits; slot 1 is the HUD's team colour.
constexpr int32_t kWaitingStyle = 2;

char tooltipText[1024];

}  // namespace

const float kWaitingColour[4] = {0.95f, 0.79f, 0.30f, 1.0f};

int32_t ShiftLevels(int32_t level, int32_t freePoints) {
  // The purchase is all or nothing, so ask only for what the points pay for.
  int32_t k = 0;
  int32_t cost = 0;
  while (k < kMaxShiftLevels) {
    const int32_t next = level + k + 1;
    if (cost + next > freePoints) break;
    cost += next;
    ++k;
  }
  return k;
}

const char* DescribeAt(Offer offer, int32_t skill, int32_t level) {
  tooltipText[0] = 0;
  if (skill < 0 || skill >= Match::kSkills) return tooltipText;
  const SkillInfo& info = kSkillTable[skill];
  const float scale = info.unit[0] == '%' ? 100.0f : 1.0f;
  const float growth = 1.0f + 0.025f * float(level);
  char effect[128];
  if (level > 0)
    std::snprintf(effect, sizeof effect, "Effect: %1.1f%s", double(float(level) * info.perPoint * growth * scale), info.unit);
  else
    std::snprintf(effect, sizeof effect, "No points in skill");
  char price[48] = {};
  if (offer != Offer::kNothing) std::snprintf(price, sizeof price, "\nUpgrade for %d pts", int(level + 1));
  std::snprintf(tooltipText, sizeof tooltipText, "%s%s%s\n\n%s\n\n+%1.1f%s%s", offer == Offer::kClick ? "Click to Improve " : "",
                info.name, price, effect, double(info.perPoint * growth * scale), info.unit, info.description);
  return tooltipText;
}

const char* Describe(Offer offer, int32_t skill) {
  const int32_t level = skill >= 0 && skill < Match::kSkills ? Match::ProjectedRecord(Match::LocalPlayer).skills[skill] : 0;
  return DescribeAt(offer, skill, level);
}

namespace {

// No record of the local player's own yet (a joiner catching up with a running match): the
// buttons show the skills' names alone, and are off with the reset hidden, as in a replay.
void ShowWithoutRecord(GUI::GuiSet& gui, GUI::PageLabel& points) {
  points.text[0] = 0;
  points.style = 0;
  for (const SkillInfo& skill : kSkillTable) {
    GUI::PageButton* button = gui.GetCheckBox(skill.name);
    if (button == nullptr) continue;
    button->enabled = 0;
    std::snprintf(button->caption, sizeof button->caption, "%s", skill.name);
    button->captionStyle = 0;
    button->tooltip[0] = 0;
  }
  if (GUI::PageButton* reset = gui.GetCheckBox("RESETSKILLS")) reset->hidden = 1;
}

void Step(bool clicksTaken, bool watching) {
  GUI::GuiSet* gui = GUI::theGuiSet;
  const int32_t me = Match::LocalPlayer;
  if (gui == nullptr) return;
  GUI::PageLabel* points = gui->GetLabel("POINTS");
  if (points == nullptr) return;
  gui->SetColour(kWaitingStyle, kWaitingColour[0], kWaitingColour[1], kWaitingColour[2], kWaitingColour[3], 6, 7);
  if (me < 0) {
    ShowWithoutRecord(*gui, *points);
    return;
  }
  Input::InputSystem* in = Input::InputSystem::Get();
  const bool shift = in != nullptr && (in->KeyDown(kKeyLeftShift) != 0 || in->KeyDown(kKeyRightShift) != 0);
  // A button is on only where its click can buy: in planning, in a live match not yet decided.
  const bool editable = clicksTaken && !watching && Match::PlanningPhaseNow() && Match::ChangesOpen();
  // The panel shows, and prices from, the record as the changes still waiting will leave it:
  // that is what a click is judged by. What differs from the record itself waits.
  Match::PlayerRecord now, after;
  auto read = [&] {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    now = Match::Player(me);
    after = Match::ProjectedRecord(me);
  };
  auto freePoints = [](const Match::PlayerRecord& r) { return Match::SkillPointsAvailable(r) - Match::SkillPointsUsed(r); };
  read();
  const int32_t shownPoints = freePoints(after);
  std::snprintf(points->text, sizeof points->text, "Skill Pts: %i", int(shownPoints));
  points->style = uint8_t(shownPoints != freePoints(now) ? kWaitingStyle : 0);
  for (int32_t s = 0; s < Match::kSkills; ++s) {
    GUI::PageButton* button = gui->GetCheckBox(kSkillTable[s].name);
    if (button == nullptr) continue;
    const int32_t level = after.skills[s];
    const int32_t f = freePoints(after);
    const bool on = editable && f > level;
    button->enabled = on ? 1 : 0;
    const bool waits = level != now.skills[s];
    std::snprintf(button->caption, sizeof button->caption, "%s: %i", kSkillTable[s].name, int(level));
    button->captionStyle = uint8_t(waits ? kWaitingStyle : 0);
    // The colour alone would not say what it means.
    const Offer offer = on ? Offer::kClick : watching ? Offer::kNothing : Offer::kPrice;
    std::snprintf(button->tooltip, sizeof button->tooltip, "%s%s", DescribeAt(offer, s, level),
                  waits ? "\n\nWaiting for the next turn's start" : "");
    if (on && gui->LastClickIs(kSkillTable[s].name)) {
      const int32_t n = shift ? ShiftLevels(level, f) : 1;
      if (n > 0 && Match::BuySkillLevels(s, n)) read();
    }
  }
  if (GUI::PageButton* reset = gui->GetCheckBox("RESETSKILLS")) {
    const bool shown = editable && after.money >= kResetPrice;
    reset->hidden = shown ? 0 : 1;
    if (shown && gui->LastClickIs("RESETSKILLS")) Match::ResetSkills();
  }
}

}  // namespace

void Run(bool watching) { Step(true, watching); }
void ShowClosed() { Step(false, false); }

}  // namespace SkillsPanel
