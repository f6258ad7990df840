// The view's heads-up display and minimap, in the 800 x 600 screen: the "InGame" page, the
// chat log and line, the player's level, experience and money, the player list, the
// planning timer and turn number.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/ai/AI.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/match/WaitNotice.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/ChatEntry.h"
#include "game/screens/GameParticles.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/SkillsPanel.h"
#include "game/screens/SoundFx.h"
#include "game/world/CaptureThePod.h"
#include "game/world/ShipDestruction.h"
#include "game/world/GameThread.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

using namespace BattleViewInternal;

namespace {

constexpr int32_t kKeyBackspace = 0x0E;
constexpr int32_t kKeyEnter = 0x1C;
constexpr int32_t kKeyF1 = 0x3B;
constexpr int32_t kKeyF2 = 0x3C;

// The chat box: its top-left and bottom-right corners, and the input line below it.
constexpr float kChatLeft = 206.0f, kChatTop = 500.0f, kChatRight = 638.0f, kChatBottom = 575.0f;
constexpr float kInputY = 577.0f;
// The top of the chat's plate (CHAT_PANEL): older lines above it stand on a ground.
constexpr float kChatPlateTop = 492.0f;

bool EditPhase() { return Match::PlanningPhaseNow(); }

// The ground's picture (Misc\HudGround.bmp): 16 pixels square, its corners 6 each way.
constexpr float kGroundImage = 16.0f, kGroundCorner = 6.0f;

// A name on a ground: its team's colour, lightened to read on the slate.
GameFx::Colour OnGround(const GameFx::Colour& c) { return {0.3f + 0.7f * c.r, 0.3f + 0.7f * c.g, 0.3f + 0.7f * c.b, 1.0f}; }

// Whether the timer shows red at t seconds left: faster blinking as the time runs out.
bool TimerRed(float t) {
  if (t <= 2.0f) return int32_t(t / 0.25f) % 2 == 0;
  if (t <= 5.0f) return int32_t(t / 0.5f) % 2 == 0;
  if (t <= 10.0f) return int32_t(t) % 2 == 1;
  return false;
}

}  // namespace

namespace BattleViewInternal {

void DrawGround(float x0, float y0, float x1, float y1, float alpha, bool lit) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const uint32_t texture = lit ? art.groundLit : art.ground;
  if (gfx == nullptr || texture == 0 || x1 <= x0 || y1 <= y0) return;
  const float c = std::min({kGroundCorner, (x1 - x0) * 0.5f, (y1 - y0) * 0.5f});
  const float xs[4] = {x0, x0 + c, x1 - c, x1}, ys[4] = {y0, y0 + c, y1 - c, y1};
  const float edge = kGroundCorner / kGroundImage;
  const float st[4] = {0.0f, edge, 1.0f - edge, 1.0f};
  float rects[9 * 8];
  size_t n = 0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
      float* r = &rects[n++ * 8];
      r[0] = (xs[i] + xs[i + 1]) * 0.5f;
      r[1] = (ys[j] + ys[j + 1]) * 0.5f;
      r[2] = (xs[i + 1] - xs[i]) * 0.5f;
      r[3] = (ys[j + 1] - ys[j]) * 0.5f;
      r[4] = st[i];
      r[5] = st[j];
      r[6] = st[i + 1];
      r[7] = st[j + 1];
    }
  }
  gfx->SetTexturing(true);
  gfx->SetBlendMode(6, 7);
  gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
  gfx->DrawTexturedQuadsUV(texture, rects, n);
}

}  // namespace BattleViewInternal

float RenderGameThread::NoticeGlow(double waitedSeconds, double repeatSeconds) {
  if (waitedSeconds < 0.0 || repeatSeconds <= 0.0) return 0.0f;
  const double into = std::fmod(waitedSeconds, repeatSeconds);
  return into < kNoticeGlowSeconds ? float(1.0 - into / kNoticeGlowSeconds) : 0.0f;
}

