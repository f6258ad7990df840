// The six match settings buttons of the wait room. Only the host and the solo player change
// them; every change goes to all players at once.
#include <cstdio>

#include "engine/services/Network/Network.h"
#include "game/ai/AI.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"
#include "game/world/MissionLoad.h"

namespace WaitRoom {

namespace {

// Ties a setting to the name of the layout rectangle that places its button. A null tooltip title
// or text is handed on to the button as it is.
struct Row {
  Setting which;
  const char* rect;
  const char* tooltipTitle;
  const char* tooltipText;
};

const Row kRows[] = {
    {Setting::kEndType, "EndType", nullptr, nullptr},
    {Setting::kFps, "FPS", "Sets the game's internal FPS", nullptr},
    {Setting::kDifficulty, "PhaseType", nullptr, nullptr},
    {Setting::kEdits, "Edits", nullptr, nullptr},
    {Setting::kSandbox, "Sandbox", nullptr,
     "Sandbox mode allows players to use items in\ntheir stashes without actually losing them.  Note\nthat any items "
     "found will also not be saved.  What this means\nis that players may do whatever they want without affecting\n"
     "their account."},
    {Setting::kCommander, "Commander", nullptr, nullptr},
};

}  // namespace

bool ScriptMakesSandbox() {
  // A client's map arrives on the network thread.
  Kernel::MutexLock players(Match::PlayerDataLock());
  return !Mission::ScriptSource.empty();
}

// Changes the setting in place and sends the result with the player data lock still held, so no
// other holder of that lock can alter the settings in between. Whether the player may change
// anything is not checked here; DrawSettingsButtons does that before calling.
void ClickSetting(Setting which) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::GameSettings& s = Match::Settings;
  switch (which) {
    // The remainder wraps the last end type back to 0.
    case Setting::kEndType: s.endType = uint8_t((s.endType + 1) % Match::GameSettings::kEndTypes); break;
    case Setting::kFps: s.frameRate = Match::GameSettings::NextFrameRate(s.frameRate); break;
    case Setting::kDifficulty: {
      // Steps down by ten and wraps below zero: 90, 80 and so on to 0, then 90 again. The label
      // counts the other way, so each click raises the number shown until it returns to 1.
      float value = AI::Difficulty - 10.0f;
      if (value < 0.0f) value = 90.0f;
      AI::Difficulty = value;
      // The value is kept in two places: the label reads the AI's copy, the settings carry this
      // one.
      s.difficulty = value;
      break;
    }
    case Setting::kEdits: s.squadEdits = s.squadEdits == 0 ? 1 : 0; break;
    case Setting::kSandbox: s.sandbox = s.sandbox == 0 ? 1 : 0; break;
    case Setting::kCommander:
      s.commander = s.commander == 0 ? 1 : 0;
      // In mode 2 a switch of commander mode also drops the ready flags, before the new settings
      // go out. In mode 0 the click only flips the flag.
      if (Match::NetworkModeNow() == 2) {
        ClearReadyFlags();
        ReportPlayersInGame();
      }
      break;
  }
  Match::SendSettings(-1);
}

// Writes into the caller's buffer, cut to size if need be, and returns that same buffer, so the
// text lives only as long as the buffer does.
const char* SettingLabel(Setting which, char* buffer, int32_t size) {
  const Match::GameSettings s = Match::SettingsNow();
  switch (which) {
    case Setting::kEndType: {
      static const char* kNames[Match::GameSettings::kEndTypes] = {"Delayed", "Astrophobia", "Boxed In"};
      // An end type outside the table gives an empty label instead of a read past its end.
      std::snprintf(buffer, size_t(size), "%s", s.endType < Match::GameSettings::kEndTypes ? kNames[s.endType] : "");
      break;
    }
    case Setting::kFps: std::snprintf(buffer, size_t(size), "%i FPS", int(s.frameRate)); break;
    case Setting::kDifficulty:
      // Turns the stored scale round: 90 shows as 1, 50 as 5 and 0 as 10.
      std::snprintf(buffer, size_t(size), "Difficulty: %i", 10 - int(AI::Difficulty / 10.0f));
      break;
    case Setting::kEdits: std::snprintf(buffer, size_t(size), "%s", s.squadEdits ? "Edit: On" : "Edit: Off"); break;
    case Setting::kSandbox:
      std::snprintf(buffer, size_t(size), "%s", s.sandbox || ScriptMakesSandbox() ? "Sandbox: On" : "Sandbox: Off");
      break;
    case Setting::kCommander:
      std::snprintf(buffer, size_t(size), "%s", Match::IsCommanderMode() ? "Commander Mode" : "Not Commander");
      break;
  }
  return buffer;
}

void DrawSettingsButtons(GUI::RectList& layout) {
  // In any other mode the buttons are still drawn with their current labels, but inactive.
  const bool enabled = Match::NetworkModeNow() == 2 || Match::NetworkModeNow() == 0;
  for (const Row& row : kRows) {
    GUI::gRect* rect = layout.FindByName(row.rect);
    // A layout without this rectangle just leaves the button out; the other rows are still drawn.
    if (rect == nullptr) continue;
    char label[64];
    SettingLabel(row.which, label, sizeof label);
    const float red[3] = {1, 0.4f, 0.4f};
    const float* colour = row.which == Setting::kCommander && Match::IsCommanderMode() ? red : nullptr;
    // The loaded mission's script makes the next match a sandbox whatever the button says.
    const bool active = enabled && !(row.which == Setting::kSandbox && ScriptMakesSandbox());
    if (Screens::LabelledButton(*rect, label, active, colour, row.tooltipTitle, row.tooltipText) && active)
      ClickSetting(row.which);
  }
}

}  // namespace WaitRoom
