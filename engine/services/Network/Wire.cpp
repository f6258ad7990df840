#include "engine/services/Network/Wire.h"

#include <cstring>

namespace Network::Wire {

uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

void PutF32(uint8_t* p, float v) { PutU32(p, FloatBits(v)); }

float GetF32(const uint8_t* p) {
  const uint32_t bits = GetU32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

void CopyName(char* dst, size_t field, const char* src) {
  std::memset(dst, 0, field);
  if (!src || field == 0) return;
  size_t n = 0;
  const size_t limit = field - 1 < kMaxNameChars ? field - 1 : kMaxNameChars;
  while (n < limit && src[n]) ++n;
  std::memcpy(dst, src, n);
}

void ReadName(char out[kNameField], const uint8_t* field, size_t fieldBytes) {
  std::memset(out, 0, kNameField);
  size_t n = 0;
  while (n < fieldBytes && n < kMaxNameChars && field[n]) ++n;
  std::memcpy(out, field, n);
}

void WriteHello(uint8_t out[kHelloSize], float version, int32_t playerId, const char* name) {
  std::memset(out, 0, kHelloSize);
  out[0] = kControl;
  out[kOffStatus] = kHelloOrLogin;
  PutF32(out + kOffVersion, version);
  PutU32(out + kOffPlayerId, uint32_t(playerId));
  CopyName(reinterpret_cast<char*>(out + kOffHelloName), kHelloNameBytes, name);
}

bool ReadHello(const uint8_t* payload, int32_t length, Hello* out) {
  if (!payload || length != kHelloSize) return false;
  out->version = GetF32(payload + kOffVersion);
  out->playerId = int32_t(GetU32(payload + kOffPlayerId));
  out->udpPort = GetPort(payload + kOffUdpPort);
  ReadName(out->name, payload + kOffHelloName, kHelloNameBytes);
  return true;
}

void WriteLogin(uint8_t out[kLoginSize], float version, const char* name, const char* password) {
  std::memset(out, 0, kLoginSize);
  out[0] = kControl;
  out[kOffStatus] = kHelloOrLogin;
  PutF32(out + kOffVersion, version);
  CopyName(reinterpret_cast<char*>(out + kOffLoginName), kNameField, name);
  CopyName(reinterpret_cast<char*>(out + kOffLoginPassword), kNameField, password);
}

bool ReadLogin(const uint8_t* payload, int32_t length, Login* out) {
  if (!payload || length < kLoginSize) return false;
  out->version = GetF32(payload + kOffVersion);
  out->udpPort = GetPort(payload + kOffUdpPort);
  ReadName(out->name, payload + kOffLoginName, kNameField);
  std::memcpy(out->password, payload + kOffLoginPassword, kNameField);
  return true;
}

}  // namespace Network::Wire
