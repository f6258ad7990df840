#pragma once
// vqsim machines as separate processes, each in a folder of its own under the test's working
// folder: started, waited for, and their turn lines and console logs read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/world/MissionFile.h"
#include "support/RunProgram.h"
#include "support/WaitUntil.h"

namespace VqsimProcs {

struct Proc {
  pid_t pid = -1;
  std::string dir;
};

inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for each machine (its replay, console log and catch-up copy).
inline std::string Folder(const std::string& name) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : test)
    if (ch == '/') ch = '_';
  const std::string dir = "match_" + test + "_" + name;
  std::system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0755);
  return dir;
}

// With `fileLimit`, no file the machine writes grows past that many bytes: a write past it
// fails as on a full disk.
inline Proc Spawn(const std::string& dir, const std::vector<std::string>& args, uint64_t fileLimit = 0) {
  Proc p;
  p.dir = dir;
  p.pid = fork();
  if (p.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The signals that end a program as they are at a shell's prompt, whatever the test was run
    // under (a background job ignores the interrupt, nohup the hang-up).
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) signal(s, SIG_DFL);
    if (fileLimit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileLimit, fileLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VQSIM_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VQSIM_PROGRAM, argv.data());
    _exit(127);
  }
  return p;
}

// Three players of five ships, seed kDecidedSeed, no join or leave: the turn that decides the
// match. The tests that hold that turn's messages name both here once; a change to the
// simulation moves the turn (or leaves the seed's match undecided: then take another seed).
constexpr const char* kDecidedSeed = "5";
constexpr int32_t kSeedDeciding = 46;

// The exit status, or -1 when the process did not exit normally or did not end in time (it is
// then killed).
// The limits below only catch a program that hangs: a ThreadSanitizer build on a loaded
// two-core machine runs a match several times slower than they are written for.
constexpr double kPatience = 4.0;

inline int Finish(Proc& p, double seconds) {
  const int status = WaitProgramFor(p.pid, seconds * kPatience);
  p.pid = -1;
  return status;
}

inline std::vector<std::string> TurnLines(const std::string& dir) {
  std::vector<std::string> lines;
  std::istringstream in(Read(dir + "/out.txt"));
  for (std::string l; std::getline(in, l);)
    if (l.rfind("turn ", 0) == 0) lines.push_back(l);
  return lines;
}

// The turn lines of each match a machine played, in order (each match ends with its end line).
inline std::vector<std::vector<std::string>> MatchLines(const std::string& dir) {
  std::vector<std::vector<std::string>> matches(1);
  std::istringstream in(Read(dir + "/out.txt"));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("turn ", 0) == 0) matches.back().push_back(l);
    if (l.rfind("end ", 0) == 0) matches.emplace_back();
  }
  matches.pop_back();
  return matches;
}

// Hosts on a port the system chooses and returns it (0 when the host did not say).
inline std::string HostPort(const Proc& host) {
  std::string port;
  WaitUntil(10.0 * kPatience, [&] {
    const std::string err = Read(host.dir + "/err.txt");
    const size_t at = err.find("hosting on port ");
    if (at == std::string::npos) return false;
    port = err.substr(at + 16, err.find('\n', at) - at - 16);
    return true;
  });
  return port;
}

// Connections the host has accepted so far.
inline int32_t Accepted(const Proc& host) {
  const std::string err = Read(host.dir + "/err.txt");
  int32_t n = 0;
  for (size_t at = err.find("Connection accepted"); at != std::string::npos; at = err.find("Connection accepted", at + 1)) ++n;
  return n;
}

// The machine has printed its match's end line.
inline bool Ended(const Proc& p) { return Read(p.dir + "/out.txt").find("end turns=") != std::string::npos; }

inline std::string Replayed(const std::string& dir) {
  const std::string out = dir + "_replay";
  std::system(("rm -rf '" + out + "' && mkdir '" + out + "' && cp '" + dir + "/TempRep.rep' '" + out + "/'").c_str());
  Proc p = Spawn(out, {"--replay", "TempRep.rep"});
  EXPECT_EQ(Finish(p, 30.0), 0) << Read(out + "/err.txt");
  return out;
}

// The record stream of a recording: its turn snapshots, skill changes, equips and account
// data. The world section is walked by its counts (a map of game type 0, as vqsim's are).
struct ReplayRecords {
  int32_t snapshots = 0, purchases = 0, resets = 0, equips = 0, accounts = 0;
  // Account records before the first turn's snapshot and before the last one: those between
  // landed at turn starts of the running match (those after it, at the match's end).
  int32_t accountsBeforeFirstTurn = 0, accountsBeforeLastTurn = 0;
  // Turn snapshots before the first log-out record (-1: none): a leave taken before a turn's
  // start comes before its snapshot, one that waits for the turn's end after it.
  int32_t snapshotsBeforeLogOut = -1;
};

