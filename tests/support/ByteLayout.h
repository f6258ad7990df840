#pragma once
// A record's bytes written out by hand, for tests that pin a layout: the record's length and,
// at each offset, the bytes that must lie there; every other byte is zero. Numbers are spelled
// out little-endian here rather than through the writer under test.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace TestLayout {

using Bytes = std::vector<uint8_t>;

struct At {
  size_t offset;
  Bytes bytes;
};

inline Bytes Layout(size_t size, std::initializer_list<At> fields) {
  Bytes out(size, 0);
  for (const At& f : fields)
    for (size_t i = 0; i < f.bytes.size(); ++i) out.at(f.offset + i) = f.bytes[i];
  return out;
}

inline Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Several 32-bit words (float bit patterns are spelled as their words: 1.5f is 0x3FC00000).
inline Bytes U32s(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) {
    const Bytes b = U32(w);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first offset where two byte strings differ, for a readable failure; the shorter
// length when one is a prefix of the other, -1 when they are equal.
inline long FirstDifference(const Bytes& a, const Bytes& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(n);
}

}  // namespace TestLayout
