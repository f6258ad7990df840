#include "engine/core/TrigTables.h"

#include <cmath>

#include "engine/core/Matrix4.h"

namespace Math {

float CosTable[360];
float SinTable[360];
float TanTable[360];

void BuildTrigTables() {
  for (int i = 0; i < 360; ++i) {
    double angle = DegreesToRadians(float(i));
    CosTable[i] = float(std::cos(angle));
    SinTable[i] = float(std::sin(angle));
    TanTable[i] = float(std::tan(angle));
  }
}

}  // namespace Math
