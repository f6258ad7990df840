#pragma once
#include <cstdint>
#include <string>

// What tells a program from outside that it must end: a terminal's hang-up (SIGHUP), a
// termination (SIGTERM) or an interrupt (SIGINT), its display gone (the X server died or the
// desktop logged out), or its window gone (destroyed by another program, as a window manager
// or a "close window" tool may). A signal only records the request: the main loop sees it at
// the start of its next pass and ends the program by its ordinary road. A lost display cannot
// wait for that (the display library's call that met it never returns), so the thread that
// met it says the program's last words at once and ends the process; a lost window ends the
// same way, as everything the program would do on its ordinary road meets the window it no
// longer has. An ordinary end that overruns its bound is cut short by the watch's own thread,
// after the last words; these have a bound of their own, so the process is gone
// kOrdinaryEndMs + kLastWordsMs after a signal at most, and kLastWordsMs after a lost display
// or window. No exit handler runs on these ends.
namespace Platform {

struct EndRequest {
  enum class Cause : uint8_t { kNone, kSignal, kDisplayLost, kWindowLost };
  Cause cause = Cause::kNone;
  int signal = 0;  // kSignal: its number
};

// From a signal to the cut of an ordinary end that has not finished.
constexpr uint32_t kOrdinaryEndMs = 4000;
// What the last words may take before the process ends without them.
constexpr uint32_t kLastWordsMs = 2000;

// The program's last words at an abrupt end: say `why` and keep what must be kept (files
// whole, links closed). They run on the thread that lost the display or the window, or on the
// watch's own when the ordinary end overran its bound; they never touch the display.
using LastWordsFn = void (*)(const char* why);

// Installs the signal handlers and starts the watch's thread, once per process (a signal
// that was ignored when the program started, as under nohup, stays ignored); a later call
// only replaces the last words.
void WatchForEnd(LastWordsFn lastWords);
// The display layer's part: from now on a lost connection to the X display ends the program
// as above. Called once the display is open.
void WatchDisplayConnection();
// The display layer's part once it has found its window gone: the program ends at once, as for
// a lost display, with its own words. Called outside the display library's calls.
[[noreturn]] void EndForLostWindow();

// The first request that came; kNone while none has.
EndRequest EndRequested();
// The request in words, for the line that says why the program ends ("the terminal hung up
// (SIGHUP)"); empty for none.
std::string EndRequestText(const EndRequest& request);
// The process's exit status after a request: 128 + the signal's number, 1 for a lost
// display or window; 0 when none came.
int EndExitStatus();

}  // namespace Platform
