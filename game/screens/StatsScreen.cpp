/*
 * Turns the ship records of a match into rewards and shows them, one team at a time, with a box
 * for naming and saving the replay. RewardPass lets AwardShips enter earned awards into the
 * records' victim slots, then scales the summed amounts by RewardFactor and credits them; DrawRow
 * reads the same slots back as pictures. A slot holds a ship id when it is 0 or more, -1 when
 * free, and -2 - k for award row k. Run draws at most eight rows and carries the row count over to
 * the next frame for scrolling.
 */
#include "game/screens/StatsScreen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/Awards.h"
#include "game/world/PlayerTable.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"
#include "game/world/ItemTables.h"
#include "game/world/Stats.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace Stats {

char ReplayName[128] = "Replay";
uint8_t ReplaySaved = 0;

namespace {
// Seconds of held backspace left before the next character goes; -2 marks that none has been
// removed yet.
float backspaceTimer = -2.0f;
// Set at the end of a frame and read by the scroll arrows of the next. The count stops at firstRow
// + 9, enough to know that a ninth row follows the eight shown.
int32_t rowsSeen = 0;

bool UsedRecord(const ShipRecord& r) { return r.shipId != 0xFFFFFFFFu; }

// The highest team of any used record.
int32_t HighestTeam() {
  int32_t high = 0;
  for (const ShipRecord& r : Table)
    if (UsedRecord(r) && r.team > high) high = r.team;
  return high;
}
}  // namespace

// Slots below 0 are free or hold awards, so entering awards does not change a later count. A
// victim without a record counts neither way. Three enemies and one ship of the own team give 3 -
// 1 = 2.
int32_t CountKills(const ShipRecord& record) {
  int32_t kills = 0;
  for (int32_t v : record.victims) {
    if (v < 0) continue;
    const int32_t i = FindShip(uint32_t(v));
    if (i < 0) continue;
    kills += Table[i].team == record.team ? -1 : 1;
  }
  return kills;
}

// Accuracy is compared twice: over the shots fired and, for a ship below the shot minimum, over
// that minimum. With accuracy 50 and shotCount 10, 6 hits in 8 shots earn the row, as 0.75 and 6 /
// 10 both reach 0.5; 4 hits in 6 shots pass the first test but fail on 4 / 10.
bool AwardEarned(const Items::Award& row, int32_t kills, uint32_t shots, uint32_t hits) {
  if (kills < int32_t(row.minimumKills)) return false;
  const float needed = row.accuracy * 0.01f;
  // No shots: no accuracy to compare, so the accuracy test is passed; whether the ship shot
  // enough is then the shot test's alone.
  if (shots != 0 && !(needed <= float(hits) / float(shots))) return false;
  if (shots >= row.shotCount) return true;
  return row.shotCount > 0 && float(hits) / float(row.shotCount) >= needed;
}

void AwardShips(const Items::Award* rows, int32_t count, int32_t money[33], int32_t experience[33]) {
  if (count < 0) count = 0;
  if (count > Items::kAwards) count = Items::kAwards;
  for (ShipRecord& r : Table) {
    if (!UsedRecord(r)) continue;
    const int32_t kills = CountKills(r);
    for (int32_t k = 0; k < count; ++k) {
      const Items::Award& row = rows[k];
      if (row.series != 0) {
        // A row with a nonzero series belongs to the run begun by the nearest row above it with
        // series 0. Rows are tried in ascending order, so the first award of the run entered in a
        // slot shuts out the ones after it. With no such row above, only row k itself is looked
        // for.
        int32_t start = k;
        while (start > 0 && rows[start].series != 0) --start;
        if (rows[start].series != 0) start = k;
        bool taken = false;
        for (int32_t s = 31; s >= 0 && !taken; --s) {
          const int32_t v = r.victims[s];
          // The encoding reverses the order: rows 2 to 4 are stored as -4 to -6, so start gives
          // the upper bound and k the lower.
          taken = v <= -2 - start && v >= -2 - k;
        }
        if (taken) continue;
      }
      if (!AwardEarned(row, kills, r.shots, r.hits)) continue;
      // An owner outside the 33 entries gets no amounts, though the award is still entered in the
      // record.
      if (r.owner >= 0 && r.owner < 33) {
        money[r.owner] += row.money;
        experience[r.owner] += row.experience;
      }
      for (int32_t& v : r.victims) {
        if (v != -1) continue;
        v = -2 - k;
        break;
      }
    }
  }
}

