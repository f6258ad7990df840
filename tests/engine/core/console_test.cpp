#include "engine/core/Console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "engine/core/Profiler.h"
#include "support/TempDir.h"
#include "platform/MessageBox.h"

namespace {

// A console with one variable of each type and a few functions that record their calls.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override { Bind(console_); }

  void Bind(Console::Console& c) {
    c.SetSettingsFile(nullptr);
    c.RegisterVariable(&ch, Console::kCharVar, "ch");
    c.RegisterVariable(&sh, Console::kShortVar, "sh");
    c.RegisterVariable(&ush, Console::kUShortVar, "ush");
    c.RegisterVariable(&num, Console::kIntVar, "num");
    c.RegisterVariable(&vol, Console::kFloatVar, "volume");
    c.RegisterVariable(&dbl, Console::kDoubleVar, "dbl");
    c.RegisterVariable(name, Console::kStringVar, "name", sizeof name);
    c.RegisterFunction([this](const Console::Argument*, int32_t) { calls += "ping;"; }, 0, "ping");
    c.RegisterFunction(
        [this](const Console::Argument* a, int32_t n) {
          calls += "say(" + std::string(a[0].isText ? "text:" : "num:") + a[0].text + ");";
          (void)n;
        },
        1, "say");
    c.RegisterFunction(
        [this](const Console::Argument* a, int32_t) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "add(%g,%g);", double(a[0].number), double(a[1].number));
          calls += buf;
        },
        2, "add");
  }

  // The lines printed by running text, oldest first.
  std::vector<std::string> Run(const char* text) {
    const std::string marker = "--mark--";
    console_.Print(marker.c_str());
    console_.Execute(text);
    std::vector<std::string> lines;
    for (int i = 0; console_.GetLine(i) && console_.GetLine(i) != marker; ++i)
      lines.insert(lines.begin(), console_.GetLine(i));
    return lines;
  }

  TempDir dir_{TempDir::kEnter};
  int8_t ch = 0;
  int16_t sh = 0;
  uint16_t ush = 0;
  int32_t num = 0;
  float vol = 0.5f;
  double dbl = 0;
  char name[16] = "";
  std::string calls;
  Console::Console console_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(ConsoleFixture, CommandLinesGiveTheirOutput) {
  struct Case {
    const char* text;
    Lines output;  // after the echo of the text
    std::string calls;
    std::function<bool()> state;
  } cases[] = {
      {"volume", {"volume: 0.500000"}, "", nullptr},
      {"volume 3", {}, "", [&] { return vol == 3.0f; }},
      {"ch 300;ch", {"ch: 44"}, "", nullptr},
      {"ush -1;ush", {"ush: 65535"}, "", nullptr},
      {"sh 40000;sh", {"sh: -25536"}, "", nullptr},
      {"num 12;;  num", {"num: 12"}, "", nullptr},
      {"dbl 0.25;dbl", {"dbl: 0.250000"}, "", nullptr},
      {"name \"x y\";name", {"name: x y"}, "", nullptr},
      {"NAME plain;Name", {"name: plain"}, "", nullptr},
      {"say \"hello there\"", {}, "say(text:hello there);", nullptr},
      {"say 5", {}, "say(num:5);", nullptr},
      {"add 5 2.5", {}, "add(5,2.5);", nullptr},
      {"add \"a b\" 7", {}, "add(0,7);", nullptr},
      {"add 5", {"Incorrect number of parameters on function!"}, "", nullptr},
      {"add 5;add 1 2", {"Incorrect number of parameters on function!"}, "add(1,2);", nullptr},
      {"say \"open", {"Incorrect number of parameters on function!"}, "", nullptr},
      {"add", {}, "", nullptr},
      {"ping;ping", {}, "ping;ping;", nullptr},
      {"bogus 1;volume", {"Unrecognized symbol bogus!", "volume: 0.500000"}, "", nullptr},
      // A blank in a later statement is no value for this one.
      {"volume;num 4", {"volume: 0.500000"}, "", [&] { return vol == 0.5f && num == 4; }},
      // Separators are skipped only after a ';'.
      {" num 3;num 7", {"Unrecognized symbol !"}, "", [&] { return num == 7; }},
      {"bind \"F1\" \"num 9;say 'a b';\";F1",
       {"Processing \"num 9;say \"a b\";\"", "Macro F1 registered"},
       "say(text:a b);",
       [&] { return num == 9; }},
      {"bind \"F2\" \"broken", {}, "", [&] { return console_.FindMacro("F2") == nullptr; }},
  };
  for (Case& c : cases) {
    ch = 0, sh = 0, ush = 0, num = 0, vol = 0.5f, dbl = 0;
    calls.clear();
    Lines expect = {c.text};
    expect.insert(expect.end(), c.output.begin(), c.output.end());
    EXPECT_EQ(Run(c.text), expect) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
    if (c.state) {
      EXPECT_TRUE(c.state()) << c.text;
    }
  }
}

