// Honest chat and drawings never cost a player on a slow link its seat: a vqsim host, a victim
// whose link from the host takes a few kilobytes a second (its proxy reads that slowly, with
// small buffers), and up to six senders, each a vqsim client whose proxy slips in chat lines of
// 250 bytes just under the chat budget, and drawings just under theirs. The victim's turns
// reach it about when they reach the others, it keeps its seat, every machine and the replays
// play the same turns, and its blackboard ends as the host's; when some lines were left out for
// it, it is told once by each cause that left them out. A sender past the burst at a person's pace (the budget's rate scaled up,
// and the sender's with it) loses nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Blackboard.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Clock = std::chrono::steady_clock;

// What of the chatters' lines the victim may miss.
enum class Loss { kNone, kSome, kAny };

struct RelayCase {
  const char* name;
  int32_t chatters;  // senders of chat lines, 3.9 a second each
  int32_t drawers;   // senders of drawings, 95 a second each (the first senders do both)
  double victimBytesPerSecond;
  Loss loss;
  // One chatter at a person's pace, a line every 1.5 s for a minute, all twenty times faster:
  // the host's chat budget too (80 lines a second after the burst of 20).
  bool personPace = false;
};

void PrintTo(const RelayCase& c, std::ostream* out) { *out << c.name; }

constexpr int32_t kTurns = 20;
constexpr auto kFlood = std::chrono::seconds(8);
constexpr int32_t kPersonLines = 40;
constexpr int32_t kPaceFactor = 20;
// The turns are played at least this far apart, as people play them.
constexpr auto kTurnPace = std::chrono::milliseconds(300);
// How much later than the others the victim may be told a turn has started: its own turn
// messages, what the relays may put before them, and its small buffers, at 3 kB a second.
constexpr double kMostLagSeconds = 5.0;

std::string ChatText(int32_t sender, int32_t i, size_t bytes) {
  std::string t = "c" + std::to_string(sender) + " " + std::to_string(i) + " ";
  return t + std::string(bytes - t.size(), 'x');
}

// Every drawing lies within 100 of the centre, each one of its own; the first drawer's last
// erase there clears them all, and its last strokes, far from it, are then the whole board.
const Math::Vector3 kCentre(500, 500, 0);
Match::BlackboardMessage Drawing(int32_t sender, int32_t i) {
  const float x = kCentre.x - 30.0f + float(i % 60) + 0.125f * float(sender);
  const float y = kCentre.y - 25.0f + 0.5f * float(i / 60);
  return {0, {x, y, 0}, {x + 1, y + 1, 0}};
}
constexpr int32_t kLastStrokes = 20;
Match::BlackboardMessage LastStroke(int32_t j) {
  return {0, {-500.0f + float(j) * 10.0f, -500, 0}, {-500.0f + float(j) * 10.0f, -490, 0}};
}

std::string Key(const Math::Vector3& a, const Math::Vector3& b) {
  return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(b.x) + "," + std::to_string(b.y);
}

std::vector<std::string> InUse(const Blackboard::Board& b) {
  std::vector<std::string> out;
  for (int32_t k = 0; k < Blackboard::kStrokes; ++k) {
    const Blackboard::Stroke& s = b.strokes[(b.next + k) % Blackboard::kStrokes];
    if (s.inUse != 0) out.push_back(Key(s.a, s.b));
  }
  return out;
}

// The chat lines a machine's log shows from each sender (by its name): the numbers of its
// lines in the order they came.
std::map<std::string, std::vector<int32_t>> LinesBySender(const std::string& dir, const std::vector<std::string>& names) {
  std::map<std::string, std::vector<int32_t>> out;
  std::istringstream in(Read(dir + "/Console.txt"));
  for (std::string l; std::getline(in, l);) {
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string head = names[k] + " : c" + std::to_string(k) + " ";
      if (l.rfind(head, 0) == 0) out[names[k]].push_back(std::stoi(l.substr(head.size())));
    }
  }
  return out;
}

std::string Field(const std::string& dir, const std::string& name) {
  const std::string out = Read(dir + "/out.txt");
  const size_t end = out.rfind("end turns=");
  if (end == std::string::npos) return "";
  const size_t at = out.find(" " + name, end);
  if (at == std::string::npos) return "";
  const size_t from = at + 1 + name.size();
  return out.substr(from, out.find_first_of(" \n", from) - from);
}

class ChatRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(ChatRelay, TheVictimKeepsItsSeatAndItsTurnsAndIsToldOnceOfWhatItMissed) {
  const RelayCase& c = GetParam();
  const int32_t senders = std::max(c.chatters, c.drawers);
  std::vector<std::string> hostArgs = {"--host", "0", "--players", std::to_string(2 + senders), "--ships", "1",
                                       "--seed", "9", "--turns", std::to_string(kTurns)};
  if (c.personPace) hostArgs.insert(hostArgs.end(), {"--chat-budget", std::to_string(4 * kPaceFactor) + ",20"});
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  // The victim's link: its proxy reads from the host at its pace, through small buffers, and
  // notes when each turn's start reaches it and what its common board holds.
  std::mutex lock;
  std::map<int32_t, Clock::time_point> victimSaw, othersSaw;
  Blackboard::Board victimBoard;
  Proxy v;
  v.hostReceiveBuffer = 2048;
  v.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (frame[0] == Match::kRunTurn) victimSaw[proxy.running] = Clock::now();
      Match::BlackboardMessage m;
      if (frame[0] == Match::kBlackboardStroke && Match::ParseStroke(frame.data(), int32_t(frame.size()), &m))
        Blackboard::AddStroke(victimBoard, m.from.x, m.from.y, m.to.x, m.to.y);
      if (frame[0] == Match::kBlackboardErase && Match::ParseErase(frame.data(), int32_t(frame.size()), &m))
        Blackboard::EraseAt(victimBoard, m.from);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(double(frame.size() + 2) / c.victimBytesPerSecond));
    return Proxy::kPass;
  };
  Proc victim = JoinThrough(v, port, "victim");

  // The senders. The first one's proxy plays the turns at a person's pace, notes when each
  // turn's start reaches it and the strokes the host passes on to it, and holds the match
  // before its last turns until what was sent has settled on the victim's board.
  std::atomic<bool> sent{false};
  std::set<std::string> firstSaw;
  std::vector<std::string> lastBoard;
  for (int32_t j = 0; j < kLastStrokes; ++j) {
    Blackboard::Board b;
    const Match::BlackboardMessage m = LastStroke(j);
    Blackboard::AddStroke(b, m.from.x, m.from.y, m.to.x, m.to.y);
    lastBoard.push_back(InUse(b)[0]);
  }
  std::vector<std::unique_ptr<Proxy>> proxies;
  std::vector<Proc> clients;
  for (int32_t k = 0; k < senders; ++k) {
    proxies.push_back(std::make_unique<Proxy>());
    if (k == 0) {
      proxies[0]->down = [&](Proxy& proxy, const Match::Bytes& frame) {
        Match::BlackboardMessage m;
        if (frame[0] == Match::kBlackboardStroke && Match::ParseStroke(frame.data(), int32_t(frame.size()), &m)) {
          std::lock_guard<std::mutex> hold(lock);
          firstSaw.insert(Key(m.from, m.to));
        }
        if (frame[0] != Match::kRunTurn) return Proxy::kPass;
        {
          std::lock_guard<std::mutex> hold(lock);
          othersSaw[proxy.running] = Clock::now();
        }
        std::this_thread::sleep_for(kTurnPace);
        if (proxy.running == kTurns - 2) {
          EXPECT_TRUE(WaitUntil(60.0 * kPatience, [&] {
            std::lock_guard<std::mutex> hold(lock);
            return sent.load() && (c.drawers == 0 || InUse(victimBoard) == lastBoard);
          })) << "what was sent did not settle on the victim's board";
        }
        return Proxy::kPass;
      };
    }
    clients.push_back(JoinThrough(*proxies[size_t(k)], port, "sender" + std::to_string(k)));
  }
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return proxies[0]->running.load() >= 2; }));

  // Each sender's chat and drawings, on its own schedule; then, once the host has passed on
  // every other drawer's last stroke, the first drawer clears the board and draws its last.
  std::vector<int32_t> linesSent(size_t(senders), 0), strokesSent(size_t(senders), 0);
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < senders; ++k) {
    threads.emplace_back([&, k] {
      Proxy& p = *proxies[size_t(k)];
      const auto start = Clock::now();
      const auto chatEvery = c.personPace ? std::chrono::duration<double>(1.5 / kPaceFactor)
                                          : std::chrono::duration<double>(1.0 / 3.9);
      const auto drawEvery = std::chrono::duration<double>(1.0 / 95.0);
      auto nextChat = start, nextDraw = start;
      int32_t& strokes = strokesSent[size_t(k)];
      const bool chats = k < c.chatters, draws = k < c.drawers;
      while (true) {
        const auto now = Clock::now();
        const bool chatting = chats && (c.personPace ? linesSent[size_t(k)] < kPersonLines : now - start < kFlood);
        const bool drawing = draws && now - start < kFlood;
        if (!chatting && !drawing) break;
        if (chatting && now >= nextChat) {
          if (!p.InjectUp(Match::BuildChat({0, ChatText(k, linesSent[size_t(k)], c.personPace ? 100 : 250)}))) break;
          ++linesSent[size_t(k)];
          nextChat += std::chrono::duration_cast<Clock::duration>(chatEvery);
        }
        if (drawing && now >= nextDraw) {
          if (!p.InjectUp(Match::BuildStroke(Drawing(k, strokes++)))) break;
          nextDraw += std::chrono::duration_cast<Clock::duration>(drawEvery);
        }
        std::this_thread::sleep_until(std::min(chatting ? nextChat : nextDraw, drawing ? nextDraw : nextChat));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  if (c.drawers > 0) {
    // The host takes each connection's messages in order, not one connection's before another's.
    EXPECT_TRUE(WaitUntil(60.0 * kPatience, [&] {
      std::lock_guard<std::mutex> hold(lock);
      for (int32_t k = 1; k < c.drawers; ++k) {
        const Match::BlackboardMessage last = Drawing(k, strokesSent[size_t(k)] - 1);
        if (firstSaw.count(Key(last.from, last.to)) == 0) return false;
      }
      return true;
    })) << "the host passed on the drawers' last strokes";
    proxies[0]->InjectUp(Match::BuildErase({0, kCentre, {}}));
    for (int32_t j = 0; j < kLastStrokes; ++j) proxies[0]->InjectUp(Match::BuildStroke(LastStroke(j)));
  }
  sent.store(true);

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(victim, 60.0), 0) << Read(victim.dir + "/err.txt");
  for (Proc& p : clients) EXPECT_EQ(Finish(p, 60.0), 0) << Read(p.dir + "/err.txt");
  StopProxy(v);
  for (auto& p : proxies) StopProxy(*p);

  // Every machine and both replays played the same turns; nobody was dropped.
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), size_t(kTurns));
  EXPECT_EQ(TurnLines(victim.dir), expected);
  for (const Proc& p : clients) EXPECT_EQ(TurnLines(p.dir), expected) << p.dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(victim.dir)), expected);
  std::vector<const Proc*> all = {&host, &victim};
  for (const Proc& p : clients) all.push_back(&p);
  for (const Proc* m : all) {
    EXPECT_EQ(ConsoleCount(m->dir, " was dropped: "), 0) << m->dir << Read(m->dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(m->dir, "stopped taking"), 0) << m->dir;
  }
  // Each turn's start reached the victim about when it reached the others.
  double lag = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [turn, at] : victimSaw)
      if (othersSaw.count(turn) != 0)
        lag = std::max(lag, std::chrono::duration<double>(at - othersSaw[turn]).count());
    EXPECT_GE(victimSaw.size(), size_t(kTurns - 1));
  }
  EXPECT_LE(lag, kMostLagSeconds);

  // The chatters' lines on the victim: each once, in order; told once when some did not come.
  std::vector<std::string> names;
  for (auto& p : proxies) names.push_back(p->ClientName());
  const auto got = LinesBySender(victim.dir, names);
  int32_t missing = 0;
  for (int32_t k = 0; k < c.chatters; ++k) {
    const auto it = got.find(names[size_t(k)]);
    const std::vector<int32_t> lines = it == got.end() ? std::vector<int32_t>() : it->second;
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i], lines[i - 1]) << names[size_t(k)];
    missing += linesSent[size_t(k)] - int32_t(lines.size());
  }
  // Told once by each cause that left lines out: its link, or its share of everyone's relays,
  // which two chatters at this pace never pass.
  const int32_t byLink = ConsoleCount(victim.dir, "chat lines did not reach you: your link could not take them");
  const int32_t byShare = ConsoleCount(victim.dir, "chat lines did not reach you: more came at once than the host");
  EXPECT_LE(byLink, 1);
  EXPECT_LE(byShare, 1);
  EXPECT_EQ(byLink + byShare > 0, missing > 0) << missing << " lines missing";
  if (c.chatters <= 2) {
    EXPECT_EQ(byShare, 0);
  }
  if (c.loss == Loss::kNone) {
    EXPECT_EQ(missing, 0);
  } else if (c.loss == Loss::kSome) {
    EXPECT_GT(missing, 0) << "the case sends no more than the victim takes";
  }
  // And on the host, which reads every sender at once: every line.
  const auto onHost = LinesBySender(host.dir, names);
  for (int32_t k = 0; k < c.chatters; ++k) {
    const auto it = onHost.find(names[size_t(k)]);
    EXPECT_EQ(it == onHost.end() ? 0 : int32_t(it->second.size()), linesSent[size_t(k)]) << names[size_t(k)];
  }
  EXPECT_EQ(Field(victim.dir, "board="), Field(host.dir, "board=")) << "the blackboards";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, ChatRelay,
    ::testing::Values(RelayCase{"OneChatterAt20kB", 1, 0, 20000, Loss::kNone},
                      RelayCase{"OneChatterAt3kB", 1, 0, 3000, Loss::kAny},
                      RelayCase{"FourChattersAt3kB", 4, 0, 3000, Loss::kSome},
                      RelayCase{"SixChattersAt3kB", 6, 0, 3000, Loss::kSome},
                      RelayCase{"SixChattersAt5kB", 6, 0, 5000, Loss::kSome},
                      RelayCase{"FiveChattersAt8kB", 5, 0, 8000, Loss::kSome},
                      RelayCase{"SixChattersAt20kB", 6, 0, 20000, Loss::kSome},
                      RelayCase{"TwoChattersAndDrawersAt3kB", 2, 2, 3000, Loss::kAny},
                      RelayCase{"ThreeDrawersAt8kB", 0, 3, 8000, Loss::kNone},
                      RelayCase{"APersonPastTheBurstAt3kB", 1, 0, 3000, Loss::kNone, true}),
    [](const ::testing::TestParamInfo<RelayCase>& i) { return std::string(i.param.name); });

}  // namespace
