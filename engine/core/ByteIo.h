#pragma once
// One description of a byte record for both directions.
//
// A record is described by one function that names its fields in order:
//
//   void BarrierFields(Core::ByteIo& io, BarrierRecord& b) {
//     io.vector(b.from);
//     io.u8(b.hitsShips);
//     io.zeros(3);
//     ...
//   }
//
// Run over a reader it fills the record; run over a writer it writes it. Both directions come
// from the same lines, so a field cannot be swapped in one and not the other, and a test that
// pins the written offsets pins the reader too. Values are taken by reference; a writer only
// reads them (write a const record through `Write`, which hands the description a copy).
//
// Failure is the underlying reader's or writer's: sticky, checked once with `ok()`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/Vector3.h"

namespace Core {

class ByteIo {
 public:
  explicit ByteIo(ByteReader& in) : in_(&in) {}
  explicit ByteIo(ByteWriter& out) : out_(&out) {}

  bool reading() const { return in_ != nullptr; }
  bool ok() const { return in_ ? in_->ok() : out_->ok(); }
  // The bytes left to read (0 when writing): a count read from the input is checked against
  // them before it sizes anything.
  size_t remaining() const { return in_ ? in_->remaining() : 0; }
  // Marks a read failed, for a value that was read fine but does not make sense.
  void fail() {
    if (in_) in_->fail();
  }

  void u8(uint8_t& v) { in_ ? void(v = in_->u8()) : out_->u8(v); }
  void i8(int8_t& v) { in_ ? void(v = in_->i8()) : out_->i8(v); }
  void u16(uint16_t& v) { in_ ? void(v = in_->u16()) : out_->u16(v); }
  void i16(int16_t& v) { in_ ? void(v = in_->i16()) : out_->i16(v); }
  void u32(uint32_t& v) { in_ ? void(v = in_->u32()) : out_->u32(v); }
  void i32(int32_t& v) { in_ ? void(v = in_->i32()) : out_->i32(v); }
  void u64(uint64_t& v) { in_ ? void(v = in_->u64()) : out_->u64(v); }
  void f32(float& v) { in_ ? void(v = in_->f32()) : out_->f32(v); }
  void f64(double& v) { in_ ? void(v = in_->f64()) : out_->f64(v); }
  // Fields in network byte order (ports and IPv4 addresses).
  void u16be(uint16_t& v) { in_ ? void(v = in_->u16be()) : out_->u16be(v); }
  void u32be(uint32_t& v) { in_ ? void(v = in_->u32be()) : out_->u32be(v); }
  // A flag kept as bool, one byte in the record: written 1 or 0, read as non-zero.
  void flag(bool& v) {
    uint8_t b = v ? 1 : 0;
    u8(b);
    if (in_) v = b != 0;
  }

  void vector(Math::Vector3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }

  // Raw bytes, as they lie (no text rules).
  void bytes(void* data, size_t n) { in_ ? void(in_->bytes(data, n)) : out_->bytes(data, n); }
  template <typename T, size_t N>
  void bytes(std::array<T, N>& a) {
    static_assert(sizeof(T) == 1);
    bytes(a.data(), N);
  }
  template <size_t N>
  void bytes(int8_t (&a)[N]) {
    bytes(a, N);
  }
  template <size_t N>
  void bytes(uint8_t (&a)[N]) {
    bytes(a, N);
  }

  // A fixed-width text field into a char array of the record: read, it ends at the first zero
  // or the field's end and is cut to the array less its terminator; written, the text up to
  // its zero (or the array's end), the rest of the field zero.
  template <size_t N>
  void text(char (&s)[N], size_t width) {
    if (in_) {
      in_->text(width, s, N);
      return;
    }
    const size_t limit = N < width ? N : width;
    size_t n = 0;
    while (n < limit && s[n] != '\0') ++n;
    out_->bytes(s, n);
    out_->zeros(width - n);
  }
  void text(std::string& s, size_t width) { in_ ? void(s = in_->text(width)) : out_->text(s, width); }

  // Bytes the record keeps zero: skipped when read, written as zero.
  void zeros(size_t n) { in_ ? void(in_->skip(n)) : out_->zeros(n); }
  // The same, for a block whose unused bytes must be zero: any other byte fails the read.
  void zerosChecked(size_t n) {
    if (!in_) return out_->zeros(n);
    bool zero = true;
    for (size_t i = 0; i < n; ++i) zero = in_->u8() == 0 && zero;
    if (!zero) in_->fail();
  }

  // A text that ends with a zero byte: read, up to the zero (a record with no zero left
  // fails); written, the text and its zero.
  void terminated(std::string& s) {
    if (!in_) {
      out_->bytes(s.data(), s.size());
      out_->u8(0);
      return;
    }
    std::string read;
    for (uint8_t c = in_->u8(); in_->ok() && c != 0; c = in_->u8()) read.push_back(char(c));
    if (in_->ok()) s = std::move(read);
  }

  // The rest of the record, whatever its length: read, every byte left; written, as given.
  void rest(std::vector<uint8_t>& data) {
    if (in_) {
      data.resize(in_->remaining());
      in_->bytes(data.data(), data.size());
    } else {
      out_->bytes(data.data(), data.size());
    }
  }

 private:
  ByteReader* in_ = nullptr;
  ByteWriter* out_ = nullptr;
};

// Writes a const record through its description.
template <typename Record, typename Describe>
void Write(ByteWriter& out, const Record& record, Describe describe) {
  Record copy = record;
  ByteIo io(out);
  describe(io, copy);
}

}  // namespace Core
