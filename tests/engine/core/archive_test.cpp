/*
 * Checks the archive's reader and writer against a separate implementation in the oracle
 * namespace, so that a mistake made alike in writing and reading still shows. Archives written by
 * the classes are closed and then parsed by the oracle, while images built by the oracle, whole or
 * damaged in one place, are opened by the classes. The numbers rest on one layout: a 24-byte
 * header, directory entries of 264 bytes, then member data in blocks that each start with a
 * 12-byte header. For packed blocks zlib itself gives the expected answer. Tests that use files
 * enter a temporary directory first, so they can use bare file names.
 */
#include "engine/core/Archive.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>

#include "engine/core/archive_oracle.h"
#include "support/TempDir.h"

namespace {

// The same seed gives the same bytes on every platform, because the standard fixes the output of
// mt19937; each byte is the low eight bits of one draw.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// Text-like data that compresses, with CR LF pairs in it.
std::string TextBytes(size_t n) {
  std::string s;
  // Whole lines are added until n is reached and the resize cuts the last one, so a shorter text
  // is a prefix of a longer one. Zero gives an empty string.
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of the text\r\n";
  s.resize(n);
  return s;
}

// Reads a member block by block through the reader's own cursor. A missing member gives
// "<missing>", which keeps it apart from an empty one. After a failed block the bytes read so far
// are returned, and failed is only ever set to true, so the caller must start it at false.
std::string ReadMember(Archive::ArchiveReader& reader, const char* name, bool* failed = nullptr) {
  uint32_t size = 0;
  if (!reader.OpenMember(name, &size)) return "<missing>";
  std::string out;
  // ReadNextBlock is not told the buffer's size here, so the buffer must hold a full block.
  std::vector<uint8_t> block(reader.GetBlockSize());
  for (;;) {
    const int32_t n = reader.ReadNextBlock(block.data());
    // A negative count is a failure and zero is the end of the member; both end the loop, but only
    // the first is reported.
    if (n < 0 && failed) *failed = true;
    if (n <= 0) break;
    out.append(reinterpret_cast<char*>(block.data()), size_t(n));
  }
  return out;
}

}  // namespace

TEST(ArchiveKeystream, MatchesTheTablesAndUndoesItself) {
  Archive::ArchiveReader reader;
  // Published values for eight zero bytes.
  struct Case {
    uint32_t seed;
    uint8_t expect[8];
  } cases[] = {{0, {21, 22, 23, 24, 25, 26, 27, 28}}, {1, {20, 22, 23, 24, 25, 26, 27, 156}}};
  for (const Case& c : cases) {
    // Scrambling zero bytes leaves the keystream itself in the buffer, so it can be compared with
    // the table directly.
    uint8_t buf[8] = {};
    reader.Scramble(c.seed, buf, 8);
    EXPECT_EQ(0, std::memcmp(buf, c.expect, 8)) << "seed " << c.seed;
  }
  // Against the independent keystream, over several seeds and lengths around a key period,
  // a word and the stream's own period of 256 bytes.
  for (uint32_t seed : {0u, 1u, 0x5A3C96E1u, 0x2D7B4F08u, 0xFFFFFFFFu, 0x80000001u}) {
    for (size_t length : {0, 1, 7, 8, 9, 12, 255, 256, 257, 300, 4099}) {
      const std::string plain = RandomBytes(length, seed);
      std::string expect = plain;
      oracle::Xor(seed, expect, 0, expect.size());
      std::string got = plain;
      reader.Scramble(seed, reinterpret_cast<uint8_t*>(got.data()), got.size());
      EXPECT_EQ(got, expect) << "seed " << seed << ", " << length << " bytes";
      // Unscrambling takes the same seed and starts from the scrambled bytes of the step above, so
      // it must give back the plain text.
      reader.Unscramble(seed, reinterpret_cast<uint8_t*>(got.data()), got.size());
      EXPECT_EQ(got, plain);
    }
  }
}

