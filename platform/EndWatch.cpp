#include "platform/EndWatch.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace Platform {
namespace {

// The first request: 0 none, kDisplayLost, kWindowLost, else the signal's number. Read and
// written by signal handlers, so a lock-free atomic and nothing else.
constexpr int kDisplayLost = -1;
constexpr int kWindowLost = -2;
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<LastWordsFn> lastWords{nullptr};
// Whoever starts the last words says them; anyone after waits for the end.
std::atomic<bool> wordsTaken{false};

// The watch's wake-up: a byte per request, written by the handlers ('s' a signal, 'd' the
// display or the window lost).
int wakeRead = -1;
int wakeWrite = -1;
// The process that installed the handlers: a child between fork and exec shares them, and
// its signals are not this program's.
pid_t owner = 0;
std::once_flag installed;

constexpr int kWatched[] = {SIGHUP, SIGTERM, SIGINT};

int64_t NowMs() { return Counter() / (CounterFrequency() / 1000); }

void Record(int cause) {
  int none = 0;
  requested.compare_exchange_strong(none, cause);
}

void Wake(char what) {
  if (wakeWrite < 0) return;
  const int saved = errno;
  // A full pipe holds a wake already.
  [[maybe_unused]] const ssize_t n = write(wakeWrite, &what, 1);
  errno = saved;
}

void OnSignal(int signal) {
  if (getpid() != owner) return;
  Record(signal);
  Wake('s');
}

[[noreturn]] void EndProcess() { _exit(EndExitStatus()); }

// False when another thread has taken the words.
bool SayLastWords(const char* why) {
  if (wordsTaken.exchange(true)) return false;
  if (LastWordsFn words = lastWords.load()) words(why);
  return true;
}

EndRequest RequestOf(int cause) {
  EndRequest r;
  if (cause == kDisplayLost) r.cause = EndRequest::Cause::kDisplayLost;
  if (cause == kWindowLost) r.cause = EndRequest::Cause::kWindowLost;
  if (cause > 0) {
    r.cause = EndRequest::Cause::kSignal;
    r.signal = cause;
  }
  return r;
}

// A lost display's or window's end: the words said on this thread, then the process ended,
// within the last words' bound.
[[noreturn]] void EndAtOnce(int cause) {
  Record(cause);
  Wake('d');
  if (!SayLastWords(EndRequestText(RequestOf(cause)).c_str())) {
    // Another thread says them and ends the process: this one goes no further.
    for (;;) pause();
  }
  EndProcess();
}

// The display library calls this on a broken connection and ends the process itself when it
// returns, through the exit handlers; those would tear down tasks whose frames are still on
// this very stack. So it never returns.
int OnDisplayLost(Display*) { EndAtOnce(kDisplayLost); }

void Watch() {
  int64_t deadline = -1;
  while (deadline < 0 || NowMs() < deadline) {
    const int timeout = deadline < 0 ? -1 : int(std::max<int64_t>(0, deadline - NowMs()));
    pollfd wake{wakeRead, POLLIN, 0};
    if (poll(&wake, 1, timeout) <= 0) continue;
    char got[64];
    const ssize_t n = read(wakeRead, got, sizeof got);
    // The first request sets the bound: the ordinary end's for a signal, the last words' for a
    // lost display or window (which says them at once).
    if (n > 0 && deadline < 0) deadline = NowMs() + (got[0] == 'd' ? kLastWordsMs : kOrdinaryEndMs);
  }
  // The ordinary end overran its bound (or the words of a lost display or window did): the
  // words, if nobody has said them, on a thread of their own, as they may wait on a lock the
  // stuck thread holds; then the end, said or not.
  if (!wordsTaken.load()) {
    const std::string why = EndRequestText(EndRequested()) + ", and the program did not end within " +
                            std::to_string(kOrdinaryEndMs / 1000) + " seconds";
    try {
      std::thread([why] {
        if (SayLastWords(why.c_str())) EndProcess();
      }).detach();
      SleepMilliseconds(kLastWordsMs);
    } catch (const std::system_error&) {
      // No thread to spare: the end comes without the words.
    }
  }
  EndProcess();
}

void Install() {
  owner = getpid();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = fds[0];
  wakeWrite = fds[1];
  // The watch reads with poll: the read end may block.
  fcntl(wakeRead, F_SETFL, fcntl(wakeRead, F_GETFL) & ~O_NONBLOCK);
  try {
    std::thread(Watch).detach();
  } catch (const std::system_error&) {
    // Without the watch no bound holds, and a signal would end nothing: leave them alone.
    return;
  }
  // A write to a peer gone away (the display's connection, a closed pipe) fails with its error
  // rather than killing the program unsaid: the display's then ends it as above.
  struct sigaction broken {};
  if (sigaction(SIGPIPE, nullptr, &broken) == 0 && broken.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  for (const int s : kWatched) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = &OnSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(s, &act, nullptr);
  }
}

}  // namespace

void WatchForEnd(LastWordsFn words) {
  lastWords.store(words);
  std::call_once(installed, &Install);
}

void WatchDisplayConnection() { XSetIOErrorHandler(&OnDisplayLost); }

void EndForLostWindow() { EndAtOnce(kWindowLost); }

EndRequest EndRequested() { return RequestOf(requested.load()); }

std::string EndRequestText(const EndRequest& request) {
  switch (request.cause) {
    case EndRequest::Cause::kNone: return "";
    case EndRequest::Cause::kDisplayLost: return "The connection to the display was lost";
    case EndRequest::Cause::kWindowLost: return "The window was destroyed";
    case EndRequest::Cause::kSignal: break;
  }
  switch (request.signal) {
    case SIGHUP: return "The terminal hung up (SIGHUP)";
    case SIGTERM: return "Asked to terminate (SIGTERM)";
    case SIGINT: return "Interrupted (SIGINT)";
    default: return "Ended by signal " + std::to_string(request.signal);
  }
}

int EndExitStatus() {
  const int cause = requested.load();
  return cause < 0 ? 1 : cause > 0 ? 128 + cause : 0;
}

}  // namespace Platform
