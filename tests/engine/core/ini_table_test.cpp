/*
 * Writes small settings files into a temporary folder and checks what the key table makes of them.
 * A test ties key names to its own variables, then reads a file and looks at those variables,
 * since reading stores through the pointers given at registration. A file can be read as one flat
 * list of keys or as records, one for each section. Overlong values and indices past an array's
 * end must leave neighbouring data alone.
 */
#include "engine/core/IniTable.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

TEST(IniTable, ReadsEveryKeyType) {
  TempDir dir(TempDir::kEnter);
  WriteBytes("Font.ini",
             "; a font description\r\n"
             "[Font]\r\n"
             "Count = 3 4\r\n"
             "Scale=0.5\r\n"
             "flag=TrueColor\r\n"
             "flag2=1\r\n"
             "Title = \"two words\"\r\n"
             "Plain = two words\r\n"
             "Big=4000000000\r\n"
             "Precise=0.125\r\n"
             "B=300\r\n"
             "S=-2\r\n"
             "US=65535\r\n"
             "/ a comment line\n"
             "[Widths]\n"
             "Width65=12\n"
             "width66 = 13\n"
             "Width=99\n"
             "Width300=5\n"
             "Width99999999999999999999=5\n"
             "unknown = \"quoted value\" trailing\n"
             "Fs1=1.5\nBools2=true\nNames1=abcdefghijk\nNames0=two words\nUs0=7\nDs1=2.5\nBs3=9\nSs0=-7\nUss1=8\n"
             "300=12\n"
             "65=7\n");
  int32_t count = 0;
  float scale = 0;
  // flag2 starts at 1 so that the 0 expected below can only have been stored by the read: the
  // value 1 does not count as true, while TrueColor does.
  uint8_t flag = 0, flag2 = 1, b = 0;
  char title[32] = "", plain[32] = "", small[4] = "";
  uint32_t big = 0;
  double precise = 0;
  int16_t s = 0;
  uint16_t us = 0;
  int32_t width[256] = {};
  int32_t glyph[256] = {};
  float fs[2] = {};
  uint8_t bools[3] = {};
  char names[2][6] = {};
  uint32_t uints[1] = {};
  double ds[2] = {};
  uint8_t bytes[4] = {};
  int16_t shorts[1] = {};
  uint16_t ushorts[2] = {};

  Settings::IniTable t;
  t.AddInt("count", &count);
  t.AddFloat("Scale", &scale);
  t.AddBool("flag", &flag);
  t.AddBool("flag2", &flag2);
  t.AddString("Title", title, sizeof title);
  t.AddString("Plain", plain, sizeof plain);
  t.AddUInt("Big", &big);
  t.AddDouble("Precise", &precise);
  t.AddByte("B", &b);
  t.AddShort("S", &s);
  t.AddUShort("US", &us);
  t.AddIntArray("Width", width, 256);
  t.AddFloatArray("Fs", fs, 2);
  t.AddBoolArray("Bools", bools, 3);
  t.AddStringArray("Names", &names[0][0], 6, 2);
  t.AddUIntArray("Us", uints, 1);
  t.AddDoubleArray("Ds", ds, 2);
  t.AddByteArray("Bs", bytes, 4);
  t.AddShortArray("Ss", shorts, 1);
  t.AddUShortArray("Uss", ushorts, 2);
  // The call answers with the number of keys so far: 11 single ones and 10 arrays. Lines whose key
  // is a bare number, such as 65=7, land in this table.
  EXPECT_EQ(t.AddIntArray("", glyph, 256), 21);
  t.AddString("Small", small, sizeof small);
  // The file was written as Font.ini, so finding it takes a lookup that ignores case.
  ASSERT_TRUE(t.Read("font.INI"));

  EXPECT_EQ(count, 3);
  EXPECT_EQ(scale, 0.5f);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(flag2, 0);
  EXPECT_STREQ(title, "two words");
  EXPECT_STREQ(plain, "two words");
  EXPECT_EQ(big, 4000000000u);
  EXPECT_EQ(precise, 0.125);
  // 300 does not fit a byte and keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(b, 44);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 65535);
  EXPECT_EQ(width[65], 12);
  EXPECT_EQ(width[66], 13);
  EXPECT_EQ(width[0], 0);   // an array named without an index is ignored
  EXPECT_EQ(width[99], 0);
  EXPECT_EQ(fs[1], 1.5f);
  EXPECT_EQ(bools[2], 1);
  EXPECT_STREQ(names[1], "abcde");  // cut to the element size
  EXPECT_STREQ(names[0], "two");    // an element ends at its first blank
  EXPECT_EQ(uints[0], 7u);
  EXPECT_EQ(ds[1], 2.5);
  EXPECT_EQ(bytes[3], 9);
  EXPECT_EQ(shorts[0], -7);
  EXPECT_EQ(ushorts[1], 8);
  EXPECT_EQ(glyph[65], 7);  // "300=12" is past the table and ignored
  // Catches a stray write anywhere in the table; an index of 300 cut to a byte, for one, would
  // show up at glyph[44].
  for (int i = 0; i < 256; ++i) {
    if (i != 65) {
      EXPECT_EQ(glyph[i], 0) << i;
    }
  }

  EXPECT_FALSE(t.Read("Missing.ini"));
}

TEST(IniTable, LongValuesAndFullTableStayInBounds) {
  TempDir dir(TempDir::kEnter);
  // Last follows the overlong values and the 300-character key to show that the reader still finds
  // the next line after them.
  WriteBytes("Long.ini", "Small = \"" + std::string(600, 'z') + "\"\nSmall2=" + std::string(600, 'y') + "\n" +
                             std::string(300, 'k') + "=1\nLast=5\n");
  char small[4] = "", small2[8] = "";
  int32_t last = 0;
  Settings::IniTable t;
  t.AddString("Small", small, sizeof small);
  t.AddString("Small2", small2, sizeof small2);
  t.AddInt("Last", &last);
  ASSERT_TRUE(t.Read("Long.ini"));
  EXPECT_STREQ(small, "zzz");
  EXPECT_STREQ(small2, "yyyyyyy");
  EXPECT_EQ(last, 5);

  Settings::IniTable full;
  int32_t sink = 0;
  for (int i = 0; i < Settings::IniTable::kMaxKeys; ++i) full.AddInt("k", &sink);
  // A full table refuses the key, so the count stays where it was.
  EXPECT_EQ(full.AddInt("extra", &sink), Settings::IniTable::kMaxKeys);
}

TEST(IniTable, SectionsFillRecords) {
  TempDir dir(TempDir::kEnter);
  WriteBytes("Three.ini", "ignored=5\n[a]\nx=1\n[b]\r\nx=2\r\n[c]\nx=3\n");
  int32_t x[2] = {};
  Settings::IniTable t;
  t.AddInt("x", x);
  // Record n lies n * 4 bytes past x, so [b] fills x[1]. The limit of 2 keeps [c] from writing
  // past the array, yet the answer counts all three sections.
  EXPECT_EQ(t.ReadSections("Three.ini", 2, 4), 3);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 2);
  EXPECT_EQ(t.CountSections("Three.ini"), 3);
  EXPECT_EQ(t.ReadSections("None.ini", 2, 4), 0);
  EXPECT_EQ(t.CountSections("None.ini"), 0);

  // Read pays no attention to sections: the last x wins.
  int32_t y = 0;
  Settings::IniTable plain;
  plain.AddInt("x", &y);
  ASSERT_TRUE(plain.Read("Three.ini"));
  EXPECT_EQ(y, 3);
}
