// A file written through the file layer replaces the old one whole or not at all: its
// permission bits, every way it can fail (a full disk among them), a writer killed at any
// moment or dropped before its Close, a file behind a symbolic link, and the console's
// settings file, which is written that way. Nothing a writer makes is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "support/ChildProcess.h"
#include "support/KilledWriter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Access = FileSys::File::Access;

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

unsigned DefaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~unsigned(mask);
}

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The files writers make beside their targets ("Kept.dat.vqtmpa1b2c3").
std::set<std::string> Replacements(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : FolderEntries(folder))
    if (name.find(".vqtmp") != std::string::npos) names.insert(name);
  return names;
}

TEST(FileReplace, AWrittenFileTakesTheOldOnesPlaceAndPermissions) {
  struct Case {
    const char* what;
    int oldMode;  // -1: no old file
    Access access;
    unsigned mode;
  } cases[] = {
      {"a program stays runnable", 0755, Access::kAsBefore, 0755},
      {"a private file stays private", 0600, Access::kAsBefore, 0600},
      {"a secret is made the owner's alone", 0644, Access::kOwnerOnly, 0600},
      {"a new file gets the default", -1, Access::kAsBefore, DefaultMode()},
      {"a new secret is the owner's alone", -1, Access::kOwnerOnly, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::kEnter);
    if (c.oldMode >= 0) {
      WriteBytes(dir.File("Kept.dat"), std::string(5000, 'o'));
      chmod(dir.File("Kept.dat").c_str(), mode_t(c.oldMode));
    }
    FileSys::File file;
    // Names keep the game's spelling; the old file is found without regard to case.
    ASSERT_TRUE(file.Open("KEPT.dat", FileSys::File::kWrite, false, c.access));
    file.Write("new", 3);
    if (c.oldMode >= 0) {
      EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), std::string(5000, 'o')) << "untouched until Close";
    }
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.HadError());
    const std::string name = c.oldMode >= 0 ? "Kept.dat" : "KEPT.dat";
    EXPECT_EQ(ReadBytes(dir.File(name)), "new");
    EXPECT_EQ(ModeOf(dir.File(name)), c.mode);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{name}) << "nothing else is left in the folder";
  }
}

TEST(FileReplace, AWriteThatFailsLeavesTheOldFileAndSaysWhy) {
  TempDir dir(TempDir::kEnter);
  WriteBytes(dir.File("Old.txt"), "old");
  fs::create_directory(dir.File("Folder.txt"));
  WriteBytes(dir.File("Folder.txt/inside"), "x");

  // A folder where the file would go: refused at once.
  FileSys::File over;
  EXPECT_FALSE(over.Open("Folder.txt", FileSys::File::kWrite, false));
  EXPECT_TRUE(over.HadError());
  EXPECT_EQ(over.ErrorText(), "Folder.txt is a folder, not a regular file");
  EXPECT_EQ(ReadBytes(dir.File("Folder.txt/inside")), "x");

  // No folder to write in: refused at once.
  FileSys::File nowhere;
  EXPECT_FALSE(nowhere.Open("Missing\\New.txt", FileSys::File::kWrite, false));
  EXPECT_TRUE(nowhere.HadError());
  EXPECT_EQ(nowhere.ErrorText(), std::strerror(ENOENT));

  // Given up on: the old file stays.
  FileSys::File dropped;
  ASSERT_TRUE(dropped.Open("Old.txt", FileSys::File::kWrite, false));
  dropped.Write("half", 4);
  dropped.Discard();
  EXPECT_FALSE(dropped.HadError());
  EXPECT_EQ(ReadBytes(dir.File("Old.txt")), "old");

  std::string why;
  EXPECT_FALSE(FileSys::WriteWholeFile("Folder.txt", "x", 1, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"Folder.txt", "Old.txt"})) << "no file of a write is left";
}

