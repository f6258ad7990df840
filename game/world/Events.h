#pragma once
// The short lines of the match shown at the top left of the battlefield view: kills,
// destroyed players, level-ups, script texts. Posted by the game thread and network
// callbacks, drawn once a frame; every access holds the list's own lock.
#include <cstdint>
#include <memory>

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
  void Draw(Painter& painter, float alpha) override;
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
// Draws the newest lines; the frame time ages them.
void DrawAll(Painter& painter, float frameSeconds);
int32_t Count();
// Under the lock: the record at an index (0 oldest) or null.
const Record* At(int32_t index);

}  // namespace Events