void RenderGameThread::DrawHud(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::GuiSet* gui = GUI::theGuiSet;
  // 1. The page, magnified while the start countdown runs.
  float s = planningLeft - planningLimit;
  if (s < 1.0f || Match::ReplayPlayback != 0) s = 1.0f;
  if (gui != nullptr) {
    gfx->PushMatrix();
    gfx->Translate(400, 300, 0);
    gfx->Scale(s, s, s);
    gfx->Translate(-400, -300, 0);
    gui->Run(false);
    gfx->PopMatrix();
  }
  // 2. The countdown has the screen to itself: the skills panel shows what it will offer, and
  // takes no click meanwhile.
  if (planningLeft - planningLimit > 1.0f && Match::ReplayPlayback == 0) {
    SkillsPanel::ShowClosed();
    return;
  }
  // 3. ADVANCE.
  const bool advanceShown = Planning() && (Match::ReplayPlayback != 0 || EditPhase());
  if (gui != nullptr) {
    if (GUI::PageButton* advance = gui->GetCheckBox("ADVANCE")) advance->hidden = advanceShown ? 0 : 1;
    // The click counts only on the HUD's own ground.
    if (gui->LastClickIs("ADVANCE") && advanceShown && OverClickZone()) {
      advanceClicked_ = true;
      PlayGeneralSound(3);
    }
  }
  // 4. The skills panel, and the ship panel with the ship display and the event lines.
  // A player without ships hands its plan over at once every turn after the first, and a
  // replay's viewer plans nothing: they watch, and buy nothing.
  SkillsPanel::Run(Match::ReplayPlayback != 0 || (ownShips == 0 && Match::TurnCounter != 1));
  ShipPanel(dt);
  gfx->SetBlendMode(6, 7);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  // 5. The debug overlay while F1 is held.
  if (in != nullptr && in->KeyDown(kKeyF1) != 0 && normalFont != nullptr) {
    const float h = normalFont->TextHeight(1.0f);
    // The computer players' fifteen planner weights, as the weight learning last left them.
    for (int i = 0; i < 15; ++i) normalFont->DrawTextF(0, 30 + float(i) * h, 1.0f, false, "%1.2f", double(AI::Tuning[i]));
    normalFont->DrawTextF(100, 0, 1.0f, false, "Active Parts: %i, Streaks: %i, FPS: %1.2f", Particles::CountLive(),
                          GameParticles::CountLive(), dt > 0.0f ? 1.0f / dt : 0.0f);
    normalFont->DrawTextF(200, 200, 1.0f, false, "F: %u", unsigned(Game::StepsThisTurn));
  }
  DrawChat(dt);
  DrawPlayerValues(dt);
  // 12. The player list under the pointer's corner, each player with its level. It is drawn
  // only on demand: standing anywhere at the top it would cover the turn's event text.
  gfx->SetBlendMode(6, 7);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  if (in != nullptr && in->MouseX() <= 146.0f && in->MouseY() <= 36.0f) {
    GUI::ShowTooltip("Player List", nullptr, "");
    if (in->MouseButtonDown(0) != 0 && normalFont != nullptr) {
      const float h = normalFont->TextHeight(1.0f);
      const int32_t players = std::min(Match::PlayersInTable(), int32_t(Match::kPlayers));
      std::vector<std::string> rows;
      float widest = 0.0f;
      for (int32_t p = 0; p < players; ++p) {
        const Match::PlayerRecord r = Match::PlayerCopy(p);
        char row[sizeof r.name + 32] = {};
        std::snprintf(row, sizeof row, "%.*s (Lvl. %i)", int(strnlen(r.name, sizeof r.name)), r.name,
                      int(r.experience / 100 + 1));
        rows.emplace_back(row);
        widest = std::max(widest, normalFont->TextWidthOfLine(1.0f, row));
      }
      // On a ground of its own, over whatever lies there.
      if (!rows.empty()) DrawGround(0.0f, 38.0f, widest + 12.0f, 42.0f + float(rows.size()) * h);
      gfx->Colour3(1.0f, 1.0f, 1.0f);
      for (size_t p = 0; p < rows.size(); ++p) normalFont->DrawText(6.0f, 40.0f + float(p) * h, 1.0f, false, rows[p].c_str());
    }
  }
  DrawTimerAndTurn();
  DrawWaitingNotice();
}

