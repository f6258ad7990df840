#pragma once
// The short lines of the match shown at the top left of the battlefield view: kills,
// destroyed players, level-ups, script texts. Posted by the game thread and network
// callbacks, drawn once a frame; every access holds the list's own lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"

namespace Events {

// What the items draw with; the battlefield view supplies it.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual float TextHeight(float scale) = 0;
  virtual float TextWidth(float scale, const char* text) = 0;
  virtual void DrawText(float x, float y, float scale, const char* text) = 0;
  virtual void DrawTexture(float x, float y, float halfWidth, float halfHeight, uint32_t texture) = 0;
  virtual void Colour(float r, float g, float b, float a) = 0;
  virtual void Translate(float x, float y) = 0;
  virtual void RotateZ(float degrees) = 0;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  virtual bool ShowExpired() = 0;  // F2 held
  // The ground a row of text stands on, from (x0, y0) to (x1, y1) on the screen.
  virtual void DrawGround(float x0, float y0, float x1, float y1, float alpha) = 0;
};

class EventSub {
 public:
  virtual ~EventSub() = default;
  virtual void Draw(Painter& /*painter*/, float /*alpha*/) {}
};

class Text : public EventSub {
 public:
  // Copies at most 255 characters.
  Text(const char* text, float red, float green, float blue);
  // Draws a part of the text (the whole of it, or a row's share where the line wraps) and
  // moves on by `advance`.
  void DrawPart(Painter& painter, float alpha, const char* part, float advance) const;
  const char* GetText() const { return text_; }
  float Red() const { return red_; }
  float Green() const { return green_; }
  float Blue() const { return blue_; }

 private:
  char text_[256] = {};
  float red_, green_, blue_;
};

class Graphic : public EventSub {
 public:
  Graphic(uint32_t texture, float width, float height, float angle);
  void Draw(Painter& painter, float alpha) override;
  uint32_t GetTexture() const { return texture_; }
  // How far the line goes on past it.
  float Advance() const;

 private:
  uint32_t texture_;
  float angle_, width_, height_;
};

constexpr int32_t kMaxItems = 5;
constexpr int32_t kMaxRecords = 60;
constexpr int32_t kShownRecords = 27;

struct Record {
  float age = 0.0f;
  float timeLeft = 0.0f;
  int32_t itemCount = 0;
  std::unique_ptr<EventSub> items[kMaxItems];

  Record(float time, std::unique_ptr<EventSub> first);
  Record(float time, std::unique_ptr<EventSub> first, std::unique_ptr<EventSub> second);
  explicit Record(float time) : timeLeft(time) {}
  // Appends an item; false when the line holds five.
  bool Append(std::unique_ptr<EventSub> item);
};

// "GQZGOJAAFTYAFQRLHZAJA".
Kernel::Mutex& EventLock();

// The oldest of 60 makes room for the new one.
void Add(std::unique_ptr<Record> record);
void ClearAll();
// Where the lines go on the screen: their grounds within left..right, from top down to
// bottom.
struct Area {
  float left, top, right, bottom;
};
// A line's rows: each the items (or, for a text that wraps, the part of it) that fit.
struct Piece {
  EventSub* item;
  std::string text;  // a text's part; empty for a graphic
  float advance;
};
using Row = std::vector<Piece>;
// The rows of a line whose text may run `room` wide: a text that does not fit goes on in the
// next row from a blank (a word wider than a row is cut where the row ends), a graphic that
// does not fit starts the next row.
std::vector<Row> LayOut(const Record& record, Painter& painter, float room);
// Draws the newest lines that fit in the area, each row on a ground of its own, the oldest on
// top; the frame time ages them.
void DrawAll(Painter& painter, float frameSeconds, const Area& area);
int32_t Count();
// Under the lock: the record at an index (0 oldest) or null.
const Record* At(int32_t index);

}  // namespace Events
