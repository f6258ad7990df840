// vqskin LIST OUT_DIR
//
// Draws every image the list names into OUT_DIR (game file names, backslashes allowed) as
// 24-bit BMP files. Each line of the list is one image or image set:
//
//   button  NAME%s  WIDTH HEIGHT ICON   four states: NAME with Norm, Hover, No, Press
//   button_ NAME%s  WIDTH HEIGHT ICON   the same with _Norm, _Hover, _No, _Press
//   textbox NAME    BORDER HEIGHT       a 3 x 3 frame of BORDER cells and the caret cell
//   cursor  NAME                        the game's mouse pointer, light on black (additive)
//   panel   NAME    WIDTH HEIGHT        a framed slate panel
//   ground  NAME    WIDTH HEIGHT        the same with tighter corners, stretched between them
//                                       behind a line of text; and NAMELit, its edge in the
//                                       accent, that draws the eye to it
//   logo    NAME    WIDTH HEIGHT        the title emblem
//   swirl   NAME    WIDTH HEIGHT        a light spiral on black (additive, tinted when drawn)
//
// The drawing follows the game's one look: flat slate fills with a soft gradient lit from
// the top left, a darker outline, a cyan accent for hover and press, off-white glyphs.
// Shapes are sampled 4 x 4 times per pixel and reduced with a key-aware step: a pixel is
// either fully the key colour (magenta) or fully opaque, so nothing blends towards the key.
// Images are power-of-two sized with the picture in the top-left corner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Bmp.h"

namespace {

struct Colour {
  float r, g, b;
};

Colour Hex(unsigned v) { return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f}; }
Colour Mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Colour Scale(Colour a, float s) { return {std::min(1.0f, a.r * s), std::min(1.0f, a.g * s), std::min(1.0f, a.b * s)}; }

const Colour kSlateLight = Hex(0x2C3A52), kSlateDark = Hex(0x1E2738), kOutline = Hex(0x0E131C);
const Colour kCyan = Hex(0x3FC1E8), kOrange = Hex(0xF2994A), kText = Hex(0xE8EEF5), kGrey = Hex(0x6B7486);

// A sample: coverage 0 (key) or 1, and a colour.
struct Sample {
  bool covered = false;
  Colour c{0, 0, 0};
};
using Shader = std::function<Sample(float x, float y)>;

int PowerOfTwo(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

// Renders the shader over w x h pixels at the top-left of a power-of-two image.
struct Image {
  int width, height;
  std::vector<uint8_t> rgb;  // top row first
  bool keyed = true;          // false: the background is black instead of the key
};

Image Render(int w, int h, const Shader& shade, bool keyed = true) {
  Image img{PowerOfTwo(w), PowerOfTwo(h), {}, keyed};
  img.rgb.assign(size_t(img.width) * size_t(img.height) * 3, 0);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      uint8_t* p = &img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3];
      int covered = 0;
      Colour sum{0, 0, 0};
      if (x < w && y < h) {
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const Sample s = shade(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f);
            if (!s.covered) continue;
            ++covered;
            sum = {sum.r + s.c.r, sum.g + s.c.g, sum.b + s.c.b};
          }
        }
      }
      if (covered * 2 < 16) {
        if (keyed) {
          p[0] = 255;
          p[1] = 0;
          p[2] = 255;
        }
        continue;
      }
      const Colour c{sum.r / float(covered), sum.g / float(covered), sum.b / float(covered)};
      p[0] = uint8_t(std::lround(c.r * 255.0f));
      p[1] = uint8_t(std::lround(c.g * 255.0f));
      p[2] = uint8_t(std::lround(c.b * 255.0f));
      // Never the key colour by accident.
      if (keyed && p[0] == 255 && p[1] == 0 && p[2] == 255) p[1] = 1;
    }
  }
  return img;
}