int32_t RewardFactor(int32_t player) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  const Match::PlayerRecord& self = Match::Player(player);
  // The computer's record serves as the bar: an opponent counts only with more experience than it,
  // and found tells a real opponent from this starting value.
  int32_t best = Match::kComputer;
  bool found = false;
  for (int32_t q = 0; q < Match::PlayerCount && q < Match::kComputer; ++q) {
    const Match::PlayerRecord& other = Match::PlayerTable[q];
    if (other.team == self.team) continue;
    if (other.experience > Match::PlayerTable[best].experience) {
      best = q;
      found = true;
    }
  }
  const int32_t opponentLevel = found ? int32_t(Match::PlayerTable[best].experience / 100 + 1) : 0;
  const int32_t ownLevel = int32_t(self.experience / 100 + 1);
  // With 250 experience the player is level 3; against a best opponent with 700, level 8, the
  // factor is 20 + 8 - 3 = 25, or 25 / 20 of the award. With no opponent found it is 20 + 0 - 3 =
  // 17.
  int32_t factor = 20 + opponentLevel - ownLevel;
  if (factor < 10) factor = 10;
  if (factor > 30) factor = 30;
  return factor;
}

void RewardPass() {
  int32_t money[33] = {};
  int32_t experience[33] = {};
  const Items::Tables& tables = Items::Current();
  AwardShips(tables.awards, tables.awardCount, money, experience);
  const int32_t count = Match::PlayersInTable();
  for (int32_t p = 0; p < count && p < Match::kComputer; ++p) {
    bool withSquad = false;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      withSquad = Match::PlayerTable[p].squad != 255;
    }
    if (!withSquad) continue;
    const int32_t factor = RewardFactor(p);
    // Multiplying before the integer division keeps the scale: 150 at factor 25 gives 3750 / 20 =
    // 187, while 25 / 20 worked out first would be 1.
    Match::AwardMoney(p, money[p] * factor / 20);
    Match::AwardExperience(p, experience[p] * factor / 20);
  }
}

void AppendToReplayName(const char* typed) {
  size_t length = std::strlen(ReplayName);
  for (const char* t = typed; t != nullptr && *t != '\0'; ++t) {
    // Taken as unsigned, bytes above 0x7F pass the control character test; as negative char values
    // they would be dropped.
    const unsigned char c = static_cast<unsigned char>(*t);
    if (c < 0x20 || c == 0x7F) continue;
    if (length >= size_t(kReplayNameMax)) break;
    ReplayName[length++] = char(c);
  }
  ReplayName[length] = '\0';
}

const char* ReplayNameRefusal(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0) return "the replay name is empty: type one in the box";
  // A hidden file, which the replay list would not show.
  if (name[0] == '.') return "a replay name may not start with \".\"";
  if (length > size_t(kReplayNameMax) || std::strpbrk(name, "/\\:") != nullptr || std::strstr(name, "..") != nullptr)
    return "a replay name is a file name: no path separators, no \"..\", at most 123 characters";
  return nullptr;
}

std::string ReplayFileName(const char* name) {
  const size_t length = std::strlen(name);
  // The ending needs something before it, so ".rep" alone does not count as ended. Case matters:
  // "duel.rep" stays as it is, "duel.REP" becomes "duel.REP.rep".
  const bool ended = length > 4 && std::strcmp(name + length - 4, ".rep") == 0;
  return ended ? std::string(name) : std::string(name) + ".rep";
}