TEST_F(ConsoleFixture, ExecRunsFilesWithEitherLineEnd) {
  WriteBytes("Set.txt", "num 5;\r\nvolume 0.25;\r\nbind \"K\" \"ping;\";\r\nK;\r\nname \"a;b\";\r\n");
  WriteBytes("Cfg/Unix.txt", "num 6;\nsay \"hi\";\nbogus;\n");
  const Lines none;
  EXPECT_EQ(Run("exec \"set.TXT\""), Lines{"exec \"set.TXT\""});  // no echo, no messages inside
  EXPECT_EQ(num, 5);
  EXPECT_EQ(vol, 0.25f);
  EXPECT_STREQ(name, "a;b");
  EXPECT_EQ(calls, "ping;");
  EXPECT_NE(console_.FindMacro("k"), nullptr);
  EXPECT_TRUE(console_.IsVerbose());

  calls.clear();
  Run("exec cfg\\unix.txt");  // a bare name works as well
  EXPECT_EQ(num, 6);
  EXPECT_EQ(calls, "say(text:hi);");
  EXPECT_EQ(Run("exec \"missing.txt\""), Lines{"exec \"missing.txt\""});

  // A file that runs itself stops at the nesting limit instead of the stack.
  WriteBytes("Loop.txt", "ping;exec \"Loop.txt\";");
  calls.clear();
  Run("exec \"Loop.txt\"");
  EXPECT_EQ(console_.GetLine(0), std::string("Commands nested too deeply!"));
  // The command line itself is the first level.
  EXPECT_EQ(calls.size(), 15 * std::string("ping;").size());
}

