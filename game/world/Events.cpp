/*
 * Keeps the match's event lines and draws them. Records sit in a fixed array from oldest to
 * newest; Add appends and drops the oldest at the limit, while DrawAll ages the newest ones, wraps
 * each into rows through LayOut and paints those that fit. Drawing a piece moves the painter's
 * origin on by its advance, so the order of pieces sets their places. Each function that touches
 * the array takes EventLock itself.
 */
#include "game/world/Events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Events {

namespace {
// Slots 0 to count - 1 are filled, oldest first; the list owns its records.
std::unique_ptr<Record> list[kMaxRecords];
int32_t count = 0;
}  // namespace

Kernel::Mutex& EventLock() {
  static Kernel::Mutex lock("GQZGOJAAFTYAFQRLHZAJA", Kernel::LockRank::kEvents);
  return lock;
}

Text::Text(const char* text, float red, float green, float blue) : red_(red), green_(green), blue_(blue) {
  // text_ starts as zeros and the copy stops one short of its size, so a terminator always
  // remains. Null leaves the text empty.
  if (text != nullptr) std::strncpy(text_, text, sizeof text_ - 1);
}

void Text::DrawPart(Painter& painter, float alpha, const char* part, float advance) const {
  painter.Colour(red_, green_, blue_, alpha);
  painter.DrawText(0.0f, -painter.TextHeight(0.5f), 1.0f, part);
  painter.Colour(1.0f, 1.0f, 1.0f, alpha);
  painter.Translate(advance, 0.0f);
}

Graphic::Graphic(uint32_t texture, float width, float height, float angle)
    : texture_(texture), angle_(angle), width_(width), height_(height) {}

float Graphic::Advance() const {
  const float a = angle_ * 3.14159265f / 180.0f;
  // The turned width plus a gap of 1: a 20 by 10 picture goes on by 21 at 0 degrees and by about
  // 11 at 90.
  return std::fabs(width_ * std::cos(a) - height_ * std::sin(a)) + 1.0f;
}

void Graphic::Draw(Painter& painter, float) {
  const float advance = Advance();
  painter.PushMatrix();
  // The picture is drawn around the origin, so the origin first moves to the middle of its width.
  // PopMatrix undoes this and the turn before the row moves on.
  painter.Translate((advance - 1.0f) * 0.5f, 0.0f);
  painter.RotateZ(angle_);
  painter.DrawTexture(0.0f, 0.0f, width_ * 0.5f, height_ * 0.5f, texture_);
  painter.PopMatrix();
  painter.Translate(advance, 0.0f);
}

Record::Record(float time, std::unique_ptr<EventSub> first) : timeLeft(time) { Append(std::move(first)); }

Record::Record(float time, std::unique_ptr<EventSub> first, std::unique_ptr<EventSub> second) : timeLeft(time) {
  Append(std::move(first));
  Append(std::move(second));
}

// Null is refused as well. A refused item is destroyed, since the parameter owns it.
bool Record::Append(std::unique_ptr<EventSub> item) {
  if (item == nullptr || itemCount >= kMaxItems) return false;
  items[itemCount++] = std::move(item);
  return true;
}

