#pragma once
#include <cstddef>
#include <cstdint>

// The transport's own records, written and read field by field. Numbers are little-endian
// except the UDP ports inside the records, which travel in network byte order.
namespace Network::Wire {

// Payload byte 0.
constexpr uint8_t kControl = 0xFF;     // handled by the transport, never passed on
constexpr uint8_t kGamePacket = 0xFE;  // the object manager's packets

// Byte 1 of a control message.
constexpr uint8_t kHelloOrLogin = 1;  // over TCP
constexpr uint8_t kPing = 0;          // over UDP
constexpr uint8_t kKeepAlive = 1;     // over UDP

// Status byte of an answer, as the signed value the peer keeps.
constexpr int8_t kAccepted = 1;
constexpr int8_t kAcceptedNewAccount = 2;
constexpr int8_t kVersionRefused = -1;
constexpr int8_t kPasswordRefused = -2;

constexpr int kHelloSize = 36;
constexpr int kLoginSize = 48;
constexpr int kLoginAnswerMinSize = 8;

// A name or password travels with at most 18 characters and a terminating zero.
constexpr size_t kNameField = 19;
constexpr size_t kMaxNameChars = 18;

// Field offsets shared by the hello, its answer, the login and the login answer.
constexpr int kOffStatus = 1;
constexpr int kOffVersion = 4;   // f32; the account index in a login answer
constexpr int kOffUdpPort = 8;   // u16, network byte order
constexpr int kOffPlayerId = 12; // hello
constexpr int kOffHelloName = 16;
constexpr int kHelloNameBytes = 20;
constexpr int kOffLoginName = 10;
constexpr int kOffLoginPassword = 29;

uint32_t FloatBits(float v);
// The UDP port field of a record (2 bytes at p, network byte order).
void PutPort(uint8_t* p, uint16_t port);
uint16_t GetPort(const uint8_t* p);

// Copies at most 18 characters of src and terminates; the rest of the field is zero.
void CopyName(char* dst, size_t field, const char* src);
// Copies a fixed field from the wire into a terminated name of at most 18 characters.
void ReadName(char out[kNameField], const uint8_t* field, size_t fieldBytes);

struct Hello {
  float version = 0;
  int32_t playerId = -1;
  uint16_t udpPort = 0;  // answer only
  char name[kNameField] = {};
};

// The 36-byte hello of a joining game.
void WriteHello(uint8_t out[kHelloSize], float version, int32_t playerId, const char* name);
// A hello or its answer; false unless the payload is a whole 36-byte record.
bool ReadHello(const uint8_t* payload, int32_t length, Hello* out);

struct Login {
  float version = 0;
  uint16_t udpPort = 0;
  char name[kNameField] = {};
  uint8_t password[kNameField] = {};  // as it travelled: 19 bytes, unterminated if full
};

// The 48-byte login record; the port field is left zero as the game client sends it.
void WriteLogin(uint8_t out[kLoginSize], float version, const char* name, const char* password);
// False when the payload is shorter than the record.
bool ReadLogin(const uint8_t* payload, int32_t length, Login* out);

}  // namespace Network::Wire
