#pragma once
// Silent TCP connections to a host on loopback, as a peer that connects and never says hello:
// from a list of loopback addresses in turn (127.0.0.2 and up are loopback addresses too), in
// one burst or at a steady rate on a thread of its own. A connect is not waited for; the host
// may take it at once, later, or never. At most `keep` stay open: a newer one closes the oldest.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class ConnectionFlood {
 public:
  // Sources are IPv4 addresses in host order (0x7F000002 is 127.0.0.2).
  ConnectionFlood(uint16_t port, std::vector<uint32_t> sources, size_t keep)
      : port_(port), sources_(std::move(sources)), keep_(keep) {
    // A burst holds hundreds of sockets at once.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      setrlimit(RLIMIT_NOFILE, &r);
    }
  }
  ~ConnectionFlood() {
    Stop();
    std::lock_guard<std::mutex> hold(lock_);
    for (int s : open_) close(s);
  }
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  // 127.0.0.first to 127.0.0.last.
  static std::vector<uint32_t> Loopbacks(int first, int last) {
    std::vector<uint32_t> v;
    for (int i = first; i <= last; ++i) v.push_back(0x7F000000u | uint32_t(i));
    return v;
  }

  void Burst(size_t n) {
    for (size_t i = 0; i < n; ++i) OpenOne();
  }

  // `times` a second, `each` connections at once.
  void Start(int times, size_t each = 1) {
    run_ = true;
    thread_ = std::thread([this, times, each] {
      const auto step = std::chrono::microseconds(1000000 / times);
      auto next = std::chrono::steady_clock::now();
      while (run_) {
        Burst(each);
        next += step;
        std::this_thread::sleep_until(next);
      }
    });
  }

  void Stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }

  size_t Opened() const { return opened_.load(); }

 private:
  void OpenOne() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(sources_[opened_ % sources_.size()]);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(0x7F000001u);
    if (bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      close(s);
      return;
    }
    ++opened_;
    std::lock_guard<std::mutex> hold(lock_);
    open_.push_back(s);
    while (open_.size() > keep_) {
      close(open_.front());
      open_.pop_front();
    }
  }

  const uint16_t port_;
  const std::vector<uint32_t> sources_;
  const size_t keep_;
  std::mutex lock_;
  std::deque<int> open_;
  std::atomic<size_t> opened_{0};
  std::atomic<bool> run_{false};
  std::thread thread_;
};