inline int32_t I32At(const std::string& file, size_t a) {
  return a + 4 <= file.size() ? int32_t(uint32_t(uint8_t(file[a])) | uint32_t(uint8_t(file[a + 1])) << 8 |
                                        uint32_t(uint8_t(file[a + 2])) << 16 | uint32_t(uint8_t(file[a + 3])) << 24)
                              : 0;
}

// Where the record stream of a recording begins.
inline size_t RecordsStart(const std::string& file) {
  size_t at = 25740;
  auto i32 = [&](size_t a) { return I32At(file, a); };
  at += 4;  // game type
  at += 4 + size_t(i32(at)) * 372;
  at += 4 + size_t(i32(at)) * 148;
  at += 4 + size_t(i32(at)) * 144;
  at += 4 + size_t(i32(at)) * 168;
  at += 4 + size_t(i32(at));
  at += 4 + size_t(i32(at)) * 176;
  return at;
}

inline ReplayRecords RecordsOf(const std::string& file) {
  ReplayRecords n;
  size_t at = RecordsStart(file);
  auto i32 = [&](size_t a) { return I32At(file, a); };
  while (at + 4 <= file.size()) {
    const int32_t tag = i32(at);
    if (tag >= 0) {
      if (n.snapshots == 0) n.accountsBeforeFirstTurn = n.accounts;
      n.accountsBeforeLastTurn = n.accounts;
      ++n.snapshots;
      at += 4 + size_t(tag) * 32;
    } else if (tag == -101) {
      ++(file[at + 16] != 0 ? n.resets : n.purchases);
      at += 20;
    } else if (tag == -100) {
      ++n.equips;
      at += 20;
    } else if (tag == -103) {
      // The items follow as many as the three counts add up to.
      if (at + 28 > file.size()) break;
      ++n.accounts;
      at += 28 + 6 * size_t(uint8_t(file[at + 25]) + uint8_t(file[at + 26]) + uint8_t(file[at + 27]));
    } else {
      if (tag >= -32 && tag <= -1 && n.snapshotsBeforeLogOut < 0) n.snapshotsBeforeLogOut = n.snapshots;
      at += tag == -102 ? 24 : 4;
    }
  }
  return n;
}

