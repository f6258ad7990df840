/*
 * Holds 624 words of state and the index of the next unread one. Seeding fills the words and marks
 * them all as read, so the following draw renews the whole block first. Integer and real draws all
 * pass through RandomUInt32 and so advance one shared sequence.
 */
#include "engine/core/Random.h"

#include "platform/Clock.h"

namespace Math {

// The draws below leave this alone: only Reseed and ReseedFromClock zero it here, and a direct
// SeedRandom does not.
int32_t numRandSinceLast = 0;

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

uint32_t state[kN];
// kN means seeded with every word read; kN + 1 also makes Regenerate seed first.
int index = kN + 1;  // never seeded

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far) {
  uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void Regenerate() {
  if (index == kN + 1) SeedRandom(5489u);
  int k = 0;
  for (; k < kN - kM; ++k) state[k] = Twist(state[k], state[k + 1], state[k + kM]);
  // From k = 227 the far word is one already renewed in this pass (227 reads state[0]), so the
  // order must stay ascending.
  for (; k < kN - 1; ++k) state[k] = Twist(state[k], state[k + 1], state[k + (kM - kN)]);
  state[kN - 1] = Twist(state[kN - 1], state[0], state[kM - 1]);
  index = 0;
}

}  // namespace

void SeedRandom(uint32_t seed) {
  state[0] = seed;
  for (int i = 1; i < kN; ++i)
    state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + uint32_t(i);
  index = kN;
}

void SeedRandomByArray(const uint32_t* keys, int32_t count) {
  SeedRandom(19650218u);
  if (!keys || count <= 0) {
    // Nothing to mix in: an empty key would divide by zero in the reference loop.
    keys = nullptr;
    count = 0;
  }
  int i = 1, j = 0;
  for (int k = (kN > count ? kN : count); k > 0; --k) {
    uint32_t key = keys ? keys[j] : 0u;
    state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + key + uint32_t(j);
    ++i;
    if (keys) ++j;
    if (i >= kN) {
      // Word 1 mixes in state[i - 1], so the last word is carried to slot 0 to keep the chain
      // unbroken.
      state[0] = state[kN - 1];
      i = 1;
    }
    if (j >= count) j = 0;
  }
  for (int k = kN - 1; k > 0; --k) {
    state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
    ++i;
    if (i >= kN) {
      state[0] = state[kN - 1];
      i = 1;
    }
  }
  // The next twist uses only the top bit of this word; setting it rules out an all-zero state,
  // which would yield zeros forever.
  state[0] = 0x80000000u;
}

uint32_t RandomUInt32() {
  if (index >= kN) Regenerate();
  uint32_t y = state[index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

int32_t RandomInt31() { return int32_t(RandomUInt32() >> 1); }

double RandomReal1() { return RandomUInt32() * (1.0 / 4294967295.0); }

// The largest result, 1 - 2^-32, becomes 1.0 if narrowed to float.
double RandomReal() { return RandomUInt32() * (1.0 / 4294967296.0); }

double RandomReal3() { return (double(RandomUInt32()) + 0.5) * (1.0 / 4294967296.0); }

// Takes two draws: 27 bits of a above 26 bits of b.
double RandomRes53() {
  uint32_t a = RandomUInt32() >> 5;
  uint32_t b = RandomUInt32() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

void Reseed(int32_t value) {
  numRandSinceLast = 0;
  SeedRandom(uint32_t(value));
}

void ReseedFromClock() {
  numRandSinceLast = 0;
  SeedRandom(Platform::Milliseconds());
}

}  // namespace Math
