// A link's pace as the relays reckon it, over links simulated as the sender's system sees them,
// and the relays' room: what goes at once, what waits (in order), and what is left out.
#include "engine/services/Network/RelayRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Network::LinkPace;
using Network::RelayRoom;

// A link as its sender's system sees it: the peer's system takes (acknowledges) what it has
// room for, `window` bytes not read yet at most, and the peer reads `capacity` bytes a second,
// all the time or once every `readEvery` ms (from `stopAt` ms on, nothing).
struct SimLink {
  double capacity;
  size_t window;
  uint32_t stopAt = UINT32_MAX;
  uint32_t readEvery = 0;
  uint64_t written = 0, acked = 0;
  double read = 0;

  void Advance(uint32_t now, uint32_t ms) {
    const bool reads = now < stopAt && (readEvery == 0 || now % readEvery == 0);
    const uint32_t over = readEvery == 0 ? ms : readEvery;
    if (reads) read = std::min(double(acked), read + capacity * over / 1000.0);
    const uint64_t unread = acked - uint64_t(read);
    acked += std::min<uint64_t>(window > unread ? window - unread : 0, written - acked);
  }
  size_t Untaken() const { return size_t(written - acked); }
};

struct PaceCase {
  const char* name;
  SimLink link;
  // Bytes the sender writes at a moment, given what the link holds then.
  std::function<size_t(uint32_t now, size_t untaken)> offer;
  uint32_t seconds;
  double highest;        // the pace is never above this
  double lo, hi;         // where it ends
};

// Keeps the link this many bytes behind.
std::function<size_t(uint32_t, size_t)> KeptBehind(size_t bytes) {
  return [bytes](uint32_t, size_t untaken) { return untaken < bytes ? bytes - untaken : 0; };
}

TEST(LinkPace, LearnsWhatTheLinkTakesAndNeverTakesABurstForSpeed) {
  const PaceCase cases[] = {
      {"ASlowLinkKeptBehind", {3000, 4096}, KeptBehind(20000), 6, 8000, 2400, 3600},
      {"AFastLinkThatKeepsUp", {1e7, 256 * 1024}, [](uint32_t, size_t) { return size_t(2000); }, 6, 1e9, 150000, 1e9},
      // The peer's buffers take 60 kB at once; then it reads 3 kB a second.
      {"ABurstIntoThePeersBuffersThenASlowLink",
       {3000, 64 * 1024},
       [](uint32_t now, size_t untaken) { return now == 0 ? size_t(60000) : (untaken < 20000 ? 20000 - untaken : 0); },
       6, 8000, 2400, 3600},
      // Its system takes a second's worth at once, once a second.
      {"APeerThatReadsInBursts", {3000, 4096, UINT32_MAX, 1000}, KeptBehind(20000), 8, 8000, 1500, 6000},
      {"APeerThatStopsReading", {3000, 4096, 2000}, KeptBehind(20000), 6, 8000, LinkPace::kSlowest,
       LinkPace::kSlowest},
      // Little to send: what it takes says little of the link, and the first guess stands.
      {"ALinkWithLittleToCarry", {1e6, 64 * 1024}, [](uint32_t now, size_t) { return now % 500 == 0 ? size_t(30) : 0; },
       3, LinkPace::kFirstGuess, LinkPace::kFirstGuess, LinkPace::kFirstGuess},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link = c.link;
    LinkPace pace;
    double highest = 0;
    for (uint32_t now = 0; now <= c.seconds * 1000; now += 10) {
      const size_t n = c.offer(now, link.Untaken());
      link.written += n;
      pace.Wrote(n);
      link.Advance(now, 10);
      // The service thread looks every pass; the system sends whatever is not taken at once.
      pace.Look(now, link.Untaken(), link.Untaken(), 0);
      highest = std::max(highest, pace.BytesPerSecond());
    }
    EXPECT_LE(highest, c.highest);
    EXPECT_GE(pace.BytesPerSecond(), c.lo);
    EXPECT_LE(pace.BytesPerSecond(), c.hi);
  }
}