// Whom the turn waits for, beside the clock, for as long as it waits: "Turn 3 is waiting for
// Idler." with each name in its team's colour (this machine's own player is "you"), in two
// rows at most, else the count of players. Lit up as the wait begins and again each repeat
// period of the turn's figures, as a line said again would draw the eye.
void RenderGameThread::DrawWaitingNotice() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr || normalFont == nullptr || Match::ReplayPlayback != 0) return;
  const Match::WaitingNotice notice = Match::WaitingNoticeNow();
  if (notice.players.empty()) return;
  struct Piece {
    std::string text;
    GameFx::Colour colour;
  };
  const GameFx::Colour white{1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<Piece> pieces = {{"Turn " + std::to_string(notice.turn) + " is waiting for ", white}};
  for (size_t i = 0; i < notice.players.size(); ++i) {
    const Match::WaitedPlayer& w = notice.players[i];
    const GameFx::Colour c = w.team >= 0 ? OnGround(TeamColour(w.team)) : white;
    pieces.push_back({Match::WaitedName(w), c});
    pieces.push_back({i + 1 < notice.players.size() ? ", " : ".", white});
  }
  const float h = normalFont->TextHeight(1.0f);
  const float room = kWaitingNotice.x1 - kWaitingNotice.x0 - 8.0f;
  const int32_t rowsThatFit = int32_t((kWaitingNotice.y1 - kWaitingNotice.y0 + 2.0f) / (h + 6.0f));
  // Rows of pieces; a name keeps the mark after it on its row.
  std::vector<std::vector<Piece>> rows(1);
  float used = 0.0f;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const bool name = k % 2 == 1 && k + 1 < pieces.size();
    const float w = normalFont->TextWidthOfLine(1.0f, pieces[k].text.c_str()) +
                    (name ? normalFont->TextWidthOfLine(1.0f, pieces[k + 1].text.c_str()) : 0.0f);
    if (!rows.back().empty() && used + w > room) {
      rows.emplace_back();
      used = 0.0f;
    }
    rows.back().push_back(pieces[k]);
    used += normalFont->TextWidthOfLine(1.0f, pieces[k].text.c_str());
  }
  if (int32_t(rows.size()) > rowsThatFit) {
    rows.assign(1, {{"Turn " + std::to_string(notice.turn) + " is waiting for " + std::to_string(notice.players.size()) +
                         " players.",
                     white}});
  }
  const float glow = NoticeGlow(notice.waitedSeconds, Match::TurnWaitFiguresNow().waitingRepeat);
  float top = kWaitingNotice.y0;
  for (const std::vector<Piece>& row : rows) {
    float width = 0.0f;
    for (const Piece& p : row) width += normalFont->TextWidthOfLine(1.0f, p.text.c_str());
    const float x0 = kWaitingNotice.x0, x1 = x0 + width + 8.0f, y1 = top + h + 4.0f;
    DrawGround(x0, top, x1, y1);
    if (glow > 0.0f) DrawGround(x0, top, x1, y1, glow, true);
    float x = x0 + 4.0f;
    for (const Piece& p : row) {
      gfx->Colour4(p.colour.r, p.colour.g, p.colour.b, 1.0f);
      normalFont->DrawText(x, top + 2.0f, 1.0f, false, p.text.c_str());
      x += normalFont->TextWidthOfLine(1.0f, p.text.c_str());
    }
    top += h + 6.0f;
  }
  gfx->Colour3(1.0f, 1.0f, 1.0f);
}

