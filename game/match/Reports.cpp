// What the turn protocol's checks and the catch-up's comparison of a recorded ship with the
// world say. A peer's message raises them, and nothing a peer sends may stop a running match:
// a box on the main thread holds the planning clock and the turn engine until somebody answers
// it, and the other machines wait for this one meanwhile, or drop it. In a match (live, or the
// catch-up that brings a joiner into one) each kind is said once, on the chat line, which the
// console logs too; outside one (a saved replay played back) in a box, once per playback.
#include <atomic>

#include "game/match/SessionInternal.h"
#include "platform/MessageBox.h"

namespace Match::Internal {

namespace {

// One bit per kind said since the match started.
std::atomic<uint32_t> said{0};

}  // namespace

void Report(ReportKind kind, const char* caption, const char* text) {
  const uint32_t bit = 1u << uint32_t(kind);
  if ((said.fetch_or(bit) & bit) != 0) return;
  // A client's copy being played is its match too; a saved replay played is no one's.
  const bool inMatch = NetworkModeNow() == 1 ? PlaysHostsMatch() : HostInMatch();
  if (!inMatch) {
    Platform::MessageBox(caption, text, Platform::kMessageBoxOk);
    return;
  }
  ShowChatLine(-1, text, 0.8f, 0.4f, 0.4f);
}

void ResetReports() { said.store(0); }

}  // namespace Match::Internal