TEST_F(ConsoleFixture, SettingsRoundTrip) {
  num = 42, ch = -3, ush = 65535, vol = 0.5f, dbl = 0.125;
  std::snprintf(name, sizeof name, "x y");
  console_.Execute("bind \"F1\" \"exec 'a.txt';\"");
  console_.Execute("bind \"Combo\" \"num 7;add 1 2;F1;name 'q r';\"");
  console_.SaveSettings("Saved.txt");
  const std::string saved = ReadBytes("Saved.txt");
  EXPECT_NE(saved.find("volume 0.500000;\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("dbl 0.125000000000000000;\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("name \"x y\";\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("bind \"F1\" \"exec 'a.txt';\n\";\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("bind \"Combo\" \"num 7;\nadd 1.000000 2.000000;\nF1;\nname 'q r';\n\";\n"),
            std::string::npos)
      << saved;

  // A fresh console with the same variables reads the file back to the same state.
  const int32_t n0 = num;
  const int8_t c0 = ch;
  const uint16_t u0 = ush;
  num = 0, ch = 0, ush = 0, vol = 0, dbl = 0, name[0] = 0;
  Console::Console other;
  Bind(other);
  other.Execute("exec \"Saved.txt\"");
  EXPECT_EQ(num, n0);
  EXPECT_EQ(ch, c0);
  EXPECT_EQ(ush, u0);
  EXPECT_EQ(vol, 0.5f);
  EXPECT_EQ(dbl, 0.125);
  EXPECT_STREQ(name, "x y");
  other.SaveSettings("Again.txt");
  EXPECT_EQ(ReadBytes("Again.txt"), saved);

  // And the macros run.
  calls.clear();
  other.Execute("Combo");
  EXPECT_EQ(num, 7);
  EXPECT_STREQ(name, "q r");
  EXPECT_EQ(calls, "add(1,2);");

  // The destructor writes the remembered settings file, and only that: a console never given
  // one (a program that runs no main loop) leaves none.
  {
    Console::Console third;
    third.SetSettingsFile("AtExit.txt");
  }
  { Console::Console fourth; }
  EXPECT_EQ(ReadBytes("AtExit.txt"), "");
  EXPECT_TRUE(std::filesystem::exists("AtExit.txt"));
  EXPECT_FALSE(std::filesystem::exists("ConSettings.txt"));
}

// A settings file that cannot be written at exit says why on standard error: the console and
// its screen go with the program.
TEST(ConsoleSettings, AFailedSaveAtExitSaysWhyOnStandardError) {
  TempDir dir(TempDir::kEnter);
  ::testing::internal::CaptureStderr();
  {
    Console::Console leaving;
    leaving.SetSettingsFile("NoFolder/AtExit.txt");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Settings file NoFolder/AtExit.txt not written: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("Settings file NoFolder/AtExit.txt not written: \n").size()) << "with its reason";
  EXPECT_FALSE(std::filesystem::exists("NoFolder"));
}

// A quote that never closes ends at the statement's ';' like any other text: it swallowed the
// statements after it, and a bind holding one wrote a settings file that grew at each start.
TEST_F(ConsoleFixture, AQuoteThatNeverClosesQuotesNothing) {
  num = 0;
  console_.Execute("name \"abc; num 5;");
  EXPECT_EQ(num, 5);
  console_.Execute("bind \"Half\" \"num 9; name 'b\";");
  console_.SaveSettings("Saved.txt");
  const std::string saved = ReadBytes("Saved.txt");
  Console::Console other;
  Bind(other);
  other.Execute("exec \"Saved.txt\"");
  other.SaveSettings("Again.txt");
  EXPECT_EQ(ReadBytes("Again.txt"), saved);
  num = 0;
  other.Execute("Half");
  EXPECT_EQ(num, 9);
}

TEST_F(ConsoleFixture, HistoryLinesAreBoundedAndSplit) {
  for (int i = 1; i <= 51; ++i) console_.Printf("line %d", i);
  EXPECT_STREQ(console_.GetLine(0), "line 51");
  EXPECT_STREQ(console_.GetLine(49), "line 2");
  EXPECT_EQ(console_.GetLine(50), nullptr);
  EXPECT_EQ(console_.GetLine(-1), nullptr);

  const std::string longText(2000, 'w');
  console_.Printf("%s%s", longText.c_str(), longText.c_str());
  EXPECT_EQ(std::strlen(console_.GetLine(0)), 511u);
  console_.Print(longText.c_str());
  EXPECT_EQ(std::strlen(console_.GetLine(0)), 511u);

  console_.Print("Shutting down Engine\n");
  EXPECT_STREQ(console_.GetLine(0), "Shutting down Engine");
  console_.Print("first\r\nsecond\nthird");
  EXPECT_STREQ(console_.GetLine(0), "third");
  EXPECT_STREQ(console_.GetLine(1), "second");
  EXPECT_STREQ(console_.GetLine(2), "first");
  console_.Print("");
  EXPECT_STREQ(console_.GetLine(0), "");
}

TEST(ConsoleLog, WritesInBatchesOfTen) {
  TempDir dir(TempDir::kEnter);
  Console::CreateConsole();
  Console::theConsole->SetSettingsFile(nullptr);
  Console::Printf("before the log");
  Console::theConsole->StartLog(true, "Console.txt", 10, true);
  EXPECT_EQ(ReadBytes("Console.txt"), "Log Cleaned\n");
  for (int i = 1; i <= 9; ++i) Console::Printf("line %d", i);
  EXPECT_EQ(ReadBytes("Console.txt"), "Log Cleaned\n");
  Console::Print("line 10\n");
  std::string expect = "Log Cleaned\n";
  for (int i = 1; i <= 10; ++i) expect += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadBytes("Console.txt"), expect);
  Console::Printf("line 11");
  Console::Printf("line 12");
  EXPECT_EQ(ReadBytes("Console.txt"), expect);
  Console::DestroyConsole();
  EXPECT_EQ(Console::theConsole, nullptr);
  EXPECT_EQ(ReadBytes("Console.txt"), expect + "line 11\nline 12\n");
  Console::Printf("after: nothing happens");
  Console::Print("after");
}

