// vqart LIST OUT_DIR
//
// Draws the battlefield's art into OUT_DIR (game file names, backslashes allowed): ship
// sprites, missiles, asteroids, barrier bands, the capture-the-pod base and spawn, the view's
// markers, glows and shading, the HUD icons, and the background decals (JPEG). Each line of
// the list is one picture:
//
//   ship     NAME SIZE STYLE     a hull of SIZE pixels centred in the 16/32/64/128 square that
//                                holds it, nose up (-Y); dark magenta marks the team areas
//   missile  NAME STYLE          an 8 x 16 missile, nose up
//   rock     NAME TEX SIZE SEED  an asteroid SIZE wide in the middle of a TEX square
//   band     NAME STYLE          a 32 x 32 energy band (barrier layers), running top-bottom
//   marker   NAME SIZE STYLE     a keyed white marker (target, selector, destination)
//   glow     NAME SIZE STYLE     a light picture on black, added to the screen when drawn
//   icon     NAME SIZE STYLE     a keyed HUD icon
//   item     NAME W H MOTIF RGB  an item picture: a slate tile with a motif in the hex colour
//                                RGB, or a bare mark (emblem, launcher order, gauge)
//   decal    NAME SIZE SEED      a nebula on black, written as JPEG
//
// One look: flat fills lit from the top left, a one-pixel darker outline, slate hulls, team
// colour only where the mask puts it. Shapes are sampled 4 x 4 times per pixel and reduced
// with a key-aware step: a pixel is either the key or fully opaque. Files are written only
// when their bytes change.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Bmp.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

struct Colour {
  float r, g, b;
};
Colour Hex(unsigned v) { return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f}; }
Colour Mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Colour Scale(Colour a, float s) { return {std::min(1.0f, a.r * s), std::min(1.0f, a.g * s), std::min(1.0f, a.b * s)}; }

const Colour kHull = Hex(0x8E9AAE), kHullDark = Hex(0x5E6A7E), kPlate = Hex(0x727E92), kOutline = Hex(0x151B27);
const Colour kGlass = Hex(0xB8D6E6), kEngine = Hex(0x2C3442), kGlowWarm = Hex(0xF2994A), kCyan = Hex(0x3FC1E8);
const Colour kTeamKey{128.0f / 255.0f, 0.0f, 128.0f / 255.0f};
const Colour kRock = Hex(0x7A7068), kRockDark = Hex(0x4E4640), kRockLight = Hex(0xA39A90);
const Colour kWhite{1, 1, 1}, kText = Hex(0xE8EEF5);

struct Sample {
  bool covered = false;
  Colour c{0, 0, 0};
  bool team = false;  // team area: the exact key colour, never blended
};
// x, y in pixels of the picture.
using Shader = std::function<Sample(float x, float y)>;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

// Samples 4 x 4 per pixel. Keyed: a pixel is the key unless most samples are covered; a
// team pixel is exactly dark magenta; a one-pixel outline where a covered pixel touches the
// key. Unkeyed (light pictures): the mean of the samples over black.
Image Render(int w, int h, const Shader& shade, bool keyed, bool outline = true) {
  Image img{w, h, {}};
  img.rgb.assign(size_t(w) * size_t(h) * 3, 0);
  std::vector<uint8_t> cover(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int covered = 0, team = 0;
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Sample s = shade(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f);
          if (!s.covered) continue;
          ++covered;
          if (s.team) ++team;
          sum = {sum.r + s.c.r, sum.g + s.c.g, sum.b + s.c.b};
        }
      }
      uint8_t* p = &img.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      if (!keyed) {
        p[0] = uint8_t(std::lround(std::min(1.0f, sum.r / 16.0f) * 255.0f));
        p[1] = uint8_t(std::lround(std::min(1.0f, sum.g / 16.0f) * 255.0f));
        p[2] = uint8_t(std::lround(std::min(1.0f, sum.b / 16.0f) * 255.0f));
        continue;
      }
      if (covered * 2 < 16) {
        p[0] = 255, p[1] = 0, p[2] = 255;
        continue;
      }
      cover[size_t(y) * size_t(w) + size_t(x)] = team * 2 >= covered ? 2 : 1;
      if (team * 2 >= covered) {
        p[0] = 128, p[1] = 0, p[2] = 128;
        continue;
      }
      const float n = float(covered - team);
      p[0] = uint8_t(std::lround(std::min(1.0f, sum.r / n) * 255.0f));
      p[1] = uint8_t(std::lround(std::min(1.0f, sum.g / n) * 255.0f));
      p[2] = uint8_t(std::lround(std::min(1.0f, sum.b / n) * 255.0f));
      // Never a key colour by accident.
      if ((p[0] == 255 || p[0] == 128) && p[1] == 0 && p[2] == p[0]) p[1] = 1;
    }
  }
  if (keyed && outline) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (cover[size_t(y) * size_t(w) + size_t(x)] == 0) continue;
        bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        for (int k = 0; k < 4 && !edge; ++k) {
          const int nx = x + (k == 0) - (k == 1), ny = y + (k == 2) - (k == 3);
          edge = cover[size_t(ny) * size_t(w) + size_t(nx)] == 0;
        }
        if (!edge) continue;
        uint8_t* p = &img.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = uint8_t(kOutline.r * 255), p[1] = uint8_t(kOutline.g * 255), p[2] = uint8_t(kOutline.b * 255);
      }
    }
  }
  return img;
}