TEST(ArchiveWriter, NewArchiveHasTheEmptyLayout) {
  TempDir dir(TempDir::kEnter);
  {
    Archive::ArcReaderCompressLZ77 w;
    ASSERT_TRUE(w.Open("New.arch", false));
    w.Close();
  }
  const std::string file = ReadBytes("New.arch");
  // 24 bytes of header and 50 directory entries of 264 bytes: 24 + 13200 = 13224. With no member
  // data, the data end is also the file size.
  ASSERT_EQ(file.size(), 13224u);
  const oracle::Parsed p = oracle::Parse(file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.blockKiB, 256u);
  EXPECT_EQ(p.dataEnd, 13224u);
  EXPECT_EQ(p.capacity, 50u);
  EXPECT_EQ(p.count, 0u);
}

TEST(ArchiveWriter, MembersDecodeWithTheIndependentReader) {
  TempDir dir(TempDir::kEnter);
  // More than two blocks of 256 KiB: 600000 = 262144 + 262144 + 75712, the raw lengths expected
  // below.
  const std::string big = TextBytes(600000);
  const std::string noise = RandomBytes(70000, 7);
  WriteBytes("src/big.txt", big);
  WriteBytes("src/noise.bin", noise);
  WriteBytes("src/empty", "");
  for (bool compressing : {true, false}) {
    std::unique_ptr<Archive::ArchiveReader> w;
    if (compressing) w = std::make_unique<Archive::ArcReaderCompressLZ77>();
    else w = std::make_unique<Archive::ArchiveReader>();
    // Each pass starts without an archive of that name. On the first pass there is nothing to
    // remove, which is no error.
    std::filesystem::remove("Out.arch");
    ASSERT_TRUE(w->Open("Out.arch", false));
    ASSERT_TRUE(w->AddMember("src/big.txt", "Misc\\Big.txt"));
    ASSERT_TRUE(w->AddMember("src/noise.bin", "Misc\\Noise.bin"));
    ASSERT_TRUE(w->AddMember("src/empty", "Empty"));
    w->Close();

    const oracle::Parsed p = oracle::Parse(ReadBytes("Out.arch"));
    ASSERT_TRUE(p.ok) << "compressing " << compressing;
    ASSERT_EQ(p.count, 3u);
    EXPECT_EQ(p.members[0].name, "Misc\\Big.txt");
    EXPECT_TRUE(p.members[0].data == big);
    EXPECT_TRUE(p.members[1].data == noise);
    EXPECT_TRUE(p.members[2].data.empty());
    EXPECT_EQ(p.rawLengths[0], (std::vector<uint32_t>{262144, 262144, 75712}));
    // Plain blocks must carry flag 0, or a compressing reader mis-decodes them; noise does
    // not shrink and is stored plain either way.
    EXPECT_EQ(p.flags[0][0], compressing ? 1 : 0);
    EXPECT_EQ(p.flags[1][0], 0);
    EXPECT_EQ(p.dataEnd, ReadBytes("Out.arch").size());

    // And both reader classes read the file back.
    for (bool lz : {true, false}) {
      std::unique_ptr<Archive::ArchiveReader> r;
      if (lz) r = std::make_unique<Archive::ArcReaderCompressLZ77>();
      else r = std::make_unique<Archive::ArchiveReader>();
      // The name differs in case from the one the file was created under, so Open has to find it
      // regardless of case. The member names below vary in the same way.
      ASSERT_TRUE(r->Open("out.ARCH", true));
      // The base class is not asked for the filled members of the compressed archive, since
      // big.txt is packed there. The empty member has no data to unpack, so every pairing can read
      // it.
      if (lz || !compressing) {
        EXPECT_TRUE(ReadMember(*r, "misc/big.TXT") == big);
        EXPECT_TRUE(ReadMember(*r, "Misc\\Noise.bin") == noise);
      }
      EXPECT_EQ(ReadMember(*r, "Empty"), "");
    }
  }
}