// Past its bound the log becomes the one old copy and a new file starts: two and a half
// bounds' worth of lines leave two files, neither past the bound, and the lines in them are
// the latest ones, whole and in order, across the change of file.
TEST(ConsoleLog, StaysBoundedWithOneOldCopy) {
  TempDir dir(TempDir::kEnter);
  Console::CreateConsole();
  Console::theConsole->SetSettingsFile(nullptr);
  Console::theConsole->StartLog(true, "Console.txt", 10, true);
  const std::string filler(480, 'x');
  const uint64_t limit = Console::Console::kLogLimitBytes;
  int printed = 0;
  for (uint64_t written = 0; written < limit * 5 / 2; written += 480 + 9) Console::Printf("%08d%s", printed++, filler.c_str());
  Console::DestroyConsole();

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Console.old.txt", "Console.txt"}));
  const std::string old = ReadBytes("Console.old.txt");
  const std::string now = ReadBytes("Console.txt");
  EXPECT_LE(old.size(), limit);
  EXPECT_LE(now.size(), limit);
  EXPECT_GT(old.size() + now.size(), limit);  // only the lines of the first file are gone
  const std::string both = old + now;
  ASSERT_FALSE(both.empty());
  ASSERT_EQ(both.back(), '\n');
  int next = -1;
  for (size_t at = 0; at < both.size();) {
    const size_t end = both.find('\n', at);
    const std::string line = both.substr(at, end - at);
    ASSERT_EQ(line.size(), 8 + filler.size()) << at;
    const int n = std::stoi(line.substr(0, 8));
    if (next >= 0) {
      ASSERT_EQ(n, next);
    }
    next = n + 1;
    at = end + 1;
  }
  EXPECT_EQ(next, printed);

  EXPECT_EQ(Console::Console::OldLogName("Console.txt"), "Console.old.txt");
  EXPECT_EQ(Console::Console::OldLogName("logs.d/Console"), "logs.d/Console.old");
}

// A log sent to a character device (Console.txt linked to the null device or a terminal) is
// appended to from its clean start on: every line reaches the device, nothing is said to have
// failed, and past the bound no old copy is made, so the link stays where it was.
TEST(ConsoleLog, ALogLinkedToADeviceIsAppendedTo) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  termios raw{};
  // The terminal as a program reads it: no echo, no line changes.
  const std::string terminalPath = ptsname(terminal);
  {
    const int side = open(terminalPath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);
    ASSERT_EQ(tcgetattr(side, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(side, TCSANOW, &raw), 0);
    close(side);
  }
  // What the terminal received, read until `want` is there or nothing more comes.
  auto received = [terminal](const std::string& want) {
    std::string got;
    pollfd p{terminal, POLLIN, 0};
    while (got.find(want) == std::string::npos && poll(&p, 1, 5000) > 0) {
      char buffer[65536];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    return got;
  };
  for (const std::string& device : {std::string("/dev/null"), terminalPath}) {
    SCOPED_TRACE(device);
    TempDir dir(TempDir::kEnter);
    std::filesystem::create_symlink(device, dir.File("Console.txt"));
    testing::internal::CaptureStderr();
    Console::CreateConsole();
    Console::theConsole->SetSettingsFile(nullptr);
    Console::theConsole->StartLog(true, "Console.txt", 10, true);
    for (int i = 1; i <= 10; ++i) Console::Printf("line %d", i);
    if (device != "/dev/null") {
      const std::string got = received("line 10\n");
      EXPECT_EQ(got.rfind("Log Cleaned\nline 1\nline 2\n", 0), 0u) << got;
      EXPECT_NE(got.find("line 10\n"), std::string::npos) << got;
    } else {
      // Past the bound a file would move to its old copy.
      const std::string filler(1000, 'x');
      for (uint64_t written = 0; written <= Console::Console::kLogLimitBytes; written += filler.size() + 1)
        Console::Printf("%s", filler.c_str());
    }
    Console::DestroyConsole();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("not written"), std::string::npos);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Console.txt"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Console.txt")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("Console.txt")), device);
  }
  close(terminal);
}