TEST(FileReplace, AFinishedFileIsPutInPlaceByOneRename) {
  TempDir dir(TempDir::kEnter);
  WriteBytes(dir.File("Game.exe"), "old program");
  chmod(dir.File("Game.exe").c_str(), 0750);
  WriteBytes(dir.File("Game.new"), "new program");
  chmod(dir.File("Game.new").c_str(), 0600);
  std::string why;
  ASSERT_TRUE(FileSys::PutInPlace("Game.new", "Game.exe", &why)) << why;
  EXPECT_EQ(ReadBytes(dir.File("Game.exe")), "new program");
  EXPECT_EQ(ModeOf(dir.File("Game.exe")), 0750u) << "the old program's permissions";
  EXPECT_FALSE(fs::exists(dir.File("Game.new")));

  // Only a file takes a file's place, and nothing takes a folder's.
  fs::create_directory(dir.File("Download"));
  EXPECT_FALSE(FileSys::PutInPlace("Download", "Game.exe", &why));
  EXPECT_EQ(why, "Download is not a file");
  WriteBytes(dir.File("Game.new"), "newer");
  fs::create_directory(dir.File("Stuck"));
  EXPECT_FALSE(FileSys::PutInPlace("Game.new", "Stuck", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(ReadBytes(dir.File("Game.exe")), "new program");
  EXPECT_EQ(ReadBytes(dir.File("Game.new")), "newer");
}

// A writer that returns without Close gave nothing: the old file stays byte for byte.
TEST(FileReplace, AWriterDroppedWithoutCloseKeepsTheOldFile) {
  TempDir dir(TempDir::kEnter);
  std::string old;
  for (int i = 0; i < 4096; ++i) old += char(i * 7);
  WriteBytes(dir.File("Kept.dat"), old);
  auto save = [](bool close) {
    FileSys::File file;
    if (!file.Open("Kept.dat", FileSys::File::kWrite, false)) return false;
    file.Write("partial", 7);
    if (!close) return true;  // an early return: the file goes with its scope
    file.Write(" and the rest", 13);
    return file.Close();
  };
  ASSERT_TRUE(save(false));
  EXPECT_TRUE(ReadBytes(dir.File("Kept.dat")) == old);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"Kept.dat"}) << "its new file is gone";
  ASSERT_TRUE(save(true));
  EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), "partial and the rest");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"Kept.dat"});
}

// A save takes away what killed writers of the same file left, but not the file of a writer
// still at work (two programs saving one file at once both finish), nor a file of another
// name; a start-up's sweep of the folder takes the rest.
TEST(FileReplace, ASaveRemovesWhatKilledWritersLeftButNotALiveWritersFile) {
  TempDir dir(TempDir::kEnter);
  WriteBytes(dir.File("Kept.dat"), "old");
  WriteBytes(dir.File("Other.dat"), "other");
  KilledWhileWriting("Kept.dat");
  const std::set<std::string> first = Replacements(dir.path());
  ASSERT_EQ(first.size(), 1u);
  KilledWhileWriting("Kept.dat");
  EXPECT_EQ(Replacements(dir.path()).size(), 1u);
  EXPECT_NE(Replacements(dir.path()), first) << "the second writer took the first one's file";
  KilledWhileWriting("Other.dat");
  const std::set<std::string> killed = Replacements(dir.path());
  ASSERT_EQ(killed.size(), 2u);
  // Names a writer never makes, and a folder, stay whatever sweeps.
  const std::vector<std::string> notOurs = {"Kept.dat.vqtmp", "Kept.dat.vqtmpABCDEF", "Kept.dat.vqtmp12345",
                                            "Kept.dat.vqtmpabcdef.txt", ".vqtmpabcdef"};
  for (const std::string& name : notOurs) WriteBytes(dir.File(name), "mine");
  fs::create_directory(dir.File("Kept.dat.vqtmpfolder"));

  FileSys::File live;
  ASSERT_TRUE(live.Open("Kept.dat", FileSys::File::kWrite, false));
  live.Write("live", 4);
  for (const std::string& name : killed) {
    const bool ofKept = name.rfind("Kept.dat.", 0) == 0;
    EXPECT_EQ(fs::exists(dir.File(name)), !ofKept) << name << ": only the killed writer's of the same file goes";
  }
  std::set<std::string> liveFile = Replacements(dir.path());
  for (const std::string& name : killed) liveFile.erase(name);
  for (const std::string& name : notOurs) liveFile.erase(name);
  liveFile.erase("Kept.dat.vqtmpfolder");
  ASSERT_EQ(liveFile.size(), 1u) << "the live writer's file";

  // A second writer of the same file, while the first is at work.
  std::string why;
  ASSERT_TRUE(FileSys::WriteWholeFile("Kept.dat", "second", 6, &why)) << why;
  EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), "second");
  EXPECT_TRUE(fs::exists(dir.File(*liveFile.begin()))) << "the live writer keeps its file";
  FileSys::RemoveKilledSaves({});
  EXPECT_TRUE(fs::exists(dir.File(*liveFile.begin()))) << "nor does a sweep take it";
  EXPECT_TRUE(live.Close()) << live.ErrorText();
  EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), "live");

  std::vector<std::string> expected = {"Kept.dat", "Kept.dat.vqtmpfolder", "Other.dat"};
  expected.insert(expected.end(), notOurs.begin(), notOurs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir), expected) << "the sweep took Other.dat's";
  EXPECT_EQ(ReadBytes(dir.File("Other.dat")), "other");
}

