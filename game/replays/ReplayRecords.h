#pragma once
// The records of a replay file, described once for the recorder, the checker and the
// playback. A replay is the header (25,740 bytes: seed, player count, 32 player records of
// which the count are meant, the match settings, the rules version, zero bytes), the world section
// (written by the session), then tagged records up to the end of the file: each an i32 tag
// and the tag's data.
//
//   -103          account: player, pilots left, money, experience, skills, section counts,
//                 then as many items as the counts add up to (at most 120), 6 bytes each
//   -102          log-in: the player's name in 20 bytes
//   -101          skill change: player, skill, levels added (its low byte), reset flag, 3 bytes
//   -100          equip: ship id, ship slot, player, index in the player's item list
//   -1 to -32     log-out of player -1 - tag: nothing after the tag
//   n >= 0        turn snapshot: n ships of 32 bytes
//
// Files are kept and exchanged by players: a reader checks every count against the bytes left
// before it sizes anything, and an unknown tag fails the read.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ByteIo.h"
#include "engine/core/ByteStream.h"
#include "engine/core/PlainText.h"
#include "game/lobby/AccountRecord.h"
#include "game/replays/Replay.h"
#include "game/world/PlayerTable.h"

namespace Replay::Records {

constexpr size_t kLogInNameBytes = 20;

struct Header {
  uint32_t seed = 0;
  int32_t players = 0;
  Match::PlayerRecord records[32];
  // The settings the replay keeps: end type, frame rate, difficulty, sandbox, commander.
  Match::GameSettings settings;
  // The version of the rules the match was played by (Game::kRulesVersion); 0 in files made
  // before it was kept, which held zero bytes there. Builds before it skip it unread.
  uint32_t rules = 0;
};

// A read fails on a player count outside 0 to 32 or a meant player record of more than 120
// items; the records past the count are not read, and written zero.
inline void HeaderFields(Core::ByteIo& io, Header& h) {
  io.u32(h.seed);     // 0
  io.i32(h.players);  // 4
  if (io.reading() && (h.players < 0 || h.players > 32)) return io.fail();
  for (int32_t p = 0; p < 32; ++p) {  // 8, 772 each
    if (p < h.players)
      Match::PlayerRecordFields(io, h.records[p]);
    else
      io.zeros(Match::PlayerRecord::kBytes);
  }
  io.u8(h.settings.endType);     // 24712
  io.u8(h.settings.frameRate);   // 24713
  io.zeros(2);                   // 24714
  io.f32(h.settings.difficulty);  // 24716
  io.u8(h.settings.sandbox);     // 24720
  io.u8(h.settings.commander);   // 24721
  io.u32(h.rules);               // 24722
  io.zeros(1012 + 2);            // 24726
}

struct Ship {
  uint32_t id = 0;  // not used on reading
  float destX = 0.0f, destY = 0.0f;
  uint8_t selfDestruct = 0;
  std::array<int8_t, 10> launchers{};
  std::array<uint8_t, 5> upgradeActive{};
  int32_t target = -1;  // -1: none
};

inline void ShipFields(Core::ByteIo& io, Ship& s) {
  io.u32(s.id);               // 0
  io.f32(s.destX);            // 4
  io.f32(s.destY);            // 8
  io.u8(s.selfDestruct);      // 12
  io.bytes(s.launchers);      // 13
  io.bytes(s.upgradeActive);  // 23
  io.i32(s.target);           // 28
}

struct LogIn {
  char name[kLogInNameBytes + 1] = {};
};

struct SkillChange {
  int32_t player = 0;
  int32_t skill = 0;
  int32_t levels = 0;  // only its low byte counts
  uint8_t reset = 0;   // 1: every skill back to 0 for 750 money
};

struct Equip {
  uint32_t shipId = 0;
  int32_t slot = 0;
  int32_t player = 0;
  int32_t itemIndex = 0;
};

// The lobby's account data where it landed in the match: the profile of the match's mode.
struct Account {
  int32_t player = 0;
  int8_t pilots = 0;
  Match::AccountCopy profile;
};

// A read fails on section counts that add up to more than the list's 120 places.
inline void AccountFields(Core::ByteIo& io, Account& a) {
  io.i32(a.player);                                  // 4
  io.i8(a.pilots);                                   // 8
  Match::AccountRecord::Head(io, a.profile);         // 9: money, experience, skills, counts
  int32_t items = Match::AccountRecord::ItemCount(a.profile);
  if (items > Match::kItemPlaces) {
    if (io.reading()) return io.fail();
    items = Match::kItemPlaces;
  }
  for (int32_t i = 0; i < items; ++i) Match::AccountRecord::Item(io, a.profile.items[i]);  // 28, 6 each
}

// One record of the stream; the tag says which of the parts is meant.
struct Tagged {
  int32_t tag = 0;
  LogIn logIn;
  SkillChange skill;
  Equip equip;
  Account account;
  std::vector<Ship> ships;  // a turn snapshot: as many as the tag

  bool IsSnapshot() const { return tag >= 0; }
  bool IsLogOut() const { return tag >= -32 && tag <= -1; }
  int32_t LogOutPlayer() const { return -1 - tag; }
};

inline void TaggedFields(Core::ByteIo& io, Tagged& r) {
  if (!io.reading() && r.tag >= 0) r.tag = int32_t(r.ships.size());
  io.i32(r.tag);  // 0
  if (!io.ok()) return;
  if (r.tag >= 0) {
    if (io.reading()) {
      if (size_t(r.tag) > io.remaining() / kSnapshotBytes) return io.fail();
      r.ships.resize(size_t(r.tag));
    }
    for (Ship& s : r.ships) ShipFields(io, s);  // 4, 32 each
  } else if (r.tag == kLogIn) {
    io.text(r.logIn.name, kLogInNameBytes);  // 4
    if (io.reading()) Core::MakePlain(r.logIn.name, sizeof r.logIn.name);
  } else if (r.tag == kSkillChange) {
    io.i32(r.skill.player);  // 4
    io.i32(r.skill.skill);   // 8
    io.i32(r.skill.levels);  // 12
    io.u8(r.skill.reset);    // 16
    io.zeros(3);             // 17
  } else if (r.tag == kEquip) {
    io.u32(r.equip.shipId);     // 4
    io.i32(r.equip.slot);       // 8
    io.i32(r.equip.player);     // 12
    io.i32(r.equip.itemIndex);  // 16
  } else if (r.tag == kAccount) {
    AccountFields(io, r.account);  // 4
  } else if (!r.IsLogOut()) {
    io.fail();
  }
}

}  // namespace Replay::Records

namespace Replay {

// The header of a file, from the reader's place: false, with the reason, when it is cut short,
// damaged or holds a difficulty the game does not have.
bool ReadHeader(Core::ByteReader& r, Records::Header* h, std::string* error);
// Walks the records once before anything is applied: every tag known, every record whole,
// every player, skill, item and slot index inside its table as the player count goes.
bool CheckRecords(Core::ByteReader r, int32_t players, std::string* error);

}  // namespace Replay
