#pragma once
// The front end's living backdrop (sixteen ships of random designs drifting across the
// screen, each trailing particles) and the dissolve with which every screen opens (the
// previous picture breaks up in random 10 x 10 squares over 0.2 s). Main thread only.
#include <cstdint>

namespace Backdrop {

constexpr int32_t kShips = 16;
constexpr int32_t kColumns = 80;
constexpr int32_t kRows = 60;
constexpr float kDissolveSeconds = 0.2f;
// The colours of the ships' trails, from birth to death.
constexpr float kTrailStart[4] = {1.0f, 1.0f, 0.0f, 1.0f};
constexpr float kTrailEnd[4] = {0.6549f, 0.0f, 0.9019f, 0.4f};

// One frame of the drifting ships inside the caller's 800 x 600 2D view.
void Draw();
// Restarts the dissolve (every screen start calls it).
void InitDoorTransition();
// One frame of the dissolve, drawn last in a screen's frame.
void DrawDoorTransition();
// Destroys the ships' particle emitters; the next Draw starts afresh.
void FreeEmitters();
// Deletes the dissolve's copy of the screen (a match start: the front end is left); the next
// dissolve drawn makes a new one.
void FreeTextures();

// For tests: the dissolve's state and one ship, and a dissolve under way ended at once (a run
// starts without one).
float DissolveTimer();
void EndDoorTransition();
int32_t RevealedCells();
struct ShipState {
  float x, y, vx, vy;
  int32_t design;
  int32_t emitter;
};
ShipState Ship(int32_t i);
void SetShip(int32_t i, const ShipState& s);
bool Initialised();
// The dissolve's copy of the screen; 0 while there is none.
uint32_t CaptureTexture();

}  // namespace Backdrop