// A program's start clears what killed saves left in its folder and every folder below it
// (missions, replays, settings in folders of their own), but keeps the file of a writer at
// work, and leaves hidden folders and folders that lie elsewhere behind a link alone.
TEST(FileReplace, AStartClearsKilledSavesInEveryFolderBelowButNotALiveWritersFile) {
  TempDir outside;
  TempDir dir(TempDir::kEnter);
  for (const char* folder : {"Missions", "Missions/Mine", "Demos", "Settings", ".hidden"})
    fs::create_directory(dir.File(folder));
  fs::create_directory_symlink(outside.path(), dir.File("Linked"));
  const std::vector<std::string> killed = {"Top.dat", "Missions\\Kept.mis", "Missions\\Mine\\Deep.mis",
                                           "Demos\\Old.rep", "Settings\\Keys.txt"};
  for (const std::string& name : killed) KilledWhileWriting(name.c_str());
  KilledWhileWriting(".hidden\\Secret.dat");
  KilledWhileWriting((outside.path() + "/Far.dat").c_str());
  FileSys::File live;
  ASSERT_TRUE(live.Open("Missions\\Live.mis", FileSys::File::kWrite, false));
  live.Write("live", 4);
  ASSERT_EQ(Replacements(dir.File("Missions")).size(), 2u);

  FileSys::RemoveKilledSaves({});
  for (const char* folder : {".", "Missions/Mine", "Demos", "Settings"})
    EXPECT_EQ(Replacements(dir.File(folder)), std::set<std::string>{}) << folder;
  const std::set<std::string> missions = Replacements(dir.File("Missions"));
  ASSERT_EQ(missions.size(), 1u);
  EXPECT_EQ(missions.begin()->rfind("Live.mis.vqtmp", 0), 0u) << "the live writer's file stays";
  EXPECT_EQ(Replacements(dir.File(".hidden")).size(), 1u);
  EXPECT_EQ(Replacements(outside.path()).size(), 1u);
  EXPECT_TRUE(live.Close()) << live.ErrorText();
  EXPECT_EQ(ReadBytes(dir.File("Missions/Live.mis")), "live");
}

// A file behind a symbolic link is replaced where it is, beside it (what killed writers left
// there goes too); the link stays. A link that leads nowhere or round in a loop is refused,
// saying so, and nothing is made anywhere.
TEST(FileReplace, AFileBehindALinkIsReplacedWhereItIs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, where it points
  };
  TempDir scratch;
  const std::string real = scratch.File("real");
  fs::create_directory(real);
  const Case cases[] = {
      {"a link into another folder", {{"Kept.dat", "elsewhere/Target.dat"}}},
      {"an absolute link", {{"Kept.dat", real + "/Target.dat"}}},
      {"a link to a link", {{"Kept.dat", "Middle.dat"}, {"Middle.dat", "elsewhere/Target.dat"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::kEnter);
    fs::create_directory_symlink(real, dir.File("elsewhere"));
    WriteBytes(real + "/Target.dat", "old");
    chmod((real + "/Target.dat").c_str(), 0640);
    WriteBytes(real + "/Target.dat.vqtmpabc123", "half");  // a killed writer's, held by none
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir.File(name));
    const std::vector<std::string> before = Entries(dir);

    std::string why;
    ASSERT_TRUE(FileSys::WriteWholeFile("Kept.dat", "new", 3, &why)) << why;
    EXPECT_EQ(ReadBytes(real + "/Target.dat"), "new");
    EXPECT_EQ(ModeOf(real + "/Target.dat"), 0640u);
    EXPECT_EQ(Entries(dir), before);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
      EXPECT_EQ(fs::read_symlink(dir.File(name)).string(), to);
    }
    EXPECT_EQ(FolderEntries(real), (std::set<std::string>{".", "..", "Target.dat"}));
  }

  const struct Refused {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    const char* reason;
  } refused[] = {
      {"a link to no file", {{"Kept.dat", "Nothing.dat"}}, "the symbolic link Kept.dat leads to no file"},
      {"a link into no folder", {{"Kept.dat", "Missing/Nothing.dat"}}, "the symbolic link Kept.dat leads to no file"},
      {"a loop", {{"Kept.dat", "Back.dat"}, {"Back.dat", "Kept.dat"}}, "the symbolic link Kept.dat leads round in a loop"},
      {"a link to itself", {{"Kept.dat", "Kept.dat"}}, "the symbolic link Kept.dat leads round in a loop"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::kEnter);
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir.File(name));
    const std::vector<std::string> before = Entries(dir);
    std::string why;
    EXPECT_FALSE(FileSys::WriteWholeFile("Kept.dat", "new", 3, &why));
    EXPECT_EQ(why, c.reason);
    FileSys::File file;
    EXPECT_FALSE(file.Open("Kept.dat", FileSys::File::kWrite, false));
    EXPECT_TRUE(file.HadError());
    EXPECT_EQ(file.ErrorText(), c.reason);
    EXPECT_EQ(Entries(dir), before) << "nothing made";
    for (const auto& [name, to] : c.links) EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
  }
}

