#pragma once
#include <cstdint>

// The process-wide MT19937 generator. The turn simulation reseeds it with the same value on
// every machine before every step, so all machines draw the same numbers; the draw counter
// lets the game compare machines.
namespace Math {

// Random draws since the last reseed; the game's draw helpers add one per draw.
extern int32_t numRandSinceLast;

void SeedRandom(uint32_t seed);
void SeedRandomByArray(const uint32_t* keys, int32_t count);

uint32_t RandomUInt32();
int32_t RandomInt31();     // 0 .. 2^31 - 1
double RandomReal1();      // [0, 1]
double RandomReal();       // [0, 1)
double RandomReal3();      // (0, 1)
double RandomRes53();      // [0, 1) with 53-bit resolution

// Restarts the sequence from value and zeroes the draw counter. Every value, -1 included,
// is a seed: the per-step seeds of a match must never reach the clock.
void Reseed(int32_t value);
// Restarts the sequence from the millisecond clock (start-up only) and zeroes the counter.
void ReseedFromClock();

}  // namespace Math
