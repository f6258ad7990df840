#pragma once

// Sine, cosine and tangent of whole degrees, built once at start-up.
namespace Math {

extern float CosTable[360];
extern float SinTable[360];
extern float TanTable[360];

void BuildTrigTables();

}  // namespace Math
