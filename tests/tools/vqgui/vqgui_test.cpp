/*
 * Runs the vqgui program on the built GUI and layout files and on small faulty sources, and checks
 * that dump and build undo each other and that refusals name their reason. Vqgui starts the tool
 * and leaves its two output streams in files of the test's TempDir, which Read then loads for
 * comparison. GUI files use the plain dump and build commands, while rectangle layouts put the
 * word rects before them. The built files of the game folder are only read; whatever a test builds
 * goes to its own temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

const std::string kSource = std::string(VQ_SOURCE_DIR) + "/content/gui/VQDefault.txt";
const std::string kBuilt = std::string(VQ_GAME_DIR) + "/GUIs/VQDefault.gui";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error, so callers check the tool's status or look for a given text as well.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each argument is wrapped in single quotes, so spaces pass through, but an argument holding a
// single quote would break the command. Standard output goes to the file named by out and standard
// error to the same name with .err added, so a dump can be compared without messages mixed in. The
// result is the exit status, or -1 when the program did not exit normally.
int Vqgui(const TempDir& dir, const std::vector<std::string>& args, const std::string& out) {
  std::string command = VQGUI_PROGRAM;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >'" + dir.File(out) + "' 2>'" + dir.File(out + ".err") + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The game's file dumps to source that builds the same bytes again, and dumping is stable.
TEST(Vqgui, DumpOfABuiltFileBuildsItAgain) {
  TempDir dir;
  ASSERT_EQ(Vqgui(dir, {"dump", kBuilt}, "first.txt"), 0) << Read(dir.File("first.txt.err"));
  const std::string first = Read(dir.File("first.txt"));
  EXPECT_NE(first.find("page 4 \"InGame\""), std::string::npos);
  EXPECT_NE(first.find("label \"MINIMAP\" at=722,522,0 size=140,140"), std::string::npos);
  ASSERT_EQ(Vqgui(dir, {"build", dir.File("first.txt"), dir.File("again.gui")}, "build.out"), 0)
      << Read(dir.File("build.out.err"));
  EXPECT_EQ(Read(dir.File("again.gui")), Read(kBuilt));
  // The second dump starts from the rebuilt file, so text that changed with each pass would show
  // up here.
  ASSERT_EQ(Vqgui(dir, {"dump", dir.File("again.gui")}, "second.txt"), 0);
  EXPECT_EQ(Read(dir.File("second.txt")), first);
}

TEST(Vqgui, RefusesDamagedFilesAndSourcesWithTheReason) {
  TempDir dir;
  const std::string built = Read(kBuilt);
  ASSERT_TRUE(dir.Write("cut.gui", std::vector<unsigned char>(built.begin(), built.begin() + long(built.size() / 2))));
  EXPECT_EQ(Vqgui(dir, {"dump", dir.File("cut.gui")}, "cut.txt"), 1);
  EXPECT_NE(Read(dir.File("cut.txt.err")).find("refused: cut short"), std::string::npos) << Read(dir.File("cut.txt.err"));
  EXPECT_EQ(Vqgui(dir, {"dump", dir.File("missing.gui")}, "missing.txt"), 1);
  EXPECT_NE(Read(dir.File("missing.txt.err")).find("Unable to load"), std::string::npos);
  struct Case {
    const char* source;
    const char* reason;
  };
  const Case cases[] = {
      {"page 0 \"A\"\n  button \"B\" at=1,2\nend\n", "line 2: at needs 3 numbers"},
      {"page 0 \"A\"\n  label \"L\" at=1,2,3 size=4,5 colour=1\nend\n", "line 2: unknown field colour"},
      {"page 1000 \"A\"\nend\n", "line 1: value 1 must be a whole number"},
      {"page 0 \"A\"\n", "the last page has no end"},
      {"image 3 \"Misc\\\\A.bmp\"\nimage 3 \"Misc\\\\B.bmp\"\n", "line 2: image slot given twice"},
      {"page 0 \"A\"\n  textbox \"T\" from=0,0,0 to=1,1,0 text=\"abc\" max=3\nend\n", "line 2: the text is longer than max"},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the source is wholly
    // on disk before the tool reads it.
    std::ofstream(dir.File("bad.txt")) << c.source;
    EXPECT_EQ(Vqgui(dir, {"build", dir.File("bad.txt"), dir.File("bad.gui")}, "bad.out"), 1) << c.source;
    EXPECT_NE(Read(dir.File("bad.out.err")).find(c.reason), std::string::npos) << Read(dir.File("bad.out.err"));
  }
}

// The wait room's layout in the game folder holds the sixteen rectangles the screen looks up;
// its dump builds the same bytes again.
TEST(Vqgui, WaitRoomLayoutDumpsAndBuildsAgain) {
  TempDir dir;
  const std::string built = std::string(VQ_GAME_DIR) + "/GUIs/WaitRoom.txt";
  ASSERT_EQ(Vqgui(dir, {"rects", "dump", built}, "rects.txt"), 0) << Read(dir.File("rects.txt.err"));
  const std::string source = Read(dir.File("rects.txt"));
  for (const char* name : {"ChatShow", "ChatEntry", "PlayerList", "Minimap", "GameStart", "MissLoad", "Disconnect",
                           "SquadBox", "ShipView", "ShipScroller", "EndType", "FPS", "PhaseType", "Edits", "Sandbox",
                           "Commander"})
    EXPECT_NE(source.find("rect \"" + std::string(name) + "\" from="), std::string::npos) << name;
  EXPECT_NE(source.find("rect \"ChatShow\" from=10,10,0 to=500,160,0\n"), std::string::npos) << source;
  // The size is 4 bytes and then 124 for each rectangle, here 4 + 16 * 124 = 1988, so a
  // seventeenth rectangle would fail the test even though the names above were all found.
  EXPECT_EQ(Read(built).size(), 4u + 16 * (92 + 32));
  ASSERT_EQ(Vqgui(dir, {"rects", "build", dir.File("rects.txt"), dir.File("again.txt")}, "build.out"), 0)
      << Read(dir.File("build.out.err"));
  EXPECT_EQ(Read(dir.File("again.txt")), Read(built));
}

// The lobby room's layout holds its ten rectangles; the GUI file the lobby's suggestions and
// host pages with the elements those screens look up.
TEST(Vqgui, LobbyLayoutAndPagesAreBuilt) {
  TempDir dir;
  const std::string built = std::string(VQ_GAME_DIR) + "/GUIs/LobbyRoom.txt";
  ASSERT_EQ(Vqgui(dir, {"rects", "dump", built}, "rects.txt"), 0) << Read(dir.File("rects.txt.err"));
  const std::string source = Read(dir.File("rects.txt"));
  for (const char* name : {"LobbyChat", "ChatEntry", "GameList", "PlayerInfo", "News", "GameInfo", "Disconnect",
                           "Host", "Join", "Suggestions"})
    EXPECT_NE(source.find("rect \"" + std::string(name) + "\" from="), std::string::npos) << name;
  EXPECT_EQ(Read(built).size(), 4u + 10 * (92 + 32));
  ASSERT_EQ(Vqgui(dir, {"dump", kBuilt}, "gui.txt"), 0) << Read(dir.File("gui.txt.err"));
  const std::string gui = Read(dir.File("gui.txt"));
  // The newline in the search text ties the match to a line that ends with the quoted name.
  const size_t sugg = gui.find("\"Suggestions\"\n"), host = gui.find("\"HostScreen\"\n");
  ASSERT_NE(sugg, std::string::npos);
  ASSERT_NE(host, std::string::npos);
  // Each page is cut out up to its own end line before its elements are looked up. CANCEL is
  // expected on both pages, and a search of the whole dump would pass with only one of them.
  const std::string suggPage = gui.substr(sugg, gui.find("\nend", sugg) - sugg);
  const std::string hostPage = gui.substr(host, gui.find("\nend", host) - host);
  for (const char* name : {"PAST_SUGGESTIONS", "SUGG_BOX", "SUBMIT", "CANCEL"})
    EXPECT_NE(suggPage.find("\"" + std::string(name) + "\""), std::string::npos) << name;
  for (const char* name : {"GAMENAME", "MAX_PLAYERS", "HOST", "CANCEL"})
    EXPECT_NE(hostPage.find("\"" + std::string(name) + "\""), std::string::npos) << name;
}

TEST(Vqgui, RefusesDamagedLayoutsAndSourcesWithTheReason) {
  TempDir dir;
  const std::string built = Read(std::string(VQ_GAME_DIR) + "/GUIs/WaitRoom.txt");
  // The first 100 bytes stop short of even one whole record, which would need 4 + 124 = 128.
  ASSERT_TRUE(dir.Write("cut.txt", std::vector<unsigned char>(built.begin(), built.begin() + 100)));
  EXPECT_EQ(Vqgui(dir, {"rects", "dump", dir.File("cut.txt")}, "cut.out"), 1);
  EXPECT_NE(Read(dir.File("cut.out.err")).find("does not match its count"), std::string::npos)
      << Read(dir.File("cut.out.err"));
  struct Case {
    const char* source;
    const char* reason;
  };
  const Case cases[] = {
      {"rect \"A\" from=1,2 to=3,4,0\n", "line 1: from= takes X,Y,Z"},
      {"rect \"A\" from=1,2,0\n", "line 1: a rect needs from= and to="},
      {"# a comment\nbox \"A\"\n", "line 2: expected a rect line"},
      {"rect \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\" from=0,0,0 to=1,1,0\n", "line 1: a name must have 1 to 31"},
      {"rect \"A\" from=0,0,0 to=1,1,0 size=3\n", "line 1: unknown field size=3"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.File("bad.rects")) << c.source;
    EXPECT_EQ(Vqgui(dir, {"rects", "build", dir.File("bad.rects"), dir.File("bad.txt")}, "bad.out"), 1) << c.source;
    EXPECT_NE(Read(dir.File("bad.out.err")).find(c.reason), std::string::npos) << Read(dir.File("bad.out.err"));
  }
  std::string many;
  for (int i = 0; i < 101; ++i) many += "rect \"R" + std::to_string(i) + "\" from=0,0,0 to=1,1,0\n";
  std::ofstream(dir.File("many.rects")) << many;
  EXPECT_EQ(Vqgui(dir, {"rects", "build", dir.File("many.rects"), dir.File("many.txt")}, "many.out"), 1);
  EXPECT_NE(Read(dir.File("many.out.err")).find("line 101: more than 100 rectangles"), std::string::npos);
}

}  // namespace
