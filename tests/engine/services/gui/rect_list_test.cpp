/*
 * Checks the rectangle list's byte format, its name lookup and its refusal of damaged input. The
 * tests build on the two rectangles from TwoRects(), so changing their corners, names or order
 * changes the offsets and numbers expected below. Damaged inputs are made by altering or cutting a
 * good serialization.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/services/gui/RectList.h"

namespace {

GUI::RectList TwoRects() {
  GUI::RectList list;
  list.Add("ChatShow", Math::Vector3(10, 10, 0), Math::Vector3(500, 220, 0));
  list.Add("Minimap", Math::Vector3(520, 10, 0), Math::Vector3(790, 280, 0));
  return list;
}

// The file's bytes sit at their documented offsets: the count, 92-byte records with the
// corners at 68 and 80, then the 32-byte names.
TEST(RectList, WritesTheDocumentedLayoutAndReadsItBack) {
  const std::vector<uint8_t> bytes = TwoRects().Serialize();
  ASSERT_EQ(bytes.size(), 4u + 2 * 92 + 2 * 32);
  Core::ByteReader in(bytes);
  EXPECT_EQ(in.u32(), 2u);
  // Seeks count from the start of the bytes: 4 for the count, 92 for the first record and 68 into
  // the second give 164, Minimap's first corner.
  in.seek(4 + 92 + 68);
  EXPECT_EQ(in.f32(), 520.0f);
  EXPECT_EQ(in.f32(), 10.0f);
  in.seek(4 + 92 + 80);
  EXPECT_EQ(in.f32(), 790.0f);
  in.seek(4 + 2 * 92 + 32);
  EXPECT_EQ(in.text(32), "Minimap");

  GUI::RectList back;
  std::string error;
  ASSERT_TRUE(back.Parse(bytes.data(), bytes.size(), &error)) << error;
  const GUI::gRect* r = back.FindByName("Minimap");
  ASSERT_NE(r, nullptr);
  // Midpoint of the corners: (520 + 790) / 2 = 655 and (10 + 280) / 2 = 145.
  EXPECT_EQ(r->GetCentre().x, 655.0f);
  EXPECT_EQ(r->GetCentre().y, 145.0f);
  EXPECT_EQ(back.Serialize(), bytes);
}

TEST(RectList, FindsNamesWithoutRegardToCaseAndTheLowerPlaceWins) {
  GUI::RectList list = TwoRects();
  // This third entry differs from the second only in case, so corner x tells them apart: 520 for
  // the earlier, 0 for this one.
  list.Add("minimap", Math::Vector3(0, 0, 0), Math::Vector3(1, 1, 0));
  const GUI::gRect* r = list.FindByName("MINIMAP");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->corner0.x, 520.0f);
  // Neither a longer name nor a mere prefix may match.
  EXPECT_EQ(list.FindByName("Minimap2"), nullptr);
  EXPECT_EQ(list.FindByName("Mini"), nullptr);

  GUI::RectList empty;
  const std::vector<uint8_t> zero = {0, 0, 0, 0};
  std::string error;
  ASSERT_TRUE(empty.Parse(zero.data(), zero.size(), &error));
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_EQ(empty.FindByName("ChatShow"), nullptr);
}

// A damaged layout is refused whole: the list keeps the rectangles it had.
TEST(RectList, DamagedFilesAreRefusedAndThePreviousLayoutKept) {
  const std::vector<uint8_t> good = TwoRects().Serialize();
  std::vector<uint8_t> tooMany = good;
  tooMany[0] = 101;
  std::vector<uint8_t> hugeCount = good;
  // The count is little-endian, so its top byte turns 2 into 0xFF000002; multiplied by the record
  // size, that no longer fits in 32 bits.
  hugeCount[3] = 0xFF;
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short count", {2, 0}},
      {"cut in a record", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
      {"cut in the names", std::vector<uint8_t>(good.end() - 10, good.end())},
      {"more than 100", tooMany},
      {"a count past any size", hugeCount},
      {"bytes after the names", trailing},
  };
  for (const Case& c : cases) {
    GUI::RectList list;
    // An entry present before Parse shows whether a refused file has changed the list.
    list.Add("Kept", Math::Vector3(1, 2, 0), Math::Vector3(3, 4, 0));
    std::string error;
    EXPECT_FALSE(list.Parse(c.bytes.data(), c.bytes.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    ASSERT_EQ(list.Count(), 1u) << c.what;
    ASSERT_NE(list.FindByName("Kept"), nullptr) << c.what;
    EXPECT_EQ(list.FindByName("Kept")->corner1.y, 4.0f) << c.what;
  }
}

// A name that fills its 32 bytes without a terminator is read as 32 characters cut to 31.
TEST(RectList, AnUnterminatedNameIsCutToItsField) {
  std::vector<uint8_t> bytes = TwoRects().Serialize();
  // Overwrites the first name with its terminator; the second name follows directly, so an
  // unbounded read would run into it.
  std::memset(bytes.data() + 4 + 2 * 92, 'A', 32);
  GUI::RectList list;
  std::string error;
  ASSERT_TRUE(list.Parse(bytes.data(), bytes.size(), &error)) << error;
  EXPECT_EQ(std::strlen(list.NameAt(0)), 31u);
}

}  // namespace
