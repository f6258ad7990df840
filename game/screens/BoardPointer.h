#pragma once
// What the battlefield view asks of the blackboard overlays that sit over it, without
// reaching for them (BlackboardOverlay.cpp answers).

// A board in draw or erase mode: it owns the left button over the battlefield.
bool BlackboardTakesPointer();
