// Messages per second and round-trip times between a host and a client on loopback.
#include "engine/services/Network/Network.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Measures how fast a host and a client in one process exchange messages. One callback serves both
// ends: it asks CallbackSource which end it runs for, counts the arrival, and on the host echoes a
// message whose first byte asks for it. The benchmarks share one connected pair, made on first
// use. Each reads a counter, sends, then waits for the counter to reach its target.
constexpr float kVersion = 0.56f;

// Payload byte 0 says what the host does with a message: count it, or echo it by TCP or UDP.
constexpr uint8_t kCount = 'C';
constexpr uint8_t kEchoTcp = 'T';
constexpr uint8_t kEchoUdp = 'U';

std::atomic<uint64_t> hostReceived{0};
std::atomic<uint64_t> clientReceived{0};

void OnMessage(int32_t slot, const uint8_t* p, int32_t n) {
  Network::Network* self = Network::Network::CallbackSource();
  if (!self || !self->IsHost()) {
    clientReceived.fetch_add(1, std::memory_order_release);
    return;
  }
  hostReceived.fetch_add(1, std::memory_order_release);
  if (p[0] == kEchoTcp) self->SendTo(slot, p, n);
  if (p[0] == kEchoUdp) self->SendUdpTo(slot, p, n);
}

struct Pair {
  Network::Network host{1, kVersion, "Host"};
  Network::Network client{1, kVersion, "Client"};
  bool ok = false;
  Pair() {
    // Set before either end opens, so that no message can arrive ahead of the callback.
    Network::Network::SetSessionCallbacks(nullptr, nullptr, &OnMessage);
    // Connect is skipped when hosting fails. Host gets port 0, so the client has to ask ListenPort
    // for the real one.
    ok = host.Host(8, 0) && client.Connect(Platform::MakeAddress(127, 0, 0, 1, host.ListenPort()));
  }
};

Pair& ThePair() {
  static Pair* pair = new Pair();
  return *pair;
}

bool WaitFor(const std::atomic<uint64_t>& counter, uint64_t target) {
  const uint32_t start = Platform::Milliseconds();
  while (counter.load(std::memory_order_acquire) < target) {
    // Gives up after five seconds, so a lost datagram ends the benchmark with an error instead of
    // a hang.
    if (Platform::Milliseconds() - start > 5000) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_TcpMessagesPerSecond(benchmark::State& state) {
  Pair& pair = ThePair();
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<uint8_t> payload(size_t(state.range(0)), 0x55);
  // The fill byte 0x55 is 'U', the value of kEchoUdp, so without this line the host would echo
  // every message.
  payload[0] = kCount;
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    // Read before sending, since messages may already arrive while the batch is still going out.
    const uint64_t target = hostReceived.load() + kBatch;
    for (int i = 0; i < kBatch; ++i) pair.client.SendToAll(payload.data(), int32_t(payload.size()));
    if (!WaitFor(hostReceived, target)) {
      state.SkipWithError("messages lost");
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(payload.size() + 2));
}
BENCHMARK(BM_TcpMessagesPerSecond)->Arg(16)->Arg(256)->Arg(2048)->UseRealTime();

void RoundTrip(benchmark::State& state, uint8_t kind) {
  Pair& pair = ThePair();
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  const uint8_t payload[32] = {kind};
  for (auto _ : state) {
    const uint64_t target = clientReceived.load() + 1;
    if (kind == kEchoTcp) {
      pair.client.SendToAll(payload, sizeof payload);
    } else {
      pair.client.SendUdpToAll(payload, sizeof payload);
    }
    if (!WaitFor(clientReceived, target)) {
      state.SkipWithError("no echo");
      return;
    }
  }
}

void BM_TcpRoundTrip(benchmark::State& state) { RoundTrip(state, kEchoTcp); }
void BM_UdpRoundTrip(benchmark::State& state) { RoundTrip(state, kEchoUdp); }
BENCHMARK(BM_TcpRoundTrip)->UseRealTime();
BENCHMARK(BM_UdpRoundTrip)->UseRealTime();

}  // namespace
