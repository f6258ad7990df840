#pragma once
// The battlefield view: the task that draws the match while it runs, one frame per pass.
// It draws what the turn computed and changes none of it: everything random it shows (the
// background streak, the engine particles' emitters while it advances them, the sparks of
// invincible ships) comes from its own generator, never from the game's.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"
#include "game/screens/BattleViewArt.h"
#include "game/screens/Camera.h"
#include "game/world/PlayerTable.h"

namespace GUI { class Font; }
namespace Manager { class BasicObj; }
namespace Mission::CTP { class Base; }
class Ship;
class Upgrade;

class RenderGameThread : public Kernel::Thread {
 public:
  RenderGameThread();
  // The battlefield is reached through TheRenderGameThread; it must never outlive the task.
  ~RenderGameThread() override;
  void Run() override;
  void OnWake() override;
  // One frame without the yields that end Run.
  void DrawFrame(float dt);

  float planningLimit = 60.0f;
  float planningLeft = 60.0f;
  // The chat line being typed; always terminated within its 256 bytes.
  char chatEntry[256] = {};

  Camera::View view;
  Camera::RevealList reveal;
  float cycleTimer = 0.0f;
  int32_t ownShips = 0;
  // Pointer orders: the ship whose destination follows the pointer while button 0 is held
  // (by id, 0 none; it follows once the pointer has left the press's spot), and the targeting
  // mode the ship panel's TARGETING sets (the next left press anywhere ends it).
  uint32_t draggedId = 0;
  uint8_t targetingMode = 0;
  // Ships of each player the minimap counted in the last frame, for a ships list (this layout
  // shows none: the player list names each player with its level only).
  int32_t shipsOfPlayer[32] = {};

  // The match protocol's calls into the view (through Screens::MatchLink): a match has
  // started on this machine (the effects cleared, the background scattered, the view woken
  // with the start countdown); a turn has been completed (planning begins again); the match
  // has ended (the view sleeps and, when asked, the statistics screen wakes).
  static void OnMatchStarted();
  static void OnTurnCompleted();
  static void OnMatchEnded(bool statistics);

  using Art = BattleViewArt;
  static void SetArt(const Art& art);
  // The view's own copy, which a picture the lobby replaces is written into.
  static Art& ArtInUse();
  // The fonts the view writes with (the program's normal, big and huge fonts).
  static void SetFonts(GUI::Font* normal, GUI::Font* big, GUI::Font* huge);

  // The countdown's text for a planning time left past the limit by `excess` seconds on the
  // given turn: "3", "2", "1" then "Fight!" on the first turn; empty when nothing shows.
  static const char* CountdownText(float excess, int32_t turn, char* buffer, int32_t size);
  // The winner banner ("Green Wins" .. "Draw"); empty for no winner.
  static const char* BannerText(int32_t winner);
  // How lit the notice of whom a turn waits for is, `waitedSeconds` into the wait: fully as it
  // begins and again at each repeat period, fading to nothing over a second and a half.
  static constexpr double kNoticeGlowSeconds = 1.5;
  static float NoticeGlow(double waitedSeconds, double repeatSeconds);
  // The planning limit of this frame: 30 s and 10 s per own ship, or per ship of the local
  // player's squad when it warps in at the coming turn.
  static float ComputePlanningLimit(int32_t ownShips) VQ_REQUIRES(Match::PlayerDataLock());

  // The ship panel's armory slot (row x 10 + column) under a screen point of the grid,
  // clamped into the grid's 10 columns and 4 rows.
  static int32_t ArmorySlotAt(float x, float y);
  // The status line of a ship under the pointer, built into `out` (512 bytes; always
  // terminated): owner and name, then what the local player may know of its state.
  static const char* StatusText(const Ship& ship, bool inspectable, char* out, int32_t size);
  // The local player may see this ship's details (revealed, of his team, a replay, or a solo
  // player who has no ships left).
  bool Inspectable(const Ship& ship) const;
  // The pointer lies on the HUD (a GUI_CLICK_ZONE of the page), not on the battlefield.
  static bool OverClickZone();

