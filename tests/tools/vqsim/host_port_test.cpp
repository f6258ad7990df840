// A vqsim host whose port another program holds hosts nothing: it says why on its own lines
// and ends with status 1, asking nobody to press OK.
#include "VqsimProcs.h"

#include <string>

#include "platform/Socket.h"

namespace {

using namespace VqsimProcs;

TEST(VqsimHost, APortTakenIsSaidAndNothingIsHosted) {
  struct Case {
    bool holdTcp;
    const char* why;
  };
  for (const Case& c : {Case{true, "Unable to bind TCP Port!"}, Case{false, "Unable to bind UDP Port!"}}) {
    SCOPED_TRACE(c.why);
    const Platform::SocketHandle held = c.holdTcp ? Platform::CreateTcpSocket() : Platform::CreateUdpSocket();
    ASSERT_TRUE(Platform::BindAny(held, 0));
    if (c.holdTcp) {
      ASSERT_TRUE(Platform::Listen(held, 1));
    }
    const std::string port = std::to_string(Platform::LocalPort(held));
    Proc host = Spawn(Folder(c.holdTcp ? "tcp" : "udp"), {"--host", port, "--players", "2", "--seed", "1"});
    EXPECT_EQ(Finish(host, 30), 1);
    const std::string err = Read(host.dir + "/err.txt");
    EXPECT_NE(err.find(std::string("vqsim: ") + c.why + "\nvqsim: cannot host on port " + port + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("[Error]"), std::string::npos) << "no message box: " << err;
    Platform::CloseSocket(held);
  }
}

}  // namespace