// A special file made at a path for the test: false where the system does not let it.
enum class Special { kFifo, kDevice, kBlockDevice, kSocket, kFolder };

bool MakeSpecial(Special kind, const std::string& path) {
  switch (kind) {
    case Special::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case Special::kDevice:
      // A scratch node of the null device's numbers: the test never writes to a real one.
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Special::kBlockDevice:
      // A loop device's numbers; nothing is ever written to it.
      return mknod(path.c_str(), S_IFBLK | 0666, makedev(7, 0)) == 0;
    case Special::kSocket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      return bound;
    }
    case Special::kFolder:
      return mkdir(path.c_str(), 0755) == 0;
  }
  return false;
}

mode_t TypeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A save onto a FIFO, a device, a socket or a folder, where the file is or where its link
// leads, is refused by every road a file is saved by, saying what stands there; the special
// file keeps its kind and nothing is left beside it. An append onto a FIFO with no reader is
// refused at once rather than waiting for one; an append onto a character device (a log sent
// to the null device or a terminal) replaces nothing and is taken. (A regular file through a
// link is saved as ever: AFileBehindALinkIsReplacedWhereItIs.)
TEST(FileReplace, ASaveOntoASpecialFileIsRefusedAndItKeepsItsKind) {
  const struct Case {
    Special kind;
    const char* name;  // as the reason says it
    mode_t type;
    bool appended;
  } cases[] = {
      {Special::kFifo, "a FIFO", S_IFIFO, false},
      {Special::kDevice, "a device", S_IFCHR, true},
      {Special::kBlockDevice, "a block device", S_IFBLK, false},
      {Special::kSocket, "a socket", S_IFSOCK, false},
      {Special::kFolder, "a folder", S_IFDIR, false},
  };
  bool deviceMade = true;
  for (const Case& c : cases) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (linked ? " at the end of a link" : " itself"));
      TempDir scratch;
      TempDir dir(TempDir::kEnter);
      const std::string special = linked ? scratch.File("special") : dir.File("Kept.dat");
      if (!MakeSpecial(c.kind, special)) {
        ASSERT_TRUE(c.kind == Special::kDevice || c.kind == Special::kBlockDevice) << "only a device node may be out of the test's reach";
        deviceMade = false;
        continue;
      }
      if (linked) fs::create_symlink(special, dir.File("Kept.dat"));
      WriteBytes(dir.File("Other.dat"), "other");
      const std::vector<std::string> before = Entries(dir);
      const std::string reason = linked ? std::string("the symbolic link Kept.dat leads to ") + c.name + ", not a regular file"
                                        : std::string("Kept.dat is ") + c.name + ", not a regular file";

      std::string why;
      EXPECT_FALSE(FileSys::WriteWholeFile("Kept.dat", "new", 3, &why));
      EXPECT_EQ(why, reason);
      {
        FileSys::File file;
        EXPECT_FALSE(file.Open("Kept.dat", FileSys::File::kWrite, false));
        EXPECT_EQ(file.ErrorText(), reason);
      }
      {
        FileSys::File file;
        EXPECT_EQ(file.Open("Kept.dat", FileSys::File::kAppend, false), c.appended);
        EXPECT_EQ(file.ErrorText(), c.appended ? "" : reason);
        if (c.appended) {
          EXPECT_TRUE(file.IsDevice());
          file.Write("new", 3);
          EXPECT_TRUE(file.Close()) << file.ErrorText();
        }
      }
      EXPECT_EQ(FileSys::IsDevice("Kept.dat"), c.kind == Special::kDevice);
      if (!linked) {
        // A finished file never takes its place either; a link in the way would be replaced
        // itself, which leaves what it leads to alone.
        EXPECT_FALSE(FileSys::RenameFile("Other.dat", "Kept.dat", true, &why));
        EXPECT_EQ(why, reason);
        EXPECT_FALSE(FileSys::PutInPlace("Other.dat", "Kept.dat", &why));
        EXPECT_EQ(why, reason);
      }
      EXPECT_EQ(TypeOf(special), c.type) << "the special file is as it was";
      EXPECT_EQ(Entries(dir), before) << "nothing made, nothing moved";
      EXPECT_EQ(ReadBytes(dir.File("Other.dat")), "other");
    }
  }

  // A FIFO that takes the file's place while it is written is found at the close.
  TempDir dir(TempDir::kEnter);
  FileSys::File file;
  ASSERT_TRUE(file.Open("Kept.dat", FileSys::File::kWrite, false));
  file.Write("new", 3);
  ASSERT_TRUE(MakeSpecial(Special::kFifo, dir.File("Kept.dat")));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.ErrorText(), "Kept.dat is a FIFO, not a regular file");
  EXPECT_EQ(TypeOf(dir.File("Kept.dat")), mode_t(S_IFIFO));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"Kept.dat"});
  if (!deviceMade) GTEST_SKIP() << "this system lets the test make no device node: that case was left out";
}