TEST(LinkPace, LooksCloserThanItsWhileChangeNothing) {
  LinkPace pace;
  pace.Look(0, 0, 0, 0);
  pace.Wrote(100000);
  pace.Look(LinkPace::kLookMs - 1, 0, 0, 0);
  EXPECT_EQ(pace.BytesPerSecond(), LinkPace::kFirstGuess);
  pace.Look(LinkPace::kLookMs, 0, 0, 0);
  EXPECT_GT(pace.BytesPerSecond(), LinkPace::kFirstGuess);
  EXPECT_LE(pace.BytesPerSecond(), 2 * LinkPace::kFirstGuess) << "twofold at most";
}

TEST(RelayRoom, ARelayFitsWhatTheLinkTakesWithinTheLead) {
  struct Case {
    size_t ahead, n;
    double rate;
    bool fits;
  };
  const double lead = RelayRoom::kLeadSeconds;
  const Case cases[] = {
      {0, 2050, 256, true},  // a link that holds nothing takes any frame
      {size_t(3000 * lead) - 250, 250, 3000, true},
      {size_t(3000 * lead) - 249, 250, 3000, false},
      {1, 250, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ahead << " ahead, " << c.n << " bytes at " << c.rate);
    EXPECT_EQ(RelayRoom::Fits(c.ahead, c.n, c.rate), c.fits);
  }
}

TEST(RelayRoom, RelaysWaitInOrderAndWhatALinkCannotTakeIsLeftOutByKind) {
  RelayRoom room;
  const double rate = 2000;  // holds 8 kB at most: four seconds at its pace
  std::vector<uint8_t> frame(1000);
  auto offer = [&](uint8_t tag, uint8_t kind, bool keep, size_t ahead) {
    frame[0] = tag;
    return room.Take(frame.data(), frame.size(), kind, keep, ahead, rate);
  };
  EXPECT_EQ(offer(0, 0, false, 0), RelayRoom::Offer::kNow);
  // The link is behind: the next ones wait, up to what it takes in four seconds.
  for (uint8_t tag = 1; tag <= 7; ++tag) EXPECT_EQ(offer(tag, 0, false, 5000), RelayRoom::Offer::kHeld) << int(tag);
  // Room at once is no way past those that wait.
  EXPECT_EQ(offer(8, 0, false, 0), RelayRoom::Offer::kHeld);
  EXPECT_EQ(offer(9, 1, false, 0), RelayRoom::Offer::kLeftOut);
  EXPECT_EQ(offer(10, 2, true, 5000), RelayRoom::Offer::kHeld) << "kept whatever waits";
  EXPECT_EQ(room.TakeLeftOut(), 1u << 1);
  EXPECT_EQ(room.TakeLeftOut(), 0u);
  EXPECT_FALSE(room.NextFits(5000, rate));
  std::vector<uint8_t> order;
  while (room.NextFits(0, rate)) order.push_back(room.PopNext()[0]);
  EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 10}));
  EXPECT_FALSE(room.Waiting());
}

// What the caller has no more use for goes nowhere, by kind: the rest keeps its order and
// nothing is told as left out.
TEST(RelayRoom, ForgottenKindsGoNowhereAndAreNotLeftOut) {
  RelayRoom room;
  const double rate = 2000;
  std::vector<uint8_t> frame(100);
  const uint8_t kinds[] = {0, 1, 2, 0, 2, 1, 0};
  for (uint8_t tag = 0; tag < 7; ++tag) {
    frame[0] = tag;
    EXPECT_EQ(room.Take(frame.data(), frame.size(), kinds[tag], false, 5000, rate), RelayRoom::Offer::kHeld);
  }
  EXPECT_EQ(room.Forget(1u << 1 | 1u << 2), 4u);
  EXPECT_EQ(room.Forget(1u << 1), 0u);
  EXPECT_EQ(room.TakeLeftOut(), 0u);
  std::vector<uint8_t> order;
  while (room.NextFits(0, rate)) order.push_back(room.PopNext()[0]);
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 3, 6}));
  EXPECT_FALSE(room.Waiting());
  // What was forgotten no longer counts against the room: as much waits again as before.
  for (uint8_t tag = 0; tag < 80; ++tag)
    EXPECT_EQ(room.Take(frame.data(), frame.size(), 1, false, 5000, rate), RelayRoom::Offer::kHeld) << int(tag);
}

}  // namespace
