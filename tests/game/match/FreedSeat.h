#pragma once
// The seating of the freed-seat tests, on a host in the test's process or in a game of its own:
// two players on bare links in the host's wait room, the leaver in seat 1 and the mover in
// seat 2, which holds squad 1 before the leaver goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "RawClient.h"
#include "game/match/Protocol.h"
#include "support/WaitUntil.h"

namespace MatchTest {

using SquadChoices = std::vector<std::pair<int32_t, int32_t>>;

// The squad choices the host has told a player, as (player, squad).
inline SquadChoices ChoicesHeard(RawClient& c) {
  SquadChoices heard;
  for (const Match::Bytes& b : c.Of(Match::kSquadChoice)) {
    Match::SquadChoice m;
    if (Match::ParseSquadChoice(b.data(), int32_t(b.size()), &m)) heard.push_back({m.player, m.squad});
  }
  return heard;
}

// The seat the host's player list gave a player (-1: none yet).
inline int32_t SeatFromList(RawClient& c) {
  const std::vector<Match::Bytes> lists = c.Of(Match::kPlayerList);
  Match::PlayerListMessage m;
  if (lists.empty() || !Match::ParsePlayerList(lists.back().data(), int32_t(lists.back().size()), &m) ||
      m.entries.empty())
    return -1;
  return m.entries.back().player;
}

// Waits for `condition` while the players' links are kept alive, as their machines' are.
inline bool Serve(const std::vector<RawClient*>& players, double seconds, const std::function<bool()>& condition) {
  auto next = std::chrono::steady_clock::now();
  return WaitUntil(seconds, [&] {
    if (std::chrono::steady_clock::now() >= next) {
      for (RawClient* p : players) p->Send(Match::BuildTypeOnly(Match::kKeepAlive));
      next += std::chrono::milliseconds(500);
    }
    return condition();
  });
}

struct FreedSeatPlayers {
  std::unique_ptr<RawClient> leaver;
  std::unique_ptr<RawClient> mover;
  SquadChoices told;  // what the mover has been told so far
};

// "Leaver" seated in seat 1, then "Mover" in seat 2, which asks for squad 1 and is told it has
// it, each step within `seconds`; the links say their fingerprint as `says` has it.
inline ::testing::AssertionResult SeatLeaverAndMover(uint16_t port, RawClient::Hello says, double seconds,
                                                     FreedSeatPlayers& p) {
  p.leaver = std::make_unique<RawClient>(port, "Leaver", 0, says);
  if (!Serve({p.leaver.get()}, seconds, [&] { return SeatFromList(*p.leaver) == 1; }))
    return ::testing::AssertionFailure() << "the leaver was not seated in seat 1";
  p.mover = std::make_unique<RawClient>(port, "Mover", 0, says);
  if (!Serve({p.leaver.get(), p.mover.get()}, seconds, [&] { return SeatFromList(*p.mover) == 2; }))
    return ::testing::AssertionFailure() << "the mover was not seated in seat 2";
  p.told = {{2, 1}};
  if (!p.mover->Send(Match::BuildSquadChoice({0, 1})) ||
      !Serve({p.leaver.get(), p.mover.get()}, seconds, [&] { return ChoicesHeard(*p.mover) == p.told; }))
    return ::testing::AssertionFailure() << "the mover was not told it holds squad 1";
  return ::testing::AssertionSuccess();
}

}  // namespace MatchTest
