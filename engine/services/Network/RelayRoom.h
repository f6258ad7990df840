#pragma once
// What a link takes of what the host passes on for another player (chat, drawings) without
// delaying the host's own messages. The room is reckoned in time at the link's pace: a relay
// goes onto the link only while what is ahead of it there, and itself, would be taken within
// the lead; otherwise it waits here, behind the relays before it, and a link too slow for
// what waits leaves the newest out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Network {

// A link's pace: the bytes a second its peer takes, learnt from what the system still holds
// for it, as an average over about a second (a peer's system takes in bursts, as its buffers
// empty). While the link is behind (bytes wait to be sent), what the peer took is its pace.
// While it keeps up, the peer took at least what it was given, and the pace moves toward that,
// though never toward more than twice itself: a peer whose buffers take a burst at once is not
// taken for a fast link before it has shown that it goes on taking.
class LinkPace {
 public:
  static constexpr double kFirstGuess = 4000.0;  // until the link shows more
  static constexpr double kSlowest = 256.0;
  static constexpr uint32_t kLookMs = 100;  // the shortest while a pace is learnt over
  static constexpr double kSmoothMs = 1000.0;

  // Bytes handed to the system for the peer.
  void Wrote(size_t n) { written_ += n; }
  // A look at the link: of what was written, the bytes the peer has not taken yet, of them
  // those the system has not sent at all yet, and the bytes that wait here besides.
  void Look(uint32_t nowMs, size_t untaken, size_t unsent, size_t queued);
  double BytesPerSecond() const { return rate_; }

 private:
  double rate_ = kFirstGuess;
  uint64_t written_ = 0;
  bool looked_ = false;
  uint32_t sinceMs_ = 0;
  uint64_t takenSince_ = 0;
  bool behindThroughout_ = false;  // at every look since sinceMs_
};

// The relays of one link that wait for room, oldest first, and the kinds left out.
class RelayRoom {
 public:
  // What may be ahead of the host's next message on a link, in time at its pace.
  static constexpr double kLeadSeconds = 0.5;
  // What may wait here for room, in time at the link's pace, within these bounds in bytes.
  static constexpr double kHoldSeconds = 4.0;
  static constexpr size_t kLeastHeld = 4 * 1024;
  static constexpr size_t kMostHeld = 64 * 1024;
  static constexpr int kKinds = 32;

  // Whether `n` bytes go onto a link that holds `ahead` not taken yet: a link that holds
  // nothing takes any frame.
  static bool Fits(size_t ahead, size_t n, double bytesPerSecond);

  enum class Offer { kNow, kHeld, kLeftOut };
  // A relay of the caller's kind (below kKinds). It goes now when nothing waits before it and
  // it fits; otherwise it waits, unless what waits would then be more than the link takes in
  // kHoldSeconds: then it is left out and its kind noted. One that `keep`s waits whatever
  // waits already.
  Offer Take(const uint8_t* frame, size_t n, uint8_t kind, bool keep, size_t ahead, double bytesPerSecond);
  bool Waiting() const { return !held_.empty(); }
  // The oldest waiting frame, when it fits now; it is the caller's to write.
  bool NextFits(size_t ahead, double bytesPerSecond) const;
  std::vector<uint8_t> PopNext();
  // The kinds left out since the last call, one bit each.
  uint32_t TakeLeftOut();
  // What waits of these kinds (one bit each) goes nowhere: the caller has no more use for it.
  // Not left out: nothing is owed for it. Returns how many relays were let go.
  size_t Forget(uint32_t kinds);

 private:
  struct Held {
    std::vector<uint8_t> frame;
    uint8_t kind;
  };
  std::deque<Held> held_;
  size_t heldBytes_ = 0;
  uint32_t leftOut_ = 0;
};

}  // namespace Network
