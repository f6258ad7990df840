/*
 * Replaces the match and screen layers with fakes, so world code can run alone and a test can read
 * what it reported. MatchRecorder turns calls into counters and lists, while HeldKeys feeds key
 * state the other way, from the test into the world. Counts and lists add up for as long as the
 * object lives.
 */
#pragma once
// Stand-ins for the layers above the world, recording what the world tells them.
#include <string>
#include <vector>

#include "game/world/Links.h"

namespace WorldTest {

// The fixed answers describe a match run on this machine, with no network and no connected slot.
// Sends and computer moves are dropped uncounted.
struct MatchRecorder final : World::MatchLink {
  int turnsStarted = 0, turnsFinished = 0, turnsSimulated = 0, ended = 0;
  std::vector<std::string> chat;
  std::vector<int32_t> pilotsLost;
  void TurnStarting() override { ++turnsStarted; }
  void SendComputerMove(int32_t) override {}
  void TurnFinished() override { ++turnsFinished; }
  void TurnSimulated() override { ++turnsSimulated; }
  void EndMatch() override { ++ended; }
  bool MatchPlayedHere() override { return true; }
  void AnnouncePilotsLost(int32_t player) override { pilotsLost.push_back(player); }
  void ShowChatLine(int32_t, const char* text, float, float, float) override { chat.emplace_back(text); }
  bool NetworkActive() override { return false; }
  bool HostsOrOffline() override { return true; }
  void SendTo(int32_t, const uint8_t*, uint32_t) override {}
  void SendToAllBut(int32_t, const uint8_t*, uint32_t) override {}
  void SendUdpTo(int32_t, const uint8_t*, uint32_t) override {}
  int32_t HighestSlot() override { return 0; }
  bool SlotConnected(int32_t) override { return false; }
};

// A keyboard whose keys the test holds.
struct HeldKeys final : World::ScreenLink {
  // Scan codes; one listed twice stays held until both copies are removed.
  std::vector<int32_t> down;
  int32_t LoadSound(const char*, float, uint8_t) override { return 0; }
  void FreeSound(int32_t) override {}
  void PlaySound(int32_t, int32_t, const Math::Vector3*) override {}
  bool KeyDown(int32_t scanCode) override {
    for (int32_t k : down)
      if (k == scanCode) return true;
    return false;
  }
};

}  // namespace WorldTest