 private:
  void EndOfMatch();
  void Controls(float dt);
  void DrawStreak(float dt);
  void DrawParticles(float dt);
  void OwnShipPass();
  void ShipPanel(float dt);
  void DescribeShipOf(Ship& ship);
  void ShipPanelOrders(Ship* ship);
  void DrawPortrait(Ship& ship);
  void ClickZonePresses(float x, float y);
  void ArmoryGrid(float x, float y);
  void StatusTooltip();
  bool PointerOnPanelButton();
  bool PointerOnShipInfo(float x, float y) const;
  void DrawWorld(float dt);
  bool DrawShipBody(Ship* ship, float dt);
  void DrawShipOverlays(Ship* ship, float dt);
  void DrawPlanningOverlays(Ship* ship);
  void DrawDraggedReach();
  void DrawLaunchPreviews(Ship* ship);
  void DrawOtherObject(Manager::BasicObj* object, float dt) VQ_REQUIRES(Match::PlayerDataLock());
  // Capture the Pod: where a ship takes a pod, and where a carrier scores at its base.
  Ship* ReachShip();
  void DrawPodReach(Upgrade* pod, float sx, float sy) VQ_REQUIRES(Match::PlayerDataLock());
  void DrawScoringReach(Mission::CTP::Base* base, float sx, float sy) VQ_REQUIRES(Match::PlayerDataLock());
  void DrawWarpInPreviews() VQ_REQUIRES(Match::PlayerDataLock());
  void PointerStep();
  void LeftPress(float x, float y, const Math::Vector3& w);
  void LeftHeld(float x, float y, const Math::Vector3& w);
  Ship* PathShipUnderPointer(float x, float y);
  void DrawHud(float dt);
  void DrawChat(float dt);
  void DrawPlayerValues(float dt);
  void DrawTimerAndTurn();
  void DrawWaitingNotice();
  void DrawMinimap();
  void DrawCountdownAndBanner();
  void PlanningTimer(float dt);
  void HandOver(bool spacePressed);

  // The match end asked for by a network thread, carried out by the next frame on the main
  // thread (the kernel's tasks are the main thread's).
  void ApplyMatchEnd();
  std::thread::id mainThread_;
  std::atomic<bool> endQueued_{false};
  std::atomic<bool> statisticsQueued_{false};
  bool countdownShown_ = false;
  // The start countdown runs this frame: the HUD below the page is not drawn.
  bool counting_ = false;
  bool digitZoomed_ = false;
  bool advanceClicked_ = false;
  bool targetSetThisFrame_ = false;
  // The minimap's square as the HUD last drew it (a press inside centres the view there).
  float minimapX_ = 652.0f, minimapY_ = 452.0f, minimapW_ = 140.0f, minimapH_ = 140.0f;
  // Where the selected ship's info panel was drawn last frame (its clicks are its own).
  bool shipInfoShown_ = false;
  Math::Vector3 shipInfoCentre_;
  Math::Vector3 previousPointer_{0.0f, 0.0f, 0.0f};
  // Where the held left button went down, and whether the pointer has left that spot since:
  // until it has, the press is a click.
  float pressX_ = 0.0f, pressY_ = 0.0f;
  bool pressMoved_ = false;
  // Why the dragged destination stops short of the pointer is said once a drag: when the
  // pointer has stayed past the ship's reach, for one reason, for a moment (kShortSaidAfter),
  // or is released there. shortSince_ is when that reason (shortWhy_) began; below 0 the
  // pointer is within the reach.
  static constexpr double kShortSaidAfter = 0.4;
  bool shortSaid_ = false;
  double shortSince_ = -1.0;
  std::string shortWhy_;
  void SayWhyShort(const Ship& ship, const Math::Vector3& w, bool dropped);
  // The last pointer point the dragged destination followed in this press, if it followed one.
  bool dragFollowed_ = false;
  Math::Vector3 dragPoint_;
  // The left button up: the dragged ship, if any, is let go; `released` in the frame it went up.
  void Drop(bool released);
  // What has been said of the player's own ships in the turn saidTurn_, by ship id and words:
  // each is said once a turn, so that dragging again for the same reason adds nothing to the
  // chat log, where the match's own events must stay readable. A new turn's planning, or a
  // new match, starts afresh. True when the line was said now.
  int32_t saidTurn_ = 0;
  std::set<std::pair<uint32_t, std::string>> saidThisTurn_;
  bool SayOfShip(uint32_t id, const char* name, const std::string& why);
  float scannerSpin_ = 0.0f;
  float selectionPulse_ = 0.0f;
  float sparkCarry_ = 0.0f;
  float underlineAlpha_ = 0.0f;
  float backspaceTimer_ = -200.0f;
  uint8_t blinkState_ = 0;
  // The background streak (doubled view coordinates) and its countdown.
  Math::Vector3 streakPosition_, streakDirection_;
  float streakAlpha_ = 0.0f, streakSpeed_ = 0.0f, streakLength_ = 0.0f;
  float streakCountdown_ = 1.0f;
  bool streakAlive_ = false;
};

extern RenderGameThread* TheRenderGameThread;
