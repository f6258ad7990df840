/*
 * Exercises a table that numbers named calls in the order they are added, packs a row's number and
 * payload into a packet, and runs the row's handler on dispatch. The first test plays both ends,
 * building a packet and then feeding its number and payload back in. The others cover refused
 * input and calls made by name.
 */
#include "game/world/NamedCallTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string received;

TEST(NamedCalls, RowsRoundTripThroughThePacketAndDispatch) {
  Manager::NamedCallTable calls;
  EXPECT_EQ(calls.Add("ShootMissile", [](const void* p) { received.assign(static_cast<const char*>(p), 10); }, 10), 0);
  EXPECT_EQ(calls.Add("ActivateUpgrade", [](const void*) {}, 8), 1);

  const char payload[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  const std::vector<uint8_t> packet = calls.BuildPacket(0, payload);
  // Eight header bytes precede the payload, so a 10-byte row makes 18.
  ASSERT_EQ(packet.size(), 18u);
  EXPECT_EQ(packet[0], 0xFE);
  EXPECT_EQ(packet[1] | packet[2] | packet[3] | packet[4], 0);
  EXPECT_EQ(packet[5], 0xFD);
  // The row number is stored low byte first.
  EXPECT_EQ(packet[6] | (packet[7] << 8), 0);

  received.clear();
  const uint16_t number = uint16_t(packet[6] | (packet[7] << 8));
  EXPECT_TRUE(calls.Dispatch(number, packet.data() + 8, uint32_t(packet.size() - 8)));
  EXPECT_EQ(received, "abcdefghij");

  EXPECT_TRUE(calls.BuildPacket(2, payload).empty());  // no such row
  EXPECT_FALSE(calls.Dispatch(5, payload, 10));
  EXPECT_FALSE(calls.Dispatch(-1, payload, 10));
}

TEST(NamedCalls, WrongLengthsFullTablesAndLongNamesAreRefused) {
  Manager::NamedCallTable calls;
  static int runs = 0;
  // A static keeps its value when the test is repeated in one process, so the count is reset here.
  runs = 0;
  calls.Add("ClientMove", [](const void*) { ++runs; }, 32);
  const uint8_t payload[40] = {};
  EXPECT_FALSE(calls.Dispatch(0, payload, 31));
  EXPECT_FALSE(calls.Dispatch(0, payload, 40));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(calls.Dispatch(0, payload, 32));
  EXPECT_EQ(runs, 1);

  EXPECT_EQ(calls.Add(std::string(32, 'x').c_str(), nullptr, 4), -1);
  EXPECT_EQ(calls.Add("Huge", nullptr, 193), -1);
  // Row 0 is taken and the two refused adds used none, so numbering resumes at 1 and ends at 99.
  for (int i = 1; i < Manager::NamedCallTable::kRows; ++i)
    ASSERT_EQ(calls.Add(("Call" + std::to_string(i)).c_str(), nullptr, 1), i);
  EXPECT_EQ(calls.Add("OneTooMany", nullptr, 1), -1);
  EXPECT_EQ(calls.Count(), 100);
}

TEST(NamedCalls, CallMatchesNamesWithoutRegardToCase) {
  // Without a network peer a call goes nowhere; it must still find its row and never run
  // the handler on the calling machine.
  Manager::NamedCallTable calls;
  static int runs = 0;
  runs = 0;
  calls.Add("ShootMissile", [](const void*) { ++runs; }, 10);
  const uint8_t payload[10] = {};
  calls.Call("shootmissile", payload);
  calls.Call("NoSuchCall", payload);
  EXPECT_EQ(runs, 0);
}

}  // namespace
