#pragma once
// A match host in this process, in its wait room before any match, and raw players seated on it
// by name: the set-up of the tests of what a host passes on, refuses and drops. When it goes,
// its session ends and the turn's figures are the defaults again, whatever the test set.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "RawClient.h"
#include "engine/services/Network/Network.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/world/PlayerTable.h"
#include "support/WaitUntil.h"

namespace MatchTest {

// The seat of the player of that name in this machine's table (-1: none).
inline int32_t SeatOf(const char* name) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayerCount; ++p)
    if (std::strcmp(Match::PlayerTable[p].name, name) == 0) return p;
  return -1;
}

// Whether this machine's chat shows the line.
inline bool ChatShows(const std::string& text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& l : Match::ChatLines)
    if (text == l.text) return true;
  return false;
}

class SeatedHost {
 public:
  // A fresh player table (the mission's squads as the test laid them), no match, and the turn's
  // waits by `figures`.
  explicit SeatedHost(const Match::TurnWaitFigures& figures = Match::TurnWaitFigures()) {
    Match::InitPlayerTable();
    Match::TurnCounter = -1;
    hosting_ = Match::HostSession(&net_, 0, Match::kComputer);
    Match::SetTurnWaitFigures(figures);
  }
  ~SeatedHost() {
    Match::SetTurnWaitFigures(Match::TurnWaitFigures());
    Match::EndSession();
  }
  SeatedHost(const SeatedHost&) = delete;
  SeatedHost& operator=(const SeatedHost&) = delete;

  bool Hosting() const { return hosting_; }
  Network::Network& Net() { return net_; }

  // A raw player seated under `name` (its system holding `receiveBuffer` for it, when given);
  // null when it could not be seated.
  std::unique_ptr<RawClient> Seat(const char* name, int receiveBuffer = 0) const {
    auto client = std::make_unique<RawClient>(net_.ListenPort(), name, receiveBuffer);
    if (!client->ok() || !WaitUntil(5.0, [&] { return SeatOf(name) > 0; })) return nullptr;
    return client;
  }

 private:
  Network::Network net_{0, 0.56f, "Host"};
  bool hosting_ = false;
};

}  // namespace MatchTest
