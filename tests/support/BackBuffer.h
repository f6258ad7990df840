#pragma once
// The back buffer after a frame, 800 x 600, read once, and pixel tests over it: for probes
// of what a frame drew where.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "game/world/Fx.h"

class Shot {
 public:
  Shot() : rgba_(800 * 600 * 4) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  }
  const uint8_t* At(int x, int y) const { return &rgba_[(size_t(599 - y) * 800 + size_t(x)) * 4]; }
  // Pixels of the rectangle [x0, x1) x [y0, y1) that match.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(const uint8_t*)>& match) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(600, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(800, x1); ++x) n += match(At(x, y)) ? 1 : 0;
    return n;
  }
  // Some pixel within `r` of (x, y) on both axes matches.
  bool Near(float x, float y, int r, const std::function<bool(const uint8_t*)>& match) const {
    const int cx = int(std::lround(x)), cy = int(std::lround(y));
    return Count(cx - r, cy - r, cx + r + 1, cy + r + 1, match) > 0;
  }

 private:
  std::vector<uint8_t> rgba_;
};

// A pixel of the team's colour, however shaded: bright enough, and its channels in the
// colour's proportions.
inline std::function<bool(const uint8_t*)> OfTeam(int32_t team) {
  const GameFx::Colour c = GameFx::TeamColour(team);
  return [c](const uint8_t* p) {
    const float m = float(std::max({p[0], p[1], p[2]}));
    if (m < 70.0f) return false;
    const float k[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
      if (std::fabs(float(p[i]) / m - k[i]) > 0.3f) return false;
    return true;
  };
}