// The first refusal that applies gives the reason, and the file is written only when none does.
// The flag is tested first, so no second file is written while it is set.
bool SaveReplay(std::string* reason) {
  std::string why, failed;
  std::string file;
  if (ReplaySaved != 0) {
    why = "the replay was saved already";
  } else if (Replay::IsIncomplete(&failed)) {
    // Refused whatever the name: the system's reason, from the write that failed.
    why = std::string(Replay::kIncompleteRecording) + ": " + failed;
  } else if (const char* refusal = ReplayNameRefusal(ReplayName); refusal != nullptr) {
    why = refusal;
  } else {
    file = ReplayFileName(ReplayName);
    if (Replay::SaveAs(file.c_str(), &failed) != 0) why = failed;
  }
  if (reason != nullptr) *reason = why;
  if (!why.empty()) return false;
  // The name shows its ending from now on; a failed save leaves it as typed, so that a retry
  // adds the ending once.
  std::snprintf(ReplayName, sizeof ReplayName, "%s", file.c_str());
  ReplaySaved = 1;
  return true;
}

void SaveReplayClicked() {
  std::string reason;
  if (SaveReplay(&reason)) return;
  const std::string text = "The replay was not saved: " + reason + ".";
  Console::Printf("%s\n", text.c_str());
  Platform::MessageBox("Error", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
}

void LoadArt() {
  if (Screens::art.scrollArrow == 0 && Gfx::GfxEngine::Get() != nullptr)
    Screens::art.scrollArrow = GUI::LoadImageTexture("Misc\\ScrollArrow.bmp", nullptr, nullptr);
}

StatsThread::StatsThread() : Kernel::Thread("StatsThread", 40, false) {
  Clear();
  Replay::Close();
}

// Leaving the screen after a playback ends the playback: what it changed comes back.
void StatsThread::OnSleep() { Replay::LeavePlayback(); }

// The match's end has paid the rewards (the screens' match link).
void StatsThread::OnWake() {
  Backdrop::InitDoorTransition();
  shownTeam = Match::LocalTeam;
  firstRow = 0;
}

// With a highest team of 2 the order is 0, 1, 2, 0. A team without ships in between is passed over
// by Run, which calls this again when it counts no rows.
void StatsThread::NextTeam() {
  firstRow = 0;
  shownTeam = shownTeam + 1 > HighestTeam() ? 0 : shownTeam + 1;
}

namespace {
// The replay name in its box at the font's height; a name too long for the box shows its end,
// where the typing is.
void DrawReplayNameBox(GUI::Font& font) {
  const Screens::Box& b = kReplayNameBox;
  Screens::DrawBox(Math::Vector3(b.x0, b.y0, 0), Math::Vector3(b.x1, b.y1, 0), 0.3f, 0.3f, 0.8f);
  Gfx::GfxEngine::Get()->Colour3(1, 1, 1);
  const float room = b.x1 - b.x0 - 8.0f;
  const char* shown = ReplayName;
  while (*shown != '\0' && font.TextWidthOfLine(1.0f, shown) > room) ++shown;
  font.DrawText(b.x0 + 4.0f, (b.y0 + b.y1) * 0.5f - font.TextHeight(0.5f), 1.0f, false, shown);
}
}  // namespace

void StatsThread::DrawRow(int32_t index, float th) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::Font* font = Screens::Font();
  const ShipRecord& r = Table[index];
  const float* colour = Screens::TeamColour(r.team);
  const float half = font != nullptr ? font->TextHeight(0.5f) : 0.0f;
  // 1. The ship and its team-tinted mask.
  Screens::DrawShipTexture(r.texture, r.size, 16, half + 16);
  gfx->Colour3(colour[0], colour[1], colour[2]);
  Screens::DrawShipTexture(r.mask, r.size, 16, half + 16);
  gfx->Colour3(1, 1, 1);
  // 2. Under the picture, left of the column rule.
  if (font != nullptr) {
    char owner[sizeof Match::PlayerRecord::name + 1] = {};
    std::memcpy(owner, Match::PlayerCopy(r.owner).name, sizeof Match::PlayerRecord::name);
    font->DrawText(16, th + 34 + half, 1.0f, true, font->CutToWidth(1.0f, owner, kOwnerNameWidth).c_str());
  }
  // 3. Victims and awards.
  const Items::Tables& tables = Items::Current();
  float x = 106;
  int32_t slot = 0;
  for (int32_t v : r.victims) {
    if (v == -1) continue;
    const float cx = x + 16, cy = half + 16;
    if (v >= 0) {
      const int32_t vi = FindShip(uint32_t(v));
      if (vi >= 0) {
        const ShipRecord& victim = Table[vi];
        const float* vc = Screens::TeamColour(victim.team);
        Screens::DrawShipTexture(victim.texture, victim.size, cx, cy);
        gfx->Colour3(vc[0], vc[1], vc[2]);
        Screens::DrawShipTexture(victim.mask, victim.size, cx, cy);
        gfx->Colour3(1, 1, 1);
      }
    } else {
      // An entry of -5 gives row 3. The bounds below keep a row outside the current table from
      // being read.
      const int32_t k = -2 - v;
      if (k >= 0 && k < tables.awardCount && k < Items::kAwards) {
        const Items::Award& row = tables.awards[k];
        if (row.picture != 0) gfx->DrawTexturedQuad(cx, cy, 16, 16, row.picture);
        if (in != nullptr) {
          // The pointer is in screen pixels: the first picture's centre is 106 + 16 within the row
          // plus kListX, 36, which makes 158, and each further slot lies 34 to the right.
          const float sx = 158 + 34.0f * float(slot);
          if (std::abs(in->MouseX() - sx) <= 16 && std::abs(in->MouseY() - (originY_ + cy)) <= 16) {
            char name[33] = {};
            std::memcpy(name, row.name, 32);
            char tooltipText[160];
            std::snprintf(tooltipText, sizeof tooltipText,
                          "Awarded for %i kills and %i%% accuracy\nReward: $%i and %i Exp", int(row.minimumKills),
                          int(row.accuracy), int(row.money), int(row.experience));
            GUI::ShowTooltip(name, nullptr, tooltipText);
          }
        }
      }
    }
    x += 34;
    ++slot;
  }
  // 4.
  char line[160];
  if (r.shots != 0)
    std::snprintf(line, sizeof line, "Shots Fired: %i, Shots Hit: %i, Accuracy: %3.2f%%", int(r.shots), int(r.hits),
                  double(float(r.hits) * 100.0f / float(r.shots)));
  else
    std::snprintf(line, sizeof line, "No Shots Fired");
  if (font != nullptr) font->DrawText(106, 36, 1.0f, false, line);
  // 5.
  gfx->DrawLine({790, -4, 0}, {-36, -4, 0});
}

