#include "game/world/Events.h"

#include <cmath>
#include <cstring>

namespace Events {

namespace {
std::unique_ptr<Record> list[kMaxRecords];
int32_t count = 0;
}  // namespace

Kernel::Mutex& EventLock() {
  static Kernel::Mutex lock("GQZGOJAAFTYAFQRLHZAJA", Kernel::LockRank::kEvents);
  return lock;
}

Text::Text(const char* text, float red, float green, float blue) : red_(red), green_(green), blue_(blue) {
  if (text != nullptr) std::strncpy(text_, text, sizeof text_ - 1);
}

void Text::Draw(Painter& painter, float alpha) {
  painter.Colour(red_, green_, blue_, alpha);
  painter.DrawText(0.0f, -painter.TextHeight(0.5f), 1.0f, text_);
  painter.Colour(1.0f, 1.0f, 1.0f, alpha);
  painter.Translate(painter.TextWidth(1.0f, text_) + 2.0f, 0.0f);
}

Graphic::Graphic(uint32_t texture, float width, float height, float angle)
    : texture_(texture), angle_(angle), width_(width), height_(height) {}

void Graphic::Draw(Painter& painter, float) {
  const float a = angle_ * 3.14159265f / 180.0f;
  const float ex = width_ * std::cos(a) - height_ * std::sin(a);
  painter.PushMatrix();
  painter.Translate(std::fabs(ex) * 0.5f, 0.0f);
  painter.RotateZ(angle_);
  painter.DrawTexture(0.0f, 0.0f, width_ * 0.5f, height_ * 0.5f, texture_);
  painter.PopMatrix();
  painter.Translate(std::fabs(ex) + 1.0f, 0.0f);
}

Record::Record(float time, std::unique_ptr<EventSub> first) : timeLeft(time) { Append(std::move(first)); }

Record::Record(float time, std::unique_ptr<EventSub> first, std::unique_ptr<EventSub> second) : timeLeft(time) {
  Append(std::move(first));
  Append(std::move(second));
}

bool Record::Append(std::unique_ptr<EventSub> item) {
  if (item == nullptr || itemCount >= kMaxItems) return false;
  items[itemCount++] = std::move(item);
  return true;
}

void Add(std::unique_ptr<Record> record) {
  if (record == nullptr) return;
  Kernel::MutexLock hold(EventLock());
  if (count >= kMaxRecords) {
    for (int32_t i = 1; i < count; ++i) list[i - 1] = std::move(list[i]);
    --count;
  }
  list[count++] = std::move(record);
}

void ClearAll() {
  Kernel::MutexLock hold(EventLock());
  for (int32_t i = 0; i < count; ++i) list[i].reset();
  count = 0;
}

void DrawAll(Painter& painter, float frameSeconds) {
  Kernel::MutexLock hold(EventLock());
  const bool showAll = painter.ShowExpired();
  painter.PushMatrix();
  painter.Translate(7.0f, 45.0f);
  const int32_t first = count > kShownRecords ? count - kShownRecords : 0;
  for (int32_t i = first; i < count; ++i) {
    Record& r = *list[i];
    if (r.timeLeft <= 0.0f && !showAll) continue;
    painter.PushMatrix();
    r.age += frameSeconds;
    r.timeLeft -= frameSeconds;
    float alpha = 1.0f;
    if (r.timeLeft < 0.3f && !showAll) alpha = r.timeLeft / 0.3f;
    painter.Colour(1.0f, 1.0f, 1.0f, alpha);
    for (int32_t k = 0; k < r.itemCount; ++k)
      if (r.items[k] != nullptr) r.items[k]->Draw(painter, alpha);
    painter.PopMatrix();
    painter.Translate(0.0f, painter.TextHeight(1.0f));
  }
  painter.PopMatrix();
}

int32_t Count() {
  Kernel::MutexLock hold(EventLock());
  return count;
}

const Record* At(int32_t index) {
  Kernel::MutexLock hold(EventLock());
  return index >= 0 && index < count ? list[index].get() : nullptr;
}

}  // namespace Events
