// A test's session and its matches begun and ended as the program does: the stages then meet
// only the events an honest session raises, and the test fails on any other.
#pragma once

#include <cstdint>
#include <thread>

#include "game/match/Links.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/world/GameThread.h"

namespace MatchTest {

// Whatever session an earlier test left ends, on both machines (the program quitting, or
// leaving its wait room, ends one wherever it stands).
inline void EndSessionHere() {
  Match::Internal::Raise(Match::Internal::StageEvent::kSessionEnds);
  Match::Internal::RaiseHost(Match::Internal::HostEvent::kSessionEnds);
}

// ... and a client's starts connecting, as joining a host starts it.
inline void BeginClientSession() {
  EndSessionHere();
  Match::Internal::Raise(Match::Internal::StageEvent::kClientSession);
}

// ... and goes on to its seat: its link up and the host's list in (before its seat a client
// takes nothing the host tells every link of its match or wait room, its start neither).
inline void BeginSeatedSession() {
  BeginClientSession();
  Match::Internal::Raise(Match::Internal::StageEvent::kLinkUp);
  Match::Internal::Raise(Match::Internal::StageEvent::kListCame);
}

// A client's screens: the start its host asks for is taken up by the main thread later.
class StartScreens final : public Match::NoScreens {
 public:
  void StartRequested(uint32_t seed) override {
    requested = seed;
    ++starts;
  }
  uint32_t requested = 0;
  int32_t starts = 0;
};

// A client's match starts as the program starts it, from its wait room (or its session's
// start, the client seated first): the end's work of its last match is done on a main-loop
// pass, the host's start comes on the transport's service thread, and the main thread takes it
// up. The installed screens must hold the start for the main thread (StartScreens), as the
// game's wait room does. Takes "GamePhase": the caller holds no lock.
inline void StartClientMatch(uint32_t seed) {
  using Match::Internal::Stage;
  using Match::Internal::StageEvent;
  if (Match::Internal::StageNow() == Stage::kConnecting) Match::Internal::Raise(StageEvent::kLinkUp);
  if (Match::Internal::StageNow() == Stage::kJoining) Match::Internal::Raise(StageEvent::kListCame);
  GameThread::DrainWakeQueue();
  const Match::Bytes start = Match::BuildWord(Match::kStartMatch, seed);
  std::thread service([&start] { Match::OnClientGameMessage(start.data(), int32_t(start.size())); });
  service.join();
  Match::TakeUpStart(seed);
}

}  // namespace MatchTest
