// Text from peers is text: chat lines with control characters, C1 controls, separators,
// direction overrides and malformed UTF-8, from players whose names hold the same, are each
// one line prefixed with their sender on every machine and in every log, and none of them
// writes a line of its own there (a forged drop, a logged box's form), moves a terminal's
// cursor over its sender's name or turns its text around; the longest line the host accepts
// shows whole after the longest name. A vqsim host and two vqsim clients, each client through
// a proxy that slips its lines in toward the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"
#include "platform/SystemText.h"
#include "support/PlainLine.h"

namespace {

using namespace VqsimProcs;

// `shown`: the line as the game draws it, one byte a character; its logs hold it as UTF-8.
struct Text {
  const char* name;
  std::string sent;
  std::string shown;
};

// The proxies' tags ("m:", "b:") and the longest text after them fill a chat message.
std::string LongestText() {
  std::string text;
  while (text.size() < size_t(Match::kChatTextBytes - 1 - 2)) text += "caf\xe9 au lait, ";
  text.resize(Match::kChatTextBytes - 1 - 2 - 4);
  return text + " end";
}

const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"a line break that forges a drop", "hi\nBea was dropped: nothing came from it for 36 seconds.",
       "hi?Bea was dropped: nothing came from it for 36 seconds."},
      {"a carriage return over the sender's name", "\rHost : I resign", "?Host : I resign"},
      {"a tab", "a\tb", "a?b"},
      {"an escape sequence", "\x1b[2Jcleared", "?[2Jcleared"},
      {"a delete", "rub\x7fout", "rub?out"},
      {"a logged box's form", "ok\r\n[Unable to connect!] You are banned.", "ok??[Unable to connect!] You are banned."},
      {"raw C1 controls", "next\x85line \x9b""2Jcsi", "next?line ?2Jcsi"},
      {"C1 controls in UTF-8", "next\xc2\x85line \xc2\x9b""2Jcsi", "next\xc2?line \xc2?2Jcsi"},
      {"line and paragraph separators", "one\xe2\x80\xa8two\xe2\x80\xa9three", "one\xe2?\xa8two\xe2?\xa9three"},
      {"a right-to-left override", "see \xe2\x80\xaegpj.exe", "see \xe2?\xaegpj.exe"},
      {"direction isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9cy", "\xe2?\xa6x\xe2?\xa9\xe2??\xd8?y"},
      {"a lone continuation byte", "a\x80""b\xbf", "a?b\xbf"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0?\xaf"},
      {"a surrogate", "\xed\xa0\x80!", "\xed\xa0?!"},
      {"a sequence cut at the end", "cut\xe2\x82", "cut\xe2?"},
      {"Latin-1 as the game types it", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
      {"the longest line the host accepts", LongestText(), LongestText()},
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
  Proc mallory = JoinThrough(m, port, "mallory", {"--name", "Mal\nlo\x85ry\xe2\x80\xae"});
  // The longest name a record holds.
  Proc bea = JoinThrough(b, port, "bea", {"--name", "Beatrice Longfield"});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(mallory, 60.0), 0) << Read(mallory.dir + "/err.txt");
  EXPECT_EQ(Finish(bea, 60.0), 0) << Read(bea.dir + "/err.txt");
  StopProxy(m);
  StopProxy(b);
  const std::string mal = "Mal?lo?ry\xe2?\xae", bea18 = "Beatrice Longfield";
  EXPECT_EQ(m.ClientName(), mal);

  struct Reader {
    const Proc* machine;
    std::vector<std::string> senders;  // whose lines it shows: (name, tag)
  };
  const Reader readers[] = {{&host, {mal + " : m:", bea18 + " : b:"}}, {&bea, {mal + " : m:"}}, {&mallory, {bea18 + " : b:"}}};
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.machine->dir);
    const std::vector<std::string> lines = LogLines(r.machine->dir);
    for (const std::string& prefix : r.senders)
      for (const Text& t : Texts())
        EXPECT_EQ(std::count(lines.begin(), lines.end(), Platform::SystemText(prefix + t.shown)), 1) << t.name;
    for (const std::string& l : lines) {
      EXPECT_NE(l.rfind("Bea was dropped", 0), 0u) << "a forged line";
      EXPECT_NE(l.rfind("[Unable to connect!]", 0), 0u) << "a forged line";
      EXPECT_NE(l.rfind("Host : I resign", 0), 0u) << "a forged line";
      EXPECT_TRUE(IsPlainLine(l)) << "not one plain line: " << l;
    }
  }
  const std::vector<std::string> onHost = LogLines(host.dir);
  EXPECT_EQ(std::count(onHost.begin(), onHost.end(), Platform::SystemText(mal + " : Logged in")), 1);
}

}  // namespace
