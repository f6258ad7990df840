// Any bytes as the messages two clients send a host in a running match of three, each handed
// to the host's receive callback as the transport hands it, and the transport's joins and
// leaves among them: a second join on a seated connection, joins while a turn runs, a player
// who leaves and joins again on its connection, newcomers on connections 3 to 8. Nothing may
// crash or hang; every connection holds at most one seat, each seat's connection leads back to
// it, and a join the host refuses leaves the table as it was.
//
// Beyond MatchFuzz.h's records: flag bits 5 and 6 give the connection (1 + bit 1 + 2 x those
// two bits); flag bit 3 makes the record a transport event instead of a message: a join (its
// payload the name) or, with flag bit 4, a leave.
#include <algorithm>
#include <cstring>
#include <string>

#include "MatchFuzz.h"

#include "game/match/Session.h"

namespace {

struct Seats {
  int32_t players, active;
  int8_t seatOf[Match::kMaxSlots];
  uint32_t connectionOf[Match::kPlayers];
  bool operator==(const Seats& o) const {
    return players == o.players && active == o.active && std::memcmp(seatOf, o.seatOf, sizeof seatOf) == 0 &&
           std::memcmp(connectionOf, o.connectionOf, sizeof connectionOf) == 0;
  }
};

Seats SeatsNow() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Seats s{};
  s.players = Match::PlayerCount;
  s.active = Match::ActivePlayerCount;
  std::memcpy(s.seatOf, Match::NetIdToPlayer, sizeof s.seatOf);
  for (int32_t p = 0; p < Match::kPlayers; ++p) s.connectionOf[p] = Match::PlayerTable[p].networkId;
  return s;
}

void CheckSeats() {
  const Seats s = SeatsNow();
  if (s.players < 1 || s.players > Match::kComputer || s.active < 1 || s.active > s.players) std::abort();
  for (int32_t slot = 1; slot < Match::kMaxSlots; ++slot) {
    const int8_t p = s.seatOf[slot];
    if (p >= 0 && (p >= s.players || s.connectionOf[p] != uint32_t(slot))) std::abort();
  }
  for (int32_t p = 1; p < s.players; ++p)
    for (int32_t q = p + 1; q < s.players; ++q)
      if (s.connectionOf[p] == s.connectionOf[q]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameThread* game = [] {
    GameThread* g = MatchFuzz::SetUp("match_host_fuzz");
    // A join is taken as soon as the turn allows, its fingerprint not waited for: one that
    // comes while the join waits is judged in the joining column as it comes.
    Match::SetFingerprintWait(0.0);
    return g;
  }();
  MatchFuzz::BeginMatch(2, 0);
  Match::Internal::ResetJoinQueue();
  MatchFuzz::ForEachRecord(data, size, [](uint8_t from, const uint8_t* payload, int32_t length) {
    const int32_t slot = 1 + (from & 1) + 2 * ((from >> 4) & 3);
    if ((from & 4) == 0) {
      Match::OnHostGameMessage(slot, payload, length);
    } else if (from & 8) {
      Match::OnHostPlayerLeft(slot, {});
      Match::HandleQueuedEvents();
    } else {
      const std::string name(reinterpret_cast<const char*>(payload), std::min<size_t>(size_t(length), 18));
      // A join on a connection that holds a seat is refused and changes nothing; seen when it
      // is the only event and is taken at once.
      const bool seated = [&] {
        Kernel::MutexLock players(Match::PlayerDataLock());
        return Match::NetIdToPlayer[slot] >= 0;
      }();
      const bool alone = Match::Internal::QueuedEvents() == 0;
      const Seats before = SeatsNow();
      Match::OnHostPlayerJoined(slot, name.c_str());
      Match::HandleQueuedEvents();
      if (seated && alone && Match::Internal::QueuedEvents() == 0 && !(SeatsNow() == before)) std::abort();
    }
    MatchFuzz::MainThreadPass(game);
    CheckSeats();
  });
  MatchFuzz::EndMatch();
  Match::Internal::ResetJoinQueue();
  return 0;
}