// Polygons in unit coordinates (-0.5 .. 0.5 across the hull, y down, nose at -0.5).
struct Poly {
  enum Fill { kHullFill, kDark, kPlateFill, kTeam, kGlassFill, kEngineFill, kWarm } fill;
  std::vector<std::pair<float, float>> pts;
  bool mirror = false;  // also drawn mirrored about x = 0
};

bool Inside(const std::vector<std::pair<float, float>>& pts, float x, float y) {
  bool in = false;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const float xi = pts[i].first, yi = pts[i].second, xj = pts[j].first, yj = pts[j].second;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

Sample FillSample(Poly::Fill f) {
  Sample s;
  s.covered = true;
  switch (f) {
    case Poly::kHullFill: s.c = kHull; break;
    case Poly::kDark: s.c = kHullDark; break;
    case Poly::kPlateFill: s.c = kPlate; break;
    case Poly::kTeam: s.team = true; break;
    case Poly::kGlassFill: s.c = kGlass; break;
    case Poly::kEngineFill: s.c = kEngine; break;
    case Poly::kWarm: s.c = kGlowWarm; break;
  }
  return s;
}

// A circle as a polygon.
std::vector<std::pair<float, float>> Circle(float cx, float cy, float r, int n = 24) {
  std::vector<std::pair<float, float>> pts;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

using P = Poly;
std::vector<Poly> Hull(const std::string& style) {
  if (style == "scout") {
    return {{P::kHullFill, {{0, -0.5f}, {0.12f, -0.1f}, {0.44f, 0.3f}, {0.2f, 0.36f}, {0.14f, 0.5f}, {0, 0.38f}}, true},
            {P::kTeam, {{0.24f, 0.14f}, {0.44f, 0.3f}, {0.3f, 0.33f}}, true},
            {P::kDark, {{0.04f, 0.2f}, {0.12f, 0.24f}, {0.12f, 0.44f}, {0.04f, 0.4f}}, true},
            {P::kGlassFill, {{0, -0.28f}, {0.06f, -0.1f}, {0, -0.02f}}, true}};
  }
  if (style == "fighter") {
    return {{P::kHullFill, {{0, -0.5f}, {0.1f, -0.26f}, {0.12f, 0.0f}, {0.46f, -0.06f}, {0.46f, 0.14f}, {0.16f, 0.3f},
                            {0.14f, 0.46f}, {0, 0.4f}}, true},
            {P::kTeam, {{0.3f, -0.04f}, {0.46f, -0.06f}, {0.46f, 0.14f}, {0.3f, 0.2f}}, true},
            {P::kDark, {{0.12f, 0.02f}, {0.24f, 0.0f}, {0.24f, 0.24f}, {0.16f, 0.28f}}, true},
            {P::kEngineFill, {{0.04f, 0.34f}, {0.12f, 0.34f}, {0.12f, 0.48f}, {0.04f, 0.48f}}, true},
            {P::kGlassFill, {{0, -0.3f}, {0.06f, -0.14f}, {0.05f, -0.02f}, {0, 0.0f}}, true}};
  }
  if (style == "frigate") {
    return {{P::kHullFill, {{0, -0.5f}, {0.16f, -0.34f}, {0.18f, 0.36f}, {0.1f, 0.5f}, {0, 0.5f}}, true},
            {P::kPlateFill, {{0.18f, -0.12f}, {0.4f, -0.04f}, {0.42f, 0.34f}, {0.18f, 0.3f}}, true},
            {P::kTeam, {{0.3f, -0.02f}, {0.4f, -0.04f}, {0.42f, 0.34f}, {0.32f, 0.32f}}, true},
            {P::kDark, {{0.04f, -0.2f}, {0.1f, -0.2f}, {0.1f, 0.3f}, {0.04f, 0.3f}}, true},
            {P::kEngineFill, {{0.02f, 0.4f}, {0.12f, 0.4f}, {0.1f, 0.5f}, {0.02f, 0.5f}}, true},
            {P::kGlassFill, {{0, -0.4f}, {0.06f, -0.3f}, {0, -0.24f}}, true}};
  }
  if (style == "destroyer") {
    return {{P::kHullFill, {{0, -0.5f}, {0.22f, -0.3f}, {0.48f, 0.22f}, {0.4f, 0.44f}, {0.16f, 0.5f}, {0, 0.44f}}, true},
            {P::kTeam, {{0.3f, 0.0f}, {0.48f, 0.22f}, {0.42f, 0.34f}, {0.26f, 0.12f}}, true},
            {P::kPlateFill, {{0.06f, -0.3f}, {0.16f, -0.2f}, {0.2f, 0.3f}, {0.06f, 0.34f}}, true},
            {P::kDark, {{0.2f, 0.32f}, {0.36f, 0.3f}, {0.38f, 0.42f}, {0.2f, 0.46f}}, true},
            {P::kEngineFill, {{0.03f, 0.38f}, {0.12f, 0.38f}, {0.12f, 0.48f}, {0.03f, 0.46f}}, true},
            {P::kGlassFill, {{0, -0.22f}, {0.07f, -0.12f}, {0.05f, -0.04f}, {0, -0.02f}}, true}};
  }
  if (style == "lancer") {
    return {{P::kHullFill, {{0.06f, -0.5f}, {0.1f, -0.14f}, {0.3f, 0.1f}, {0.32f, 0.36f}, {0.12f, 0.42f}, {0.1f, 0.5f},
                            {0, 0.44f}, {0, -0.2f}, {0.03f, -0.2f}}, true},
            {P::kDark, {{0.06f, -0.5f}, {0.1f, -0.14f}, {0.06f, -0.14f}}, true},
            {P::kTeam, {{0.18f, 0.06f}, {0.3f, 0.1f}, {0.32f, 0.3f}, {0.2f, 0.24f}}, true},
            {P::kEngineFill, {{0.02f, 0.36f}, {0.1f, 0.36f}, {0.1f, 0.48f}, {0.02f, 0.46f}}, true},
            {P::kGlassFill, {{0, -0.1f}, {0.05f, 0.0f}, {0, 0.08f}}, true}};
  }
  if (style == "phantom") {
    return {{P::kHullFill, {{0, -0.46f}, {0.16f, -0.2f}, {0.5f, 0.1f}, {0.4f, 0.2f}, {0.42f, 0.44f}, {0.2f, 0.24f},
                            {0.1f, 0.34f}, {0, 0.22f}}, true},
            {P::kTeam, {{0.36f, 0.02f}, {0.5f, 0.1f}, {0.4f, 0.2f}, {0.42f, 0.44f}, {0.32f, 0.26f}}, true},
            {P::kDark, {{0.04f, -0.1f}, {0.14f, -0.06f}, {0.12f, 0.2f}, {0.04f, 0.2f}}, true},
            {P::kGlassFill, {{0, -0.32f}, {0.07f, -0.18f}, {0, -0.1f}}, true}};
  }
  if (style == "pod") {
    return {{P::kHullFill, Circle(0, 0, 0.44f)},
            {P::kTeam, {{-0.44f, 0.06f}, {0.44f, 0.06f}, {0.4f, 0.2f}, {-0.4f, 0.2f}}},
            {P::kGlassFill, Circle(0, -0.16f, 0.16f, 12)}};
  }
  if (style == "drone") {
    return {{P::kHullFill, {{0, -0.5f}, {0.34f, 0.0f}, {0, 0.42f}}, true},
            {P::kTeam, {{0.2f, -0.1f}, {0.34f, 0.0f}, {0.2f, 0.12f}}, true},
            {P::kEngineFill, Circle(0, 0.04f, 0.12f, 12)},
            {P::kWarm, Circle(0, 0.04f, 0.05f, 8)}};
  }
  if (style == "station") {
    std::vector<Poly> s = {{P::kHullFill, Circle(0, 0, 0.48f, 32)}, {P::kDark, Circle(0, 0, 0.36f, 32)},
                           {P::kPlateFill, Circle(0, 0, 0.2f, 24)}, {P::kGlassFill, Circle(0, 0, 0.08f, 12)}};
    for (int k = 0; k < 4; ++k) {
      const float a = 1.5707963f * float(k) + 0.785398f;
      const float c = std::cos(a), d = std::sin(a);
      s.push_back({P::kTeam, Circle(0.42f * c, 0.42f * d, 0.06f, 10)});
      s.push_back({P::kPlateFill, {{-0.04f * d + 0.2f * c, 0.04f * c + 0.2f * d}, {0.04f * d + 0.2f * c, -0.04f * c + 0.2f * d},
                                   {0.04f * d + 0.36f * c, -0.04f * c + 0.36f * d}, {-0.04f * d + 0.36f * c, 0.04f * c + 0.36f * d}}});
    }
    s.push_back({P::kEngineFill, {{-0.05f, -0.5f}, {0.05f, -0.5f}, {0.05f, -0.4f}, {-0.05f, -0.4f}}});
    return s;
  }
  // "random": an unknown hull, a question mark on a plate.
  std::vector<Poly> s = {{P::kPlateFill, Circle(0, 0, 0.46f, 28)}, {P::kDark, Circle(0, 0, 0.36f, 28)}};
  std::vector<std::pair<float, float>> hook;
  for (int i = 0; i <= 12; ++i) {
    const float a = 3.1415926f * (1.0f + 1.25f * float(i) / 12.0f);
    hook.push_back({0.14f * std::cos(a), -0.1f + 0.14f * std::sin(a)});
  }
  for (int i = 12; i >= 0; --i) {
    const float a = 3.1415926f * (1.0f + 1.25f * float(i) / 12.0f);
    hook.push_back({0.06f * std::cos(a), -0.1f + 0.06f * std::sin(a)});
  }
  hook.push_back({-0.04f, 0.1f});
  hook.push_back({0.04f, 0.1f});
  s.push_back({P::kGlassFill, hook});
  s.push_back({P::kGlassFill, Circle(0, 0.22f, 0.05f, 10)});
  return s;
}

int Tier(int size) {
  for (int t : {16, 32, 64}) if (size <= t) return t;
  return 128;
}

Image DrawShip(int size, const std::string& style) {
  const std::vector<Poly> hull = Hull(style);
  const int t = Tier(size);
  const float o = float(t - size) / 2.0f;
  return Render(t, t, [&](float x, float y) {
    const float u = (x - o) / float(size) - 0.5f, v = (y - o) / float(size) - 0.5f;
    Sample s;
    for (const Poly& p : hull) {
      bool in = Inside(p.pts, u, v);
      if (!in && p.mirror) in = Inside(p.pts, -u, v);
      if (in) s = FillSample(p.fill);
    }
    return s;
  }, true);
}

// Missiles: 8 x 16, nose up.
Image DrawMissile(const std::string& style) {
  return Render(8, 16, [&](float x, float y) {
    const float u = (x - 4.0f) / 8.0f, v = y / 16.0f;  // u -0.5..0.5, v 0..1
    Sample s;
    auto body = [&](float halfWidth, float noseEnd, float tailStart) {
      if (v < 0.04f || v > 0.98f) return false;
      if (v < noseEnd) return std::fabs(u) < halfWidth * (v - 0.04f) / (noseEnd - 0.04f) + 0.02f;
      if (v > tailStart) return std::fabs(u) < halfWidth + 0.14f * (v - tailStart) / (1.0f - tailStart);
      return std::fabs(u) < halfWidth;
    };
    auto paint = [&](Colour c) { s.covered = true, s.c = c; };
    const float r = std::sqrt(u * u * 4.0f + (v - 0.5f) * (v - 0.5f));
    if (style == "dart") {
      if (body(0.14f, 0.3f, 0.75f)) paint(v < 0.24f ? kGlowWarm : kHull);
    } else if (style == "seeker") {
      if (body(0.22f, 0.3f, 0.7f)) paint(v < 0.3f ? kCyan : (v > 0.7f ? kHullDark : kHull));
    } else if (style == "torpedo") {
      if (body(0.34f, 0.28f, 0.8f)) paint(v < 0.28f ? kGlowWarm : (std::fabs(v - 0.55f) < 0.05f ? kHullDark : kHull));
    } else if (style == "cluster") {
      for (int k = 0; k < 4; ++k) {
        const float cx = k % 2 ? 0.18f : -0.18f, cy = k < 2 ? 0.3f : 0.62f;
        if ((u - cx) * (u - cx) * 4.0f + (v - cy) * (v - cy) < 0.018f) paint(k % 2 ? kHull : kGlowWarm);
      }
    } else if (style == "mine") {
      if (r < 0.24f) paint(r < 0.1f ? kGlowWarm : kHullDark);
      else if (r < 0.36f && (std::fabs(u) < 0.06f || std::fabs(v - 0.5f) < 0.03f)) paint(kHull);
    } else if (style == "disruptor") {
      if (body(0.22f, 0.26f, 0.8f)) paint(std::fabs(v - 0.45f) < 0.08f ? kCyan : kHullDark);
    } else if (style == "hook") {
      if (v < 0.3f && std::fabs(std::fabs(u) - 0.28f) < 0.1f) paint(kHull);
      else if (body(0.12f, 0.3f, 0.8f) && v >= 0.22f) paint(kHullDark);
      else if (v >= 0.22f && v < 0.3f && std::fabs(u) < 0.34f) paint(kHull);
    } else if (style == "piercer") {
      if (body(0.12f, 0.5f, 0.85f)) paint(v < 0.5f ? kWhite : kHullDark);
    } else if (style == "interceptor") {
      if (body(0.16f, 0.24f, 0.6f)) paint(v < 0.24f ? kCyan : kHull);
    } else if (style == "refit") {
      if (r < 0.34f) paint((std::fabs(u) < 0.07f && std::fabs(v - 0.5f) < 0.14f) || (std::fabs(u) < 0.24f && std::fabs(v - 0.5f) < 0.05f) ? kWhite : kHullDark);
    } else if (style == "spawnkiller") {
      if (body(0.3f, 0.3f, 0.8f)) paint(v < 0.3f ? kGlowWarm : kEngine);
    } else if (style == "pulse") {
      // Wave weapons: a ring (the pulse and the blasts) or a bar (the lance).
      if (r > 0.2f && r < 0.36f) paint(kCyan);
    } else if (style == "blast") {
      if (r > 0.18f && r < 0.38f) paint(kGlowWarm);
      else if (r < 0.1f) paint(kWhite);
    } else if (style == "lance") {
      if (std::fabs(u) < 0.12f && v > 0.06f && v < 0.94f) paint(std::fabs(u) < 0.05f ? kWhite : kCyan);
    }
    return s;
  }, true, false);
}

// A lumpy rock lit from the top left, with a few craters, `size` wide in the middle of a
// `texture`-wide square.
Image DrawRock(int texture, int size, int seed) {
  auto hash = [seed](int i) {
    uint32_t h = uint32_t(i) * 374761393u + uint32_t(seed) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h & 0xFFFF) / 65535.0f;
  };
  float bumps[9];
  for (int k = 0; k < 9; ++k) bumps[k] = 0.82f + 0.16f * hash(k);
  float craters[4][3];
  for (int k = 0; k < 4; ++k) craters[k][0] = hash(20 + k) * 0.6f - 0.3f, craters[k][1] = hash(30 + k) * 0.6f - 0.3f,
                              craters[k][2] = 0.05f + 0.07f * hash(40 + k);
  return Render(texture, texture, [&](float x, float y) {
    const float u = (x - float(texture) / 2.0f) / float(size), v = (y - float(texture) / 2.0f) / float(size);
    const float a = std::atan2(v, u) / 6.2831853f * 9.0f + 9.0f;
    const int i0 = int(a) % 9;
    const float f = a - std::floor(a);
    const float radius = 0.48f * (bumps[i0] * (1 - f) + bumps[(i0 + 1) % 9] * f);
    const float d = std::sqrt(u * u + v * v);
    Sample s;
    if (d > radius) return s;
    s.covered = true;
    // Light from the top left: lit where the surface faces (-1, -1).
    const float lit = std::clamp(0.5f - (u + v) / radius * 0.5f, 0.0f, 1.0f);
    s.c = lit > 0.66f ? kRockLight : (lit > 0.3f ? kRock : kRockDark);
    for (const auto& c : craters) {
      const float du = u - c[0], dv = v - c[1];
      const float cd = std::sqrt(du * du + dv * dv);
      if (cd < c[2]) s.c = (du + dv) > 0.0f ? kRockLight : kRockDark;
      if (cd < c[2] * 0.6f) s.c = kRockDark;
    }
    return s;
  }, true);
}

// Barrier bands, 32 x 32, running top to bottom (the picture repeats along the wall): a
// bright core with dimmer edges.
Image DrawBand(const std::string& style) {
  Colour core = kCyan;
  if (style == "ship") core = kGlowWarm;
  if (style == "missile") core = Hex(0x9FE8FF);
  if (style == "phased") core = Hex(0x9A7FD0);
  if (style == "team") core = kWhite;
  return Render(32, 32, [&](float x, float y) {
    const float v = std::fabs(x / 32.0f - 0.5f);
    Sample s;
    if (v > 0.34f) return s;
    s.covered = true;
    const bool tick = std::fmod(y, 8.0f) < 1.0f;
    s.c = v < 0.1f ? Mix(core, kWhite, 0.4f) : (v < 0.22f ? core : Scale(core, tick ? 0.8f : 0.5f));
    if (style == "norm") s.c = v < 0.1f ? kText : (v < 0.22f ? kHull : (tick ? kCyan : kHullDark));
    return s;
  }, true, true);
}

// White markers for the keyed loader: drawn tinted or added.
Image DrawMarker(int size, const std::string& style) {
  const float h = float(size) / 2.0f;
  return Render(size, size, [&](float x, float y) {
    const float u = (x - h) / h, v = (y - h) / h;  // -1..1
    const float d = std::sqrt(u * u + v * v);
    Sample s;
    bool on = false;
    if (style == "target") {
      on = (d > 0.62f && d < 0.76f) || (std::fabs(u) < 0.07f && d > 0.36f && d < 0.98f) || (std::fabs(v) < 0.07f && d > 0.36f && d < 0.98f);
    } else if (style == "selcolour") {
      // Four corner brackets.
      const float au = std::fabs(u), av = std::fabs(v);
      on = (au > 0.62f && au < 0.9f && av > 0.8f && av < 0.96f) || (av > 0.62f && av < 0.9f && au > 0.8f && au < 0.96f) ||
           (au > 0.8f && av > 0.8f && au < 0.96f && av < 0.96f);
    } else if (style == "selborder") {
      const float au = std::fabs(u), av = std::fabs(v);
      on = (au > 0.56f && au < 0.98f && av > 0.94f) || (av > 0.56f && av < 0.98f && au > 0.94f);
    } else if (style == "destination") {
      // Where a planned path ends: a ring round a dot, open on the diagonals.
      const bool diagonal = std::fabs(std::fabs(u) - std::fabs(v)) < 0.22f;
      on = (d > 0.6f && d < 0.9f && !diagonal) || d < 0.25f;
    }
    if (on) s.covered = true, s.c = kWhite;
    return s;
  }, true, false);
}

// Light pictures on black (added to the screen when drawn).
Image DrawGlow(int size, const std::string& style) {
  const float h = float(size) / 2.0f;
  return Render(size, size, [&](float x, float y) {
    const float u = (x - h) / h, v = (y - h) / h;
    const float d = std::sqrt(u * u + v * v);
    Sample s;
    s.covered = true;
    float k = 0.0f;
    Colour c = kWhite;
    if (style == "scanner") {
      // A ring swept by a fading arc: the scan range, turned as it spins.
      const float a = std::atan2(v, u);
      const float sweep = std::fmod(a + 6.2831853f, 6.2831853f) / 6.2831853f;
      k = (d > 0.94f && d < 1.0f) ? 0.9f : (d < 1.0f ? 0.35f * sweep * sweep * d : 0.0f);
    } else if (style == "gradient") {
      // The aiming arc: bright at the rim (top row) fading to the centre (bottom row).
      const float t = y / float(size);
      k = (1.0f - t) * (1.0f - t);
    } else if (style == "base") {
      k = (d > 0.86f && d < 0.96f) ? 1.0f : (d < 0.86f ? 0.25f + 0.25f * (std::fmod(d * 5.0f, 1.0f) < 0.15f ? 1.0f : 0.0f) : 0.0f);
      if (d < 0.2f) k = 0.6f;
    } else if (style == "baseborder") {
      k = d < 1.0f ? (d > 0.8f ? 1.0f : 0.55f) : 0.0f;
    } else if (style == "spawnglow") {
      const float t = y / float(size);
      k = d < 1.0f ? (1.0f - d) * (0.4f + 0.6f * t) : 0.0f;
    } else if (style == "exhaust") {
      // A puff of engine fire: a hot white heart in a soft round body, a little brighter
      // toward the top left; the particle kinds tint it (flame, team colour).
      const float lit = 1.0f + 0.12f * (-u - v);
      k = d < 1.0f ? std::pow(1.0f - d, 1.6f) * lit : 0.0f;
      k += d < 0.35f ? 0.35f * (1.0f - d / 0.35f) : 0.0f;
      c = Mix(kWhite, kText, std::min(1.0f, d));
    } else if (style == "warpmote") {
      // A mote of the warp: a sharp bright point with a four-pointed glint, cyan at its rim.
      const float glint = std::max(std::pow(std::max(0.0f, 1.0f - std::fabs(u) * 6.0f), 2.0f) * (1.0f - std::fabs(v)),
                                   std::pow(std::max(0.0f, 1.0f - std::fabs(v) * 6.0f), 2.0f) * (1.0f - std::fabs(u)));
      k = d < 1.0f ? std::pow(1.0f - d, 2.2f) + 0.6f * glint : 0.0f;
      c = Mix(kWhite, kCyan, std::min(1.0f, d * 1.4f));
    } else if (style == "warp") {
      k = d < 1.0f ? std::pow(1.0f - d, 1.5f) : 0.0f;
      const float a = std::atan2(v, u);
      k += d < 1.0f ? 0.25f * (1.0f - d) * std::pow(std::fabs(std::cos(a * 4.0f)), 8.0f) : 0.0f;
      c = Mix(kWhite, kCyan, std::min(1.0f, d * 1.2f));
    }
    s.c = Scale(c, std::min(1.0f, k));
    return s;
  }, false);
}

// Keyed HUD and effect icons.
Image DrawIcon(int size, const std::string& style) {
  const float h = float(size) / 2.0f;
  return Render(size, size, [&](float x, float y) {
    const float u = (x - h) / h, v = (y - h) / h;
    const float d = std::sqrt(u * u + v * v);
    Sample s;
    auto paint = [&](Colour c) { s.covered = true, s.c = c; };
    if (style == "pilot") {
      // A pilot: helmet with its visor over the shoulders.
      const float hu = u, hv = v + 0.2f;
      const bool helmet = hu * hu + hv * hv < 0.5f;
      const bool shoulders = v > 0.45f && v < 0.95f && std::fabs(u) < 0.9f - (0.95f - v) * 0.3f;
      if (helmet || shoulders) paint(helmet && hv > -0.2f && hv < 0.2f && std::fabs(hu) < 0.5f ? kCyan : kText);
    } else if (style == "spawn") {
      // A gate: a slate ring whose inner rim takes the team colour.
      if (d < 0.92f && d > 0.5f) paint(kHullDark);
      if (d < 0.5f && d > 0.36f) s.covered = true, s.team = true;
      if (d < 0.92f && d > 0.5f && std::fabs(u) < 0.12f) paint(kHull);
      if (d < 0.92f && d > 0.5f && std::fabs(v) < 0.12f) paint(kHull);
    } else if (style == "deflector") {
      // A flare along the front (-Y) side.
      if (d > 0.72f && d < 0.95f && v < -0.3f) paint(Mix(kWhite, kCyan, (d - 0.72f) / 0.23f));
    }
    return s;
  }, true, style == "spawn");
}

// Item pictures of the ship info panel and the item lists: a slate tile with a motif in an
// accent colour (hex), keyed. A pod's core is its team area. Emblems and launcher orders are
// drawn without the tile, to lie over other pictures or in an empty launcher.
Image DrawItem(int width, int height, const std::string& motif, const std::string& accentHex) {
  const Colour accent = Hex(unsigned(std::stoul(accentHex, nullptr, 16)));
  const bool bare = motif == "emblem" || motif == "spark" || motif == "clock" || motif == "cross" || motif == "fuse" ||
                    motif == "gauge";
  return Render(width, height, [&](float x, float y) {
    const float u = (x - float(width) / 2.0f) / (float(width) / 2.0f), v = (y - float(height) / 2.0f) / (float(height) / 2.0f);
    const float d = std::sqrt(u * u + v * v), a = std::atan2(v, u);
    Sample s;
    auto paint = [&](Colour c) { s.covered = true, s.c = c; };
    const float au = std::fabs(u), av = std::fabs(v);
    if (!bare) {
      // The tile: rounded corners, lit from the top left.
      if (std::max(au, av) < 0.96f && (au < 0.78f || av < 0.78f || (au - 0.78f) * (au - 0.78f) + (av - 0.78f) * (av - 0.78f) < 0.0324f))
        paint(Mix(kHullDark, kEngine, (u + v + 2.0f) / 4.0f));
    }
    if (motif == "dome") {
      if (d < 0.62f && v < 0.25f) paint(v < -0.2f && u < 0.0f ? kWhite : accent);
      else if (av < 0.14f + 0.25f && v >= 0.25f && v < 0.45f && au < 0.62f) paint(kHull);
    } else if (motif == "core") {
      if (d < 0.66f) paint(d < 0.28f ? kWhite : (d < 0.46f ? accent : kHull));
    } else if (motif == "unstable") {
      if (d < 0.66f) paint(d < 0.3f ? accent : kHull);
      if (d < 0.66f && std::fabs(std::sin(a * 3.0f + d * 6.0f)) < 0.18f) paint(Hex(0xE04848));
    } else if (motif == "engine") {
      if (au < 0.34f - 0.2f * (v + 0.6f) / 1.2f && v > -0.6f && v < 0.2f) paint(kHull);
      else if (v >= 0.2f && v < 0.75f && au < 0.38f * (1.0f - (v - 0.2f) / 0.55f)) paint(accent);
    } else if (motif == "thruster") {
      for (float cx : {-0.42f, 0.42f})
        if (std::fabs(u - cx) < 0.2f && av < 0.45f) paint(std::fabs(v) < 0.15f ? accent : kHull);
      if (au < 0.24f && av < 0.2f) paint(kHull);
    } else if (motif == "plate" || motif == "heavyplate") {
      const float edge = motif == "plate" ? 0.62f : 0.72f;
      if (au < edge && av < edge) {
        paint(accent);
        if (std::fabs(std::fmod(u + 2.0f, 0.5f) - 0.25f) < 0.04f || std::fabs(std::fmod(v + 2.0f, 0.5f) - 0.25f) < 0.04f)
          paint(kHullDark);
        if (motif == "heavyplate" && (au > edge - 0.12f || av > edge - 0.12f)) paint(kHull);
      }
    } else if (motif == "shield") {
      if (d > 0.4f && d < 0.66f && v < 0.2f) paint(d > 0.54f ? kWhite : accent);
      else if (d < 0.24f) paint(accent);
    } else if (motif == "rack" || motif == "twin") {
      const std::vector<float> xs = motif == "rack" ? std::vector<float>{0.0f} : std::vector<float>{-0.3f, 0.3f};
      for (float cx : xs) {
        if (std::fabs(u - cx) < 0.14f && v > -0.45f && v < 0.55f) paint(v < -0.2f ? accent : kHull);
      }
      if (av < 0.06f + 0.0f && v > 0.5f && au < 0.6f) paint(kHullDark);
    } else if (motif == "target") {
      if ((d > 0.42f && d < 0.56f) || (au < 0.08f && d < 0.7f && d > 0.18f) || (av < 0.08f && d < 0.7f && d > 0.18f)) paint(accent);
    } else if (motif == "sensor") {
      if (au < 0.08f && v > -0.1f && v < 0.65f) paint(kHull);
      const float dv = std::sqrt(u * u + (v + 0.1f) * (v + 0.1f));
      if (v < -0.1f && ((dv > 0.2f && dv < 0.3f) || (dv > 0.45f && dv < 0.55f))) paint(accent);
    } else if (motif == "repair") {
      if ((au < 0.14f && av < 0.56f) || (av < 0.14f && au < 0.56f)) paint(accent);
    } else if (motif == "prow") {
      if (v > -0.62f && v < 0.55f && au < 0.55f * (v + 0.62f) / 1.17f) paint(v < -0.2f ? accent : kHull);
    } else if (motif == "loader") {
      if (au < 0.5f && v > 0.1f && v < 0.6f) paint(kHull);
      if (au < 0.12f && v > -0.65f && v < 0.1f) paint(accent);
      if (v > -0.05f && v < 0.25f && au < 0.32f * (0.25f - v) / 0.3f) paint(accent);
    } else if (motif == "pod") {
      // Team pods: the core is the team area.
      const float e = u * u + v * v * 0.55f;
      if (e < 0.36f) {
        s.covered = true;
        if (e < 0.16f) s.team = true;
        else s.c = kHull;
      }
    } else if (motif == "capsule") {
      if (u * u * 1.8f + v * v < 0.36f) paint(v < -0.1f ? accent : kHull);
    } else if (motif == "ring") {
      if (d > 0.38f && d < 0.6f && std::fmod(a + 6.2831853f, 2.094f) > 0.35f) paint(accent);
    } else if (motif == "frame") {
      if (std::max(au, av) < 0.62f && std::max(au, av) > 0.44f) paint(accent);
      if (std::fabs(au - av) < 0.1f && au < 0.62f) paint(kHull);
    } else if (motif == "chevrons") {
      for (float off : {-0.35f, 0.05f}) {
        const float t = v - off - au * 0.7f;
        if (t > 0.0f && t < 0.2f && au < 0.55f) paint(accent);
      }
    } else if (motif == "eye") {
      if (u * u + v * v * 3.0f < 0.4f) paint(d < 0.22f ? kEngine : accent);
    } else if (motif == "spiral") {
      const float k = std::fmod(a / 6.2831853f + d * 1.6f + 4.0f, 1.0f);
      if (d < 0.66f && d > 0.12f && k < 0.28f) paint(accent);
    } else if (motif == "beacon") {
      if (au < 0.1f && v > -0.2f && v < 0.6f) paint(kHull);
      if (std::sqrt(u * u + (v + 0.35f) * (v + 0.35f)) < 0.2f) paint(accent);
    } else if (motif == "emblem") {
      // A four-pointed star in the top right corner of what it lies over.
      const float cx = 0.5f, cy = -0.5f, du = std::fabs(u - cx), dv = std::fabs(v - cy);
      if (du * dv < 0.012f && du < 0.45f && dv < 0.45f) paint(accent);
    } else if (motif == "spark") {
      const float cx = 0.45f, cy = -0.72f, du = std::fabs(u - cx), dv = std::fabs((v - cy) * 2.0f);
      if (du * dv < 0.02f && du < 0.5f && dv < 0.5f) paint(accent);
    } else if (motif == "clock") {
      const float dv = std::sqrt(u * u + v * v * 4.0f);
      if (dv > 0.6f && dv < 0.9f) paint(accent);
      else if ((au < 0.14f && v < 0.0f && v > -0.3f) || (std::fabs(v) < 0.07f && u > 0.0f && u < 0.45f)) paint(kWhite);
    } else if (motif == "cross") {
      const float w = v * 1.6f;
      if ((std::fabs(u - w) < 0.3f || std::fabs(u + w) < 0.3f) && av < 0.5f) paint(accent);
    } else if (motif == "fuse") {
      const float dv = std::sqrt(u * u + (v - 0.15f) * (v - 0.15f) * 4.0f);
      if (dv < 0.8f) paint(dv < 0.3f ? kWhite : kEngine);
      if (au < 0.12f && v < -0.2f && v > -0.6f) paint(kHull);
      if (std::sqrt(u * u + (v + 0.7f) * (v + 0.7f) * 4.0f) < 0.3f) paint(accent);
    } else if (motif == "gauge") {
      // Segments of 4 texels, one per component, from the top.
      const int row = int(y);
      if (row % 4 != 3 && au < 0.8f) paint(Mix(accent, kWhite, float(row) / float(height) * 0.5f));
    }
    return s;
  }, true, !bare);
}

// A nebula on black: layered value noise tinted in the palette's cool colours.
Image DrawDecal(int size, int seed) {
  auto hash = [seed](int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
  };
  auto noise = [&](float x, float y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hash(x0, y0), b = hash(x0 + 1, y0), c = hash(x0, y0 + 1), d = hash(x0 + 1, y0 + 1);
    return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
  };
  const Colour tints[3] = {Hex(0x2A4A8C), Hex(0x5A3A8A), Hex(0x1E6A80)};
  const Colour tint = tints[seed % 3], edge = tints[(seed + 1) % 3];
  Image img{size, size, {}};
  img.rgb.assign(size_t(size) * size_t(size) * 3, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float u = float(x) / float(size), v = float(y) / float(size);
      float n = 0.0f, amp = 0.5f, freq = 4.0f;
      for (int o = 0; o < 5; ++o) n += amp * noise(u * freq, v * freq), amp *= 0.5f, freq *= 2.0f;
      const float du = u - 0.5f, dv = v - 0.5f;
      // Fades out well before the picture's edge, so the quad never shows.
      const float fall = std::clamp(1.0f - std::sqrt(du * du + dv * dv) / 0.48f, 0.0f, 1.0f);
      const float k = std::clamp((n - 0.35f) * 1.6f, 0.0f, 1.0f) * fall * fall;
      const Colour c = Scale(Mix(edge, tint, k), k * 0.9f);
      uint8_t* p = &img.rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
      p[0] = uint8_t(c.r * 255.0f), p[1] = uint8_t(c.g * 255.0f), p[2] = uint8_t(c.b * 255.0f);
      // Sparse bright stars inside the cloud.
      if (hash(x + 7919, y) > 0.9992f) p[0] = p[1] = p[2] = 220;
    }
  }
  return img;
}

