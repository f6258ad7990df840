// Text from peers is text: chat lines with control characters, from a player whose name holds a
// line break, are each one line prefixed with their sender on every machine and in every log,
// and none of them writes a line of its own there (a forged drop, a logged box's form) or moves
// a terminal's cursor over its sender's name. A vqsim host and two vqsim clients, each client
// through a proxy that slips its lines in toward the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

struct Text {
  const char* name;
  std::string sent;
  std::string shown;
};

const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"a line break that forges a drop", "hi\nBea was dropped: nothing came from it for 36 seconds.",
       "hi?Bea was dropped: nothing came from it for 36 seconds."},
      {"a carriage return over the sender's name", "\rHost : I resign", "?Host : I resign"},
      {"a tab", "a\tb", "a?b"},
      {"an escape sequence", "\x1b[2Jcleared", "?[2Jcleared"},
      {"a delete", "rub\x7fout", "rub?out"},
      {"a logged box's form", "ok\r\n[Unable to connect!] You are banned.", "ok??[Unable to connect!] You are banned."},
  };
  return texts;
}

// The log's lines, whole.
std::vector<std::string> LogLines(const std::string& dir) {
  std::vector<std::string> lines;
  const std::string log = Read(dir + "/Console.txt");
  size_t at = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; at = end + 1, end = log.find('\n', at))
    lines.push_back(log.substr(at, end - at));
  return lines;
}

TEST(PeerText, EachChatLineIsOneLinePrefixedWithItsSenderOnEveryMachineAndInEveryLog) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "1", "--seed", "4", "--turns", "6"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  // Each client's proxy says the lines in its client's name at the second turn's start.
  auto saying = [](const std::string& tag) {
    return [tag](Proxy& proxy, const Match::Bytes& frame) {
      if (frame[0] == Match::kRunTurn && proxy.running == 2)
        for (const Text& t : Texts()) proxy.InjectUp(Match::BuildChat({0, tag + t.sent}));
      return Proxy::kPass;
    };
  };
  Proxy m, b;
  m.down = saying("m:");
  b.down = saying("b:");
  Proc mallory = JoinThrough(m, port, "mallory", {"--name", "Mal\nlory"});
  Proc bea = JoinThrough(b, port, "bea", {"--name", "Bea"});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(mallory, 60.0), 0) << Read(mallory.dir + "/err.txt");
  EXPECT_EQ(Finish(bea, 60.0), 0) << Read(bea.dir + "/err.txt");
  StopProxy(m);
  StopProxy(b);
  EXPECT_EQ(m.ClientName(), "Mal?lory");

  struct Reader {
    const Proc* machine;
    std::vector<std::string> senders;  // whose lines it shows: (name, tag)
  };
  const Reader readers[] = {{&host, {"Mal?lory : m:", "Bea : b:"}}, {&bea, {"Mal?lory : m:"}}, {&mallory, {"Bea : b:"}}};
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.machine->dir);
    const std::vector<std::string> lines = LogLines(r.machine->dir);
    for (const std::string& prefix : r.senders)
      for (const Text& t : Texts())
        EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + t.shown), 1) << t.name;
    for (const std::string& l : lines) {
      EXPECT_NE(l.rfind("Bea was dropped", 0), 0u) << "a forged line";
      EXPECT_NE(l.rfind("[Unable to connect!]", 0), 0u) << "a forged line";
      EXPECT_NE(l.rfind("Host : I resign", 0), 0u) << "a forged line";
      for (char ch : l) EXPECT_FALSE((unsigned char)ch < 0x20 || ch == 0x7f) << "a control character in: " << l;
    }
  }
  const std::vector<std::string> onHost = LogLines(host.dir);
  EXPECT_EQ(std::count(onHost.begin(), onHost.end(), "Mal?lory : Logged in"), 1);
}

}  // namespace
