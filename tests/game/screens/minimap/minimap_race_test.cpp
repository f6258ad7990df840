// A client in its wait room draws the minimap and picks on it frame after frame while its
// host's messages (here from a service thread, as the transport delivers them) install one
// mission after another and edit a squad after each. Under ThreadSanitizer no read of the
// mission tables meets a write; and the tables end as the host left them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "game/match/MatchWorld.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionSupport.h"
#include "game/screens/MapPreview.h"
#include "game/world/PlayerTable.h"
#include "game/world/WorldTables.h"

namespace {

using Match::Bytes;

void FromHost(const Bytes& b) { Match::OnClientGameMessage(b.data(), int32_t(b.size())); }

// A map as the host sends it: its world block in chunks.
std::vector<Bytes> MapChunks(int32_t players) {
  std::vector<uint8_t> block;
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    Mission::BuildDefaultMap(players);
    block = Match::BuildWorldBlock();
  }
  std::vector<Bytes> chunks;
  for (size_t at = 0; at < block.size(); at += Match::kMissionChunkBytes) {
    Match::MissionChunk c;
    const size_t len = std::min(block.size() - at, size_t(Match::kMissionChunkBytes));
    c.flags = uint8_t((at == 0 ? 2 : 0) | (at + len >= block.size() ? 1 : 0));
    c.data.assign(block.begin() + long(at), block.begin() + long(at + len));
    chunks.push_back(Match::BuildMissionChunk(c));
  }
  return chunks;
}

Match::SquadEdit EditOf(int32_t round) {
  Match::SquadEdit e;
  e.squad = 0;
  e.team = uint8_t(round % 8);
  e.shipCount = uint8_t(1 + round % 5);
  for (int k = 0; k < e.shipCount; ++k) {
    e.offsets[k][0] = float(round + k);
    e.offsets[k][1] = -float(round + k);
    std::strcpy(e.names[k], "Random");
  }
  return e;
}

TEST(Minimap, IsDrawnWhileTheHostChangesMissionsAndSquads) {
  constexpr int32_t kRounds = 150;
  std::vector<std::vector<Bytes>> maps;
  for (int32_t players = 2; players <= 6; ++players) maps.push_back(MapChunks(players));
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    Mission::BuildDefaultMap(2);
  }

  // A client of two, in the wait room.
  Match::InitPlayerTable();
  SessionTest::ResetMessageState();
  Match::SetNetworkMode(1);
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  Match::LocalPlayer = 1;

  std::atomic<bool> done{false};
  std::atomic<int32_t> frames{0};
  std::thread host([&] {
    // The drawing is under way before the host's messages come: a loaded machine may
    // otherwise run every round before the first frame.
    while (frames.load() == 0) std::this_thread::yield();
    for (int32_t round = 0; round < kRounds; ++round) {
      for (const Bytes& b : maps[size_t(round) % maps.size()]) FromHost(b);
      // The host holds squad 0 and edits it.
      FromHost(Match::BuildSquadChoice({0, 0}));
      FromHost(Match::BuildSquadEdit(EditOf(round)));
    }
    done.store(true);
  });
  while (!done.load()) {
    MapPreview::DrawSquadMap(Math::Vector3(500, 100, 0), Math::Vector3(700, 300, 0), true);
    for (float x = 0; x < 200; x += 25) MapPreview::PickSquad(x, x, 200, 200);
    ++frames;
  }
  host.join();
  EXPECT_GT(frames.load(), 0);

  // The last map, with the last edit of its first squad.
  const int32_t last = kRounds - 1;
  const Match::SquadEdit e = EditOf(last);
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    EXPECT_EQ(Mission::SquadCount, std::max(2, 2 + int32_t(last % maps.size())));
    EXPECT_EQ(Mission::Squads[0].team, e.team);
    EXPECT_EQ(Mission::Squads[0].shipCount, e.shipCount);
    EXPECT_EQ(Mission::Squads[0].offsets[e.shipCount - 1][0], e.offsets[e.shipCount - 1][0]);
    EXPECT_EQ(Match::PlayerTable[0].squad, 0);
  }
  // The session starts afresh under the phase lock, which comes before the player table's.
  Match::SetNetworkMode(0);
  SessionTest::ResetMessageState();
}

}  // namespace
