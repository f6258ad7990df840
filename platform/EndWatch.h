#pragma once
#include <cstdint>
#include <string>

// What tells a program from outside that it must end: a terminal's hang-up (SIGHUP), a
// termination (SIGTERM) or an interrupt (SIGINT), or its display gone (the X server died or
// the desktop logged out). A signal only records the request: the main loop sees it at the
// start of its next pass and ends the program by its ordinary road. A lost display cannot
// wait for that (the display library's call that met it never returns), so the thread that
// met it says the program's last words at once and ends the process. An ordinary end that
// overruns its bound is cut short by the watch's own thread, after the last words; these have
// a bound of their own, so the process is gone kOrdinaryEndMs + kLastWordsMs after a signal at
// most, and kLastWordsMs after a lost display. No exit handler runs on these ends.
namespace Platform {

struct EndRequest {
  enum class Cause : uint8_t { kNone, kSignal, kDisplayLost };
  Cause cause = Cause::kNone;
  int signal = 0;  // kSignal: its number
};

// From a signal to the cut of an ordinary end that has not finished.
constexpr uint32_t kOrdinaryEndMs = 4000;
// What the last words may take before the process ends without them.
constexpr uint32_t kLastWordsMs = 2000;

// The program's last words at an abrupt end: say `why` and keep what must be kept (files
// whole, links closed). They run on the thread that lost the display, or on the watch's own
// when the ordinary end overran its bound; they never touch the display.
using LastWordsFn = void (*)(const char* why);

// Installs the signal handlers and starts the watch's thread, once per process (a signal
// that was ignored when the program started, as under nohup, stays ignored); a later call
// only replaces the last words.
void WatchForEnd(LastWordsFn lastWords);
// The display layer's part: from now on a lost connection to the X display ends the program
// as above. Called once the display is open.
void WatchDisplayConnection();

// The first request that came; kNone while none has.
EndRequest EndRequested();
// The request in words, for the line that says why the program ends ("the terminal hung up
// (SIGHUP)"); empty for none.
std::string EndRequestText(const EndRequest& request);
// The process's exit status after a request: 128 + the signal's number, 1 for a lost
// display; 0 when none came.
int EndExitStatus();

}  // namespace Platform
