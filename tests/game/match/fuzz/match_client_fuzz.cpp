// Any bytes as the messages a host sends a client (player 1 of three) in a running match, each
// handed to the client's receive callback as the transport hands it, and the messages it held
// back run as the session's watchdog runs them. Nothing may crash or hang.
#include "MatchFuzz.h"

#include "game/match/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameThread* game = MatchFuzz::SetUp("match_client_fuzz");
  MatchFuzz::BeginMatch(1, 1);
  MatchFuzz::ForEachRecord(data, size, [](uint8_t, const uint8_t* payload, int32_t length) {
    Match::OnClientGameMessage(payload, length);
    MatchFuzz::MainThreadPass(game);
    Kernel::MutexLock session(Match::Internal::SessionLock());
    Match::Internal::RunHeldBack();
  });
  MatchFuzz::EndMatch();
  return 0;
}
