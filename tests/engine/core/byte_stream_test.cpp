/*
 * Checks the byte reader and writer that record formats are built on: byte order, field widths and
 * behaviour at the end of the buffer. The writer either grows its own storage or fills a fixed
 * buffer of the caller's. In both classes a failure sticks, so a caller can run a whole series of
 * calls and ask ok() once at the end.
 */
#include "engine/core/ByteStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Core::ByteReader;
using Core::ByteWriter;

TEST(ByteStream, RoundTripOfEveryFieldKindIsLittleEndian) {
  ByteWriter w;
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xDEADBEEF);
  w.u64(0x0102030405060708ull);
  w.i32(-2);
  w.f32(1.5f);
  w.f64(-0.25);
  w.text("name", 8);
  w.zeros(3);
  const std::vector<uint8_t> b = w.bytes();
  ASSERT_EQ(b.size(), 1u + 2 + 4 + 8 + 4 + 4 + 8 + 8 + 3);
  // The u16 starts at offset 1, the u32 at 3 and the u64 at 7, so each of these is a lowest byte
  // stored first, or the high byte after it.
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(b[2], 0x12);
  EXPECT_EQ(b[3], 0xEF);
  EXPECT_EQ(b[7], 0x08);

  ByteReader r(b);
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64(), 0x0102030405060708ull);
  EXPECT_EQ(r.i32(), -2);
  EXPECT_EQ(r.f32(), 1.5f);
  EXPECT_EQ(r.f64(), -0.25);
  EXPECT_EQ(r.text(8), "name");
  EXPECT_TRUE(r.skip(3));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.ok());
}

TEST(ByteStream, PortAndAddressFieldsAreBigEndian) {
  uint8_t port[2];
  ByteWriter(port, 2).u16be(0x1F90);
  EXPECT_EQ(port[0], 0x1F);
  EXPECT_EQ(port[1], 0x90);
  ByteReader r(port, 2);
  EXPECT_EQ(r.u16be(), 0x1F90);
  EXPECT_EQ(r.u16be(), 0);
  EXPECT_FALSE(r.ok());

  uint8_t address[4];
  ByteWriter(address, 4).u32be(0xC0A80114u);  // 192.168.1.20
  EXPECT_EQ(address[0], 192);
  EXPECT_EQ(address[3], 20);
  EXPECT_EQ(ByteReader(address, 4).u32be(), 0xC0A80114u);
}

TEST(ByteStream, ShortExactAndOversizedBuffers) {
  const uint8_t data[6] = {1, 0, 0, 0, 2, 0};
  {  // exact
    ByteReader r(data, 6);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u16(), 2u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
  }
  {  // short: the failing read gives zero, and failure sticks even for a read that would fit
    ByteReader r(data, 6);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.remaining(), 0u);
  }
  {  // oversized length and seek never wrap around
    ByteReader r(data, 6);
    r.u8();
    // From position 1, adding SIZE_MAX would wrap round to 0 and look valid, so the length has to
    // be compared with what remains.
    EXPECT_FALSE(r.skip(SIZE_MAX));
    EXPECT_FALSE(r.ok());
    ByteReader s(data, 6);
    EXPECT_FALSE(s.seek(7));
    EXPECT_FALSE(s.ok());
  }
  {  // a fixed writer refuses what does not fit and writes nothing past its end
    uint8_t out[5] = {9, 9, 9, 9, 9};
    ByteWriter w(out, 4);
    w.u16(0x0102);
    w.u32(7);
    EXPECT_FALSE(w.ok());
    // One byte would still fit, but the refused u32 has already failed the writer, so the size
    // stays at 2.
    w.u8(3);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(out[4], 9);
    EXPECT_EQ(w.size(), 2u);
  }
}

TEST(ByteStream, TextFieldsWithoutTerminatorAreCutSafely) {
  const char field[4] = {'a', 'b', 'c', 'd'};
  ByteReader r(field, 4);
  // Room for two letters and the terminator, so a field of four is cut to "ab".
  char out[3];
  EXPECT_TRUE(r.text(4, out, sizeof out));
  EXPECT_STREQ(out, "ab");

  ByteWriter w;
  w.text("longer than the field", 5);
  ASSERT_EQ(w.bytes().size(), 5u);
  // Text that fills its field gets no terminator; shorter text is padded with zeros to the full
  // width.
  EXPECT_EQ(std::string(w.bytes().begin(), w.bytes().end()), "longe");
  ByteWriter z;
  z.text("", 3);
  EXPECT_EQ(z.bytes(), std::vector<uint8_t>(3, 0));
}

}  // namespace
