// Game packets of objects, the receive handler of the object manager and its sending pass,
// over links that record what would go on the wire.
#include "game/world/Replication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/Window.h"
#include "game/world/NamedCallTable.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Links.h"
#include "game/world/WorldFixture.h"
#include "support/ConsoleLines.h"

namespace {

struct Sent {
  bool udp;
  int32_t to;  // -1 all, or a slot; for "all but", the slot left out is kept in `but`
  int32_t but;
  std::vector<uint8_t> bytes;
};
std::vector<Sent> sent;
bool hosting = true;
int32_t slots = 0;

// The match as the world reaches it, recording what would go on the wire.
struct Recording final : World::MatchLink {
  void TurnStarting() override {}
  void SendComputerMove(int32_t) override {}
  void TurnFinished() override {}
  void TurnSimulated() override {}
  void EndMatch() override {}
  bool MatchPlayedHere() override { return true; }
  void AnnouncePilotsLost(int32_t) override {}
  void ShowChatLine(int32_t, const char*, float, float, float) override {}
  bool NetworkActive() override { return false; }
  bool HostsOrOffline() override { return hosting; }
  void SendTo(int32_t p, const uint8_t* b, uint32_t n) override { sent.push_back({false, p, -2, {b, b + n}}); }
  void SendToAllBut(int32_t p, const uint8_t* b, uint32_t n) override { sent.push_back({false, -1, p, {b, b + n}}); }
  void SendUdpTo(int32_t p, const uint8_t* b, uint32_t n) override { sent.push_back({true, p, -2, {b, b + n}}); }
  int32_t HighestSlot() override { return slots; }
  bool SlotConnected(int32_t p) override { return p >= 1 && p <= slots; }
};

// A ship of design 0 for kind 0; every other kind makes nothing.
Manager::BasicObj* ShipsOnly(uint8_t kind, const uint8_t* data, uint32_t length) {
  Core::ByteReader r(data, length);
  const uint32_t design = r.u32();
  return kind == 0 && r.ok() ? new Ship(design) : nullptr;
}

std::vector<uint8_t> Packet(uint32_t id, uint8_t kind, std::vector<uint8_t> body = {}) {
  Core::ByteWriter w;
  w.u8(0xFE);
  w.u32(id);
  w.u8(kind);
  w.bytes(body.data(), body.size());
  return w.take();
}

class Replication : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&recording_);
    sent.clear();
    hosting = true;
    slots = 0;
    Manager::TheObjectManager.SetNetMode(1, &ShipsOnly, nullptr, nullptr);
  }
  void TearDown() override {
    Manager::TheObjectManager.SetNetMode(0, nullptr, nullptr, nullptr);
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }
  void Receive(uint8_t from, const std::vector<uint8_t>& p) {
    Manager::TheObjectManager.OnGamePacket(from, p.data(), uint32_t(p.size()));
  }
  Recording recording_;
};

TEST_F(Replication, StateMessagesCarryTheAxesOnlyWhenTheyChanged) {
  Ship* a = new Ship(0);
  Ship* b = new Ship(0);
  a->SetPosition(10, -20, 0);
  a->Orient(0.6f, 0.8f, 0.0f);
  a->SetVelocity(3, 4, 0);
  uint8_t out[Manager::kGamePacketBytes];
  // The first message carries the axes: the stored sum starts at 0.
  ASSERT_EQ(a->WriteStateMessage(out), 55u);
  EXPECT_EQ(out[0], 0xFE);
  EXPECT_EQ(out[5], 0xFF);
  EXPECT_EQ(out[6], 7);
  ASSERT_TRUE(b->ReadStateMessage(out, 55));
  EXPECT_EQ(b->GetPosition().x, 10.0f);
  EXPECT_EQ(b->GetPosition().y, -20.0f);
  EXPECT_EQ(b->GetVelocity().y, 4.0f);
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b->GetRotation().At(row, c), a->GetRotation().At(row, c), 1e-6) << row << c;
  // Unchanged axes: 31 bytes (header, flags, position, velocity), and the receiver keeps its
  // rotation.
  b->Orient(1, 0, 0);
  const Math::Matrix4 kept = b->GetRotation();
  ASSERT_EQ(a->WriteStateMessage(out), 31u);
  EXPECT_EQ(out[6], 3);
  ASSERT_TRUE(b->ReadStateMessage(out, 31));
  EXPECT_EQ(b->GetRotation().At(0, 1), kept.At(0, 1));
  a->Orient(-1, 0, 0);
  EXPECT_EQ(a->WriteStateMessage(out), 55u);
}

