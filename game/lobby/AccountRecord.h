#pragma once
// An account's record as the lobby sends it to a player and a host forwards it to the others,
// 1488 bytes: a type byte and three zero bytes, the account's number, the normal copy, the
// pilots left, the commander copy, one zero byte. A copy is its money, experience, eight skill
// levels, three section counts and 120 item places of six bytes each. A host's own form is the
// same up to the commander copy's items, and carries only as many of those as its counts name.
//
// The lobby's account data and the match's player account hold these fields in records of
// their own; this is the one description of where the bytes lie, run over either. The type
// byte before it belongs to each side's message.
#include <array>
#include <cstdint>

#include "engine/core/ByteIo.h"
#include "game/world/Items.h"
#include "game/world/PlayerTable.h"

namespace Match {

// One copy of an account as the match keeps it (a player account message's, a replay's
// account record's): the fields above, the items in the world's form.
struct AccountCopy {
  uint32_t money = 0;
  uint32_t experience = 0;
  uint8_t skills[kSkills] = {};
  uint8_t counts[3] = {};
  Items::ItemCode items[kItemPlaces];
};

}  // namespace Match

namespace Match::AccountRecord {

// Six signed bytes, base then five magics, in either side's form of an item.
inline void Item(Core::ByteIo& io, Items::ItemCode& item) { io.bytes(item.b); }
inline void Item(Core::ByteIo& io, std::array<int8_t, 6>& item) { io.bytes(item); }
inline void Pilots(Core::ByteIo& io, int8_t& pilots) { io.i8(pilots); }
inline void Pilots(Core::ByteIo& io, uint8_t& pilots) { io.u8(pilots); }

template <typename Copy>
int32_t ItemCount(const Copy& c) {
  return int32_t(c.counts[0]) + c.counts[1] + c.counts[2];
}

// A copy's head, from its first byte.
template <typename Copy>
void Head(Core::ByteIo& io, Copy& c) {
  io.u32(c.money);       // 0
  io.u32(c.experience);  // 4
  io.bytes(c.skills);    // 8
  io.bytes(c.counts);    // 16
}

// The record after its type byte. `whole` is the lobby's form, both copies' 120 places and the
// byte after them; otherwise the host's, whose commander items are as many as its counts add up
// to (more than 120 fails a read, and a write stops at 120).
template <typename Copy, typename PilotCount>
void Fields(Core::ByteIo& io, uint32_t& id, Copy& normal, PilotCount& pilots, Copy& commander, bool whole) {
  static_assert(sizeof normal.items / sizeof normal.items[0] == kItemPlaces);
  io.zeros(3);                                                         // 1
  io.u32(id);                                                          // 4
  Head(io, normal);                                                    // 8
  for (auto& item : normal.items) Item(io, item);                      // 27
  Pilots(io, pilots);                                                  // 747
  Head(io, commander);                                                 // 748
  int32_t places = kItemPlaces;
  if (!whole) {
    places = ItemCount(commander);
    if (places > kItemPlaces) {
      if (io.reading()) return io.fail();
      places = kItemPlaces;
    }
  }
  for (int32_t i = 0; i < places; ++i) Item(io, commander.items[i]);  // 767
  if (whole) io.zeros(1);                                              // 1487
}

}  // namespace Match::AccountRecord
