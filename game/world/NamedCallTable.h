#pragma once
// Calls that one machine of a replicated match asks the others to run: rows of a handler,
// a name and a fixed payload size; the row number travels in the game packet.
#include <cstdint>
#include <vector>

namespace Manager {

class NamedCallTable {
 public:
  static constexpr int32_t kRows = 100;
  static constexpr int32_t kNameBytes = 32;
  // A game packet is built in 200 bytes: 8 of header, the payload after it.
  static constexpr uint32_t kMaxPayload = 192;

  using Handler = void (*)(const void* payload);

  // The row number, or -1 when the table is full, the name does not fit its 32-byte field
  // or the payload would not fit a packet.
  int32_t Add(const char* name, Handler handler, uint32_t size);
  // Sends the first row whose name matches (ASCII case ignored); an unknown name does nothing.
  void Call(const char* name, const void* payload);
  void Send(uint16_t number, const void* payload);
  // Runs a row's handler here. A number out of range, or a payload whose length is not the
  // row's size, runs nothing and answers false.
  bool Dispatch(int32_t number, const void* payload, uint32_t length);

  // The packet Send puts on the wire: 0xFE, id 0, 0xFD, the call number, the payload.
  // Empty for a number out of range.
  std::vector<uint8_t> BuildPacket(uint16_t number, const void* payload) const;

  int32_t Count() const { return count_; }
  const char* Name(int32_t row) const { return names_[row]; }
  uint32_t Size(int32_t row) const { return sizes_[row]; }
  // Forgets every row (tests).
  void Clear() { count_ = 0; }

 private:
  int32_t count_ = 0;
  Handler handlers_[kRows] = {};
  char names_[kRows][kNameBytes] = {};
  uint32_t sizes_[kRows] = {};
};

extern NamedCallTable TheNamedCalls;

}  // namespace Manager
