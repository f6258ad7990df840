// One description read and written: the bytes a description writes are the bytes it reads,
// and the fields that need more than a number (text, terminated text, zero bytes a form
// requires) refuse what does not fit.
#include "engine/core/ByteIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One field for each kind of step in SampleFields, with starting values that differ from the
// test's, so a field the read skips is noticed.
struct Sample {
  uint8_t a = 0;
  int16_t b = 0;
  uint16_t port = 0;
  uint32_t address = 0;
  Math::Vector3 v;
  bool on = false;
  char name[6] = {};
  std::string label;
  std::string line;
};

// Serves both directions: the same calls write the record or read it, depending on what io was
// made from. Their order is the byte layout, so moving a line changes the format.
void SampleFields(Core::ByteIo& io, Sample& s) {
  io.u8(s.a);
  io.i16(s.b);
  io.u16be(s.port);
  io.u32be(s.address);
  io.vector(s.v);
  io.flag(s.on);
  // The field in the record is 8 bytes but the array holds 6, so five letters and the zero are the
  // longest name that fits.
  io.text(s.name, 8);
  io.text(s.label, 4);
  io.zerosChecked(2);
  io.terminated(s.line);
}

TEST(ByteIo, ADescriptionReadsWhatItWrote) {
  Sample s;
  s.a = 7;
  s.b = -2;
  s.port = 0x1234;
  s.address = 0x0A000001u;
  s.v = Math::Vector3(1.0f, 0.0f, 0.0f);
  s.on = true;
  std::strcpy(s.name, "abcde");
  s.label = "toolong";  // cut to the field
  s.line = "hi";
  Core::ByteWriter w;
  Core::Write(w, s, SampleFields);
  // 39 bytes in all. The plain numbers are little-endian (-2 gives FE FF), while port and address
  // have the high byte first. The label fills its four bytes and has no terminator.
  const std::vector<uint8_t> expected = {7,    0xFE, 0xFF, 0x12, 0x34, 10,  0,   0,   1,   0,   0,   0x80, 0x3F,
                                         0,    0,    0,    0,    0,    0,   0,   0,   1,   'a', 'b', 'c',  'd',
                                         'e',  0,    0,    0,    't',  'o', 'o', 'l', 0,   0,   'h', 'i', 0};
  EXPECT_EQ(w.bytes(), expected);

  Core::ByteReader r(expected);
  Core::ByteIo io(r);
  Sample back;
  SampleFields(io, back);
  ASSERT_TRUE(io.ok());
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(back.a, 7);
  EXPECT_EQ(back.b, -2);
  EXPECT_EQ(back.port, 0x1234);
  EXPECT_EQ(back.address, 0x0A000001u);
  EXPECT_EQ(back.v.x, 1.0f);
  EXPECT_TRUE(back.on);
  EXPECT_STREQ(back.name, "abcde");
  EXPECT_EQ(back.label, "tool");
  EXPECT_EQ(back.line, "hi");
}

TEST(ByteIo, BytesThatMustBeZeroAndAMissingTerminatorFailTheRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case table[] = {
      {"a byte the record keeps zero", {1, 0}},
      {"a text without its zero", {0, 0, 'h', 'i'}},
      {"cut before the text", {0, 0}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    Core::ByteReader r(c.bytes);
    Core::ByteIo io(r);
    // Must survive each case: once a step has failed, or no terminator is found, the target text
    // is left untouched.
    std::string line = "kept";
    io.zerosChecked(2);
    io.terminated(line);
    EXPECT_FALSE(io.ok());
    EXPECT_EQ(line, "kept");
  }
}

}  // namespace