TEST(ArchiveWriter, GrowthRemovalAndReplacementKeepMembersReadable) {
  TempDir dir(TempDir::kEnter);
  Archive::ArcReaderCompressLZ77 w;
  ASSERT_TRUE(w.Open("Grow.arch", false));
  std::vector<std::string> data;
  for (int i = 0; i < 51; ++i) {
    // Lengths run from 1000 to 2850 and no two are equal, so a member read from another's place
    // cannot pass for the right one.
    data.push_back(TextBytes(1000 + size_t(i) * 37));
    WriteBytes("f" + std::to_string(i), data.back());
  }
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(w.AddMember(("f" + std::to_string(i)).c_str()));
  std::vector<uint32_t> before;
  uint32_t count = 0;
  const Archive::DirEntry* d = w.GetDirectory(&count);
  // The offsets are copied because the next add changes the directory; for the same reason the
  // pointer and count are fetched again after each change.
  for (uint32_t i = 0; i < count; ++i) before.push_back(d[i].offset);
  ASSERT_TRUE(w.AddMember("f50"));
  EXPECT_EQ(w.GetHeader().capacity, 100u);
  d = w.GetDirectory(&count);
  ASSERT_EQ(count, 51u);
  // Growing from 50 to 100 entries lengthens the directory by 50 * 264 = 13200 bytes, and all the
  // data behind it moves up by that much.
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(d[i].offset, before[i] + 13200);

  // Remove the middle of three: the later ones move down and still read.
  const uint32_t gap = d[11].offset - d[10].offset;
  // Taken before the removal, since afterwards f12 sits at index 11. Its new offset must be the
  // old one less the gap, which is the stored size of f10 with its block headers.
  const uint32_t twelve = d[12].offset;
  ASSERT_TRUE(w.RemoveMember("F10"));
  d = w.GetDirectory(&count);
  EXPECT_EQ(count, 50u);
  EXPECT_EQ(d[11].offset, twelve - gap);
  EXPECT_FALSE(w.RemoveMember("f10"));

  // Re-adding under another case replaces; a failed add keeps the member it would replace.
  WriteBytes("f3", "replaced");
  ASSERT_TRUE(w.AddMember("f3", "F3"));
  // The source does not exist, so the add fails; the loop at the end checks that f4 still has its
  // first contents.
  EXPECT_FALSE(w.AddMember("no-such-source", "f4"));
  w.Close();

  const oracle::Parsed p = oracle::Parse(ReadBytes("Grow.arch"));
  ASSERT_TRUE(p.ok);
  // Removal does not shrink the directory: the capacity stays at 100. The count is 51 less f10,
  // and replacing f3 leaves it unchanged.
  EXPECT_EQ(p.capacity, 100u);
  ASSERT_EQ(p.count, 50u);
  Archive::ArcReaderCompressLZ77 r;
  ASSERT_TRUE(r.Open("Grow.arch", true));
  for (int i = 0; i < 51; ++i) {
    const std::string name = "f" + std::to_string(i);
    // FindMember counts from 1, so 0 is free to mean that there is no such member.
    if (i == 10) EXPECT_EQ(r.FindMember(name.c_str()), 0);
    else if (i == 3) EXPECT_EQ(ReadMember(r, name.c_str()), "replaced");
    else EXPECT_TRUE(ReadMember(r, name.c_str()) == data[size_t(i)]) << name;
  }
}

