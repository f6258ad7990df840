/*
 * Builds and parses the fixed-size hello and login records one field at a time, so struct padding
 * never reaches the wire. The writers put fields in strict sequence through a ByteWriter, and the
 * readers walk the same sequence through a ByteReader. Hello and login names pass through CopyName
 * on both sides, so each end holds at most 18 characters and a zero.
 */
#include "engine/services/Network/Wire.h"

#include "engine/core/ByteStream.h"
#include "engine/core/PlainText.h"

#include <cstring>
#include <string>

namespace Network::Wire {

uint32_t FloatBits(float v) {
  // Copying the bytes reads the bit pattern without breaking the aliasing rules; 1.0f gives
  // 0x3F800000.
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

void PutPort(uint8_t* p, uint16_t port) { Core::ByteWriter(p, 2).u16be(port); }

uint16_t GetPort(const uint8_t* p) { return Core::ByteReader(p, 2).u16be(); }

void CopyName(char* dst, size_t field, const char* src) {
  std::memset(dst, 0, field);
  if (!src || field == 0) return;
  size_t n = 0;
  // One byte is kept back for the zero: a field of 8 takes 7 characters, while a field of 20 still
  // takes only 18.
  const size_t limit = field - 1 < kMaxNameChars ? field - 1 : kMaxNameChars;
  while (n < limit && src[n]) ++n;
  std::memcpy(dst, src, n);
}

void ReadName(char out[kNameField], const uint8_t* field, size_t fieldBytes) {
  std::memset(out, 0, kNameField);
  // The field may hold no zero at all, so the length is tested before each byte is read.
  size_t n = 0;
  while (n < fieldBytes && n < kMaxNameChars && field[n]) ++n;
  std::memcpy(out, field, n);
}

namespace {

// Names travel cut to 18 characters in fields that are zero past them.
void WriteName(Core::ByteWriter& w, const char* name, size_t field) {
  char cut[kNameField];
  CopyName(cut, sizeof cut, name);
  w.text(cut, field);
}

void ReadNameField(Core::ByteReader& r, size_t field, char out[kNameField]) {
  const std::string text = r.text(field);
  CopyName(out, kNameField, text.c_str());
}

}  // namespace

// The functions below advance field by field, so these checks pin the offsets their sequence has
// to land on: 16 + 20 = 36 and 29 + 19 = 48.
static_assert(kOffStatus == 1 && kOffVersion == 4 && kOffUdpPort == 8 && kOffPlayerId == 12 && kOffHelloName == 16);
static_assert(kOffHelloName + kHelloNameBytes == kHelloSize);
static_assert(kOffLoginName == 10 && kOffLoginPassword == 29 && kOffLoginPassword + int(kNameField) == kLoginSize);

void WriteHello(uint8_t out[kHelloSize], float version, int32_t playerId, const char* name) {
  Core::ByteWriter w(out, kHelloSize);
  w.u8(kControl);
  w.u8(kHelloOrLogin);
  w.zeros(2);
  w.f32(version);
  w.zeros(4);  // the port (the answer's) and two unused bytes
  w.i32(playerId);
  WriteName(w, name, kHelloNameBytes);
}

bool ReadHello(const uint8_t* payload, int32_t length, Hello* out) {
  if (!payload || length != kHelloSize) return false;
  Core::ByteReader r(payload, size_t(length));
  // The first 4 bytes are passed over unread, so a caller that needs the status takes it from the
  // payload itself.
  r.skip(kOffVersion);
  out->version = r.f32();
  out->udpPort = r.u16be();
  r.skip(2);
  out->playerId = r.i32();
  ReadNameField(r, kHelloNameBytes, out->name);
  // The player's name goes into every machine's table and log.
  Core::MakePlain(out->name, sizeof out->name);
  return r.ok();
}

void WriteLogin(uint8_t out[kLoginSize], float version, const char* name, const char* password) {
  Core::ByteWriter w(out, kLoginSize);
  w.u8(kControl);
  w.u8(kHelloOrLogin);
  w.zeros(2);
  w.f32(version);
  w.zeros(2);  // the port, left zero as the game client sends it
  WriteName(w, name, kNameField);
  WriteName(w, password, kNameField);
}

bool ReadLogin(const uint8_t* payload, int32_t length, Login* out) {
  // A longer payload is accepted and its tail ignored, unlike the hello's exact length.
  if (!payload || length < kLoginSize) return false;
  Core::ByteReader r(payload, size_t(length));
  r.skip(kOffVersion);
  out->version = r.f32();
  out->udpPort = r.u16be();
  ReadNameField(r, kNameField, out->name);
  r.bytes(out->password, kNameField);
  return r.ok();
}

}  // namespace Network::Wire
