/*
 * The tables read as zero until BuildTrigTables has run, and are indexed by whole degrees from 0
 * to 359.
 */
#include "engine/core/TrigTables.h"

#include "engine/core/Matrix4.h"
#include "engine/core/Trig.h"

namespace Math {

float CosTable[360];
float SinTable[360];
float TanTable[360];

void BuildTrigTables() {
  for (int i = 0; i < 360; ++i) {
    double angle = DegreesToRadians(float(i));
    const double c = Cosine(angle), s = Sine(angle);
    CosTable[i] = float(c);
    SinTable[i] = float(s);
    // Divides the doubles, before either is rounded.
    TanTable[i] = float(s / c);
  }
}

}  // namespace Math