TEST(ArchiveReader, ReadsAnIndependentlyBuiltArchive) {
  TempDir dir(TempDir::kEnter);
  const std::string a = TextBytes(5000), b = RandomBytes(3000, 3);
  // The 1 is the block size in KiB, so the 5000 bytes of the first member take four full blocks
  // and one of 904 bytes.
  WriteBytes("Ind.arch", oracle::Build({{"Dir\\A.txt", a}, {"B.bin", b, true}, {"Zero", ""}}, 1));
  Archive::ArcReaderCompressLZ77 r;
  ASSERT_TRUE(r.Open("Ind.arch", true)) << r.LastError();
  EXPECT_EQ(r.GetBlockSize(), 1024u);
  EXPECT_EQ(r.FindMember("dir\\a.txt"), 1);
  EXPECT_TRUE(ReadMember(r, "Dir\\A.txt") == a);
  EXPECT_TRUE(ReadMember(r, "B.bin") == b);
  uint8_t block[1024];
  ASSERT_TRUE(r.OpenMember("Zero", nullptr));
  EXPECT_EQ(r.ReadNextBlock(block), 0);
  // Two cursors on one reader do not disturb each other.
  Archive::MemberCursor ca, cb;
  uint32_t size = 0;
  ASSERT_TRUE(r.OpenMember("Dir\\A.txt", &size, &ca));
  ASSERT_TRUE(r.OpenMember("B.bin", &size, &cb));
  uint8_t x[1024], y[1024];
  // The reads alternate: first block of A, first of B, then the second of A. The comparison at
  // offset 1024 fails if B's read moved A's cursor.
  ASSERT_EQ(r.ReadNextBlock(&ca, x), 1024);
  ASSERT_EQ(r.ReadNextBlock(&cb, y), 1024);
  ASSERT_EQ(r.ReadNextBlock(&ca, x), 1024);
  EXPECT_EQ(0, std::memcmp(x, a.data() + 1024, 1024));
  // A block larger than the room the caller has is refused, and nothing moves on.
  ASSERT_EQ(r.ReadNextBlock(&ca, x, 1023), -1);
  // The refused call left the cursor in place, so this one returns the third block, at offset
  // 2048, and not the fourth.
  ASSERT_EQ(r.ReadNextBlock(&ca, x, 1024), 1024);
  EXPECT_EQ(0, std::memcmp(x, a.data() + 2048, 1024));
}

