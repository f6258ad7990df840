#pragma once
// The goal lines the benchmarks print after their runs, one per goal, read by bench/run.sh:
//   goal: WORK | FIGURE | GOAL | FALLS SHORT ABOVE | VERDICT
// Ratios come from repeats of ours and the peer run alternately in one process, so a loaded
// machine slows both alike; the median of the repeats is the figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace Bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

template <class F>
double Milliseconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Interleaved {
  std::vector<double> ours, peer, ratios;
  double OursMedian() const { return Median(ours); }
  double PeerMedian() const { return Median(peer); }
  // The median of the per-repeat ratios: each ratio compares two runs made side by side.
  double Ratio() const { return Median(ratios); }
};

// Each repeat times ours then the peer (or the peer first on odd repeats), in milliseconds.
template <class Ours, class Peer>
Interleaved RunInterleaved(int repeats, Ours&& ours, Peer&& peer) {
  Interleaved r;
  for (int i = 0; i < repeats; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    r.ours.push_back(a);
    r.peer.push_back(b);
    r.ratios.push_back(b > 0.0 ? a / b : 0.0);
  }
  return r;
}

inline const char* Verdict(double value, double goal, double fallsShortAbove) {
  if (value <= goal) return "met";
  if (value <= fallsShortAbove) return "short of the goal";
  return "falls short";
}

inline std::string Format(const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

// A ratio against a peer: "0.74x ODE", goal "at most 0.8x", falls short above 1.0x.
inline void PrintRatio(const std::string& work, double ratio, const std::string& peer, double goal,
                       double fallsShortAbove, const std::string& detail = "") {
  std::printf("goal: %s | %.2fx %s%s | at most %sx | %sx | %s\n", work.c_str(), ratio, peer.c_str(),
              detail.empty() ? "" : (" (" + detail + ")").c_str(), Format("%g", goal).c_str(),
              Format("%g", fallsShortAbove).c_str(), Verdict(ratio, goal, fallsShortAbove));
  std::fflush(stdout);
}

// A figure with a bound in its own unit: "1.7 us", goal "at most 2 us", falls short above 5 us.
inline void PrintBound(const std::string& work, double value, const std::string& unit, double goal,
                       double fallsShortAbove, const std::string& detail = "") {
  std::printf("goal: %s | %s %s%s | at most %s %s | %s %s | %s\n", work.c_str(), Format("%.3g", value).c_str(),
              unit.c_str(), detail.empty() ? "" : (" (" + detail + ")").c_str(), Format("%g", goal).c_str(),
              unit.c_str(), Format("%g", fallsShortAbove).c_str(), unit.c_str(),
              Verdict(value, goal, fallsShortAbove));
  std::fflush(stdout);
}

// A figure whose goal is judged elsewhere (against another build).
inline void PrintFigure(const std::string& work, double value, const std::string& unit, const std::string& goal) {
  std::printf("goal: %s | %s %s | %s | - | see the goal\n", work.c_str(), Format("%.4g", value).c_str(), unit.c_str(),
              goal.c_str());
  std::fflush(stdout);
}

}  // namespace Bench