// One log: the core's diagnostics, the profiler's warnings and logged message boxes all
// become console lines (and so reach Console.txt), each echoed once on standard error.
// Whatever printed a peer's text, the console's line is plain and the log and the terminal get
// it as UTF-8: the game's own letters above 0x7f as the characters it draws for them.
TEST(ConsoleLog, EveryLineIsPlainAndTheLogAndTerminalGetItAsUtf8) {
  TempDir dir(TempDir::kEnter);
  Console::CreateConsole();
  Console::theConsole->SetSettingsFile(nullptr);
  Console::theConsole->StartLog(true, "Console.txt", 1, true);
  const char* policy = std::getenv("VQ_MSGBOX");
  const std::string saved = policy ? policy : "";
  setenv("VQ_MSGBOX", "log", 1);
  const Platform::LogSink sink = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&Core::LogLine);

  Console::Printf("Zo\xeb : \x1b[2Jgg\x85\xe2\x80\xae!");
  EXPECT_STREQ(Console::theConsole->GetLine(0), "Zo\xeb : ?[2Jgg?\xe2?\xae!");
  ::testing::internal::CaptureStderr();
  Platform::MessageBox("ERROR", "Update file caf\xe9\x9b refused.", Platform::kMessageBoxOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] Update file caf\xc3\xa9? refused.\n");
  EXPECT_STREQ(Console::theConsole->GetLine(0), "[ERROR] Update file caf\xe9? refused.");
  EXPECT_EQ(ReadBytes("Console.txt"),
            "Log Cleaned\n"
            "Zo\xc3\xab : ?[2Jgg?\xc3\xa2?\xc2\xae!\n"
            "[ERROR] Update file caf\xc3\xa9? refused.\n");

  Platform::SetMessageBoxLog(sink);
  if (policy) setenv("VQ_MSGBOX", saved.c_str(), 1); else unsetenv("VQ_MSGBOX");
  Console::DestroyConsole();
}

TEST(ConsoleLog, DiagnosticsProfilerAndBoxesShareTheOneLog) {
  TempDir dir(TempDir::kEnter);
  Console::CreateConsole();
  Console::theConsole->SetSettingsFile(nullptr);
  const char* policy = std::getenv("VQ_MSGBOX");
  const std::string saved = policy ? policy : "";
  setenv("VQ_MSGBOX", "log", 1);
  const Platform::LogSink sink = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&Core::LogLine);  // as engine start-up installs it

  ::testing::internal::CaptureStderr();
  Core::Log("Making window %s...\n", "Test");
  EXPECT_STREQ(Console::theConsole->GetLine(0), "Making window Test...");
  ProfileStop("ghost");
  EXPECT_STREQ(Console::theConsole->GetLine(0), "WARNING in ProfileStop: tag \"ghost\" was never started. Call is denied.");
  Platform::MessageBox("Error", "Unable to load", Platform::kMessageBoxOk);
  EXPECT_STREQ(Console::theConsole->GetLine(0), "[Error] Unable to load");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Making window Test...\n"
            "WARNING in ProfileStop: tag \"ghost\" was never started. Call is denied.\n"
            "[Error] Unable to load\n");

  Platform::SetMessageBoxLog(sink);
  if (policy) setenv("VQ_MSGBOX", saved.c_str(), 1); else unsetenv("VQ_MSGBOX");
  Console::DestroyConsole();
}