void Add(std::unique_ptr<Record> record) {
  if (record == nullptr) return;
  Kernel::MutexLock hold(EventLock());
  if (count >= kMaxRecords) {
    // Moving over slot 0 frees the oldest record: of 60, the others slide to slots 0 to 58 and the
    // new one takes 59.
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

namespace {

// A row's ground reaches this far past its text each way; rows stand this far apart.
constexpr float kGroundX = 4.0f, kGroundY = 2.0f, kRowGap = 2.0f;

// The longest start of `text` that fits in `room`: up to a blank where one allows it; else,
// on a row of its own (`alone`), as many characters as fit (at least one); else none.
size_t FittingStart(Painter& painter, const std::string& text, float room, bool alone) {
  // Tries the blanks from the last backwards, so the first fit is the longest. The blank itself is
  // left out, and one at position 0 is no cut.
  for (size_t k = text.rfind(' '); k != std::string::npos && k > 0; k = text.rfind(' ', k - 1))
    if (painter.TextWidth(1.0f, text.substr(0, k).c_str()) <= room) return k;
  if (!alone) return 0;
  // At least one character, or LayOut would never finish in a room narrower than that.
  size_t n = 1;
  while (n < text.size() && painter.TextWidth(1.0f, text.substr(0, n + 1).c_str()) <= room) ++n;
  return n;
}

}  // namespace

std::vector<Row> LayOut(const Record& record, Painter& painter, float room) {
  std::vector<Row> rows(1);
  float used = 0.0f;
  auto next = [&] {
    rows.emplace_back();
    used = 0.0f;
  };
  for (int32_t k = 0; k < record.itemCount; ++k) {
    EventSub* item = record.items[k].get();
    if (item == nullptr) continue;
    const Text* text = dynamic_cast<const Text*>(item);
    if (text == nullptr) {
      const Graphic* graphic = dynamic_cast<const Graphic*>(item);
      const float advance = graphic != nullptr ? graphic->Advance() : 0.0f;
      if (!rows.back().empty() && used + advance > room) next();
      rows.back().push_back({item, "", advance});
      used += advance;
      continue;
    }
    std::string rest = text->GetText();
    while (!rest.empty()) {
      const float width = painter.TextWidth(1.0f, rest.c_str());
      if (used + width <= room) {
        // The 2 keeps the next item off the text: with room 100, a text 40 wide leaves used at 42,
        // and one of 58 still fits.
        rows.back().push_back({item, rest, width + 2.0f});
        used += width + 2.0f;
        break;
      }
      const size_t cut = FittingStart(painter, rest, room - used, rows.back().empty());
      // Zero comes back only for a row that already holds something, so the fresh row is sure to
      // take a part.
      if (cut == 0) {
        next();
        continue;
      }
      rows.back().push_back({item, rest.substr(0, cut), painter.TextWidth(1.0f, rest.substr(0, cut).c_str())});
      rest.erase(0, cut);
      rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
      next();
    }
  }
  // Each cut opens a new row, which stays empty when nothing follows it.
  if (rows.back().empty() && rows.size() > 1) rows.pop_back();
  return rows;
}

void DrawAll(Painter& painter, float frameSeconds, const Area& area) {
  // Held to the end, because shown keeps plain pointers to records and their items.
  Kernel::MutexLock hold(EventLock());
  const bool showAll = painter.ShowExpired();
  const float h = painter.TextHeight(1.0f);
  const float pitch = h + 2.0f * kGroundY + kRowGap;
  // The last row needs no gap below it: text height 12 makes the pitch 18, and an area 88 high
  // fits (88 + 2) / 18 = 5 rows.
  const int32_t rowsThatFit = int32_t((area.bottom - area.top + kRowGap) / pitch);
  const float room = area.right - area.left - 2.0f * kGroundX;
  // The lines shown, newest first, while their rows fit.
  struct Shown {
    const Record* record;
    float alpha;
    std::vector<Row> rows;
  };
  std::vector<Shown> shown;
  int32_t rowsUsed = 0;
  bool full = false;
  const int32_t first = count > kShownRecords ? count - kShownRecords : 0;
  for (int32_t i = count - 1; i >= first; --i) {
    Record& r = *list[i];
    if (r.timeLeft <= 0.0f && !showAll) continue;
    // Ageing comes before the room check, so lines that find no room still run out.
    r.age += frameSeconds;
    r.timeLeft -= frameSeconds;
    if (full) continue;
    float alpha = 1.0f;
    if (r.timeLeft < 0.3f && !showAll) alpha = std::max(0.0f, r.timeLeft / 0.3f);
    std::vector<Row> rows = LayOut(r, painter, room);
    if (rowsUsed + int32_t(rows.size()) > rowsThatFit) {
      // Older lines are then not tried, even shorter ones, so no line goes missing from the
      // middle.
      full = true;
      continue;
    }
    rowsUsed += int32_t(rows.size());
    shown.push_back({&r, alpha, std::move(rows)});
  }
  float top = area.top;
  for (auto s = shown.rbegin(); s != shown.rend(); ++s) {
    for (const Row& row : s->rows) {
      float width = 0.0f;
      for (const Piece& piece : row) width += piece.advance;
      painter.DrawGround(area.left, top, area.left + width + 2.0f * kGroundX, top + h + 2.0f * kGroundY, s->alpha);
      painter.PushMatrix();
      painter.Translate(area.left + kGroundX, top + kGroundY + h * 0.5f);
      painter.Colour(1.0f, 1.0f, 1.0f, s->alpha);
      for (const Piece& piece : row) {
        if (const Text* text = dynamic_cast<const Text*>(piece.item)) {
          text->DrawPart(painter, s->alpha, piece.text.c_str(), piece.advance);
        } else {
          piece.item->Draw(painter, s->alpha);
        }
      }
      painter.PopMatrix();
      top += pitch;
    }
  }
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