// The "shading" picture: its red channel is 255 minus the shade laid over ships, darker
// towards the bottom right, away from the light.
Image DrawShading(int size) {
  Image img{size, size, {}};
  img.rgb.assign(size_t(size) * size_t(size) * 3, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float t = (float(x) + float(y)) / float(2 * size - 2);
      const int shade = int(std::lround(std::clamp((t - 0.35f) / 0.65f, 0.0f, 1.0f) * 120.0f));
      uint8_t* p = &img.rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
      p[0] = p[1] = p[2] = uint8_t(255 - shade);
    }
  }
  return img;
}

// The next word of a list line (a picture's accent colour).
std::string Rest(std::istringstream& in) {
  std::string word;
  in >> word;
  return word.empty() ? "FFFFFF" : word;
}

std::string GamePath(const std::string& out, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return out + "/" + name;
}

bool WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    const std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == bytes) return true;
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

bool WriteBmpImage(const std::string& path, const Image& img) {
  // The encoder takes the bottom row first.
  std::vector<uint8_t> flipped(img.rgb.size());
  const size_t row = size_t(img.width) * 3;
  for (int y = 0; y < img.height; ++y) {
    std::copy_n(&img.rgb[size_t(y) * row], row, &flipped[size_t(img.height - 1 - y) * row]);
  }
  return WriteIfChanged(path, Core::EncodeBmp(flipped.data(), img.width, img.height));
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

bool WriteJpegImage(const std::string& path, const Image& img) {
  std::vector<uint8_t> bytes;
  if (stbi_write_jpg_to_func(&AppendBytes, &bytes, img.width, img.height, 3, img.rgb.data(), 92) == 0) return false;
  return WriteIfChanged(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vqart LIST OUT_DIR\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "vqart: %s cannot be read\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  std::string line;
  int lineNumber = 0;
  while (std::getline(list, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind, name, a, b, c;
    in >> kind >> name >> a >> b >> c;
    if (kind.empty()) continue;
    bool ok = true;
    const std::string path = GamePath(out, name);
    try {
      if (kind == "ship") ok = WriteBmpImage(path + ".bmp", DrawShip(std::stoi(a), b));
      else if (kind == "missile") ok = WriteBmpImage(path + ".bmp", DrawMissile(a));
      else if (kind == "rock") ok = WriteBmpImage(path + ".bmp", DrawRock(std::stoi(a), std::stoi(b), std::stoi(c)));
      else if (kind == "band") ok = WriteBmpImage(path + ".bmp", DrawBand(a));
      else if (kind == "marker") ok = WriteBmpImage(path + ".bmp", DrawMarker(std::stoi(a), b));
      else if (kind == "glow") ok = WriteBmpImage(path + ".bmp", DrawGlow(std::stoi(a), b));
      else if (kind == "icon") ok = WriteBmpImage(path + ".bmp", DrawIcon(std::stoi(a), b));
      else if (kind == "item") ok = WriteBmpImage(path + ".bmp", DrawItem(std::stoi(a), std::stoi(b), c, Rest(in)));
      else if (kind == "shading") ok = WriteBmpImage(path + ".bmp", DrawShading(std::stoi(a)));
      else if (kind == "decal") ok = WriteJpegImage(path + ".jpg", DrawDecal(std::stoi(a), std::stoi(b)));
      else {
        std::fprintf(stderr, "vqart: %s:%d: unknown kind %s\n", argv[1], lineNumber, kind.c_str());
        return 1;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "vqart: %s:%d: bad numbers\n", argv[1], lineNumber);
      return 1;
    }
    if (!ok) {
      std::fprintf(stderr, "vqart: %s cannot be written\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