TEST_F(Replication, AStateShorterThanItsFlagsAnnounceChangesNothing) {
  Ship* a = new Ship(0);
  Ship* b = new Ship(0);
  a->SetPosition(5, 5, 0);
  b->SetPosition(-7, 1, 0);
  uint8_t out[Manager::kGamePacketBytes];
  const uint32_t n = a->WriteStateMessage(out);
  ASSERT_EQ(n, 55u);
  for (uint32_t cut : {54u, 31u, 7u, 6u, 0u}) {
    EXPECT_FALSE(b->ReadStateMessage(out, cut)) << cut;
    EXPECT_EQ(b->GetPosition().x, -7.0f) << cut;
  }
}

// A state that places its object at no place in the world (no number, infinite, past the
// world's reach), moves it past that reach in a second, or turns it by axes that are no
// directions, changes nothing: no part of it is applied.
TEST_F(Replication, AStateOfNoPlaceInTheWorldChangesNothing) {
  Ship* a = new Ship(0);
  Ship* b = new Ship(0);
  a->SetPosition(10, -20, 0);
  a->Orient(0.6f, 0.8f, 0.0f);
  a->SetVelocity(3, 4, 0);
  b->SetPosition(-7, 1, 0);
  b->SetVelocity(1, 1, 0);
  uint8_t good[Manager::kGamePacketBytes];
  ASSERT_EQ(a->WriteStateMessage(good), 55u);
  constexpr size_t kPlace = 7, kVelocity = 19, kAxisZ = 31, kAxisY = 43;
  const struct {
    const char* name;
    size_t at;
    float value;
  } cases[] = {
      {"a place of no number", kPlace, std::nanf("")},
      {"an infinite place", kPlace + 4, -INFINITY},
      {"a place at 3e38", kPlace, 3e38f},
      {"a place just past the reach", kPlace + 4, 10000.5f},
      {"a velocity past the reach", kVelocity, 20000.0f},
      {"a velocity of no number", kVelocity + 4, std::nanf("")},
      {"an axis of no length", kAxisZ + 8, 0.0f},
      {"an axis of length 2", kAxisY + 4, 2.0f},
      {"an infinite axis", kAxisY, INFINITY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t bad[Manager::kGamePacketBytes];
    std::copy(good, good + 55, bad);
    uint32_t bits;
    std::memcpy(&bits, &c.value, 4);
    for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(bits >> (8 * i));
    const Math::Matrix4 turned = b->GetRotation();
    EXPECT_FALSE(b->ReadStateMessage(bad, 55));
    EXPECT_EQ(b->GetPosition().x, -7.0f);
    EXPECT_EQ(b->GetPosition().y, 1.0f);
    EXPECT_EQ(b->GetVelocity().x, 1.0f);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(b->GetRotation().m[e], turned.m[e]) << e;
  }
  EXPECT_TRUE(b->ReadStateMessage(good, 55)) << "the state as sent is taken";
  EXPECT_EQ(b->GetPosition().x, 10.0f);

  // A client says so once, however many such states its host sends.
  hosting = false;
  uint8_t nowhere[Manager::kGamePacketBytes];
  std::copy(good, good + 55, nowhere);
  const float far = 3e38f;
  std::memcpy(nowhere + kPlace, &far, 4);
  ConsoleLines console;
  for (int i = 0; i < 3; ++i) Receive(1, std::vector<uint8_t>(nowhere, nowhere + 55));
  EXPECT_EQ(console.Count("Replication: refused an object's state"), 1u);
  EXPECT_EQ(a->GetPosition().x, 10.0f);
}

TEST_F(Replication, AClientAsksForUnknownObjectsAndCreatesOnlyKnownKinds) {
  hosting = false;
  Ship* known = new Ship(0);
  uint8_t out[Manager::kGamePacketBytes];
  const uint32_t n = known->WriteStateMessage(out);
  // A state for an id this client lacks: a 6-byte request to the host.
  std::vector<uint8_t> state(out, out + n);
  Core::ByteWriter(state.data() + 1, 4).u32(4711);
  Receive(0, state);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, 0);
  EXPECT_EQ(sent[0].bytes, Packet(4711, 0));
  // The host's answer creates the object under the packet's id; a second one is ignored.
  Receive(0, Packet(4711, 0, {0, 0, 0, 0}));
  Manager::BasicObj* made = Manager::TheObjectManager.FindById(4711);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<Ship*>(made), nullptr);
  const int32_t count = Manager::TheObjectManager.Count();
  Receive(0, Packet(4711, 0, {0, 0, 0, 0}));
  EXPECT_EQ(Manager::TheObjectManager.Count(), count);
  // Kinds the factory does not know, and data too short for a ship, make nothing.
  for (const std::vector<uint8_t>& p : {Packet(900, 9, {1, 2, 3, 4}), Packet(901, 0, {1, 2}), Packet(902, 127)}) {
    Receive(0, p);
    EXPECT_EQ(Manager::TheObjectManager.Count(), count);
  }
  // Removal: 10 bytes with the reason; a shorter one is refused.
  Receive(0, Packet(4711, 0xFE, {1, 0}));
  EXPECT_FALSE(Manager::TheObjectManager.IsQueued(made));
  Receive(0, Packet(4711, 0xFE, {1, 0, 0, 0}));
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(made));
}

