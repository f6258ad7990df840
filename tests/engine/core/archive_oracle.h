/*
 * Builds archive images in memory and takes them apart again, so that tests can feed known files
 * to the engine or inspect the ones it writes. An image is a 24-byte header, a directory of fixed
 * size and then the blocks of each member, all masked by Xor with seeds that depend on the place.
 * Build and Parse use the same seeds and the same helpers in opposite directions, so a change to
 * one needs its match in the other.
 */
#pragma once
// An archive writer and reader written straight from the format's tables, over zlib, with
// nothing shared with the engine's code: it checks the engine against the layout itself.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// The key repeats every eight bytes: the seed from its low byte up, then the seed with its 32 bits
// reversed, also low byte first. Seed 1 gives 01 00 00 00 00 00 00 80.
inline uint8_t KeyByte(uint32_t seed, size_t i) {
  const size_t k = i % 8;
  if (k < 4) return uint8_t(seed >> (8 * k));
  uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit) reversed = (reversed << 1) | ((seed >> bit) & 1);
  return uint8_t(reversed >> (8 * (k - 4)));
}

// Masking twice with the same seed restores the bytes, so this both encodes and decodes. The index
// i counts from the start of the range, not of the string. For seed 2 the first mask is (255 - 2 +
// 0 + 22) & 255 = 19.
inline void Xor(uint32_t seed, std::string& bytes, size_t from, size_t length) {
  for (size_t i = 0; i < length; ++i)
    bytes[from + i] = char(uint8_t(bytes[from + i]) ^ uint8_t((255 - KeyByte(seed, i) + i + 22) & 255));
}

inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The cast keeps a char above 127 from being sign-extended into the higher bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

struct Member {
  std::string name;
  std::string data;
  bool store = false;  // flag 0 blocks instead of zlib
};

// Builds a complete archive image.
inline std::string Build(const std::vector<Member>& members, uint16_t blockKiB = 256, uint32_t capacity = 50) {
  const uint32_t blockSize = uint32_t(blockKiB) * 1024;
  const size_t dirEnd = 24 + size_t(capacity) * 264;
  std::string file(dirEnd, '\0');
  std::string dir(size_t(capacity) * 264, '\0');
  for (size_t m = 0; m < members.size(); ++m) {
    const Member& mem = members[m];
    const uint32_t first = uint32_t(file.size());
    dir.replace(m * 264, mem.name.size(), mem.name);
    Put32(dir, m * 264 + 256, uint32_t(mem.data.size()));
    Put32(dir, m * 264 + 260, first);
    for (size_t at = 0; at < mem.data.size(); at += blockSize) {
      const std::string raw = mem.data.substr(at, blockSize);
      std::string stored = raw;
      if (!mem.store) {
        // On entry len is the room available, on return the size actually used, so the buffer is
        // cut to it afterwards.
        uLongf len = compressBound(raw.size());
        stored.assign(len, '\0');
        compress(reinterpret_cast<Bytef*>(stored.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        stored.resize(len);
      }
      std::string header(12, '\0');
      header[0] = mem.store ? 0 : 1;
      Put32(header, 4, uint32_t(stored.size()));
      Put32(header, 8, uint32_t(raw.size()));
      // Offsets for the seeds count from the member's own start, so its blocks look the same
      // wherever it lies. The first block uses seeds 2 and 51; if it stores 100 bytes, the next
      // has p = 112 and uses 338 and 499.
      const uint32_t p = uint32_t(file.size()) - first;
      Xor(3 * p + 2, header, 0, 12);
      Xor(4 * (p + 12) + 3, stored, 0, stored.size());
      file += header + stored;
    }
  }
  // The header and directory go in last, because the file size and the member offsets are known
  // only now.
  std::string header(24, '\0');
  header.replace(0, 4, "VELQ");
  Put32(header, 4, 12345);
  header[8] = char(blockKiB & 255);
  header[9] = char(blockKiB >> 8);
  Put32(header, 12, uint32_t(file.size()));
  Put32(header, 16, capacity);
  Put32(header, 20, uint32_t(members.size()));
  Xor(0x5A3C96E1, header, 0, 24);
  // The whole directory is masked as one run, unused entries included, so a reader has to unmask
  // it from its first byte.
  Xor(0x2D7B4F08, dir, 0, dir.size());
  file.replace(0, 24, header);
  file.replace(24, dir.size(), dir);
  return file;
}

// Besides the contents, this keeps how each member was cut into blocks. The store field of the
// members is not set here; flags holds what each block said.
struct Parsed {
  bool ok = false;
  uint32_t blockKiB = 0, dataEnd = 0, capacity = 0, count = 0;
  std::vector<Member> members;
  std::vector<std::vector<uint32_t>> rawLengths;  // per member, per block
  std::vector<std::vector<int>> flags;
  std::vector<uint32_t> offsets;
};

// Decodes an archive image; ok is false when anything does not fit.
inline Parsed Parse(std::string file) {
  Parsed out;
  if (file.size() < 24) return out;
  Xor(0x5A3C96E1, file, 0, 24);
  if (file.compare(0, 4, "VELQ") != 0) return out;
  out.blockKiB = uint8_t(file[8]) | (uint8_t(file[9]) << 8);
  out.dataEnd = Get32(file, 12);
  out.capacity = Get32(file, 16);
  out.count = Get32(file, 20);
  if (24 + size_t(out.capacity) * 264 > file.size()) return out;
  Xor(0x2D7B4F08, file, 24, size_t(out.capacity) * 264);
  for (uint32_t m = 0; m < out.count; ++m) {
    const size_t e = 24 + size_t(m) * 264;
    Member mem;
    // Going through c_str() ends the name at its first zero byte; a name that fills all 256 bytes
    // is kept whole.
    mem.name = file.substr(e, 256).c_str();
    const uint32_t size = Get32(file, e + 256), first = Get32(file, e + 260);
    out.offsets.push_back(first);
    std::vector<uint32_t> raws;
    std::vector<int> flags;
    size_t at = first;
    // The directory gives only the total size, so blocks are read until that many plain bytes have
    // been gathered.
    while (mem.data.size() < size) {
      if (at + 12 > file.size()) return out;
      std::string header = file.substr(at, 12);
      Xor(3 * uint32_t(at - first) + 2, header, 0, 12);
      const uint32_t stored = Get32(header, 4), raw = Get32(header, 8);
      if (at + 12 + stored > file.size()) return out;
      std::string data = file.substr(at + 12, stored);
      Xor(4 * uint32_t(at + 12 - first) + 3, data, 0, stored);
      if (header[0] == 1) {
        std::string plain(raw, '\0');
        uLongf len = raw;
        // A block must unpack without error and to exactly the length its header states.
        if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                       stored) != Z_OK || len != raw)
          return out;
        data = plain;
      }
      mem.data += data;
      raws.push_back(raw);
      flags.push_back(header[0]);
      at += 12 + stored;
    }
    out.members.push_back(mem);
    out.rawLengths.push_back(raws);
    out.flags.push_back(flags);
  }
  out.ok = true;
  return out;
}

}  // namespace oracle
