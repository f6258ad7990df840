// The update list and its checksum records without a server: what each operation sends, and
// the names a download may write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LobbyGame.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyWorld.h"
#include "game/updater/UpdateDownload.h"
#include "game/updater/UpdateList.h"

namespace {

using namespace LobbyTest;

std::vector<std::vector<uint8_t>>& Sent() {
  static std::vector<std::vector<uint8_t>> sent;
  return sent;
}

class UpdateListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LobbyTest::Calls h;
    h.sendToServer = [](const uint8_t* data, int32_t n) { Sent().emplace_back(data, data + n); };
    LobbyTest::Install(h);
    Lobby::TheUpdateList().Reset();
    Sent().clear();
  }
  GameFolder folder_;
};

TEST_F(UpdateListTest, ChecksumRecordsSumTheFileBytes) {
  folder_.Put("abc.txt", "abc");
  folder_.Put("empty.txt", "");
  folder_.Put("GameData.dat", "abc");
  std::string big(1001, '\xff');  // several 100-byte pieces and a short last one
  folder_.Put("big.bin", big);
  EXPECT_EQ(Lobby::ComputeChecksumRecord("abc.txt").checksum, 294u);
  EXPECT_EQ(Lobby::ComputeChecksumRecord("empty.txt").checksum, 0u);
  EXPECT_EQ(Lobby::ComputeChecksumRecord("missing.txt").checksum, 0u);
  EXPECT_EQ(Lobby::ComputeChecksumRecord("big.bin").checksum, 1001u * 255u);
  // The game-data file adds the sum of its loaded tables.
  EXPECT_EQ(Lobby::ComputeChecksumRecord("gamedata.DAT").checksum, 294u + Lobby::CurrentGameDataTableSum());

  const Lobby::ChecksumRecord rec = Lobby::ComputeChecksumRecord("GameData.dat");
  EXPECT_EQ(rec.sendLength, 21u);
  const std::vector<uint8_t> wire = rec.WireBytes();
  const uint32_t sum = rec.checksum;
  ASSERT_EQ(sum, 294u + Lobby::CurrentGameDataTableSum());
  const std::vector<uint8_t> expected = {14, 0, 0, 0, uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24),
                                         'G', 'a', 'm', 'e', 'D', 'a', 't', 'a', '.', 'd', 'a', 't', 0};
  EXPECT_EQ(wire, expected);
  const auto whole = rec.Serialize();
  EXPECT_EQ(whole.size(), 140u);
  EXPECT_EQ(whole[136], 21);
}

TEST_F(UpdateListTest, AddSendsTheRecordAndOneRequestUntilTheServerAnswers) {
  EXPECT_TRUE(Lobby::TheUpdateList().Add("a.txt", Lobby::kPlainFile));
  EXPECT_TRUE(Lobby::TheUpdateList().Add("b.txt", Lobby::kPlainFile));
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[0][0], 14);
  EXPECT_EQ(Sent()[1], std::vector<uint8_t>{21});
  EXPECT_EQ(Sent()[2][0], 14);

  // The end name in any case stores nothing, and asks nothing while a request is pending.
  EXPECT_TRUE(Lobby::TheUpdateList().Add("doneUPDATING", Lobby::kPlainFile));
  EXPECT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Lobby::TheUpdateList().Entries().size(), 2u);

  // Entries remain: the step asks again. A name differing in case is not removed.
  EXPECT_FALSE(Lobby::TheUpdateList().Step());
  EXPECT_EQ(Sent().back(), std::vector<uint8_t>{21});
  Lobby::TheUpdateList().Remove("A.TXT");
  EXPECT_EQ(Lobby::TheUpdateList().Entries().size(), 2u);
  Lobby::TheUpdateList().Remove("a.txt");
  Lobby::TheUpdateList().Remove("b.txt");
  // The last entry removed before the server's step: that step ends the check.
  EXPECT_TRUE(Lobby::TheUpdateList().Step());
  EXPECT_FALSE(Lobby::TheUpdateList().RequestPending());
  // Without a pending request a step does nothing.
  const size_t sent = Sent().size();
  EXPECT_FALSE(Lobby::TheUpdateList().Step());
  EXPECT_EQ(Sent().size(), sent);
  // With none pending, the end name alone asks once.
  EXPECT_TRUE(Lobby::TheUpdateList().Add("DoneUpdating", Lobby::kPlainFile));
  EXPECT_EQ(Sent().back(), std::vector<uint8_t>{21});
}

TEST_F(UpdateListTest, TheListRefusesEntriesPastItsCapacity) {
  for (int i = 0; i < Lobby::UpdateList::kCapacity; ++i) {
    ASSERT_TRUE(Lobby::TheUpdateList().Add(("f" + std::to_string(i)).c_str(), Lobby::kPlainFile));
  }
  const size_t sent = Sent().size();
  EXPECT_FALSE(Lobby::TheUpdateList().Add("one.more", Lobby::kPlainFile));
  EXPECT_FALSE(Lobby::TheUpdateList().Add(std::string(128, 'n').c_str(), Lobby::kPlainFile));
  EXPECT_EQ(Lobby::TheUpdateList().Entries().size(), size_t(Lobby::UpdateList::kCapacity));
  EXPECT_EQ(Sent().size(), sent);
}

TEST_F(UpdateListTest, ReloadFindsTheNameWhateverItsCase) {
  uint32_t handle = 5;
  LobbyTest::Calls h = LobbyTest::Installed();
  h.loadKeyedTexture = [](const char*) { return uint32_t(77); };
  LobbyTest::Install(h);
  Lobby::TheUpdateList().Add("Misc\\Pic.bmp", Lobby::kTexture, {&handle, nullptr, nullptr, {}});
  Lobby::TheUpdateList().Reload("misc\\PIC.BMP");
  EXPECT_EQ(handle, 77u);
  Lobby::TheUpdateList().Reload("Misc\\Other.bmp");  // not listed: nothing
  EXPECT_EQ(handle, 77u);
}

TEST(UpdateNames, OnlyNamesInsideTheGameFolderAreSafe) {
  const std::pair<const char*, bool> cases[] = {
      {"GameData.dat", true},
      {"GUIs\\VQDefault.gui", true},
      {"Ships\\Sub\\Deep.bmp", true},
      {"..\\Escape.txt", false},
      {"GUIs\\..\\..\\Escape.txt", false},
      {"GUIs/../Escape.txt", false},
      {"..", false},
      {".\\GameData.dat", false},
      {"\\Windows\\Escape.txt", false},
      {"/etc/passwd", false},
      {"C:\\Escape.txt", false},
      {"c:Escape.txt", false},
      {"GUIs\\\\Double.gui", false},
      {"GUIs\\", false},
      {"", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(Lobby::IsSafeUpdateName(name), safe) << name;
  EXPECT_FALSE(Lobby::IsSafeUpdateName(std::string(128, 'a')));
  EXPECT_TRUE(Lobby::IsSafeUpdateName(std::string(127, 'a')));
}

}  // namespace
