/*
 * Tests both directions of framing: building a TCP or UDP frame from a payload, and cutting a TCP
 * byte stream back into payloads. The stream for the reader tests comes from a local helper rather
 * than from the builder, so an error in one cannot hide an error in the other. The reader is used
 * in a fixed cycle: write into its space, commit the count, then take frames until it needs more.
 */
#include "engine/services/Network/Frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Neighbouring bytes differ by 7 modulo 256, so the sequence repeats only after 256 bytes and
// shifted or lost bytes show up. Seed 3 gives 3, 10, 17.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// The word includes its own two bytes: a payload of 36 gives 38, sent as 26 00 in hex.
std::vector<uint8_t> TcpFrame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out{uint8_t((payload.size() + 2) & 0xFF), uint8_t((payload.size() + 2) >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(Frame, BuildsBothFormsAtTheirLimits) {
  struct Case {
    int32_t n;
    bool tcp;
    bool fits;
    // For TCP this is the payload plus the 2-byte word, so 2048 gives 2050. For UDP it is the
    // payload plus the 4 tag bytes, so 2044 gives 2048. Zero marks a case that must not build.
    uint16_t length;
  };
  const Case cases[] = {
      {1, true, true, 3},        {2048, true, true, 2050}, {2049, true, false, 0},
      {1, false, true, 5},       {2044, false, true, 2048}, {2045, false, false, 0},
      {0, true, false, 0},       {-1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " tcp=" << c.tcp);
    // Sizes of zero and below still get a one-byte payload, so the pointer is valid and the
    // refusal must come from the size.
    const std::vector<uint8_t> payload = Pattern(c.n > 0 ? size_t(c.n) : 1, 3);
    Network::Frame frame;
    Network::Frame* built = Network::BuildFrame(&frame, payload.data(), c.n, c.tcp);
    if (!c.fits) {
      EXPECT_EQ(built, nullptr);
      continue;
    }
    ASSERT_EQ(built, &frame);
    EXPECT_EQ(frame.Length(), c.length);
    // Both forms keep their length low byte first at the start of `bytes`, even though a UDP
    // frame's tag begins at UdpBytes().
    EXPECT_EQ(frame.bytes[0], c.length & 0xFF);
    EXPECT_EQ(frame.bytes[1], c.length >> 8);
    if (c.tcp) {
      EXPECT_EQ(0, std::memcmp(frame.TcpBytes() + 2, payload.data(), payload.size()));
    } else {
      EXPECT_TRUE(Network::HasMagic(frame.UdpBytes()));
      EXPECT_EQ(0, std::memcmp(frame.UdpBytes(), "qKor", 4));
      EXPECT_EQ(0, std::memcmp(frame.UdpBytes() + 4, payload.data(), payload.size()));
    }
  }
}

TEST(Frame, LargestTcpFrameCarriesLengthWord0802) {
  const std::vector<uint8_t> payload = Pattern(2048, 1);
  Network::Frame frame;
  ASSERT_NE(Network::BuildFrame(&frame, payload.data(), 2048, true), nullptr);
  EXPECT_EQ(frame.TcpBytes()[0], 0x02);
  EXPECT_EQ(frame.TcpBytes()[1], 0x08);
}

// Feeds a stream in two pieces cut at every position, and checks the frames come out whole.
TEST(FrameReader, ReassemblesFramesCutAtEveryByte) {
  std::vector<std::vector<uint8_t>> payloads = {Pattern(1, 9), Pattern(36, 2), Pattern(300, 5), Pattern(2048, 7)};
  std::vector<uint8_t> stream;
  for (const auto& p : payloads) {
    const auto f = TcpFrame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The stream is 2385 payload bytes plus four length words, 2393 in all. Both ends are included,
  // so one piece is empty at the first and last cut.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Network::FrameReader reader;
    std::vector<std::vector<uint8_t>> got;
    auto feed = [&](size_t from, size_t to) {
      while (from < to) {
        // A piece can be larger than the room left in the reader, so it goes in by portions, and
        // frames are drained after each one to make room.
        const size_t n = std::min(reader.SpaceLeft(), to - from);
        ASSERT_GT(n, 0u);
        std::memcpy(reader.Space(), stream.data() + from, n);
        reader.Commit(n);
        from += n;
        const uint8_t* p;
        int32_t len;
        Network::FrameReader::Result r;
        while ((r = reader.Next(&p, &len)) == Network::FrameReader::Result::kFrame) got.emplace_back(p, p + len);
        // A failed assertion inside the lambda only leaves the lambda; the comparison after both
        // feeds is what stops the test.
        ASSERT_EQ(r, Network::FrameReader::Result::kNeedMore);
      }
    };
    feed(0, cut);
    feed(cut, stream.size());
    ASSERT_EQ(got, payloads) << "cut at " << cut;
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(FrameReader, ByteByByteDelivery) {
  const auto payload = Pattern(700, 4);
  const auto frame = TcpFrame(payload);
  Network::FrameReader reader;
  const uint8_t* p;
  int32_t len;
  for (size_t i = 0; i < frame.size(); ++i) {
    // Asks before each byte is added, so every incomplete length from 0 to 701 bytes is tried, and
    // asking early must not use up anything.
    ASSERT_EQ(reader.Next(&p, &len), Network::FrameReader::Result::kNeedMore) << i;
    *reader.Space() = frame[i];
    reader.Commit(1);
  }
  ASSERT_EQ(reader.Next(&p, &len), Network::FrameReader::Result::kFrame);
  EXPECT_EQ(std::vector<uint8_t>(p, p + len), payload);
}

TEST(FrameReader, RefusesLengthWordsNoFrameCanHave) {
  // 0 and 1 cannot cover the word itself, 2 leaves no payload, and 2051 is one above the largest
  // frame of 2050. The last two have the top bit set and would turn negative if read as signed
  // 16-bit values.
  const uint16_t bad[] = {0, 1, 2, 2051, 0x8000, 0xFFFF};
  for (uint16_t word : bad) {
    Network::FrameReader reader;
    // Only two bytes follow the word, so a large length must be refused from the word alone
    // instead of waiting for the rest.
    uint8_t bytes[4] = {uint8_t(word & 0xFF), uint8_t(word >> 8), 0x41, 0x42};
    std::memcpy(reader.Space(), bytes, 4);
    reader.Commit(4);
    const uint8_t* p;
    int32_t len;
    EXPECT_EQ(reader.Next(&p, &len), Network::FrameReader::Result::kBadLength) << word;
  }
}

}  // namespace