// Every file written on a full disk, and the settings file the console writes at its end: the
// old file byte for byte, the failure reported, nothing left beside it.
TEST(FileReplace, OnAFullDiskTheOldFileStaysAndTheFailureIsSaid) {
  TempDir dir(TempDir::kEnter);
  const std::string old(300, 'o');
  for (const char* name : {"Written.dat", "Whole.dat", "Appended.dat", "ConSettings.txt"})
    WriteBytes(dir.File(name), old);
  const std::string big(64 * 1024, 'n');
  const int failed = RunInChild([&] {
    EXPECT_TRUE(LimitFileSize(4096));
    FileSys::File written;
    EXPECT_TRUE(written.Open("Written.dat", FileSys::File::kWrite, false));
    for (int i = 0; i < 16; ++i) written.Write(big.data(), 4096);
    EXPECT_FALSE(written.Close());
    EXPECT_TRUE(written.HadError());
    EXPECT_FALSE(written.ErrorText().empty());

    std::string why;
    EXPECT_FALSE(FileSys::WriteWholeFile("Whole.dat", big.data(), big.size(), &why));
    EXPECT_FALSE(why.empty());

    // An append past the limit: the error is set by the write or at the latest by Close.
    FileSys::File appended;
    EXPECT_TRUE(appended.Open("Appended.dat", FileSys::File::kAppend, false));
    appended.Write(big.data(), uint32_t(big.size()));
    EXPECT_FALSE(appended.Close());
    EXPECT_TRUE(appended.HadError());

    // The settings: forty variables of 400 characters make a file past the limit.
    Console::CreateConsole();
    Console::theConsole->StartLog(true, "Console.txt", 10, true);
    static char values[40][401];
    for (int i = 0; i < 40; ++i) {
      std::memset(values[i], 'a' + i % 26, 400);
      Console::theConsole->RegisterVariable(values[i], Console::kStringVar, ("v" + std::to_string(i)).c_str(), 401);
    }
    Console::theConsole->SetSettingsFile("ConSettings.txt");
    Console::DestroyConsole();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(failed, 0) << "the child's checks (its output above)";
  for (const char* name : {"Written.dat", "Whole.dat", "ConSettings.txt"})
    EXPECT_EQ(ReadBytes(dir.File(name)), old) << name;
  EXPECT_EQ(ReadBytes(dir.File("Appended.dat")).compare(0, old.size(), old), 0);
  EXPECT_NE(ReadBytes(dir.File("Console.txt")).find("Settings file ConSettings.txt not written: "), std::string::npos)
      << ReadBytes(dir.File("Console.txt"));
  EXPECT_EQ(Entries(dir),
            (std::vector<std::string>{"Appended.dat", "ConSettings.txt", "Console.txt", "Whole.dat", "Written.dat"}));
}

// The same on a disk that is really full: a small tmpfs of the child's own, where the system
// allows one (skipped otherwise).
TEST(FileReplace, OnASmallDiskTheOldFileStaysAndTheFailureIsSaid) {
  TempDir dir;
  const std::string old(8000, 'o');
  const std::string big(256 * 1024, 'n');
  constexpr int kNoMount = 77;
  const int result = RunInChild([&] {
    if (!MountSmallDisk(dir.path(), 64 * 1024)) return kNoMount;
    if (chdir(dir.path().c_str()) != 0) return 1;
    WriteBytes(dir.File("Kept.dat"), old);
    WriteBytes(dir.File("ConSettings.txt"), old);
    std::string why;
    EXPECT_FALSE(FileSys::WriteWholeFile("Kept.dat", big.data(), big.size(), &why));
    EXPECT_FALSE(why.empty());
    Console::CreateConsole();
    static char values[200][401];
    for (int i = 0; i < 200; ++i) {
      std::memset(values[i], 'a' + i % 26, 400);
      Console::theConsole->RegisterVariable(values[i], Console::kStringVar, ("v" + std::to_string(i)).c_str(), 401);
    }
    EXPECT_FALSE(Console::theConsole->SaveSettings("ConSettings.txt"));
    EXPECT_EQ(std::string(Console::theConsole->GetLine(0)).rfind("Settings file ConSettings.txt not written: ", 0), 0u);
    Console::DestroyConsole();
    EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), old);
    EXPECT_EQ(ReadBytes(dir.File("ConSettings.txt")), old);
    EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{".", "..", "ConSettings.txt", "Kept.dat"}));
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (result == kNoMount) GTEST_SKIP() << "this system lets the test mount no disk of its own";
  EXPECT_EQ(result, 0) << "the child's checks (its output above)";
}

