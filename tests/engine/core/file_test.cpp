#include "engine/core/FileSys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/core/archive_oracle.h"
#include "support/TempDir.h"

namespace {

std::string Noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

std::string ReadThrough(const char* name, bool text, uint32_t chunk = 777) {
  FileSys::File f;
  if (!f.Open(name, FileSys::File::kRead, text)) return "<not found>";
  std::string out;
  std::vector<char> buf(chunk);
  while (uint32_t n = f.Read(buf.data(), chunk)) out.append(buf.data(), n);
  return out;
}

// Text mode's reading: a run of CRs before a LF is that LF.
std::string Unix(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t j = i;
    while (j < s.size() && s[j] == '\r') ++j;
    if (j > i && j < s.size() && s[j] == '\n') i = j;
    out += s[i];
  }
  return out;
}

class FileLayer : public ::testing::Test {
 protected:
  void TearDown() override { FileSys::UnmountAll(); }
  TempDir dir_{TempDir::kEnter};
};

// Packs files with the engine's writer under game-style names.
void Pack(const char* archive, const std::vector<std::pair<std::string, std::string>>& files) {
  Archive::ArcReaderCompressLZ77 w;
  ASSERT_TRUE(w.Open(archive, false));
  int i = 0;
  for (const auto& [name, data] : files) {
    const std::string src = "pack-src-" + std::to_string(i++);
    WriteBytes(src, data);
    ASSERT_TRUE(w.AddMember(src.c_str(), name.c_str()));
    std::filesystem::remove(src);
  }
  w.Close();
}

}  // namespace

TEST_F(FileLayer, ArchiveMembersReadBackByteForByte) {
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 40000; ++i) s += "row " + std::to_string(i) + "\r\n";
    return s;
  }();
  const std::string bmp = "BM" + Noise(300000, 1) + "\r\n\r\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Misc\\Shading.bmp", bmp}, {"GUIs\\Layout.txt", text}, {"Empty.dat", ""}};
  Pack("Art.arch", files);
  ASSERT_EQ(FileSys::MountArchive("Art.arch"), 0);

  for (const auto& [name, data] : files) {
    EXPECT_TRUE(ReadThrough(name.c_str(), false) == data) << name;
    EXPECT_TRUE(ReadThrough(name.c_str(), true) == Unix(data)) << name;
    FileSys::File f;
    ASSERT_TRUE(f.Open(name.c_str(), FileSys::File::kRead, true));
    EXPECT_TRUE(f.IsArchiveMember());
    EXPECT_EQ(f.GetSize(), data.size());
    std::string all(data.size(), '\0');
    EXPECT_EQ(f.ReadAll(all.data()), data.size());
    EXPECT_TRUE(all == data) << "ReadAll keeps the stored bytes: " << name;
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0u) << "after the end";
  }

  // Skip on a member moves by delivered bytes.
  FileSys::File f;
  ASSERT_TRUE(f.Open("misc\\SHADING.bmp", FileSys::File::kRead, false));
  f.Skip(2500);
  char four[4];
  ASSERT_EQ(f.Read(four, 4), 4u);
  EXPECT_EQ(0, std::memcmp(four, bmp.data() + 2500, 4));

  // Two members of one archive read side by side.
  FileSys::File a, b;
  ASSERT_TRUE(a.Open("Misc\\Shading.bmp", 0, false));
  ASSERT_TRUE(b.Open("GUIs\\Layout.txt", 0, false));
  std::string ra(300000, '\0'), rb(300000, '\0');
  ASSERT_EQ(a.Read(ra.data(), 200000), 200000u);
  ASSERT_EQ(b.Read(rb.data(), 300000), 300000u);
  ASSERT_EQ(a.Read(ra.data() + 200000, 100000), 100000u);
  EXPECT_TRUE(ra == bmp.substr(0, 300000));
  EXPECT_TRUE(rb == text.substr(0, 300000));
}

