// What the match says of the messages it refuses: each kind from each sender once in a turn,
// as it is first met, and the rest of that turn's as one count when the turn is over, so
// that a flood of refused messages fills no console and hides nothing.
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Console.h"
#include "game/match/SessionInternal.h"

namespace Match::Internal {

namespace {

// A leaf: lines are printed only after it is released.
std::mutex& RefusalsLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
// The turn being counted, and for each kind and sender the refusals after the first.
int32_t countedTurn = INT_MIN;
std::map<std::pair<std::string, int32_t>, uint32_t> counts;

// The counts of the turn as lines; the table starts afresh.
void TakeCounts(std::vector<std::string>* lines) {
  for (const auto& [key, more] : counts) {
    if (more == 0) continue;
    char line[256];
    std::snprintf(line, sizeof line, "Match: refused %u more of %s from connection %d this turn\n", unsigned(more),
                  key.first.c_str(), int(key.second));
    lines->push_back(line);
  }
  counts.clear();
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) Console::Printf("%s", l.c_str());
}

}  // namespace

void Refuse(const char* what, int32_t slot) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(RefusalsLock());
    const int32_t turn = TurnCounter;
    if (turn != countedTurn) {
      TakeCounts(&lines);
      countedTurn = turn;
    }
    auto [at, first] = counts.try_emplace({what, slot}, 0u);
    if (first) {
      char line[256];
      std::snprintf(line, sizeof line, "Match: refused %s from connection %d\n", what, int(slot));
      lines.push_back(line);
    } else {
      ++at->second;
    }
  }
  Print(lines);
}

void SayRefusals(bool ended) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(RefusalsLock());
    if (!ended && TurnCounter == countedTurn) return;
    TakeCounts(&lines);
    countedTurn = ended ? INT_MIN : int32_t(TurnCounter);
  }
  Print(lines);
}

}  // namespace Match::Internal
