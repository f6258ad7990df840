// Files the fixture server sends through the update check: each kind put in place and picked
// up, game data that does not parse refused before it replaces anything, a refused reload
// restored, unsafe, damaged and unwritable downloads leaving the game folder as it was and
// said, and a new main program handed to the launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Archive.h"
#include "engine/core/FileSys.h"
#include "game/lobby/LobbyHarness.h"
#include "game/lobby/LobbyWorld.h"
#include "game/world/GameData.h"
#include "game/world/ItemTables.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "support/Files.h"

namespace {

using namespace LobbyTest;

// An archive of the given members, built by the engine's own writer.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                 const std::string& scratch) {
  Archive::ArcReaderCompressLZ77 writer;
  ASSERT_TRUE(writer.Open(path.c_str(), false));
  for (const auto& [name, content] : members) {
    WriteBytes(scratch, content);
    ASSERT_TRUE(writer.AddMember(scratch.c_str(), name.c_str()));
  }
  writer.Close();
}

std::string MemberText(const char* name) {
  FileSys::File f;
  if (!f.Open(name, FileSys::File::kRead, false)) return "<missing>";
  std::string s(f.GetSize(), '\0');
  s.resize(f.Read(s.data(), uint32_t(s.size())));
  return s;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

bool NoTemporaryFiles(const std::string& root) {
  for (const auto& [name, content] : FolderContents(root)) {
    if (name.find(".vqpart") != std::string::npos || name.find(".vqnew") != std::string::npos ||
        name.find(".vqtmp") != std::string::npos)
      return false;
  }
  return true;
}

// A game-data file the game's reader takes: one missile of that name and nothing else.
std::string GameDataNamed(const char* missile) {
  GameData::File file;
  GameData::Record m(GameData::kMissileLayout);
  m.SetText(GameData::FieldOf(GameData::kMissileLayout, "name"), missile);
  file.missiles.push_back(m);
  const std::vector<uint8_t> bytes = GameData::Write(file);
  return std::string(bytes.begin(), bytes.end());
}

// The message boxes the update shows, as a player would read them ("[caption] text"); those
// raised on the network's thread wait for ShowQueued, as they wait for the main loop.
class Boxes {
 public:
  Boxes() {
    Platform::SetMainThread();
    Platform::ShowQueuedMessageBoxes();
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
    Platform::SetMessageBoxLog(&Keep);
  }
  ~Boxes() { Platform::SetMessageBoxLog(nullptr); }
  std::vector<std::string> Shown() {
    Platform::ShowQueuedMessageBoxes();
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static void Keep(const char* line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    seen_.push_back(text);
  }
  static inline std::mutex mutex_;
  static inline std::vector<std::string> seen_;
};

TEST(SelfUpdate, EveryKindOfFileIsReplacedAndPickedUp) {
  GameFolder folder;
  folder.Put("Launcher.exe", "#!/bin/sh\n# old\n");
  ASSERT_EQ(chmod(folder.File("Launcher.exe").c_str(), 0755), 0);
  folder.Put("GameData.dat", "old data");
  const std::string newData = GameDataNamed("New");
  WriteBytes(folder.Outside() + "/NewGameData.dat", newData);
  folder.Put("Anomalies/Wormhole.bmp", "old wormhole");
  MakeArchive(folder.File("Maps.arch"), {{"Maps\\Old.mis", "old map"}}, folder.Outside() + "/member");
  MakeArchive(folder.Outside() + "/NewMaps.arch", {{"Maps\\New.mis", "new map"}}, folder.Outside() + "/member");
  mapsIndex = FileSys::MountArchive("Maps.arch");
  ASSERT_GE(mapsIndex, 0);
  ASSERT_EQ(MemberText("Maps\\Old.mis"), "old map");

  Session session(folder, R"({"files": {
      "GUIs\\VQDefault.gui": {"text": "new gui layout", "chunk": 4},
      "Launcher.exe": {"text": "#!/bin/sh\n# new\n"},
      "GameData.dat": {"path": ")" + folder.Outside() + R"(/NewGameData.dat", "chunk": 9},
      "Anomalies\\Wormhole.bmp": {"text": "new wormhole picture"},
      "Maps.arch": {"path": ")" + folder.Outside() + R"(/NewMaps.arch", "chunk": 300},
      "Fonts\\Small.bmp": {"text": "new font"},
      "Ships\\Pair.bmp": {"text": "new pair"}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  ASSERT_TRUE(WaitUntil(30, [] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));

  EXPECT_EQ(ReadBytes(folder.File("GUIs/VQDefault.gui")), "new gui layout");
  EXPECT_EQ(ReadBytes(folder.File("Launcher.exe")), "#!/bin/sh\n# new\n");
  EXPECT_EQ(Mode(folder.File("Launcher.exe")), 0755u) << "a replaced program stays executable";
  EXPECT_EQ(ReadBytes(folder.File("GameData.dat")), newData);
  EXPECT_EQ(ReadBytes(folder.File("BACKUP_GameData.dat")), "old data");
  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    ASSERT_FALSE(Record().gameDataLoads.empty());
    EXPECT_EQ(Record().gameDataLoads.back(), newData);
  }
  EXPECT_EQ(ReadBytes(folder.File("Anomalies/Wormhole.bmp")), "new wormhole picture");
  EXPECT_EQ(textures[0], 1000u + 20u);
  EXPECT_GE(mapsIndex, 0) << "the map archive is mounted again";
  EXPECT_EQ(MemberText("Maps\\New.mis"), "new map");
  EXPECT_EQ(MemberText("Maps\\Old.mis"), "<missing>");
  EXPECT_TRUE(NoTemporaryFiles(folder.Path()));

  // Fonts and texture pairs are registered by the game later (the game-data loader's missing
  // pictures); each registration runs its own exchange.
  void* font = reinterpret_cast<void*>(uintptr_t(0x1234));
  uint32_t pair[2] = {7, 8};
  EXPECT_TRUE(Lobby::TheUpdateList().Add("Fonts\\Small.bmp", Lobby::kFont, {nullptr, nullptr, &font, {}}));
  EXPECT_TRUE(Lobby::TheUpdateList().Add("Ships\\Pair.bmp", Lobby::kTexturePair, {&pair[0], &pair[1], nullptr, {}}));
  ASSERT_TRUE(session.WaitForCheckEnd());
  EXPECT_EQ(ReadBytes(folder.File("Fonts/Small.bmp")), "new font");
  EXPECT_EQ(font, reinterpret_cast<void*>(uintptr_t(0x5000)));
  EXPECT_EQ(pair[0], 1000u + 8u);
  EXPECT_EQ(pair[1], 2000u);
  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(Record().fontsDeleted.size(), 1u);
  EXPECT_EQ(Record().fontsDeleted[0], reinterpret_cast<void*>(uintptr_t(0x1234)));
}

// A file that parses but that the loader then refuses (changed on disk meanwhile) gives way to
// the backup.
// The backup is copied back and stays: the next refused file is replaced by it again.
TEST(SelfUpdate, AGameDataFileTheLoaderRefusesIsReplacedByTheBackup) {
  GameFolder folder;
  folder.Put("GameData.dat", "old data");
  const std::string refused = GameDataNamed("Refused");
  WriteBytes(folder.Outside() + "/Refused.dat", refused);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first refused file" : "the second");
    std::filesystem::remove(folder.Outside() + "/port.txt");  // the last server's
    Session session(folder, R"({"files": {"GameData.dat": {"path": ")" + folder.Outside() + R"(/Refused.dat"}}})");
    {
      std::lock_guard<std::mutex> lock(Record().mutex);
      Record().refuseGameData = refused;
    }
    ASSERT_TRUE(session.LoggedIn());
    ASSERT_TRUE(session.WaitForCheckEnd());
    ASSERT_TRUE(WaitUntil(30, [] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));
    EXPECT_EQ(ReadBytes(folder.File("GameData.dat")), "old data");
    EXPECT_EQ(ReadBytes(folder.File("BACKUP_GameData.dat")), "old data") << "the backup stays";
    EXPECT_TRUE(NoTemporaryFiles(folder.Path()));
    std::lock_guard<std::mutex> lock(Record().mutex);
    // The refused file, then the backup put back (the end of the check reloads once more).
    ASSERT_GE(Record().gameDataLoads.size(), 2u);
    EXPECT_EQ(Record().gameDataLoads[0], refused);
    EXPECT_EQ(Record().gameDataLoads[1], "old data");
  }
}

// Game data the game's own reader does not take never replaces the file in use: it is
// refused with a box, the old file stays whole and no backup is made.
TEST(SelfUpdate, GameDataThatDoesNotParseIsRefusedAndTheOldFileKept) {
  const std::string whole = GameDataNamed("Whole");
  GameData::File naming;
  GameData::Record design(GameData::kDesignLayout);
  const GameData::Field& components = GameData::FieldOf(GameData::kDesignLayout, "components");
  const GameData::Field& armory = GameData::FieldOf(GameData::kDesignLayout, "armory");
  const GameData::Field& upgrades = GameData::FieldOf(GameData::kDesignLayout, "upgrades");
  for (int slot = 0; slot < 40; ++slot) design.SetInt(components, -1, slot), design.SetInt(armory, -1, slot);
  for (int slot = 0; slot < 5; ++slot) design.SetInt(upgrades, -1, slot);
  design.SetInt(components, 5, 0);
  naming.designs.push_back(design);
  const std::vector<uint8_t> namingBytes = GameData::Write(naming);
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"thirteen bytes of text", "not game data"},
      {"a whole file cut short", whole.substr(0, whole.size() - 10)},
      {"a design naming a component the file lacks", std::string(namingBytes.begin(), namingBytes.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder folder;
    const std::string old = GameDataNamed("Old");
    folder.Put("GameData.dat", old);
    WriteBytes(folder.Outside() + "/Damaged.dat", c.content);
    Boxes boxes;
    Session session(folder, R"({"accounts": {"Tester": {"password": "pw"}},
                                "files": {"GameData.dat": {"path": ")" + folder.Outside() + R"(/Damaged.dat"}}})");
    ASSERT_TRUE(session.LoggedIn());
    ASSERT_TRUE(session.WaitForCheckEnd());
    ASSERT_TRUE(WaitUntil(30, [] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));
    EXPECT_EQ(ReadBytes(folder.File("GameData.dat")), old);
    EXPECT_FALSE(std::filesystem::exists(folder.File("BACKUP_GameData.dat")));
    EXPECT_TRUE(NoTemporaryFiles(folder.Path()));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"[Error] GameData.dat is damaged.  Update failed."});
    std::lock_guard<std::mutex> lock(Record().mutex);
    for (const std::string& loaded : Record().gameDataLoads) EXPECT_EQ(loaded, old) << "only the old file is loaded";
  }
}

