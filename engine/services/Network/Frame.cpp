#include "engine/services/Network/Frame.h"

#include <cstring>

#include "engine/core/ByteStream.h"

namespace Network {

Frame* BuildFrame(Frame* out, const void* payload, int32_t n, bool tcp) {
  if (!out || !payload || n < 1) return nullptr;
  if (n > (tcp ? kMaxPayload : kMaxUdpPayload)) return nullptr;
  const uint16_t length = uint16_t(tcp ? n + 2 : n + 4);
  Core::ByteWriter(out->bytes, 2).u16(length);
  uint8_t* at = out->bytes + 2;
  if (!tcp) {
    std::memcpy(at, kMagic, 4);
    at += 4;
  }
  std::memcpy(at, payload, size_t(n));
  return out;
}

bool HasMagic(const uint8_t* data) { return std::memcmp(data, kMagic, 4) == 0; }

void FrameReader::Compact() {
  if (begin_ == 0) return;
  std::memmove(buf_, buf_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

uint8_t* FrameReader::Space() {
  // Whatever is buffered is less than one frame once Next() says kNeedMore, so moving it to
  // the front always leaves room for a whole frame.
  if (kCapacity - end_ < size_t(kMaxFrame)) Compact();
  return buf_ + end_;
}

size_t FrameReader::SpaceLeft() {
  Space();
  return kCapacity - end_;
}

void FrameReader::Commit(size_t n) {
  end_ += n <= kCapacity - end_ ? n : kCapacity - end_;
}

FrameReader::Result FrameReader::Next(const uint8_t** payload, int32_t* length) {
  const size_t have = end_ - begin_;
  if (have < 2) return Result::kNeedMore;
  const size_t word = Core::ByteReader(buf_ + begin_, 2).u16();
  // A frame carries at least one payload byte; an empty one ends the connection, as the peers
  // always treated it.
  if (word < 3 || word > size_t(kMaxFrame)) return Result::kBadLength;
  if (have < word) return Result::kNeedMore;
  *payload = buf_ + begin_ + 2;
  *length = int32_t(word - 2);
  begin_ += word;
  if (begin_ == end_) begin_ = end_ = 0;
  return Result::kFrame;
}

}  // namespace Network