TEST(ArchiveReader, RefusesDamagedArchives) {
  TempDir dir(TempDir::kEnter);
  const std::string good = oracle::Build({{"One", TextBytes(3000)}, {"Two", TextBytes(2500)}}, 1, 4);
  const oracle::Parsed layout = oracle::Parse(good);
  ASSERT_TRUE(layout.ok);
  // The image has room for four entries, so the directory ends at 24 + 1056 = 1080, where the
  // first member's data must start.
  const size_t dirEnd = 24 + 4 * 264;

  // Rewrites one header field (scrambled on disk) of an image.
  auto withHeader = [&](size_t at, uint32_t value) {
    std::string f = good;
    // The keystream is an exclusive or, so the same call removes it and, after the change, puts it
    // back. Patching the scrambled bytes directly would store some other value.
    oracle::Xor(0x5A3C96E1, f, 0, 24);
    oracle::Put32(f, at, value);
    oracle::Xor(0x5A3C96E1, f, 0, 24);
    return f;
  };
  // The position counts from the start of the directory. Within an entry the name takes bytes 0 to
  // 255, the raw size is at 256 and the offset at 260; adding 264 reaches the second member.
  auto withDir = [&](size_t at, const std::string& bytes) {
    std::string f = good;
    oracle::Xor(0x2D7B4F08, f, 24, 4 * 264);
    f.replace(24 + at, bytes.size(), bytes);
    oracle::Xor(0x2D7B4F08, f, 24, 4 * 264);
    return f;
  };
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    oracle::Put32(s, 0, v);
    return s;
  };
  auto withBlockHeader = [&](size_t field, uint32_t value) {
    std::string f = good;
    const uint32_t first = layout.offsets[0];
    oracle::Xor(2, f, first, 12);
    // The flag is a single byte, so the three bytes after it are left alone; the stored length at
    // 4 and the raw length at 8 are full 32-bit fields.
    if (field == 0) f[first] = char(value);
    else oracle::Put32(f, first + field, value);
    oracle::Xor(2, f, first, 12);
    return f;
  };

  // Each image is wrong in one respect. For example, member One holds 3000 bytes in blocks of
  // 1024, 1024 and 952; a size of 3000 - 1024 = 1976 would already be used up within the second
  // block, leaving a third that belongs to nothing.
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty file", ""},
      {"half a header", good.substr(0, 12)},
      {"bad magic", [&] { std::string f = good; f[0] ^= 1; return f; }()},
      {"truncated directory", good.substr(0, dirEnd - 10)},
      {"truncated data", good.substr(0, good.size() - 100)},
      {"count above capacity", withHeader(20, 5)},
      {"huge capacity", withHeader(16, 0x7FFFFFFF)},
      {"data end past the file", withHeader(12, uint32_t(good.size() + 1))},
      {"data end inside the directory", withHeader(12, 100)},
      {"zero block size", [&] { std::string f = withHeader(8, 0); return f; }()},
      {"unterminated name", withDir(0, std::string(256, 'x'))},
      {"offset past data end", withDir(260, u32(uint32_t(good.size()) + 50))},
      {"offset inside the directory", withDir(260, u32(30))},
      {"raw size too large", withDir(256, u32(1u << 30))},
      {"members out of order", withDir(264 + 260, u32(uint32_t(dirEnd)))},
      {"block raw length wrong", withBlockHeader(8, 4096)},
      {"block stored length too long", withBlockHeader(4, 0x10000000)},
      {"block flag unknown", withBlockHeader(0, 7)},
      {"size shrunk by a block", withDir(256, u32(3000 - 1024))},
      {"size zeroed", withDir(256, u32(0))},
      {"last member's size zeroed", withDir(264 + 256, u32(0))},
      {"no members over data", withHeader(20, 0)},
      {"gap after the directory", withDir(260, u32(uint32_t(dirEnd) + 12))},
  };
  for (const Case& c : cases) {
    WriteBytes("Bad.arch", c.image);
    Archive::ArcReaderCompressLZ77 r;
    EXPECT_FALSE(r.Open("Bad.arch", true)) << c.what;
    EXPECT_FALSE(r.LastError().empty()) << c.what;
    EXPECT_EQ(r.FindMember("One"), 0) << c.what;
    // Starts at a value other than zero so that the check proves GetDirectory wrote the count.
    // After a refused Open the reader must look empty, with no half-loaded directory left behind.
    uint32_t count = 7;
    EXPECT_EQ(r.GetDirectory(&count), nullptr);
    EXPECT_EQ(count, 0u);
  }

  // Bytes past the data end are what a removal leaves behind: still a sound archive.
  WriteBytes("Tail.arch", good + std::string(500, 'z'));
  {
    Archive::ArcReaderCompressLZ77 r;
    ASSERT_TRUE(r.Open("Tail.arch", true)) << r.LastError();
    EXPECT_TRUE(ReadMember(r, "Two") == TextBytes(2500));
  }

  // Corrupt compressed data passes the layout checks but the block read fails cleanly.
  std::string corrupt = good;
  // Skips the 12-byte block header and the first five stored bytes, then alters 40 bytes. Flag and
  // lengths stay valid, so Open has nothing to object to and the damage shows only when the block
  // is unpacked.
  for (size_t i = 0; i < 40; ++i) corrupt[layout.offsets[0] + 12 + 5 + i] ^= char(0x5A);
  WriteBytes("Bad.arch", corrupt);
  Archive::ArcReaderCompressLZ77 r;
  ASSERT_TRUE(r.Open("Bad.arch", true));
  bool failed = false;
  const std::string got = ReadMember(r, "One", &failed);
  EXPECT_TRUE(failed);
  EXPECT_LT(got.size(), 3000u);
  // The failure in One must not spoil the reader for the members after it.
  EXPECT_TRUE(ReadMember(r, "Two") == TextBytes(2500));
}