TEST_F(FileLayer, TextModeJoinsCrLfAcrossBlocksAndOnDisk) {
  // 1 KiB blocks with a CR as the last byte of the first block; CR CR LF reads as one LF,
  // CRs before anything else stay.
  std::string data(1023, 'a');
  data += "\r\nb\r\r\nc\r\rd\r";
  WriteBytes("Small.arch", oracle::Build({{"T.txt", data}}, 1));
  WriteBytes("Disk.txt", data);
  ASSERT_EQ(FileSys::MountArchive("Small.arch"), 0);
  const std::string expect = std::string(1023, 'a') + "\nb\nc\r\rd\r";
  for (uint32_t chunk : {1u, 5u, 4096u}) {
    EXPECT_EQ(ReadThrough("t.txt", true, chunk), expect) << chunk;
    EXPECT_EQ(ReadThrough("disk.TXT", true, chunk), expect) << chunk;
    EXPECT_EQ(ReadThrough("t.txt", false, chunk), data) << chunk;
    EXPECT_EQ(ReadThrough("Disk.txt", false, chunk), data) << chunk;
  }
}

TEST_F(FileLayer, SearchOrderAndCaseInsensitiveNames) {
  Pack("First.arch", {{"Misc\\Shading.bmp", "first"}, {"Maps\\Only.map", "archived"}, {"Both.txt", "arch"}});
  Pack("Second.arch", {{"Misc\\Shading.bmp", "second"}, {"Second.txt", "2"}});
  WriteBytes("Both.txt", "disk");
  ASSERT_EQ(FileSys::MountArchive("First.arch"), 0);
  ASSERT_EQ(FileSys::MountArchive("Second.arch"), 1);

  struct Case {
    const char* name;
    const char* expect;
  } cases[] = {
      {"both.TXT", "disk"},                // disk before archives
      {"misc\\shading.bmp", "first"},      // archive mounted first wins
      {"MAPS/only.map", "archived"},       // either separator
      {"second.txt", "2"},
      {"Missing.txt", "<not found>"},
      {"", "<not found>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadThrough(c.name, false), c.expect) << c.name;

  // A disk file in mixed-case folders is found under any case, and wins over the archives.
  WriteBytes("Misc/Shading.bmp", "on disk");
  EXPECT_EQ(ReadThrough("MISC\\shading.BMP", false), "on disk");

  // Writing never looks in the archives: the disk file is created.
  FileSys::File w;
  ASSERT_TRUE(FileSys::MakeDirectory("Maps"));
  ASSERT_TRUE(w.Open("Maps\\Only.map", FileSys::File::kWrite, false));
  EXPECT_FALSE(w.IsArchiveMember());
  w.Write("new", 3);
  char c;
  EXPECT_EQ(w.Read(&c, 1), 0u);
  w.Close();
  EXPECT_EQ(ReadBytes("Maps/Only.map"), "new");
  ASSERT_TRUE(w.Open("maps\\only.map", FileSys::File::kAppend, true));
  w.Write("er\n", 3);
  w.Close();
  EXPECT_EQ(ReadBytes("Maps/Only.map"), "newer\n");

  // A directory is not a file.
  std::filesystem::create_directory("Folder");
  FileSys::File d;
  EXPECT_FALSE(d.Open("folder", FileSys::File::kRead, false));
}

TEST_F(FileLayer, ForEachFileWalksDiskSortedThenArchives) {
  Pack("A.arch", {{"Art\\x.BMP", "1"}, {"Art\\Both.bmp", "1"}, {"Other\\y.bmp", "1"}, {"Art\\skip.txt", "1"}});
  Pack("B.arch", {{"art\\x.BMP", "2"}});
  WriteBytes("ART/zeta.bmp", "d");
  WriteBytes("ART/Alpha.bmp", "d");
  WriteBytes("ART/both.BMP", "d");
  WriteBytes("ART/notes.txt", "d");
  ASSERT_EQ(FileSys::MountArchive("A.arch"), 0);
  ASSERT_EQ(FileSys::MountArchive("B.arch"), 1);

  std::vector<std::string> seen;
  FileSys::ForEachFileDo("Art\\*.bmp", [&](const char* n) { seen.emplace_back(n); });
  const std::vector<std::string> expect = {"Art\\Alpha.bmp", "Art\\both.BMP", "Art\\zeta.bmp",
                                           "Art\\x.BMP", "art\\x.BMP"};
  EXPECT_EQ(seen, expect);

  // The plain-function form, as start-up uses it.
  static std::vector<std::string> arches;
  arches.clear();
  FileSys::ForEachFile("*.arch", [](const char* n) -> int {
    arches.emplace_back(n);
    return 0;
  });
  EXPECT_EQ(arches, (std::vector<std::string>{"A.arch", "B.arch"}));
}

TEST(ArchiveWildcard, MatchesByTheMemberRule) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.arch", "MAPS.ARCH", true},   // segment starts with '.', exact
      {"*.arch", "maps.arc", false},
      {"*", "anything", true},
      {"Maps.arch", "OldMaps.arch", true},  // no '*': a suffix match
      {"Maps.arch", "maps.arch", false},    // first letter exact
      {"*a*.bmp", "Xa.bmp", true},
      {"*a*.bmp", "XA.bmp", false},          // the segment's first letter is exact
      {"*ab*.bmp", "xAB.bmp", false},
      {"*ab*.bmp", "xaB.bmp", true},        // the rest of the segment ignores case
      {"?.bmp", "x.bmp", false},           // '?' is an ordinary character
      {"?.bmp", "?.BMP", true},
      {"s*", "ships.txt", true},           // the first segment is not anchored
      {"s*", "xs", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileSys::ArchiveWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(FileLayer, DamagedMemberStopsShort) {
  std::string image = oracle::Build({{"Data", Noise(5000, 9)}}, 1);
  const oracle::Parsed p = oracle::Parse(image);
  ASSERT_TRUE(p.ok);
  std::string first = image.substr(p.offsets[0], 12);
  oracle::Xor(2, first, 0, 12);
  const size_t second = p.offsets[0] + 12 + oracle::Get32(first, 4);
  image[second + 12 + 500] ^= 0x33;  // inside the second block's data
  WriteBytes("Bad.arch", image);
  ASSERT_EQ(FileSys::MountArchive("Bad.arch"), 0);
  FileSys::File f;
  ASSERT_TRUE(f.Open("Data", FileSys::File::kRead, false));
  std::string all(f.GetSize(), '\0');
  const uint32_t got = f.ReadAll(all.data());
  EXPECT_LT(got, 5000u);
  EXPECT_TRUE(f.HadError());
  ASSERT_TRUE(f.Open("Data", FileSys::File::kRead, true));
  EXPECT_EQ(f.Read(all.data(), 5000), 1024u);
}

// A whole-file read takes each block's header in with the block before it and opens the
// archive once. The archive is checked when mounted, so these changes come after: a bad header
// further on, or the file cut short, still stops the read at the last good block.
TEST_F(FileLayer, ReadAllStopsAtTheFirstBadBlock) {
  const std::string data = Noise(5 * 1024 + 300, 4);  // six stored 1 KiB blocks, the last short
  const size_t kStride = 12 + 1024;
  struct Case {
    const char* what;
    int damagedHeader;  // block whose header's flag is spoiled, or -1
    int cutInBlock;     // block whose data the file ends inside, or -1
    uint32_t expect;
  } cases[] = {
      {"intact, the last block ends the file", -1, -1, uint32_t(data.size())},
      {"third header spoiled", 2, -1, 2048},
      {"last header spoiled", 5, -1, 5120},
      {"file cut inside the fourth block", -1, 3, 3072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = oracle::Build({{"Data", data, true}}, 1);
    const oracle::Parsed p = oracle::Parse(image);
    ASSERT_TRUE(p.ok);
    const size_t first = p.offsets[0];
    ASSERT_EQ(first + 5 * kStride + 12 + 300, image.size());
    WriteBytes("Cut.arch", image);
    ASSERT_EQ(FileSys::MountArchive("Cut.arch"), 0);
    if (c.damagedHeader >= 0) {
      image[first + size_t(c.damagedHeader) * kStride] ^= 0x10;
      WriteBytes("Cut.arch", image);
    }
    if (c.cutInBlock >= 0) std::filesystem::resize_file("Cut.arch", first + size_t(c.cutInBlock) * kStride + 12 + 512);
    FileSys::File f;
    ASSERT_TRUE(f.Open("Data", FileSys::File::kRead, false));
    std::string all(f.GetSize(), '\0');
    EXPECT_EQ(f.ReadAll(all.data()), c.expect);
    EXPECT_EQ(f.HadError(), c.expect < data.size());
    EXPECT_TRUE(all.compare(0, c.expect, data, 0, c.expect) == 0);
    f.Close();
    FileSys::UnmountAll();
  }
}

TEST_F(FileLayer, DiskUtilitiesResolveCase) {
  WriteBytes("Saves/Game.sav", "x");
  EXPECT_TRUE(FileSys::MakeDirectory("saves\\Old"));
  EXPECT_TRUE(std::filesystem::is_directory("Saves/Old"));
  EXPECT_TRUE(FileSys::MakeDirectory("SAVES"));  // already there

  WriteBytes("Saves/Other.sav", "y");
  EXPECT_FALSE(FileSys::RenameFile("saves\\game.SAV", "SAVES\\other.sav", false));
  EXPECT_EQ(ReadBytes("Saves/Other.sav"), "y");
  EXPECT_TRUE(FileSys::RenameFile("saves\\game.SAV", "SAVES\\New.sav", false));
  EXPECT_EQ(ReadBytes("Saves/New.sav"), "x");
  EXPECT_TRUE(FileSys::RenameFile("saves\\new.sav", "saves\\other.SAV", true));
  EXPECT_EQ(ReadBytes("Saves/Other.sav"), "x");

  EXPECT_TRUE(FileSys::DeleteFile("SAVES\\OTHER.SAV"));
  EXPECT_FALSE(std::filesystem::exists("Saves/Other.sav"));
  EXPECT_FALSE(FileSys::DeleteFile("saves\\old"));  // not a file

  const uint8_t ff[] = {0xFF, 0xFF};
  EXPECT_EQ(FileSys::SumBytes(ff, 2), 510u);
  char text[16] = "%s-%d";
  FileSys::FormatInPlace(text, sizeof text, "abcdefghijkl", 12345);
  EXPECT_STREQ(text, "abcdefghijkl-12");
}

TEST_F(FileLayer, MountOrderIsSearchOrderAndUnmountingKeepsOpenFiles) {
  Pack("a.rev0", {{"X", "rev0"}});
  Pack("b.rev1", {{"X", "rev1"}});
  Pack("Maps.arch", {{"M.map", "m"}});
  WriteBytes("Broken.arch", "not an archive at all, but long enough to have a header");
  for (const char* name : {"a.rev0", "b.rev1", "Broken.arch", "Maps.arch"}) EXPECT_GE(FileSys::MountArchive(name), 0);
  // A damaged archive keeps its entry and finds nothing.
  ASSERT_EQ(FileSys::MountedCount(), 4);
  EXPECT_EQ(ReadThrough("x", false), "rev0");
  EXPECT_EQ(ReadThrough("M.map", false), "m");

  // Unmounting moves later entries down.
  FileSys::UnmountArchive(0);
  EXPECT_EQ(ReadThrough("x", false), "rev1");
  EXPECT_STREQ(FileSys::MountedName(2), "Maps.arch");

  // A file open on a member survives its archive being unmounted.
  FileSys::File open;
  ASSERT_TRUE(open.Open("M.map", FileSys::File::kRead, false));
  FileSys::UnmountAll();
  char m = 0;
  EXPECT_EQ(open.Read(&m, 1), 1u);
  EXPECT_EQ(m, 'm');
  EXPECT_EQ(ReadThrough("M.map", false), "<not found>");
}

TEST_F(FileLayer, ReadWholeFileOfDiskFilesAndMembers) {
  std::string member(3000, 'm');
  member += "\r\nend";
  std::string image = oracle::Build({{"Good.txt", member}, {"Bad.txt", std::string(3000, 'b')}}, 1);
  image[image.size() - 30] ^= 0x41;  // inside Bad.txt's compressed block
  WriteBytes("Whole.arch", image);
  WriteBytes("Disk.txt", "a\r\nb");
  ASSERT_EQ(FileSys::MountArchive("Whole.arch"), 0);

  struct Case {
    const char* name;
    uint32_t max;
    bool text;
    FileSys::ReadResult result;
    std::string bytes;
  } cases[] = {
      {"disk.txt", 100, false, FileSys::ReadResult::kOk, "a\r\nb"},
      {"Disk.txt", 100, true, FileSys::ReadResult::kOk, "a\nb"},
      {"good.TXT", 5000, false, FileSys::ReadResult::kOk, member},
      {"Good.txt", 5000, true, FileSys::ReadResult::kOk, std::string(3000, 'm') + "\nend"},
      {"Good.txt", 3004, false, FileSys::ReadResult::kTooLarge, ""},
      {"Bad.txt", 5000, false, FileSys::ReadResult::kDamaged, ""},
      {"Missing.txt", 5000, false, FileSys::ReadResult::kNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(FileSys::ReadWholeFile(c.name, c.max, &out, c.text), c.result) << c.name;
    EXPECT_TRUE(out == c.bytes) << c.name;
  }
}
