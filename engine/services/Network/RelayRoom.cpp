/*
 * Learns how fast a peer takes bytes and uses that pace to decide whether a passed-on frame goes
 * onto the link, waits or is left out. LinkPace::Look turns what the system still holds into a
 * rate, and RelayRoom is handed that rate and the bytes ahead by its caller. Neither class locks,
 * so callers that share one between threads must.
 */
#include "engine/services/Network/RelayRoom.h"

#include <algorithm>

namespace Network {

void LinkPace::Look(uint32_t nowMs, size_t untaken, size_t unsent, size_t queued) {
  const uint64_t taken = written_ >= untaken ? written_ - untaken : 0;
  const bool behind = unsent > 0 || queued > 0;
  if (!looked_) {
    looked_ = true;
    sinceMs_ = nowMs;
    takenSince_ = taken;
    behindThroughout_ = behind;
    return;
  }
  behindThroughout_ = behindThroughout_ && behind;
  const uint32_t elapsed = nowMs - sinceMs_;
  if (elapsed < kLookMs) return;
  const double took = double(taken >= takenSince_ ? taken - takenSince_ : 0) * 1000.0 / double(elapsed);
  // From 4000 bytes a second, 1000 bytes taken in 100 ms make `took` 10000. A link behind at every
  // look moves a tenth of the way there, to 4600; one that kept up is held to 8000 and reaches
  // 4400.
  const double toward = behindThroughout_ ? took : std::clamp(took, rate_, rate_ * 2.0);
  rate_ = std::max(kSlowest, rate_ + (toward - rate_) * std::min(1.0, double(elapsed) / kSmoothMs));
  sinceMs_ = nowMs;
  takenSince_ = taken;
  behindThroughout_ = behind;
}

bool RelayRoom::Fits(size_t ahead, size_t n, double bytesPerSecond) {
  return ahead == 0 || double(ahead + n) <= bytesPerSecond * kLeadSeconds;
}

RelayRoom::Offer RelayRoom::Take(const uint8_t* frame, size_t n, uint8_t kind, bool keep, size_t ahead,
                                 double bytesPerSecond) {
  if (held_.empty() && Fits(ahead, n, bytesPerSecond)) return Offer::kNow;
  // At 4000 bytes a second 16000 bytes may wait; at 256 the product of 1024 is raised to 4096.
  const size_t room = std::clamp(size_t(bytesPerSecond * kHoldSeconds), kLeastHeld, kMostHeld);
  if (!keep && heldBytes_ + n > room) {
    leftOut_ |= 1u << (kind % kKinds);
    return Offer::kLeftOut;
  }
  held_.push_back({std::vector<uint8_t>(frame, frame + n), uint8_t(kind % kKinds)});
  heldBytes_ += n;
  return Offer::kHeld;
}

bool RelayRoom::NextFits(size_t ahead, double bytesPerSecond) const {
  return !held_.empty() && Fits(ahead, held_.front().frame.size(), bytesPerSecond);
}

// Something must be waiting: NextFits is asked first.
std::vector<uint8_t> RelayRoom::PopNext() {
  std::vector<uint8_t> next = std::move(held_.front().frame);
  held_.pop_front();
  heldBytes_ -= next.size();
  return next;
}

size_t RelayRoom::Forget(uint32_t kinds) {
  const size_t before = held_.size();
  std::erase_if(held_, [&](const Held& h) {
    if ((kinds & 1u << h.kind) == 0) return false;
    heldBytes_ -= h.frame.size();
    return true;
  });
  return before - held_.size();
}

uint32_t RelayRoom::TakeLeftOut() {
  const uint32_t kinds = leftOut_;
  leftOut_ = 0;
  return kinds;
}

}  // namespace Network