// Signed distance to a rounded rectangle from (0, 0) to (w, h).
float RoundRect(float x, float y, float w, float h, float r) {
  const float qx = std::fabs(x - w * 0.5f) - (w * 0.5f - r), qy = std::fabs(y - h * 0.5f) - (h * 0.5f - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float Segment(float x, float y, float ax, float ay, float bx, float by) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float ex = px - dx * t, ey = py - dy * t;
  return std::sqrt(ex * ex + ey * ey);
}

// The glyph of a button, in a square of side s centred at (cx, cy): true where it is inked.
bool Icon(const std::string& icon, float x, float y, float cx, float cy, float s) {
  const float u = (x - cx) / s, v = (y - cy) / s;  // -0.5 .. 0.5
  const float t = 0.09f;                           // stroke half-width
  const float d = std::sqrt(u * u + v * v);
  if (icon == "check") return Segment(u, v, -0.28f, 0.0f, -0.08f, 0.22f) < t || Segment(u, v, -0.08f, 0.22f, 0.3f, -0.25f) < t;
  if (icon == "target") return std::fabs(d - 0.28f) < t * 0.8f || (std::fabs(u) < t * 0.7f && std::fabs(v) < 0.45f && d > 0.14f) || (std::fabs(v) < t * 0.7f && std::fabs(u) < 0.45f && d > 0.14f);
  if (icon == "timing") return std::fabs(d - 0.34f) < t * 0.8f || Segment(u, v, 0, 0, 0, -0.22f) < t * 0.8f || Segment(u, v, 0, 0, 0.16f, 0.08f) < t * 0.8f;
  if (icon == "upgrade") return Segment(u, v, 0, 0.32f, 0, -0.28f) < t || Segment(u, v, -0.24f, -0.05f, 0, -0.3f) < t || Segment(u, v, 0.24f, -0.05f, 0, -0.3f) < t;
  if (icon == "noupgrade") return Icon("upgrade", x, y, cx, cy, s) || Segment(u, v, -0.32f, 0.32f, 0.32f, -0.32f) < t * 0.8f;
  if (icon == "selfdestruct" || icon == "selfdestructarmed") return std::fabs(d - 0.34f) < t * 0.9f || Segment(u, v, 0, -0.2f, 0, 0.05f) < t || d < 0.0f || Segment(u, v, 0, 0.18f, 0, 0.19f) < t;
  if (icon == "advance") return Segment(u, v, -0.3f, -0.25f, -0.05f, 0) < t || Segment(u, v, -0.3f, 0.25f, -0.05f, 0) < t || Segment(u, v, 0.05f, -0.25f, 0.3f, 0) < t || Segment(u, v, 0.05f, 0.25f, 0.3f, 0) < t;
  if (icon == "levelup") return Segment(u, v, 0, -0.3f, 0, 0.3f) < t || Segment(u, v, -0.3f, 0, 0.3f, 0) < t;
  return false;
}

enum class State { Normal, Hover, Disabled, Pressed };

Image Button(int w, int h, const std::string& icon, State state) {
  const float radius = std::min(6.0f, float(std::min(w, h)) * 0.3f);
  const bool small = std::min(w, h) <= 16;
  return Render(w, h, [=](float x, float y) {
    Sample s;
    const float d = RoundRect(x, y, float(w), float(h), radius);
    if (d > 0.0f) return s;
    s.covered = true;
    // Light from the top left: a gradient down the face, a soft highlight on the top edge.
    float t = y / float(h);
    Colour top = kSlateLight, bottom = kSlateDark, edge = kOutline, glyph = kText;
    switch (state) {
      case State::Normal: break;
      case State::Hover:
        top = Scale(kSlateLight, 1.35f);
        bottom = Scale(kSlateDark, 1.35f);
        edge = kCyan;
        break;
      case State::Pressed:
        top = Scale(kSlateDark, 0.8f);
        bottom = Scale(kSlateLight, 1.1f);
        edge = kCyan;
        glyph = kCyan;
        t = t * 0.8f;
        break;
      case State::Disabled:
        top = bottom = Hex(0x191E27);
        edge = Hex(0x2A3040);
        glyph = kGrey;
        break;
    }
    if (icon == "selfdestruct" && state != State::Disabled) glyph = kOrange;
    // Armed: the same mark, dark on a lit orange face.
    if (icon == "selfdestructarmed") {
      const float lit = state == State::Hover ? 1.15f : state == State::Pressed ? 0.8f : state == State::Disabled ? 0.45f : 1.0f;
      top = Scale(kOrange, 1.05f * lit);
      bottom = Scale(kOrange, 0.7f * lit);
      glyph = kSlateDark;
      if (state == State::Normal) edge = Scale(kOrange, 0.45f);
    }
    const float outline = small ? 1.0f : 1.5f;
    if (d > -outline) {
      s.c = edge;
      return s;
    }
    s.c = Mix(top, bottom, t);
    if (d > -outline - 1.0f && y < float(h) * 0.5f && state != State::Disabled) s.c = Mix(s.c, kText, 0.18f);
    const float shift = state == State::Pressed ? 1.0f : 0.0f;
    // A wide button's mark sits at its left end, leaving the middle to its caption.
    const bool atLeft = icon == "levelup";
    const float side = atLeft ? float(h) * 0.6f : float(std::min(w, h)) - 4.0f;
    const float cx = atLeft ? float(h) * 0.6f : float(w) * 0.5f;
    if (!icon.empty() && icon != "none" && Icon(icon, x, y - shift, cx, float(h) * 0.5f, side)) s.c = glyph;
    return s;
  });
}

Image TextBox(int border, int height) {
  // Cells 0-2 across and down form the frame; column 3 holds the caret, `height` high.
  const int w = border * 4, h = std::max(border * 3, height);
  const float b = float(border), frame = b * 3.0f;
  return Render(w, h, [=](float x, float y) {
    Sample s;
    if (x < frame && y < frame) {
      const float d = RoundRect(x, y, frame, frame, b * 0.5f);
      if (d > 0.0f) return s;
      s.covered = true;
      s.c = d > -1.0f ? Hex(0x3A4A66) : Mix(Hex(0x0B1020), Hex(0x121A2C), y / frame);
      return s;
    }
    if (x >= frame && y < float(height)) {
      const float mid = frame + b * 0.5f;
      if (std::fabs(x - mid) < 1.0f && y > 2.0f && y < float(height) - 2.0f) {
        s.covered = true;
        s.c = kText;
      }
    }
    return s;
  });
}

Image Cursor() {
  // An arrow pointing to the top-left corner; drawn added to the screen, so black is clear
  // and the light arrow takes the team's colour.
  return Render(32, 32, [](float x, float y) {
    Sample s;
    s.covered = true;
    s.c = {0, 0, 0};
    const float u = x / 32.0f, v = y / 32.0f;
    const bool head = u >= 0.0f && v >= 0.0f && v <= 0.72f && u <= v * 0.72f + 0.02f && u <= (0.72f - v) * 2.0f + 0.4f;
    const bool tail = Segment(u, v, 0.2f, 0.45f, 0.45f, 0.9f) < 0.07f;
    if (head || tail) s.c = Mix(Hex(0xFFFFFF), Hex(0x9AA6B8), v);
    return s;
  }, false);
}

Image Swirl(int w, int h) {
  // A light spiral on black, drawn added to the map in a tint: black is clear, the arms take
  // the tint's colour.
  return Render(w, h, [=](float x, float y) {
    Sample s;
    s.covered = true;
    s.c = {0, 0, 0};
    const float u = (x - float(w) * 0.5f) / (float(w) * 0.5f), v = (y - float(h) * 0.5f) / (float(h) * 0.5f);
    const float r = std::sqrt(u * u + v * v);
    if (r >= 1.0f) return s;
    const float arm = 0.5f + 0.5f * std::cos(3.0f * std::atan2(v, u) + 9.0f * r);
    const float k = (1.0f - r) * (0.3f + 0.7f * arm) + (r < 0.18f ? 0.5f : 0.0f);
    s.c = Mix(Hex(0x000000), Hex(0xFFFFFF), std::min(1.0f, k));
    return s;
  }, false);
}

Image Panel(int w, int h, float radius = 8.0f, bool lit = false) {
  return Render(w, h, [=](float x, float y) {
    Sample s;
    const float d = RoundRect(x, y, float(w), float(h), radius);
    if (d > 0.0f) return s;
    s.covered = true;
    s.c = d > -2.0f ? (lit ? kCyan : kOutline) : d > -3.0f ? Hex(0x3A4A66) : Mix(kSlateLight, kSlateDark, y / float(h));
    return s;
  });
}

Image Logo(int w, int h) {
  // A ring with a ship's arrowhead crossing it, cyan on slate.
  return Render(w, h, [=](float x, float y) {
    Sample s;
    const float cx = float(w) * 0.5f, cy = float(h) * 0.5f, r = float(std::min(w, h)) * 0.42f;
    const float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
    const float u = dx / r, v = dy / r;
    const bool ship = v > -0.9f && v < 0.55f && std::fabs(u) < (v + 0.9f) * 0.45f && !(v > 0.25f && std::fabs(u) < 0.18f);
    if (d > r * 1.04f && !ship) return s;
    s.covered = true;
    if (ship) s.c = Mix(kText, kCyan, (v + 0.9f) / 1.45f);
    else if (d > r * 0.9f) s.c = kCyan;
    else s.c = Mix(kSlateLight, Hex(0x0B1020), d / r);
    return s;
  });
}

bool Write(const std::string& outDir, std::string name, const Image& img) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::string path = outDir + "/" + name + ".bmp";
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::vector<uint8_t> bottomUp(img.rgb.size());
  const size_t row = size_t(img.width) * 3;
  for (int y = 0; y < img.height; ++y) {
    std::copy_n(&img.rgb[size_t(img.height - 1 - y) * row], row, &bottomUp[size_t(y) * row]);
  }
  if (Core::WriteBmp(path.c_str(), bottomUp.data(), img.width, img.height)) return true;
  std::fprintf(stderr, "vqskin: cannot write %s\n", path.c_str());
  return false;
}