void RenderGameThread::DrawChat(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (normalFont == nullptr) return;
  const float h = normalFont->TextHeight(1.0f);
  // 6. The log, newest at the bottom, fading from 5 s to 6 s after arrival; F2 shows more.
  const bool history = in != nullptr && in->KeyWasDown(kKeyF2) != 0;
  const float top = in != nullptr && in->KeyDown(kKeyF2) != 0 ? kChatHistoryTop : kChatTop;
  float y = kChatBottom - (h + 2.0f);
  // The network thread adds lines under "PlayerData" (a chat message needs no other lock):
  // the log is copied under it, then drawn.
  Match::ChatLine lines[Match::kChatLines];
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    std::copy(std::begin(Match::ChatLines), std::end(Match::ChatLines), std::begin(lines));
  }
  // Each line whole, broken to the box's width over as many rows as it takes (a peer's line
  // may be as long as a chat message allows); the newest always, an older one while it fits.
  struct Shown {
    const Match::ChatLine* line;
    std::vector<std::string> rows;
    float top;  // its first row's y
  };
  std::vector<Shown> shown;
  for (int32_t i = 0; i < Match::kChatLines; ++i) {
    const Match::ChatLine& line = lines[i];
    char text[sizeof line.text + 1] = {};
    std::memcpy(text, line.text, sizeof line.text);
    std::vector<std::string> rows = normalFont->BreakToWidth(1.0f, text, kChatRight - kChatLeft);
    if (rows.empty()) rows.emplace_back();
    const float first = y - float(rows.size() - 1) * (h + 2.0f);
    if (i > 0 && first < top) break;
    shown.push_back({&line, std::move(rows), first});
    y = first - (h + 2.0f);
  }
  // The history above the chat's plate stands on a ground reaching up to its oldest line.
  if (history) {
    float highest = kChatTop;
    for (const Shown& s : shown)
      if (s.line->text[0] != 0) highest = std::min(highest, s.top);
    if (highest < kChatPlateTop) DrawGround(kChatLeft - 4.0f, highest - 2.0f, kChatRight + 4.0f, kChatPlateTop + 8.0f);
  }
  for (const Shown& s : shown) {
    const Match::ChatLine& line = *s.line;
    const double age = Window::runningSeconds - line.time;
    float alpha = age < 5.0 ? 1.0f : (age < 6.0 ? float(1.0 - (age - 5.0)) : 0.0f);
    if (history) alpha = 1.0f;
    if (alpha <= 0.0f || line.text[0] == 0) continue;
    gfx->Colour4(line.r, line.g, line.b, alpha);
    float at = s.top;
    for (const std::string& row : s.rows) {
      normalFont->DrawText(kChatLeft, at, 1.0f, false, row.c_str());
      at += h + 2.0f;
    }
  }
  // 7. The line being typed (its end, when it is wider than the box; and a full line says
  // so), underlined while it holds text.
  ChatEntry::Draw(*normalFont, kChatLeft, kInputY, kChatRight - kChatLeft, chatEntry,
                  ChatEntry::Full(chatEntry, sizeof chatEntry));
  if (chatEntry[0] == ' ') chatEntry[0] = 0;
  underlineAlpha_ = chatEntry[0] == 0 ? std::max(0.0f, underlineAlpha_ - 2.0f * dt) : std::min(1.0f, underlineAlpha_ + 2.0f * dt);
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(false);
  gfx->Colour4(1.0f, 1.0f, 1.0f, underlineAlpha_);
  gfx->DrawLine(Math::Vector3(kChatLeft, kChatBottom, 0), Math::Vector3(kChatRight, kChatBottom, 0));
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  if (Match::ReplayPlayback != 0 || in == nullptr) return;
  // 8. Typing: as much as a chat message carries (every machine shows it whole, over as many
  // rows as it takes); a full line takes no more, and says so above.
  ChatEntry::Take(chatEntry, sizeof chatEntry, in->GetTypedText());
  size_t used = std::strlen(chatEntry);
  // 9. Backspace with key repeat: at once, after 0.6 s, then every 0.05 s.
  const bool backspace = in->KeyDown(kKeyBackspace) != 0;
  if (backspaceTimer_ <= 0.0f && backspace && used > 0) {
    backspaceTimer_ = backspaceTimer_ == -200.0f ? 0.6f : 0.05f;
    chatEntry[--used] = 0;
  } else if (backspace) {
    backspaceTimer_ -= dt;
  } else {
    backspaceTimer_ = -200.0f;
  }
  // 10. Enter sends the line.
  if (in->KeyPressed(kKeyEnter) != 0) {
    if (chatEntry[0] != 0) Match::SendChat(chatEntry);
    chatEntry[0] = 0;
  }
}

