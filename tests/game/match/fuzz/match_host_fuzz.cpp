// Any bytes as the messages two clients send a host in a running match of three, each handed
// to the host's receive callback as the transport hands it. Nothing may crash or hang.
#include "MatchFuzz.h"

#include "game/match/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameThread* game = MatchFuzz::SetUp("match_host_fuzz");
  MatchFuzz::BeginMatch(2, 0);
  MatchFuzz::ForEachRecord(data, size, [](uint8_t from, const uint8_t* payload, int32_t length) {
    Match::OnHostGameMessage(1 + (from & 1), payload, length);
    MatchFuzz::MainThreadPass(game);
  });
  MatchFuzz::EndMatch();
  return 0;
}
