#pragma once
// Bounds-checked little-endian byte reader and writer.
//
// Every byte format of the game goes through these two: archive records, network frames,
// texture headers, the game-data file, .gui files, mission files, protocol and lobby
// messages, replays. A record is read and written field by field at its documented offsets,
// never by casting a struct over the bytes, so the formats do not depend on this compiler's
// struct layout and damaged input cannot read past its buffer.
//
// Failure is sticky: a read past the end returns zero (or an empty text), sets the failure
// flag and leaves the position at the end; every later read fails too. Check `ok()` once
// after reading a record instead of after every field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Core {

class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  // Marks the reader failed, for a value that was read fine but does not make sense.
  void fail() { ok_ = false; }

  uint8_t u8() { return uint8_t(readLE(1)); }
  uint16_t u16() { return uint16_t(readLE(2)); }
  uint32_t u32() { return uint32_t(readLE(4)); }
  uint64_t u64() { return readLE(8); }
  // Fields in network byte order (the one big-endian kind: UDP ports and IPv4 addresses in
  // records).
  uint16_t u16be() {
    const uint16_t v = u16();
    return uint16_t((v >> 8) | (v << 8));
  }
  uint32_t u32be() {
    const uint32_t high = u16be();
    return (high << 16) | u16be();
  }
  int8_t i8() { return int8_t(u8()); }
  int16_t i16() { return int16_t(u16()); }
  int32_t i32() { return int32_t(u32()); }
  int64_t i64() { return int64_t(u64()); }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double f64() {
    const uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

  // Copies n raw bytes; on a short buffer fills `out` with zeros and fails.
  bool bytes(void* out, size_t n) {
    if (!take(n)) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, data_ + pos_ - n, n);
    return true;
  }

  // A fixed-width text field of `width` bytes: the text ends at the first zero byte or at the
  // field's end, whichever comes first (a field with no terminator is still read safely).
  std::string text(size_t width) {
    if (!take(width)) return std::string();
    const char* field = reinterpret_cast<const char*>(data_ + pos_ - width);
    size_t length = 0;
    while (length < width && field[length] != '\0') ++length;
    return std::string(field, length);
  }

  // The same into a caller's buffer of `capacity` bytes, always terminated; the text is cut
  // to capacity - 1 characters.
  bool text(size_t width, char* out, size_t capacity) {
    const std::string s = text(width);
    if (capacity == 0) return ok_;
    const size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return ok_;
  }

  bool skip(size_t n) { return take(n); }
  // Moves to an absolute offset inside the buffer.
  bool seek(size_t offset) {
    if (!ok_ || offset > size_) {
      ok_ = false;
      pos_ = size_;
      return false;
    }
    pos_ = offset;
    return true;
  }

 private:
  bool take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }
  uint64_t readLE(size_t n) {
    if (!take(n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(data_[pos_ - n + i]) << (8 * i);
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Writes into a growing buffer, or into a fixed one of the caller's. A fixed buffer that is
// too small fails (sticky) and nothing is written past its end.
class ByteWriter {
 public:
  ByteWriter() : out_(&own_) {}
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(&out) {}
  ByteWriter(void* fixed, size_t capacity) : fixed_(static_cast<uint8_t*>(fixed)), capacity_(capacity) {}

  bool ok() const { return ok_; }
  size_t size() const { return fixed_ ? pos_ : out_->size(); }
  // The bytes written, for a writer over its own buffer.
  const std::vector<uint8_t>& bytes() const { return *out_; }
  std::vector<uint8_t> take() { return std::move(*out_); }

  void u8(uint8_t v) { writeLE(v, 1); }
  void u16(uint16_t v) { writeLE(v, 2); }
  void u32(uint32_t v) { writeLE(v, 4); }
  void u64(uint64_t v) { writeLE(v, 8); }
  void u16be(uint16_t v) { u16(uint16_t((v >> 8) | (v << 8))); }
  void u32be(uint32_t v) {
    u16be(uint16_t(v >> 16));
    u16be(uint16_t(v));
  }
  void i8(int8_t v) { u8(uint8_t(v)); }
  void i16(int16_t v) { u16(uint16_t(v)); }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void i64(int64_t v) { u64(uint64_t(v)); }
  void f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  }
  void f64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    u64(bits);
  }
  void bytes(const void* data, size_t n) {
    uint8_t* at = room(n);
    if (at && n) std::memcpy(at, data, n);
  }
  void zeros(size_t n) {
    uint8_t* at = room(n);
    if (at && n) std::memset(at, 0, n);
  }
  // A fixed-width text field: the text cut to the width (terminated when it is shorter),
  // the rest of the field zero.
  void text(const std::string& s, size_t width) { text(s.c_str(), width); }
  void text(const char* s, size_t width) {
    uint8_t* at = room(width);
    if (!at) return;
    size_t n = 0;
    while (n < width && s[n] != '\0') ++n;
    std::memcpy(at, s, n);
    std::memset(at + n, 0, width - n);
  }

 private:
  uint8_t* room(size_t n) {
    if (!ok_) return nullptr;
    if (fixed_) {
      if (n > capacity_ - pos_) {
        ok_ = false;
        return nullptr;
      }
      pos_ += n;
      return fixed_ + pos_ - n;
    }
    const size_t at = out_->size();
    out_->resize(at + n);
    return out_->data() + at;
  }
  void writeLE(uint64_t v, size_t n) {
    uint8_t* at = room(n);
    if (!at) return;
    for (size_t i = 0; i < n; ++i) at[i] = uint8_t(v >> (8 * i));
  }

  std::vector<uint8_t> own_;
  std::vector<uint8_t>* out_ = nullptr;
  uint8_t* fixed_ = nullptr;
  size_t capacity_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace Core