// 11. Level, experience bar, money and, in commander mode, pilots.
void RenderGameThread::DrawPlayerValues(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::GuiSet* gui = GUI::theGuiSet;
  // A joiner catching up with a running match has no record of its own yet: the table's
  // neutral record (the computer's) is nobody's level or money.
  if (normalFont == nullptr || Match::LocalPlayer < 0) return;
  Math::Vector3 p0, p1, e0, e1;
  if (gui != nullptr) {
    gui->GetElementRect("PLAYERSTRING", &p0, &p1);
    gui->GetElementRect("EXPBAR", &e0, &e1);
  }
  const float x0 = p0.x + 1.0f, y0 = p0.y, x1 = p1.x;
  const Match::PlayerRecord player = Match::PlayerCopy(Match::LocalPlayer);
  // The money as a reset still waiting will leave it, in the colour of what waits.
  const uint32_t money = Match::ProjectedRecord(Match::LocalPlayer).money;
  const GameFx::Colour t = TeamColour(Match::LocalTeam);
  gfx->SetBlendMode(1, 7);
  const float saved[4] = {(1 + t.r) / 2, (1 + t.g) / 2, (1 + t.b) / 2, 0.7f};
  gfx->Colour4v(saved);
  // A kill by the local player flashes the bar (the kill award sets 1.5 seconds).
  float& flash = Game::KillTimer;
  if (flash > 0.0f) {
    const float k = flash / 1.5f;
    gfx->Colour4(((1 - k) * t.r + 1 + k) / 2, ((1 - k) * t.g + 1 + k) / 2, ((1 - k) * t.b + 1 + k) / 2, 0.7f);
    flash -= dt;
  }
  const float f = float(player.experience % 100) / 100.0f;
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(false);
  for (float y = e0.y + 0.5f; y < e1.y; y += 1.0f) {
    gfx->DrawLine(Math::Vector3(e0.x, y, 0), Math::Vector3(e0.x + (e1.x - e0.x) * f, y, 0));
  }
  gfx->Colour4v(saved);
  char text[64];
  std::snprintf(text, sizeof text, "Lvl: %i", int(player.experience / 100 + 1));
  normalFont->DrawText(x0, y0, 1.0f, false, text);
  if (Match::IsCommanderMode()) {
    const float w = normalFont->TextWidthOfLine(1.0f, text);
    if (art.pilots != 0) gfx->DrawTexturedQuad(x0 + w + 8, y0 + 8, 8, 8, art.pilots);
    normalFont->DrawTextF(x0 + w + 16, y0, 1.0f, false, "%i", int(player.pilotsLeft));
  }
  std::snprintf(text, sizeof text, "$%i", int(money));
  if (money != player.money) gfx->Colour4v(SkillsPanel::kWaitingColour);
  normalFont->DrawText(x1 - normalFont->TextWidthOfLine(1.0f, text), y0, 1.0f, false, text);
  gfx->SetBlendMode(6, 7);
}

// 13. The planning timer (blinking red in its last ten seconds, a tick at each change), the
// turn number and the mode label.
void RenderGameThread::DrawTimerAndTurn() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::GuiSet* gui = GUI::theGuiSet;
  if (normalFont == nullptr || bigFont == nullptr || gui == nullptr) return;
  const GUI::PageLabel* timer = gui->GetLabel("TIMER");
  const GUI::PageLabel* turn = gui->GetLabel("TurnCount");
  const float t = planningLeft;
  const bool shown = ownShips >= 1 && EditPhase() && t >= 0.0f && Planning();
  if (shown) {
    const bool red = TimerRed(t);
    if (uint8_t(red) != blinkState_) {
      blinkState_ = uint8_t(red);
      PlayGeneralSound(8);
    }
    if (red) gfx->Colour3(1.0f, 0.0f, 0.0f);
    if (timer != nullptr) bigFont->DrawTextF(timer->centre.x, timer->centre.y, 1.0f, true, "%1.1f", t);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  if (turn != nullptr) normalFont->DrawTextF(turn->centre.x, turn->centre.y, 1.0f, true, "%i", int(Match::TurnCounter));
  if (Match::SettingsNow().sandbox != 0) {
    normalFont->DrawText(400, 59, 1.0f, true, "Sandbox");
  } else if (Match::IsCommanderMode()) {
    gfx->Colour3(1.0f, 0.4f, 0.4f);
    normalFont->DrawText(400, 59, 1.0f, true, "Commander");
  }
  gfx->Colour3(1.0f, 1.0f, 1.0f);
}

