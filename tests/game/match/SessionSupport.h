#pragma once
// The session's inside as the tests of other folders need it: only the session's own files
// and tests read its internal header.
#include <cstdint>

#include "game/match/ChangesInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/SessionInternal.h"

namespace SessionTest {

// The changes the player made before its move land, as at the start of that move's turn.
inline void LandChangesBeforeMove(int32_t player) VQ_REQUIRES(Match::GamePhaseLock()) {
  Match::Internal::ChangesDue(Match::Internal::TakeChangesBeforeMove(player));
  Match::Internal::ApplyDueChanges();
}

// The peer the session sends through, set without hosting or joining (null: none).
inline void UsePeer(Network::Network* net) { Match::Internal::peer.store(net); }

// What a client says as its link comes up, which a host waits for before it seats the player:
// its fingerprint, this build's rules and game data.
inline Match::Bytes OwnFingerprint() {
  return Match::BuildFingerprint({Game::kRulesVersion, Match::Internal::Fingerprint()});
}

// The message table's state, as a new session starts.
inline void ResetMessageState() { Match::Internal::ResetMessageState(); }

}  // namespace SessionTest