// A packed block must be taken exactly as zlib's uncompress takes it (the format's own reader):
// the same bytes where it succeeds, a refusal where it fails. Streams of every length around the
// check's 32-byte pieces and 5,536-byte runs, and streams damaged in each part of the wrapping.
TEST(ArchiveCompression, PackedBlocksReadAsUncompressReadsThem) {
  // Room is the output space offered to both decoders, which may differ from the true length of
  // the data.
  struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t room;
  };
  std::vector<Stream> streams;
  auto pack = [](const std::string& data) {
    // compress needs the worst-case space beforehand and then sets size to the length really used,
    // to which the buffer is cut.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    packed.resize(size);
    return packed;
  };
  // 5536 is 173 pieces of 32 bytes, 11072 is two such runs, and 11105 is two runs, one piece and
  // one byte, so every stage of the check has a remainder to handle.
  for (size_t length : {0, 1, 31, 32, 33, 63, 5535, 5536, 5537, 11072, 11105, 65536, 200003}) {
    for (int kind = 0; kind < 2; ++kind) {
      const std::string data = kind ? TextBytes(length) : RandomBytes(length, uint32_t(length) + 7u);
      const std::vector<uint8_t> packed = pack(data);
      const std::string name = std::to_string(length) + (kind ? " text" : " random");
      const uint32_t room = uint32_t(length);
      streams.push_back({name, packed, room});
      // Short streams are tested undamaged only. This also keeps room - 1 below from wrapping
      // round at length zero.
      if (length < 32) continue;
      // Each part of the wrapping and the data damaged in turn.
      auto damaged = [&](const std::string& what, auto change, uint32_t withRoom) {
        std::vector<uint8_t> b = packed;
        change(b);
        streams.push_back({name + ", " + what, b, withRoom});
      };
      damaged("check bits", [](std::vector<uint8_t>& b) { b[1] ^= 1; }, room);
      // A header of the given first byte and flags, its check bits made right.
      auto header = [](uint8_t method, uint8_t flags) {
        return [method, flags](std::vector<uint8_t>& b) {
          b[0] = method;
          // The two header bytes, read as one big-endian number, must be a multiple of 31. For
          // 0x78 and 0xA0 the number 30880 leaves 4, so 27 is added and 30907 = 31 * 997. The
          // outer remainder turns 31 into 0 when nothing is needed. The flags passed in must leave
          // the low five bits clear.
          b[1] = uint8_t(flags | (31 - (method << 8 | flags) % 31) % 31);
        };
      };
      damaged("preset dictionary", header(0x78, 0x80 | 0x20), room);
      // The high half of the first byte gives the window as a power of two, less 8: 8 means 64 KB,
      // above deflate's limit of 32 KB, and the 5 below means 8 KB. The low half is the method,
      // and only 8 is deflate.
      damaged("window over 32 KB", header(0x88, 0x80), room);
      damaged("a smaller window", header(0x58, 0x80), room);
      damaged("not deflate", header(0x79, 0x80), room);
      // The stream ends in a four-byte checksum of the unpacked data; this spoils its last byte
      // while the data stays intact.
      damaged("data check", [](std::vector<uint8_t>& b) { b[b.size() - 1] ^= 0x40; }, room);
      damaged("data", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; }, room);
      damaged("last byte missing", [](std::vector<uint8_t>& b) { b.pop_back(); }, room);
      damaged("check missing", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }, room);
      damaged("bytes after the stream", [](std::vector<uint8_t>& b) { b.insert(b.end(), {1, 2, 3}); }, room);
      damaged("room one short", [](std::vector<uint8_t>&) {}, room - 1);
      damaged("room to spare", [](std::vector<uint8_t>&) {}, room + 100);
    }
  }
  Archive::ArcReaderCompressLZ77 reader;
  int refused = 0;
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    // The extra byte keeps both buffers non-empty, and their pointers valid, when room is zero.
    std::vector<uint8_t> expected(s.room + 1), got(s.room + 1);
    uLongf produced = s.room;
    const bool zlibTakes = uncompress(expected.data(), &produced, s.bytes.data(), uLong(s.bytes.size())) == Z_OK;
    const int32_t n = reader.Decompress(got.data(), s.room, s.bytes.data(), uint32_t(s.bytes.size()));
    // Only the verdicts are compared for a refused stream, since what either decoder leaves in its
    // buffer then has no meaning.
    ASSERT_EQ(n >= 0, zlibTakes);
    if (!zlibTakes) {
      ++refused;
      continue;
    }
    ASSERT_EQ(uint32_t(n), produced);
    EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), produced));
  }
  // The table holds both kinds.
  EXPECT_GT(refused, 50);
}
