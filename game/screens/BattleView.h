#pragma once
// The battlefield view: the task that draws the match while it runs, one frame per pass.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "game/screens/Camera.h"

namespace GUI { class Font; }
namespace Manager { class BasicObj; }

class RenderGameThread : public Kernel::Thread {
 public:
  RenderGameThread();
  void Run() override;
  void OnWake() override;
  // One frame without the yields that end Run.
  void DrawFrame(float dt);

  float planningLimit = 60.0f;
  float planningLeft = 60.0f;
  char chatEntry[256] = {};

  Camera::View view;
  Camera::RevealList reveal;
  float cycleTimer = 0.0f;
  int32_t ownShips = 0;

  // The match protocol's calls into the view: a match has started on this machine (the
  // effects cleared, the background scattered, the view woken with the start countdown); a
  // turn has been completed (planning begins again); the match has ended (the view sleeps
  // and the statistics screen wakes). InstallMatchHooks hands them to the match protocol.
  static void OnMatchStarted();
  static void OnTurnCompleted();
  static void OnMatchEnded();
  static void InstallMatchHooks();

  // The fonts the view writes with (the program's normal, big and huge fonts).
  static void SetFonts(GUI::Font* normal, GUI::Font* big, GUI::Font* huge);
  // Team colours (0..1) the ships and banner are drawn in.
  static void SetTeamColours(const float (*colours)[3]);

  // The countdown's text and scale for a planning time left past the limit by `excess`
  // seconds on the given turn: "3", "2", "1" then "Fight!" on the first turn; empty when
  // nothing shows.
  static const char* CountdownText(float excess, int32_t turn, char* buffer, int32_t size);
  // The winner banner ("Green Wins" .. "Draw"); empty for no winner.
  static const char* BannerText(int32_t winner);

 private:
  void Controls(float dt);
  void DrawStars();
  void DrawWorld(float dt);
  void DrawObject(const Manager::BasicObj* object);
  void SelectByClick();
  void DrawHud();
  void DrawMinimap();
  void DrawCountdownAndBanner();
  void PlanningTimer(float dt);
  bool countdownShown_ = false;
  bool digitZoomed_ = false;
};

extern RenderGameThread* TheRenderGameThread;
