#pragma once
#include <cstdint>

namespace Network {

// Why this machine's transport ended a player's link, given with the left callback; the game
// words it. `kNone`: the peer closed its link, or the game asked for the drop.
struct LeftReason {
  enum class Limit : uint8_t { kNone, kStalled, kQueueFull, kSendFailed };
  Limit limit = Limit::kNone;
  uint32_t stalledMs = 0;    // kStalled: how long nothing queued for the link was taken
  uint32_t queueLimitKb = 0; // kQueueFull: what may wait to go over one link
  int error = 0;             // kSendFailed: the send's error
  bool operator==(const LeftReason&) const = default;
};
// A send that failed with `error`: none for a peer that closed its end (it ended the link
// itself).
LeftReason SendFailure(int error);

}  // namespace Network
