// Hosting on the game's own port.
#include "../NetTestUtil.h"
#include "engine/services/Network/Wire.h"

#include <gtest/gtest.h>

namespace {

constexpr float kVersion = 0.56f;
constexpr uint16_t kGamePort = 20535;

TEST(FixedPort, HostOnTheGamePortAndHostAgainAfterClosing) {
  nettest::Recorder::Get().Clear();
  nettest::Recorder::Get().Install();
  Network::Network host(20536, kVersion, "Host");
  ASSERT_TRUE(host.Host(64, kGamePort));
  EXPECT_EQ(host.ListenPort(), kGamePort);
  EXPECT_EQ(host.UdpPort(), kGamePort);

  // The answer carries the host's UDP port in network byte order.
  nettest::RawTcp raw(kGamePort);
  std::vector<uint8_t> hello(Network::Wire::kHelloSize);
  Network::Wire::WriteHello(hello.data(), kVersion, 7, "Raw");
  ASSERT_TRUE(raw.Send(nettest::TcpFrame(hello)));
  const auto answer = raw.ReadFrame();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[8], 0x50);
  EXPECT_EQ((*answer)[9], 0x37);
  EXPECT_EQ(host.SlotPlayerId(1), 7);

  Network::Network client(20536, kVersion, "Client");
  ASSERT_TRUE(client.ConnectToAddress("127.0.0.1:20535"));

  // The host closes first, so its side of each connection lingers on the port; hosting again
  // must still bind it.
  host.CloseAll();
  ASSERT_TRUE(nettest::Recorder::Get().WaitEvent(&client, nettest::Kind::kLeft, 0));
  ASSERT_TRUE(host.Host(64, kGamePort));
  EXPECT_TRUE(client.ConnectToAddress("127.0.0.1:20535"));
}

}  // namespace