void StatsThread::Run() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::Font* font = Screens::Font();
  if (gfx == nullptr || font == nullptr || !font->IsLoaded()) return;
  const float th = font->TextHeight(1.0f);
  // 1.
  gfx->Begin2D(0, 0, 800, 600);
  gfx->SetDepthMode(0, false);
  gfx->Colour3(0, 0, 0);
  gfx->DrawQuad(400, 300, 400, 300);
  gfx->Colour3(1, 1, 1);
  // 2-3.
  char text[64];
  std::snprintf(text, sizeof text, "Team: %i", shownTeam + 1);
  font->DrawText(10, 10, 1.0f, false, text);
  if (Screens::PlacedButtonClicked(kNextTeam)) NextTeam();
  // 4.
  if (Match::ReplayPlayback == 0) {
    if (in != nullptr) {
      AppendToReplayName(in->GetTypedText());
      if (in->KeyDown(0x0E) != 0) {
        bool remove = false;
        // The first removal is immediate, the next needs 0.5 seconds of holding, and those after
        // it 0.1 seconds each.
        if (backspaceTimer == -2.0f) {
          remove = true;
          backspaceTimer = 0.5f;
        } else if (backspaceTimer <= 0.0f) {
          remove = true;
          backspaceTimer = 0.1f;
        } else {
          backspaceTimer -= Window::frameSeconds;
        }
        const size_t length = std::strlen(ReplayName);
        if (remove && length > 0) ReplayName[length - 1] = '\0';
      }
    }
    DrawReplayNameBox(*font);
    if (Screens::PlacedButtonClicked(kSaveReplay, ReplaySaved == 0)) SaveReplayClicked();
  }
  // 5.
  if (Screens::PlacedButtonClicked(kWaitingRoom)) {
    // Both the current and the previous state are cleared, so that the screen woken below does not
    // see this click as its own.
    if (in != nullptr)
      for (int8_t b = 0; b < 3; ++b) {
        in->SetMouseButton(b, 0);
        in->SetMouseButtonWasDown(b, 0);
      }
    // ReplayPlayback has to be read before Sleep, because OnSleep ends the playback. After a match
    // the way leads to the waiting room, after a playback to the menu.
    if (Match::ReplayPlayback == 0) {
      Match::SendNotReady();
      if (WaitRoom::TheWaitRoom != nullptr) WaitRoom::TheWaitRoom->Wake();
      if (Match::NetworkModeNow() != 1) WaitRoom::LoadMission(nullptr);
    } else if (Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread")) {
      menu->Wake();
    }
    Sleep(-1);
  }
  // 6.
  if (in != nullptr && Screens::art.scrollArrow != 0) {
    // Only the frame in which the button goes down counts, so holding it moves the list by one
    // row, not by one per frame.
    const bool fresh = in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0;
    const float mx = in->MouseX(), my = in->MouseY();
    const Screens::Box &up = kScrollUp, &down = kScrollDown;
    if (firstRow > 0) {
      gfx->DrawTexturedQuad((up.x0 + up.x1) * 0.5f, (up.y0 + up.y1) * 0.5f, 8, 8, Screens::art.scrollArrow);
      if (fresh && mx >= up.x0 && mx <= up.x1 && my >= up.y0 && my <= up.y1) --firstRow;
    }
    if (firstRow < rowsSeen - 8) {
      gfx->PushMatrix();
      gfx->Translate((down.x0 + down.x1) * 0.5f, (down.y0 + down.y1) * 0.5f, 0);
      gfx->RotateZ(180);
      gfx->DrawTexturedQuad(0, 0, 8, 8, Screens::art.scrollArrow);
      gfx->PopMatrix();
      if (fresh && mx >= down.x0 && mx <= down.x1 && my >= down.y0 && my <= down.y1) ++firstRow;
    }
  }
  // 7.
  gfx->SetLineWidth(3);
  gfx->SetLineSmooth(true);
  gfx->DrawLine({kRuleX, th + 10, 0}, {kRuleX, 800, 0});
  gfx->SetLineWidth(1);
  // 8.
  gfx->PushMatrix();
  gfx->Translate(kListX, th + 24, 0);
  // Has to move in step with the Translate calls; if the two part, DrawRow tests its tooltips at
  // the wrong height.
  originY_ = th + 24;
  int32_t n = 0;
  // Goes one row past the eight drawn: with firstRow 2, rows 3 to 10 are drawn and the eleventh is
  // only counted.
  for (int32_t i = 0; i < kRecords && n < firstRow + 9; ++i) {
    const ShipRecord& r = Table[i];
    if (!UsedRecord(r) || r.team != shownTeam) continue;
    ++n;
    if (n <= firstRow || n > firstRow + 8) continue;
    DrawRow(i, th);
    gfx->Translate(0, th + 52, 0);
    originY_ += th + 52;
  }
  gfx->PopMatrix();
  // 9.
  rowsSeen = n;
  // Pulls the list back when it ends early: firstRow 5 with 10 rows gives 10 < 14, so firstRow
  // becomes 2 and the last eight rows fill the page. Fewer than eight rows give 0.
  if (n < firstRow + 9) firstRow = n - 8 < 0 ? 0 : n - 8;
  if (n == 0) NextTeam();
  // A client whose link to its host ended lands here: why its match is over is said under
  // the list, where the player looks.
  if (Match::ReplayPlayback == 0 && Match::NetworkModeNow() == 1) {
    const std::string end = Match::HostLinkEnd();
    if (!end.empty()) {
      gfx->Colour3(0, 0, 0);
      gfx->DrawQuad(400, kLinkEndY + th * 0.5f, 400, th * 0.5f + 2);
      gfx->Colour3(1, 1, 0);
      font->DrawText(10, kLinkEndY, 1.0f, false, font->CutToWidth(1.0f, end.c_str(), 780).c_str());
      gfx->Colour3(1, 1, 1);
    }
  }
  // 10.
  gfx->End2D();
  gfx->SetDepthMode(2, true);
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

}  // namespace Stats
