/*
 * Runs the vqarch program as a child process on files in a temporary folder and checks its exit
 * status, its messages and the files it leaves behind. Vqarch starts the tool, Tree turns a folder
 * into a map that can be compared whole, and the oracle functions parse or build archives in the
 * test process, so packing and extracting are not judged only against each other. The paths are
 * relative, so each test sets up its TempDir with kEnter before it writes its first file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "engine/core/archive_oracle.h"
#include "support/TempDir.h"
#include "support/RunProgram.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr together
};

// The arguments go into the shell line unquoted, so a space separates them and a name holding one
// would be split. The status is -1 until RunCommand fills it in.
ToolRun Vqarch(const std::string& args) {
  const std::string command = std::string(VQARCH_PROGRAM) + " " + args + " 2>&1";
  ToolRun run{-1, {}};
  run.output = RunCommand(command, &run.status);
  return run;
}

// Only regular files are entered, keyed by their path below the root with forward slashes. Two
// trees are equal when the same names hold the same bytes; an empty folder leaves no trace.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = ReadBytes(e.path());
  return files;
}

}  // namespace

TEST(Vqarch, PacksListsAndExtractsAFolder) {
  TempDir dir(TempDir::kEnter);
  std::mt19937 gen(5);
  std::string noise(700000, '\0');
  for (char& c : noise) c = char(gen());
  WriteBytes("in/Misc/Shading.bmp", noise);
  // The length of 7 is given because the text holds a zero byte; without it the string would end
  // after the CR LF.
  WriteBytes("in/GUIs/VQDefault.gui", std::string("\r\n\0\x01gui", 7));
  WriteBytes("in/Readme.txt", "line one\r\nline two\r\n");
  WriteBytes("in/Empty.dat", "");

  ToolRun pack = Vqarch("pack Art.arch in");
  ASSERT_EQ(pack.status, 0) << pack.output;

  const oracle::Parsed p = oracle::Parse(ReadBytes("Art.arch"));
  ASSERT_TRUE(p.ok);
  std::vector<std::string> names;
  for (const auto& m : p.members) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Empty.dat", "GUIs\\VQDefault.gui", "Misc\\Shading.bmp", "Readme.txt"}));

  ToolRun list = Vqarch("list Art.arch");
  ASSERT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("700000  Misc\\Shading.bmp"), std::string::npos) << list.output;

  ToolRun extract = Vqarch("extract Art.arch out");
  ASSERT_EQ(extract.status, 0) << extract.output;
  EXPECT_EQ(Tree("out"), Tree("in"));

  // Packing again replaces the archive rather than adding to it.
  fs::remove("in/Readme.txt");
  ASSERT_EQ(Vqarch("pack Art.arch in").status, 0);
  EXPECT_EQ(oracle::Parse(ReadBytes("Art.arch")).count, 3u);
}

TEST(Vqarch, RefusesDamagedArchivesAndUnsafeNames) {
  TempDir dir(TempDir::kEnter);
  const std::string good = oracle::Build({{"A.txt", std::string(3000, 'a')}}, 1);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 20)},
      {"not an archive", "hello"},
  };
  for (const Case& c : cases) {
    WriteBytes("Bad.arch", c.image);
    for (const char* command : {"list Bad.arch", "extract Bad.arch out"}) {
      ToolRun r = Vqarch(command);
      EXPECT_NE(r.status, 0) << c.what << ": " << command;
      EXPECT_NE(r.output.find("damaged archive"), std::string::npos) << r.output;
    }
  }
  EXPECT_NE(Vqarch("list Missing.arch").status, 0);
  EXPECT_NE(Vqarch("bogus").status, 0);

  // A corrupt block is found while extracting.
  std::string corrupt = good;
  // The XOR always changes the byte and keeps the size, so the file is not merely a truncated one
  // again.
  corrupt[corrupt.size() - 30] ^= 0x41;
  WriteBytes("Corrupt.arch", corrupt);
  ToolRun r = Vqarch("extract Corrupt.arch out");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("damaged archive"), std::string::npos) << r.output;

  // Names that climb out of the target folder are never written.
  WriteBytes("Evil.arch", oracle::Build({{"..\\escaped.txt", "x"}, {"/abs.txt", "y"}, {"ok\\fine.txt", "z"}}));
  r = Vqarch("extract Evil.arch out2");
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(fs::exists("escaped.txt"));
  // A file of that name may already stand on the machine, so only one holding this member's "y"
  // counts as a failure.
  EXPECT_FALSE(fs::exists("/abs.txt") && ReadBytes("/abs.txt") == "y");
  // The last member is still written after two refused names, although the run as a whole fails.
  EXPECT_EQ(ReadBytes("out2/ok/fine.txt"), "z");
}

// Extraction never writes through a link already in the destination, writes a name once, and
// goes on past what it cannot write, failing at the end.
TEST(Vqarch, ExtractNeverFollowsLinksNorOverwritesAndGoesOn) {
  TempDir dir(TempDir::kEnter);
  WriteBytes("outside/secret.txt", "keep");
  fs::create_directories("dest/blocked.txt");  // a folder where a member's file should go
  fs::create_symlink(fs::absolute("outside/secret.txt"), "dest/link.txt");
  fs::create_directory_symlink(fs::absolute("outside"), "dest/linked");
  // The one plain new name comes last, so it appears only if the tool went on past each member
  // before it.
  WriteBytes("Links.arch", oracle::Build({{"link.txt", "overwritten"},
                                          {"linked\\secret.txt", "overwritten"},
                                          {"twice.txt", "first"},
                                          {"twice.txt", "second"},
                                          {"blocked.txt", "x"},
                                          {"sub\\last.txt", "written"}}));
  const ToolRun r = Vqarch("extract Links.arch dest");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(ReadBytes("outside/secret.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink("dest/link.txt"));
  EXPECT_EQ(ReadBytes("dest/twice.txt"), "first");
  EXPECT_EQ(ReadBytes("dest/sub/last.txt"), "written");
  for (const char* name : {"link.txt", "linked", "twice.txt", "blocked.txt"})
    EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
}