std::string Fill(const std::string& pattern, const char* state) {
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern + state : pattern.substr(0, at) + state + pattern.substr(at + 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vqskin LIST OUT_DIR\n");
    return 1;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "vqskin: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  std::string line;
  int number = 0;
  bool ok = true;
  while (std::getline(list, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string kind, name;
    if (!(fields >> kind)) continue;
    int a = 0, b = 0;
    std::string icon;
    bool read = false;
    if (kind == "button" || kind == "button_") {
      read = static_cast<bool>(fields >> name >> a >> b >> icon);
      static const char* const kPlain[4] = {"Norm", "Hover", "No", "Press"};
      static const char* const kUnderscored[4] = {"_Norm", "_Hover", "_No", "_Press"};
      const char* const* states = kind == "button" ? kPlain : kUnderscored;
      const State order[4] = {State::Normal, State::Hover, State::Disabled, State::Pressed};
      for (int i = 0; i < 4 && read; ++i) ok = Write(out, Fill(name, states[i]), Button(a, b, icon, order[i])) && ok;
    } else if (kind == "textbox") {
      read = static_cast<bool>(fields >> name >> a >> b);
      if (read) ok = Write(out, name, TextBox(a, b)) && ok;
    } else if (kind == "cursor") {
      read = static_cast<bool>(fields >> name);
      if (read) ok = Write(out, name, Cursor()) && ok;
    } else if (kind == "swirl") {
      read = static_cast<bool>(fields >> name >> a >> b);
      if (read) ok = Write(out, name, Swirl(a, b)) && ok;
    } else if (kind == "panel" || kind == "logo") {
      read = static_cast<bool>(fields >> name >> a >> b);
      if (read) ok = Write(out, name, kind == "panel" ? Panel(a, b) : Logo(a, b)) && ok;
    } else if (kind == "ground") {
      read = static_cast<bool>(fields >> name >> a >> b);
      if (read) ok = Write(out, name, Panel(a, b, 4.0f)) && Write(out, name + "Lit", Panel(a, b, 4.0f, true)) && ok;
    }
    if (!read) {
      std::fprintf(stderr, "vqskin: %s:%d: cannot read \"%s\"\n", argv[1], number, line.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