TEST_F(Replication, TheHostAnswersRequestsWithTheCreateMessage) {
  Ship* ship = new Ship(0);
  Receive(3, Packet(ship->GetId(), 0));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].udp);
  EXPECT_EQ(sent[0].to, 3);
  EXPECT_EQ(sent[0].bytes, Packet(ship->GetId(), 0, {0, 0, 0, 0}));
  // The create message makes the same object on a client.
  hosting = false;
  Receive(0, Packet(77, 0, {0, 0, 0, 0}));
  EXPECT_NE(Manager::TheObjectManager.FindById(77), nullptr);
  // Requests for ids the host lacks, and creates sent to a host, change nothing.
  hosting = true;
  sent.clear();
  const int32_t count = Manager::TheObjectManager.Count();
  Receive(3, Packet(999, 0));
  Receive(3, Packet(998, 0, {0, 0, 0, 0}));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(Manager::TheObjectManager.Count(), count);
}

TEST_F(Replication, NamedCallsAreRelayedAndRunOnlyWithReplicationOn) {
  static int runs = 0;
  runs = 0;
  Manager::NamedCallTable saved = Manager::TheNamedCalls;
  Manager::TheNamedCalls.Clear();
  Manager::TheNamedCalls.Add("Poke", [](const void*) { ++runs; }, 4);
  const std::vector<uint8_t> call = Manager::TheNamedCalls.BuildPacket(0, "abcd");
  Receive(2, call);
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].but, 2);
  EXPECT_EQ(sent[0].bytes, call);
  // A payload of the wrong length, and a packet cut inside the call number, run nothing.
  std::vector<uint8_t> longer = call;
  longer.push_back(0);
  Receive(2, longer);
  Receive(2, std::vector<uint8_t>(call.begin(), call.begin() + 7));
  EXPECT_EQ(runs, 1);
  Manager::TheObjectManager.SetNetMode(0, nullptr, nullptr, nullptr);
  sent.clear();
  Receive(2, call);
  Receive(2, Packet(4711, 0, {0, 0, 0, 0}));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(sent.empty());
  Manager::TheNamedCalls = saved;
}

TEST_F(Replication, TheSendingPassSpendsItsBudgetRoundTheList) {
  slots = 2;
  std::vector<Ship*> ships;
  for (int i = 0; i < 12; ++i) ships.push_back(new Ship(0));
  Manager::ObjectManager& m = Manager::TheObjectManager;
  const int32_t before = m.SendBudget();
  // 0.03 s frames: a pass on every second frame, each adding ceil(0.06 x 4096) = 246.
  m.SendingPass(0.03f);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(m.SendBudget(), before);
  m.SendingPass(0.03f);
  ASSERT_FALSE(sent.empty());
  for (const Sent& s : sent) EXPECT_TRUE(s.udp);
  // Each message went to both players and counted once: 246 bytes buy 5 messages of 55 bytes
  // (the fifth overdraws), and the next pass begins with the sixth object.
  EXPECT_EQ(sent.size(), 10u);
  EXPECT_EQ(m.SendBudget(), before + 246 - 5 * 55);
  EXPECT_EQ(m.HostCursor(), 5);
  Core::ByteReader last(sent.back().bytes);
  last.skip(1);
  EXPECT_EQ(last.u32(), ships[4]->GetId());
  // The filter leaves a player out; a message no player gets costs nothing.
  m.SetNetMode(1, &ShipsOnly, nullptr, [](Manager::BasicObj*, uint8_t player) { return player == 2; });
  sent.clear();
  m.SendingPass(0.06f);
  ASSERT_FALSE(sent.empty());
  for (const Sent& s : sent) EXPECT_EQ(s.to, 2);
  Core::ByteReader first(sent.front().bytes);
  first.skip(1);
  EXPECT_EQ(first.u32(), ships[5]->GetId());
}

}  // namespace