// A writer killed at a random moment or the moment its new file appears: each time the file
// is one of the versions written, whole. The console's settings are written the same way.
TEST(FileReplace, AWriterKilledAtAnyMomentLeavesAWholeVersion) {
  struct Case {
    const char* what;
    std::function<void(int round)> write;  // in the folder of the case
    std::vector<std::string> versions;     // what the file may hold, the old one first
  };
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  // A console whose settings file is some kilobytes long: a variable and two hundred binds.
  static char value[100];
  auto saveSettings = [](char fill, const char* name) {
    std::memset(value, fill, 99);
    Console::Console c;
    c.SetVerbose(false);
    c.RegisterVariable(value, Console::kStringVar, "name", 100);
    for (int i = 0; i < 200; ++i) c.Execute(("bind \"K" + std::to_string(i) + "\" \"name 'x';\";").c_str());
    c.SaveSettings(name);
  };
  std::string settingsA, settingsB;
  {
    TempDir scratch(TempDir::kEnter);
    saveSettings('a', "a.txt");
    saveSettings('b', "b.txt");
    settingsA = ReadBytes(scratch.File("a.txt"));
    settingsB = ReadBytes(scratch.File("b.txt"));
  }
  ASSERT_GT(settingsA.size(), 2000u);
  const Case cases[] = {
      {"a file written through the file layer",
       [&](int round) { FileSys::WriteWholeFile("Kept.dat", (round % 2 ? b : a).data(), a.size(), nullptr); },
       {"old", a, b}},
      {"the console's settings", [&](int round) { saveSettings(round % 2 ? 'b' : 'a', "Kept.dat"); },
       {"old", settingsA, settingsB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::kEnter);
    WriteBytes(dir.File("Kept.dat"), "old");
    int sawNewFile = 0;
    const std::vector<std::string> after =
        KillWhileWriting(dir.path(), "Kept.dat", c.write, 30, std::chrono::milliseconds(20), &sawNewFile);
    ASSERT_EQ(after.size(), 30u);
    EXPECT_EQ(sawNewFile, 15) << "every other writer was killed as its new file appeared";
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(std::find(c.versions.begin(), c.versions.end(), after[i]) != c.versions.end())
          << "kill " << i << " left " << after[i].size() << " bytes: " << after[i].substr(0, 40);
    }
    // Each writer takes the files of those killed before it, so the last kills may have left
    // none (a kill that comes after the rename leaves nothing): one more is left here, as a
    // killed writer leaves it. One more save takes them all.
    KilledWhileWriting("Kept.dat");
    EXPECT_GT(Replacements(dir.path()).size(), 0u);
    c.write(0);
    EXPECT_EQ(ReadBytes(dir.File("Kept.dat")), c.versions[1]);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"Kept.dat"});
  }
}

}  // namespace