// A part that cannot be written and a decompressed file that cannot be saved: each is said
// with its own words, once, and the old file stays.
TEST(SelfUpdate, FilesThatCannotBeWrittenAreSaidAndTheOldOnesKept) {
  GameFolder folder;
  folder.Put("ScriptHelp.txt", "old help");
  folder.Put("Scripts/ShieldGame.txt", "old script");
  // Folders where the parts would go: nothing can be written there.
  folder.Put("ScriptHelp.txt.vqpart/keep", "");
  folder.Put("Scripts/ShieldGame.txt.vqnew/keep", "");
  Boxes boxes;
  Session session(folder, R"({"accounts": {"Tester": {"password": "pw"}}, "files": {
      "ScriptHelp.txt": {"text": "new help in several chunks", "chunk": 6},
      "Scripts\\ShieldGame.txt": {"text": "new script"}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  EXPECT_EQ(ReadBytes(folder.File("ScriptHelp.txt")), "old help");
  EXPECT_EQ(ReadBytes(folder.File("Scripts/ShieldGame.txt")), "old script");
  std::vector<std::string> shown = boxes.Shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"[ERROR] Unable to load new files",
                                             "[Error] Unable to save decompressed file!  Update failed."}));
  EXPECT_TRUE(session.Net().LoggedIn());
}

