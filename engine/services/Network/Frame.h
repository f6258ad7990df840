#pragma once
#include <cstddef>
#include <cstdint>

namespace Network {

// A TCP frame is a u16 little-endian length that counts itself, then 1 to 2048 payload bytes.
// A UDP datagram is the magic "qKor", then 1 to 2044 payload bytes.
constexpr int kMaxPayload = 2048;
constexpr int kMaxFrame = kMaxPayload + 2;
constexpr int kMaxUdpPayload = 2044;
constexpr int kMaxDatagram = kMaxUdpPayload + 4;
constexpr uint8_t kMagic[4] = {'q', 'K', 'o', 'r'};

// The 2050-byte record both forms are built in: a u16 little-endian length, then 2048 data
// bytes. For TCP the length is the frame's length word and the whole frame is sent from the
// record's start; for UDP the length is the datagram's and only the data are sent.
struct Frame {
  Frame() {}  // left uninitialised: it is always built before use
  uint8_t bytes[kMaxFrame];

  uint16_t Length() const { return uint16_t(bytes[0] | (bytes[1] << 8)); }
  const uint8_t* Data() const { return bytes + 2; }
  // What goes on the wire, and how many bytes of it.
  const uint8_t* TcpBytes() const { return bytes; }
  const uint8_t* UdpBytes() const { return bytes + 2; }
};

// Builds the TCP or UDP form of a payload into `out` and returns it; null when the payload is
// empty or does not fit (more than 2048 bytes for TCP, 2044 for UDP).
Frame* BuildFrame(Frame* out, const void* payload, int32_t n, bool tcp);

// The first four bytes are the magic.
bool HasMagic(const uint8_t* data);

// Reassembles TCP frames from a byte stream however the reads cut it.
class FrameReader {
 public:
  enum class Result { kNeedMore, kFrame, kBadLength };

  // Room for a few frames, so one read can take several coalesced ones.
  static constexpr size_t kCapacity = 4 * kMaxFrame;

  // Where the next read goes, and how much it may take.
  uint8_t* Space();
  size_t SpaceLeft();
  // Accounts for n bytes just read into Space().
  void Commit(size_t n);

  // Takes the next whole frame off the stream. The payload stays valid until the next call
  // on this reader. kBadLength: the length word is below 3 or above 2050; the stream is
  // unusable from there on.
  Result Next(const uint8_t** payload, int32_t* length);

  void Reset() { begin_ = end_ = 0; }
  size_t Buffered() const { return end_ - begin_; }

 private:
  void Compact();

  uint8_t buf_[kCapacity];
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace Network
