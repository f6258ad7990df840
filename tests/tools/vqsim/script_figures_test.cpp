// A mission script's slips with its figures are its own: a host and two clients play a mission
// whose script, on its second turn, asks for an angle of 1e30, a group warp to the edge of the
// world's reach, a drop of 1e30 and cloak counts of -10. Every machine refuses the same calls
// with one line each, nobody is dropped, and the match plays to its end alike everywhere.
#include "VqsimProcs.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace VqsimProcs;

void WriteSlipsMission(const std::string& path) {
  MissionFile::Mission m;
  for (int32_t team = 0; team < 3; ++team) {
    MissionFile::SquadRecord& s = m.squads.emplace_back();
    s.position = Math::Vector3(-600.0f + 600.0f * float(team), team == 1 ? 500.0f : -500.0f, 0.0f);
    s.facing = Math::Vector3(0.0f, team == 1 ? -1.0f : 1.0f, 0.0f);
    s.shipCount = 3;
    for (auto& t : s.shipTypes) std::snprintf(t.data(), t.size(), "Random");
    // Side by side, 120 apart: the squad's centre warped to 9990 puts a ship at 10050.
    s.offsets = {{{0.0f, 0.0f}, {-60.0f, 40.0f}, {60.0f, 40.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}};
    s.team = team;
    s.link = -1;
  }
  m.scriptText = R"(
EveryTurn(turn)
{
  if (turn == 2) {
    WarpinShips("LATE", 1, 0, 0, 1000000000000000000000000000000, "RED", 2, "Random;Random");
    SetActive("GREEN");
    S_WarpTo(9990, 0);
    SetActive("GREEN");
    S_GiveDrop(1000000000000000000000000000000);
    SetActive("BLUE");
    S_SetCloak(0 - 10);
    S_GiveCloak(0 - 10);
  }
}
)";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ScriptFigures, ASlipOfTheScriptIsRefusedAlikeEverywhereAndTheMatchPlaysToItsEnd) {
  const std::string hostDir = Folder("host");
  WriteSlipsMission(hostDir + "/Slips.mis");
  constexpr int kTurns = 12;
  Proc host = Spawn(hostDir, {"--host", "0", "--players", "3", "--seed", "4", "--turns", std::to_string(kTurns), "--mission",
                              "Slips.mis"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : {&first, &second}) EXPECT_EQ(Finish(*p, 20.0), 0) << p->dir << Read(p->dir + "/err.txt");

  const std::vector<std::string> expected = TurnLines(host.dir);
  // Well past the turn of the slips, and to the end: the last turn or a decided battle.
  ASSERT_GE(expected.size(), 4u) << Read(host.dir + "/out.txt");
  EXPECT_TRUE(Ended(host));
  for (const Proc* p : {&first, &second}) {
    EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
    EXPECT_TRUE(Ended(*p)) << p->dir;
  }
  for (const Proc* p : {&host, &first, &second}) {
    SCOPED_TRACE(p->dir);
    for (const char* native : {"WarpinShips", "S_WarpTo", "S_GiveDrop", "S_SetCloak"})
      EXPECT_EQ(ConsoleCount(p->dir, std::string("Script: ") + native + " refused"), 1) << Read(p->dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(p->dir, "Script: S_GiveCloak refused"), 0);
    // Every move, the host's and the clients', is taken: no ship is at no place in the world.
    EXPECT_EQ(ConsoleCount(p->dir, "no place in the world"), 0) << Read(p->dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(p->dir, "Match: refused"), 0);
    EXPECT_EQ(ConsoleCount(p->dir, "the host is hostile"), 0);
  }
  EXPECT_EQ(ConsoleCount(host.dir, " was dropped: "), 0) << Read(host.dir + "/Console.txt");
}

}  // namespace