// Every download here is refused or fails its checks; the game folder keeps every byte, no
// file appears outside it, and the check still ends.
TEST(SelfUpdate, UnsafeOrDamagedDownloadsLeaveTheGameFolderUnchanged) {
  GameFolder folder;
  const std::string outside = folder.Outside();
  folder.Put("GameData.dat", "old data");
  folder.Put("ScriptHelp.txt", "old help");
  folder.Put("Scripts/ShieldGame.txt", "old script");
  folder.Put("Ships/CoreThing.bmp", "old core");
  folder.Put("Ships/ShieldGen.bmp", "old shield");
  folder.Put("Misc/ShipSepModScreen.bmp", "old screen");
  folder.Put("Editor.exe", "old editor");
  const auto before = FolderContents(folder.Path());

  auto upToDate = [](const char* name) {
    return std::string(R"("follow": [{"send": "up_to_date", "name": ")") + name + R"("}])";
  };
  Session session(folder, std::string(R"({"files": {
      "GameData.dat": {"text": "new data", "corrupt": true},
      "ScriptHelp.txt": {"text": "a help text long enough to be cut", "cut": 10},
      "Scripts\\ShieldGame.txt": {"text": "new script", "size": 11},
      "Ships\\CoreThing.bmp": {"text": "new core", "size": 7},
      "Ships\\ShieldGen.bmp": {"text": "hello", "pad": 100},
      "Misc\\ShipSepModScreen.bmp": {"text": "a screen picture of some length", "chunk": 8, "drop_last": true},
      "Editor.exe": {"text": "new editor", "size": 104857600},
      "Mission Editor.exe": {"text": "escape", "wire_name": "..\\Escape.txt", )") +
                              upToDate("Mission Editor.exe") + R"(},
      "GUIs\\VQDefault.gui": {"text": "escape", "wire_name": ")" + outside + R"(/Escape.txt", )" +
                              upToDate("GUIs\\\\VQDefault.gui") + R"(},
      "Barriers\\BorderNorm.bmp": {"text": "escape", "wire_name": "C:\\Escape.txt", )" +
                              upToDate("Barriers\\\\BorderNorm.bmp") + R"(},
      "Barriers\\BorderShip.bmp": {"text": "escape", "wire_name": "Ships\\..\\..\\Escape.txt", )" +
                              upToDate("Barriers\\\\BorderShip.bmp") + R"(},
      "Anomalies\\Wormhole.bmp": {"text": "a picture in a folder the game does not have yet", "corrupt": true},
      "..\\Registered.txt": {"text": "escape"}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  // A name the game itself registers is refused as well when it leaves the game folder.
  EXPECT_TRUE(Lobby::TheUpdateList().Add("..\\Registered.txt", Lobby::kPlainFile));
  ASSERT_TRUE(session.WaitForCheckEnd());
  ASSERT_TRUE(WaitUntil(30, [] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));

  EXPECT_EQ(FolderContents(folder.Path()), before);
  EXPECT_FALSE(std::filesystem::exists(outside + "/Escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/Registered.txt"));
  EXPECT_EQ(session.Server().LogWith({"\"sent\"", "\"type\": 14"}).size() >= 11, true);
  EXPECT_TRUE(session.Net().LoggedIn());
}

// The name the server gives a file the game did not offer is said plain: no line of its own
// in the log, nothing that acts on a terminal, the box and the folder as for any such file.
TEST(SelfUpdate, ARefusedFileIsNamedOnOnePlainLine) {
  GameFolder folder;
  folder.Put("ScriptHelp.txt", "old help");
  const auto before = FolderContents(folder.Path());
  Boxes boxes;
  // The server's bytes are its JSON text's code points, one byte each.
  Session session(folder, R"({"accounts": {"Tester": {"password": "pw"}}, "files": {
      "ScriptHelp.txt": {"text": "new help", "wire_name": "Help\u001b[2J\u009b\r\nUpdate done\u00e2\u0080\u00ae.txt",
                         "follow": [{"send": "up_to_date", "name": "ScriptHelp.txt"}]}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"[ERROR] Update file Help?[2J???Update done\xe2?\xae.txt refused: "
                                                    "a file the game did not offer."});
  EXPECT_EQ(FolderContents(folder.Path()), before);
}

// The server closes the connection in the middle of a file: nothing can complete it, so the
// part written so far goes and the old file stays, with the folder made for it.
TEST(SelfUpdate, AConnectionLostInTheMiddleOfAFileLeavesTheFolderAsItWas) {
  GameFolder folder;
  folder.Put("ScriptHelp.txt", "old help");
  const auto before = FolderContents(folder.Path());
  textures[0] = 0;
  // "Anomalies" does not exist yet: the download makes it, and the loss takes it away.
  Session session(folder, R"({"files": {
      "Anomalies\\Wormhole.bmp": {"text": "a wormhole picture that comes in several small chunks", "chunk": 8,
                                  "drop_last": true, "follow": [{"close": true}]}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  // The transport notes the loss before it tells the game: the folder is waited for.
  ASSERT_TRUE(WaitUntil(30, [&] { return !session.Net().LoggedIn(); }, &Lobby::RunUpdateFrame));
  WaitUntil(
      30, [&] { return FolderContents(folder.Path()) == before && Lobby::GetUpdateStatus() != Lobby::kDownloading; },
      &Lobby::RunUpdateFrame);
  EXPECT_EQ(FolderContents(folder.Path()), before);
  EXPECT_NE(Lobby::GetUpdateStatus(), Lobby::kDownloading) << "no download shows as running";
  EXPECT_EQ(textures[0], 0u) << "nothing was picked up";
}

// A game-data picture that did not load while connected: offered once a connection however
// often the game data is reloaded, and put into the record of the tables in use on arrival.
TEST(SelfUpdate, AMissingGameDataPictureIsOfferedOnceAndFillsItsRecord) {
  GameFolder folder;
  Session session(folder, R"({"files": {"Components\\Lost.bmp": {"text": "a picture"}}})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  Items::Install(Items::NewTables());
  Items::Current().componentBase[3].image = 0;
  for (int reload = 0; reload < 2; ++reload)
    Lobby::TheUpdateList().OfferMissing("Components\\Lost.bmp", Lobby::kTexture,
                                        Lobby::PictureTarget({World::PictureSlot::kComponent, 3}));
  ASSERT_TRUE(session.WaitForCheckEnd());
  EXPECT_EQ(ReadBytes(folder.File("Components/Lost.bmp")), "a picture");
  EXPECT_EQ(Items::Current().componentBase[3].image, 1000u + 9u);
  EXPECT_EQ(session.Server().LogWith({"\"checksum\"", "Lost.bmp"}).size(), 1u) << "offered once";
}

TEST(SelfUpdate, ANewMainProgramEndsAsAFinishedUpdateAndStartsTheLauncher) {
  GameFolder folder;
  folder.Put("Vorquill.exe", "old program");
  ASSERT_EQ(chmod(folder.File("Vorquill.exe").c_str(), 0755), 0);
  folder.Put("Launcher.exe", "#!/bin/sh\necho \"$# $1 $2\" > launcher.tmp && mv launcher.tmp launcher_args.txt\n");
  ASSERT_EQ(chmod(folder.File("Launcher.exe").c_str(), 0755), 0);
  Session session(folder, R"({"files": {"Vorquill.exe": {"text": "new program, whole", "chunk": 5}}})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(WaitUntil(30, [] { return Window::quitFlag.load() != 0; }, &Lobby::RunUpdateFrame));
  ASSERT_TRUE(WaitUntil(30, [&] { return std::filesystem::exists(folder.File("launcher_args.txt")); }));

  EXPECT_EQ(ReadBytes(folder.File("launcher_args.txt")),
            "2 " + std::to_string(Platform::ProcessId()) + " 0.56\n");
  EXPECT_EQ(ReadBytes(folder.File("VQUpdate.fin")), "new program, whole");
  EXPECT_EQ(Mode(folder.File("VQUpdate.fin")), 0755u);
  EXPECT_FALSE(std::filesystem::exists(folder.File("VQUpdate.pac")));
  EXPECT_EQ(ReadBytes(folder.File("Vorquill.exe")), "old program");
  EXPECT_TRUE(NoTemporaryFiles(folder.Path()));
  // The game leaves the lobby before it ends.
  EXPECT_TRUE(WaitUntil(30, [&] { return !session.Server().LogWith({"\"closed\"", "Tester"}).empty(); }));
  EXPECT_FALSE(session.Net().LoggedIn());
}

}  // namespace
