// Files the fixture server sends through the update check: each kind put in place and picked
// up, a refused game-data file restored, unsafe and damaged downloads leaving the game
// folder as it was, and a new main program handed to the launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/core/Archive.h"
#include "engine/core/FileSys.h"
#include "game/match/LobbyHarness.h"
#include "game/match/LobbyWorld.h"
#include "game/world/ItemTables.h"
#include "platform/Process.h"

namespace {

using namespace LobbyTest;

// An archive of the given members, built by the engine's own writer.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                 const std::string& scratch) {
  Archive::ArcReaderCompressLZ77 writer;
  ASSERT_TRUE(writer.Open(path.c_str(), false));
  for (const auto& [name, content] : members) {
    WriteText(scratch, content);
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
    if (name.find(".vqpart") != std::string::npos || name.find(".vqnew") != std::string::npos) return false;
  }
  return true;
}

TEST(SelfUpdate, EveryKindOfFileIsReplacedAndPickedUp) {
  GameFolder folder;
  folder.Put("Launcher.exe", "#!/bin/sh\n# old\n");
  ASSERT_EQ(chmod(folder.File("Launcher.exe").c_str(), 0755), 0);
  folder.Put("GameData.dat", "old data");
  folder.Put("Anomalies/Wormhole.bmp", "old wormhole");
  MakeArchive(folder.File("Maps.arch"), {{"Maps\\Old.mis", "old map"}}, folder.Outside() + "/member");
  MakeArchive(folder.Outside() + "/NewMaps.arch", {{"Maps\\New.mis", "new map"}}, folder.Outside() + "/member");
  mapsIndex = FileSys::MountArchive("Maps.arch");
  ASSERT_GE(mapsIndex, 0);
  ASSERT_EQ(MemberText("Maps\\Old.mis"), "old map");

  Session session(folder, R"({"files": {
      "GUIs\\VQDefault.gui": {"text": "new gui layout", "chunk": 4},
      "Launcher.exe": {"text": "#!/bin/sh\n# new\n"},
      "GameData.dat": {"text": "new data with more bytes than fit one small chunk", "chunk": 9},
      "Anomalies\\Wormhole.bmp": {"text": "new wormhole picture"},
      "Maps.arch": {"path": ")" + folder.Outside() + R"(/NewMaps.arch", "chunk": 300},
      "Fonts\\Small.bmp": {"text": "new font"},
      "Ships\\Pair.bmp": {"text": "new pair"}
    }})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  ASSERT_TRUE(WaitFor([] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));

  EXPECT_EQ(ReadText(folder.File("GUIs/VQDefault.gui")), "new gui layout");
  EXPECT_EQ(ReadText(folder.File("Launcher.exe")), "#!/bin/sh\n# new\n");
  EXPECT_EQ(Mode(folder.File("Launcher.exe")), 0755u) << "a replaced program stays executable";
  EXPECT_EQ(ReadText(folder.File("GameData.dat")), "new data with more bytes than fit one small chunk");
  EXPECT_EQ(ReadText(folder.File("BACKUP_GameData.dat")), "old data");
  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    ASSERT_FALSE(Record().gameDataLoads.empty());
    EXPECT_EQ(Record().gameDataLoads.back(), "new data with more bytes than fit one small chunk");
  }
  EXPECT_EQ(ReadText(folder.File("Anomalies/Wormhole.bmp")), "new wormhole picture");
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
  EXPECT_EQ(ReadText(folder.File("Fonts/Small.bmp")), "new font");
  EXPECT_EQ(font, reinterpret_cast<void*>(uintptr_t(0x5000)));
  EXPECT_EQ(pair[0], 1000u + 8u);
  EXPECT_EQ(pair[1], 2000u);
  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(Record().fontsDeleted.size(), 1u);
  EXPECT_EQ(Record().fontsDeleted[0], reinterpret_cast<void*>(uintptr_t(0x1234)));
}

TEST(SelfUpdate, AGameDataFileTheLoaderRefusesIsReplacedByTheBackup) {
  GameFolder folder;
  folder.Put("GameData.dat", "old data");
  Session session(folder, R"({"files": {"GameData.dat": {"text": "bad data"}}})");
  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().refuseGameData = "bad data";
  }
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  ASSERT_TRUE(WaitFor([] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));
  EXPECT_EQ(ReadText(folder.File("GameData.dat")), "old data");
  std::lock_guard<std::mutex> lock(Record().mutex);
  // The refused file, then the backup put back (the end of the check reloads once more).
  ASSERT_GE(Record().gameDataLoads.size(), 2u);
  EXPECT_EQ(Record().gameDataLoads[0], "bad data");
  EXPECT_EQ(Record().gameDataLoads[1], "old data");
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
  ASSERT_TRUE(WaitFor([] { return Record().stockGenerations >= 1; }, &Lobby::RunUpdateFrame));

  EXPECT_EQ(FolderContents(folder.Path()), before);
  EXPECT_FALSE(std::filesystem::exists(outside + "/Escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/Registered.txt"));
  EXPECT_EQ(session.Server().LogWith({"\"sent\"", "\"type\": 14"}).size() >= 11, true);
  EXPECT_TRUE(session.Net().LoggedIn());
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
  ASSERT_TRUE(WaitFor([&] { return !session.Net().LoggedIn(); }, &Lobby::RunUpdateFrame));
  WaitFor([&] { return FolderContents(folder.Path()) == before && Lobby::GetUpdateStatus() != Lobby::kDownloading; },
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
  EXPECT_EQ(ReadText(folder.File("Components/Lost.bmp")), "a picture");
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
  ASSERT_TRUE(WaitFor([] { return Window::quitFlag.load() != 0; }, &Lobby::RunUpdateFrame));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder.File("launcher_args.txt")); }));

  EXPECT_EQ(ReadText(folder.File("launcher_args.txt")),
            "2 " + std::to_string(Platform::ProcessId()) + " 0.56\n");
  EXPECT_EQ(ReadText(folder.File("VQUpdate.fin")), "new program, whole");
  EXPECT_EQ(Mode(folder.File("VQUpdate.fin")), 0755u);
  EXPECT_FALSE(std::filesystem::exists(folder.File("VQUpdate.pac")));
  EXPECT_EQ(ReadText(folder.File("Vorquill.exe")), "old program");
  EXPECT_TRUE(NoTemporaryFiles(folder.Path()));
  // The game leaves the lobby before it ends.
  EXPECT_TRUE(WaitFor([&] { return !session.Server().LogWith({"\"closed\"", "Tester"}).empty(); }));
  EXPECT_FALSE(session.Net().LoggedIn());
}

}  // namespace
