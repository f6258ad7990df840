/*
 * Pins the byte layout of the network messages and the parsing of text addresses. The hello and
 * login tests write a message into a raw buffer, compare bytes at fixed offsets, then read it back
 * through the matching reader. The offsets are written out as numbers, so moving a field fails
 * here even when writer and reader still agree with each other.
 */
#include "engine/core/ByteStream.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Network::Wire;

TEST(Wire, HelloLayout) {
  uint8_t hello[kHelloSize];
  WriteHello(hello, 0.56f, -1, "ThisNameIsFarTooLongToTravel");
  EXPECT_EQ(hello[0], 0xFF);
  EXPECT_EQ(hello[1], 1);
  const uint32_t bits = FloatBits(0.56f);
  EXPECT_EQ(hello[4], bits & 0xFF);
  EXPECT_EQ(hello[7], bits >> 24);
  EXPECT_EQ(Core::ByteReader(hello + 12, 4).u32(), 0xFFFFFFFFu);
  // Cut to 18 characters, then zeros to the end of the 20-byte field.
  EXPECT_EQ(0, std::memcmp(hello + 16, "ThisNameIsFarTooLo", 18));
  EXPECT_EQ(hello[34], 0);
  EXPECT_EQ(hello[35], 0);

  Hello back;
  ASSERT_TRUE(ReadHello(hello, kHelloSize, &back));
  EXPECT_STREQ(back.name, "ThisNameIsFarTooLo");
  EXPECT_EQ(back.playerId, -1);
  EXPECT_FALSE(ReadHello(hello, kHelloSize - 1, &back));
}

// The fill leaves no zero in the name field and also overwrites the leading 0xFF, so the reader
// must end the name itself and accept the message without that marker.
TEST(Wire, UnterminatedHelloNameIsCut) {
  uint8_t hello[kHelloSize];
  std::memset(hello, 'A', sizeof hello);
  Hello back;
  ASSERT_TRUE(ReadHello(hello, kHelloSize, &back));
  EXPECT_EQ(std::strlen(back.name), 18u);
}

TEST(Wire, LoginPasswordField) {
  struct Case {
    const char* password;
    size_t travels;
  };
  const Case cases[] = {{"", 0}, {"pw", 2}, {"exactly18charsXXXX", 18}, {"nineteen+characters", 18}};
  for (const Case& c : cases) {
    uint8_t login[kLoginSize];
    WriteLogin(login, 0.56f, "Pilot", c.password);
    EXPECT_EQ(0, std::memcmp(login + 29, c.password, c.travels)) << c.password;
    for (size_t i = 29 + c.travels; i < kLoginSize; ++i) EXPECT_EQ(login[i], 0) << c.password << " byte " << i;
    // Six bytes take in the zero after the name.
    EXPECT_EQ(0, std::memcmp(login + 10, "Pilot", 6));
    EXPECT_EQ(login[8], 0);
    EXPECT_EQ(login[9], 0);
  }
  Login back;
  uint8_t login[kLoginSize];
  WriteLogin(login, 0.56f, "Pilot", "pw");
  EXPECT_FALSE(ReadLogin(login, kLoginSize - 1, &back));
  ASSERT_TRUE(ReadLogin(login, kLoginSize, &back));
  EXPECT_STREQ(back.name, "Pilot");
}

TEST(Wire, PortsTravelInNetworkOrder) {
  uint8_t b[2];
  // 20535 is 0x5037, so the high byte 0x50 goes first.
  PutPort(b, 20535);
  EXPECT_EQ(b[0], 0x50);
  EXPECT_EQ(b[1], 0x37);
  EXPECT_EQ(GetPort(b), 20535);
}

TEST(Address, ParsesDottedTextWithPort) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:20535", true, 0x7F000001, 20535},
      {"10.1.2.3", true, 0x0A010203, 0},
      {"256.257.1.300:80", true, 0x000101 << 8 | 44, 80},
      {"1.2.3", false, 0, 0},
      {"", false, 0, 0},
      {"host.example:80", false, 0, 0},
  };
  for (const Case& c : cases) {
    Platform::NetAddress a;
    ASSERT_EQ(Network::ParseAddress(c.text, &a), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a.ip, c.ip) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
}

}  // namespace
