/*
 * Turns a named call and its payload into a packet for the match's other machines, and runs a
 * row's handler when a number and payload are dispatched on this one. Add hands out row numbers in
 * order of registration and the packet carries the number, not the name, so the machines must add
 * the same rows in the same order to mean the same call.
 */
#include "game/world/NamedCallTable.h"

#include <cstring>

#include "engine/core/ByteStream.h"
#include "game/world/Links.h"
#include "platform/HostFiles.h"

namespace Manager {

NamedCallTable TheNamedCalls;

int32_t NamedCallTable::Add(const char* name, Handler handler, uint32_t size) {
  if (count_ >= kRows || name == nullptr || std::strlen(name) >= size_t(kNameBytes) || size > kMaxPayload)
    return -1;
  // Clear resets only the count, so a reused row may still hold a longer name; zeroing it also
  // supplies the terminator that the copy below leaves out.
  std::memset(names_[count_], 0, kNameBytes);
  std::memcpy(names_[count_], name, std::strlen(name));
  handlers_[count_] = handler;
  sizes_[count_] = size;
  return count_++;
}

void NamedCallTable::Call(const char* name, const void* payload) {
  if (name == nullptr) return;
  for (int32_t row = 0; row < count_; ++row) {
    if (Platform::CompareNoCase(names_[row], name) == 0) {
      Send(uint16_t(row), payload);
      return;
    }
  }
}

std::vector<uint8_t> NamedCallTable::BuildPacket(uint16_t number, const void* payload) const {
  if (int32_t(number) >= count_) return {};
  Core::ByteWriter out;
  out.u8(0xFE);
  out.u32(0);
  out.u8(0xFD);
  out.u16(number);
  if (sizes_[number] > 0) {
    if (payload != nullptr) out.bytes(payload, sizes_[number]);
    else out.zeros(sizes_[number]);
  }
  return out.take();
}

void NamedCallTable::Send(uint16_t number, const void* payload) {
  const std::vector<uint8_t> packet = BuildPacket(number, payload);
  if (packet.empty()) return;
  World::ToMatch().SendToAllBut(-1, packet.data(), uint32_t(packet.size()));
}

bool NamedCallTable::Dispatch(int32_t number, const void* payload, uint32_t length) {
  if (number < 0 || number >= count_ || length != sizes_[number]) return false;
  if (handlers_[number] != nullptr) handlers_[number](payload);
  return true;
}

}  // namespace Manager