TEST_F(ConsoleFixture, RegistrationConflictsAndReplacement) {
  struct Case {
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {[&] { console_.RegisterVariable(&num, Console::kIntVar, "PING"); }, "Name PING already registered as function!"},
      {[&] { console_.RegisterFunction([](const Console::Argument*, int32_t) {}, 0, "volume"); },
       "Name volume already registered as variable!"},
      {[&] { console_.RegisterMacro({}, "say"); }, "Name say already registered as function!"},
      {[&] { console_.RegisterMacro({}, "M"); }, "Macro M registered"},
      {[&] { console_.RegisterVariable(&num, Console::kIntVar, "m"); }, "Name m already registered as macro!"},
      {[&] { console_.RegisterFunction([](const Console::Argument*, int32_t) {}, 0, "M"); },
       "Name M already registered as macro!"},
  };
  for (Case& c : cases) {
    c.act();
    EXPECT_STREQ(console_.GetLine(0), c.message);
  }

  // An unknown type is the user's to see, in a box.
  static std::vector<std::string> boxes;
  boxes.clear();
  const char* policy = std::getenv("VQ_MSGBOX");
  const std::string saved = policy ? policy : "";
  setenv("VQ_MSGBOX", "log", 1);
  const Platform::LogSink sink = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog([](const char* line) { boxes.emplace_back(line); });
  console_.RegisterVariable(&num, 5, "five");
  Platform::SetMessageBoxLog(sink);
  if (policy) setenv("VQ_MSGBOX", saved.c_str(), 1); else unsetenv("VQ_MSGBOX");
  EXPECT_EQ(boxes, std::vector<std::string>{"[Error] TYPE UNDEFINED!!!!\n"});
  EXPECT_EQ(console_.FindVariable("five"), nullptr);

  // A variable replaced under the same name keeps macros that set it working.
  console_.Execute("bind \"SetNum\" \"num 3;\"");
  int32_t other = 0;
  console_.RegisterVariable(&other, Console::kIntVar, "NUM");
  console_.Execute("SetNum");
  EXPECT_EQ(other, 3);
  EXPECT_EQ(num, 0);

  // A replaced function keeps its place and takes the new handler.
  int hits = 0;
  console_.RegisterFunction([&](const Console::Argument*, int32_t) { ++hits; }, 0, "ping");
  console_.Execute("ping");
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(calls, "");

  // A macro that runs itself stops at the nesting limit.
  console_.Execute("bind \"loop\" \"ping;\"");
  console_.Execute("bind \"loop\" \"ping;loop;\"");
  console_.Execute("loop");
  EXPECT_STREQ(console_.GetLine(0), "Commands nested too deeply!");
  EXPECT_EQ(hits, 1 + 15);

  // Macros that each run the one below four times would run 4^14 pings: the run stops at its
  // budget, says so once, and the next line runs afresh.
  console_.Execute("bind \"m0\" \"ping;\"");
  for (int i = 1; i <= 14; ++i) {
    const std::string below = "m" + std::to_string(i - 1) + ";";
    console_.Execute(("bind \"m" + std::to_string(i) + "\" \"" + below + below + below + below + "\"").c_str());
  }
  hits = 0;
  console_.Execute("m14");
  EXPECT_GT(hits, 1000);
  EXPECT_LT(hits, 100000);
  EXPECT_STREQ(console_.GetLine(0), "Commands ran too long!");
  console_.Execute("ping");
  EXPECT_EQ(console_.GetLine(0), std::string("ping"));
}

TEST_F(ConsoleFixture, CompletionsInListOrder) {
  std::string out[5];
  EXPECT_EQ(console_.FindCompletions("", out), 0);
  int32_t a = 1, b = 2, c = 3;
  console_.RegisterVariable(&a, Console::kIntVar, "s1");
  console_.RegisterVariable(&b, Console::kIntVar, "s2");
  console_.RegisterVariable(&c, Console::kIntVar, "s3");
  console_.RegisterFunction([](const Console::Argument*, int32_t) {}, 2, "s4");
  console_.RegisterFunction([](const Console::Argument*, int32_t) {}, 0, "s5");
  console_.RegisterMacro({}, "s6");
  console_.RegisterMacro({}, "s7");
  // "say" and "sh" also begin with s: variables first, then functions, then macros.
  ASSERT_EQ(console_.FindCompletions("S", out), 5);
  EXPECT_EQ(out[0], "sh: 0");
  EXPECT_EQ(out[1], "s1: 1");
  EXPECT_EQ(out[4], "say (1)");
  ASSERT_EQ(console_.FindCompletions("s", out), 5);
  EXPECT_EQ(console_.FindCompletions("s6", out), 1);
  EXPECT_EQ(out[0], "s6");
  EXPECT_EQ(console_.FindCompletions("s4", out), 1);
  EXPECT_EQ(out[0], "s4 (2)");
}