// The whole field scaled into the minimap's square: a dot per visible ship, missile and
// base, a square per spawn, and the outline of what the main view shows. Counts each
// player's ships on the way.
void RenderGameThread::DrawMinimap() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  float ox = 652.0f, oy = 452.0f, w = 140.0f, h = 140.0f;
  if (GUI::theGuiSet != nullptr) {
    if (const GUI::PageLabel* mini = GUI::theGuiSet->GetLabel("MINIMAP")) {
      w = mini->width, h = mini->height;
      ox = mini->centre.x - w / 2.0f, oy = mini->centre.y - h / 2.0f;
    }
  }
  minimapX_ = ox, minimapY_ = oy, minimapW_ = w, minimapH_ = h;
  const GameFx::Colour local = TeamColour(Match::LocalTeam);
  gfx->SetTexturing(false);
  gfx->SetBlendMode(6, 7);
  gfx->Colour3(0.3f * local.r, 0.3f * local.g, 0.3f * local.b);
  gfx->DrawQuad(ox + w / 2.0f, oy + h / 2.0f, w / 2.0f, h / 2.0f);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->SetPointSize(3.0f);
  gfx->SetPointSmooth(true);
  std::fill(std::begin(shipsOfPlayer), std::end(shipsOfPlayer), 0);
  const float mapW = Camera::kMapMax - Camera::kMapMin;
  const float sx = (w / 2.0f) / (mapW / 2.0f), sy = (h / 2.0f) / (mapW / 2.0f);
  auto map = [&](const Math::Vector3& p) { return Math::Vector3(ox + w / 2.0f + p.x * sx, oy + h / 2.0f + p.y * sy, 0.0f); };
  const bool planning = Planning();
  {
    Kernel::MutexLock hold(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      if (const Ship* ship = dynamic_cast<const Ship*>(objects[i])) {
        if (ship->IsDead()) continue;
        const bool own = IsOwn(ship);
        if (ship->GetTeam() != Match::LocalTeam && ship->GetCloakTurns() != 0) continue;
        Kernel::MutexLock players(Match::PlayerDataLock());
        for (int32_t p = 0; p < Match::PlayerCount && p < 32; ++p) {
          if (Match::PlayerTable[p].team == ship->GetTeam() && Match::PlayerTable[p].teamSlot == ship->GetTeamSlot()) ++shipsOfPlayer[p];
        }
        // Own ships not yet looked at blink: shown a quarter second of every half.
        if (own && ship->GetIdlePulse() < 0.0f && planning) {
          float v = -ship->GetIdlePulse();
          while (v > 0.25f) v -= 0.5f;
          if (v < 0.0f) continue;
        }
        const GameFx::Colour c = own ? GameFx::Colour{1, 1, 1, 1} : TeamColour(ship->GetTeam());
        gfx->Colour3(c.r, c.g, c.b);
        gfx->SetPointSize(ship->GetSize() * sx);
        gfx->DrawPoint(map(ship->GetPosition()));
      } else if (const Missile* missile = dynamic_cast<const Missile*>(objects[i])) {
        if (missile->GetLaunchDelay() > 0.0f || missile->IsSpent()) continue;
        gfx->Colour3(1.0f, 0.0f, 1.0f);
        gfx->SetPointSize(std::max(8.0f * sx, 1.0f));
        gfx->DrawPoint(map(missile->GetPosition()));
      } else if (const Mission::CTP::Base* base = dynamic_cast<const Mission::CTP::Base*>(objects[i])) {
        const GameFx::Colour c = TeamColour(base->GetBaseIndex());
        gfx->Colour4(c.r, c.g, c.b, 0.5f);
        gfx->SetPointSize(128.0f * sx);
        gfx->DrawPoint(map(base->GetPosition()));
      } else if (const Mission::CTP::Spawn* spawn = dynamic_cast<const Mission::CTP::Spawn*>(objects[i])) {
        const GameFx::Colour c = TeamColour(spawn->GetBaseIndex());
        gfx->Colour4(c.r, c.g, c.b, 0.5f);
        const Math::Vector3 at = map(spawn->GetPosition());
        gfx->DrawQuad(at.x, at.y, 16.0f * sx, 16.0f * sx);
      }
    }
  }
  // The main view's outline, cut to the square: the view may reach past the field's edge,
  // and the outline with it, but no line of it leaves the panel.
  const float z = view.zoom;
  const float left = 400.0f - 400.0f / z - view.pan.x, right = 400.0f + 400.0f / z - view.pan.x;
  const float top = 300.0f - 300.0f / z - view.pan.y, bottom = 300.0f + 300.0f / z - view.pan.y;
  const Camera::MinimapRect square{ox, oy, ox + w, oy + h};
  const Camera::MinimapRect shown{ox + (left - Camera::kMapMin) * sx, oy + (top - Camera::kMapMin) * sy,
                                  ox + (right - Camera::kMapMin) * sx, oy + (bottom - Camera::kMapMin) * sy};
  Math::Vector3 lines[8];
  const int32_t n = Camera::ClippedOutline(square, shown, lines);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->SetLineWidth(1.0f);
  for (int32_t i = 0; i < n; ++i) gfx->DrawLine(lines[2 * i], lines[2 * i + 1]);
  gfx->SetPointSmooth(false);
  gfx->SetPointSize(1.0f);
}