// Lines of a machine's console log (chat lines such as "Logged in") that contain the text.
inline int32_t ConsoleCount(const std::string& dir, const std::string& text) {
  const std::string log = Read(dir + "/Console.txt");
  int32_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A host of two matches that was stopped, and its two clients, after the host has ended: the
// clients are either both kept, and play both matches with the host, or both gone after the
// first, each having said once that its host was silent for `silentSeconds`. A client's link
// may still run through a proxy: stop it after this.
inline void ExpectBothKeptOrBothGone(const Proc& host, Proc& first, Proc& second, bool kept, int32_t silentSeconds) {
  for (Proc* m : {&first, &second}) {
    const int status = Finish(*m, 60.0);
    if (kept) {
      EXPECT_EQ(status, 0) << m->dir << Read(m->dir + "/err.txt");
    }
  }
  const std::vector<std::vector<std::string>> expected = MatchLines(host.dir);
  ASSERT_EQ(expected.size(), 2u) << "the host plays both matches, alone once its clients have left";
  const std::string silent = "the host has been silent for " + std::to_string(silentSeconds) + " s";
  for (const Proc* m : {&first, &second}) {
    EXPECT_EQ(ConsoleCount(m->dir, "the host has been silent"), kept ? 0 : 1) << m->dir << Read(m->dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(m->dir, "the host is hostile"), 0) << m->dir;
    const std::vector<std::vector<std::string>> lines = MatchLines(m->dir);
    if (kept) {
      EXPECT_EQ(lines, expected) << m->dir << ": both matches, with the host";
    } else {
      EXPECT_EQ(ConsoleCount(m->dir, silent), 1) << m->dir << Read(m->dir + "/Console.txt");
      ASSERT_EQ(lines.size(), 1u) << m->dir << ": no second match without the host";
      EXPECT_EQ(lines.front(), expected.front()) << m->dir;
    }
  }
  EXPECT_EQ(ConsoleCount(host.dir, " was dropped: "), 0) << "nobody dropped for the host's own stop";
}

// Refusals of a kind the console reports: one line for the first of each sender and turn,
// then one line with the count of the rest ("refused 12 more of <kind> ...").
inline int32_t RefusalCount(const std::string& dir, const std::string& kind) {
  const std::string log = Read(dir + "/Console.txt");
  int32_t n = ConsoleCount(dir, "refused " + kind);
  const std::string more = " more of " + kind;
  for (size_t at = log.find(more); at != std::string::npos; at = log.find(more, at + 1)) {
    size_t from = at;
    while (from > 0 && log[from - 1] >= '0' && log[from - 1] <= '9') --from;
    n += std::atoi(log.substr(from, at - from).c_str());
  }
  return n;
}

// True when the console log holds one of the "|"-separated texts.
inline bool ConsoleShowsOneOf(const std::string& dir, const std::string& texts) {
  for (size_t at = 0;;) {
    const size_t bar = texts.find('|', at);
    if (ConsoleCount(dir, texts.substr(at, bar == std::string::npos ? std::string::npos : bar - at)) > 0) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

// Stops `paused` (clients of the match) once `reached` holds (looked at for up to `seconds`).
// A loaded machine may leave the test unscheduled for many loopback turns between a look and a
// stop, and the battle may be decided meanwhile; a stopped client holds the match within a
// turn, so the clients are stopped before each look and let go again while it does not hold.
template <class F>
void StopWhen(const std::vector<Proc*>& paused, double seconds, F reached) {
  ASSERT_TRUE(WaitUntil(seconds * kPatience, [&] {
    for (Proc* p : paused) SignalProgram(p->pid, SIGSTOP);
    if (reached()) return true;
    for (Proc* p : paused) SignalProgram(p->pid, SIGCONT);
    return false;
  }));
}

// Stops `paused` once the host has printed `turns` lines.
inline void StopAtTurn(const Proc& host, const std::vector<Proc*>& paused, size_t turns) {
  StopWhen(paused, 30.0, [&] { return TurnLines(host.dir).size() >= turns; });
}

inline void StopAtTurn(const Proc& host, Proc& paused, size_t turns) { StopAtTurn(host, std::vector<Proc*>{&paused}, turns); }

// A machine that joins the running match, started by `join`. Loopback turns take well under a
// millisecond, so `paused` (a client of the match) is stopped until the host holds the join:
// seated, or waiting for the end of a turn that needs the stopped client (the host then seats
// it before the next turn). The match waits meanwhile, and the joiner is sure to find it
// running. Returns once the host has seated it.
template <class Join>
Proc JoinWhileRunning(const Proc& host, Proc& paused, Join join) {
  const std::string waits = "waits for the end of the turn";
  const int32_t joined = ConsoleCount(host.dir, "Logged in"), waiting = ConsoleCount(host.dir, waits);
  SignalProgram(paused.pid, SIGSTOP);
  Proc late = join();
  EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] {
    return ConsoleCount(host.dir, "Logged in") > joined || ConsoleCount(host.dir, waits) > waiting;
  })) << late.dir;
  SignalProgram(paused.pid, SIGCONT);
  EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > joined; })) << late.dir;
  return late;
}

// A map on which a battle of forty ships stays undecided for hundreds of turns: eight squads of
// five on two teams, each walled in on its own by walls that stop ships and missiles of every
// team (only area weapons reach past them). The two first squads are the players'; the rest,
// nobody's, drift in their boxes.
inline void WriteWalledInMission(const std::string& path, int32_t squads) {
  MissionFile::Mission m;
  constexpr float kHalf = 180.0f;
  for (int32_t q = 0; q < squads; ++q) {
    const float x = -750.0f + 500.0f * float(q % 4), y = -750.0f + 500.0f * float(q / 4);
    MissionFile::SquadRecord& s = m.squads.emplace_back();
    s.position = Math::Vector3(x, y, 0.0f);
    s.facing = Math::Vector3(0.0f, 1.0f, 0.0f);
    s.shipCount = 5;
    for (auto& t : s.shipTypes) std::snprintf(t.data(), t.size(), "Random");
    s.offsets = {{{0.0f, 0.0f}, {-60.0f, 40.0f}, {60.0f, 40.0f}, {-120.0f, 80.0f}, {120.0f, 80.0f}}};
    s.team = q % 2;
    s.link = -1;
    s.unpickable = q >= 2 ? 1 : 0;
    const Math::Vector3 corners[4] = {{x - kHalf, y - kHalf, 0.0f}, {x + kHalf, y - kHalf, 0.0f},
                                      {x + kHalf, y + kHalf, 0.0f}, {x - kHalf, y + kHalf, 0.0f}};
    for (int32_t c = 0; c < 4; ++c) {
      MissionFile::BarrierRecord& b = m.barriers.emplace_back();
      b.from = corners[c];
      b.to = corners[(c + 1) % 4];
      b.hitsShips = b.hitsMissiles = b.hitsPhased = 1;
      b.team = -1;
    }
  }
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace VqsimProcs
