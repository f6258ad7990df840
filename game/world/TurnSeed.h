#pragma once
// The turn engine's seed as the objects of the world move it on, without reaching for the
// turn engine itself (GameThread.cpp keeps the seed and defines this).
namespace Game {

// The seed moves one step on, as a step of the turn moves it: what follows draws from a fresh
// sequence. Nothing happens while there is no turn engine. Under "Obj_Action", as every change
// of the seed.
void AdvanceTurnSeed();

}  // namespace Game
