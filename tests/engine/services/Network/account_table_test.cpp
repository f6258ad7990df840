/*
 * Checks the account table through its public functions: logging in, binding accounts to slots,
 * filtering, saving, loading and resizing the data blocks. Each test starts from a fresh table of
 * three accounts with 8 data bytes each, and the table is global, so the fixture frees it
 * afterwards. Logins go through a helper that masks the password first, as the table expects. The
 * tests tell outcomes apart by status: 2 for a new account, 1 for a known one and -2 for a
 * refusal.
 */
#include "engine/services/Network/AccountTable.h"
#include "engine/core/ByteStream.h"

#include "engine/core/FileSys.h"
#include "engine/services/Network/Wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using Network::LoginResult;

// Holds a password in the masked form that ServeLogin takes. All 19 bytes are masked, padding
// included, so the result must be handled as raw bytes and not as a string.
struct Masked {
  uint8_t bytes[19] = {};
  explicit Masked(const char* clear) {
    // Copies at most 18 characters, so the last byte is still zero when the mask is applied.
    std::strncpy(reinterpret_cast<char*>(bytes), clear, 18);
    Network::MaskPassword(bytes);
  }
};

class AccountTable : public testing::Test {
 protected:
  void SetUp() override { Network::CreateAccountTable(3, 8); }
  void TearDown() override { Network::FreeAccountTable(); }

  static LoginResult Login(const char* name, const char* password, int32_t slot,
                           Network::AccountFilter filter = nullptr) {
    // The temporary lives until the whole call expression ends, so the pointer to its bytes stays
    // valid throughout ServeLogin.
    return Network::ServeLogin(name, Masked(password).bytes, slot, filter);
  }
};

TEST_F(AccountTable, MaskingTwiceRestoresAndDependsOnPositionOnly) {
  uint8_t a[19] = "secret";
  uint8_t b[19] = "secret";
  Network::MaskPassword(a);
  EXPECT_NE(0, std::memcmp(a, b, 19));
  Network::MaskPassword(a);
  EXPECT_EQ(0, std::memcmp(a, b, 19));

  uint8_t zeros[19] = {};
  Network::MaskPassword(zeros);
  uint8_t ones[19];
  std::memset(ones, 0xFF, 19);
  Network::MaskPassword(ones);
  // Masking zeros leaves the mask itself, and masking 0xFF leaves its complement. If these agree
  // at every index, the mask byte there did not depend on the data.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(uint8_t(zeros[i] ^ 0xFF), ones[i]);
}

TEST_F(AccountTable, LoginOutcomes) {
  // A new name makes an account; its owner comes back in any letter case.
  LoginResult r = Login("Pilot", "pw", 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(Network::FindAccountBySlot(1), 0);

  struct Case {
    const char* name;
    const char* password;
    int8_t status;
  };
  // Both cases give the same status, so a caller cannot tell a wrong password from an account in
  // use.
  const Case whileBound[] = {
      {"PILOT", "pw", -2},   // already logged in elsewhere
      {"pilot", "bad", -2},  // wrong password
  };
  for (const Case& c : whileBound) EXPECT_EQ(Login(c.name, c.password, 2).status, c.status) << c.name;
  EXPECT_EQ(Network::FindAccountBySlot(1), 0);  // the first stays logged in

  Network::UnbindAccounts(1);
  EXPECT_EQ(Network::FindAccountBySlot(1), -1);
  // The account is bound to no slot now, so the wrong password alone causes this refusal.
  EXPECT_EQ(Login("pilot", "bad", 2).status, -2);
  r = Login("pIlOt", "pw", 2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.index, 0);
  // Three spellings of the name were used, yet only one record exists.
  EXPECT_EQ(Network::AccountUsedCount(), 1u);
}

TEST_F(AccountTable, FilterRefusalLeavesTableAsItWas) {
  ASSERT_EQ(Login("First", "a", 1).status, 2);
  // A byte image of the whole table, so the comparison below would also catch a name or binding
  // left behind by the refused login.
  const auto before = Network::SaveAccounts();
  const LoginResult r = Login("Second", "b", 2, [](uint32_t, void*) { return false; });
  EXPECT_EQ(r.status, -2);
  EXPECT_EQ(Network::AccountUsedCount(), 1u);
  EXPECT_EQ(Network::SaveAccounts(), before);
  // The filter sees the new account's data block.
  const LoginResult ok = Login("Second", "b", 2, [](uint32_t index, void* data) {
    // First holds record 0, so the newcomer must be offered record 1.
    return index == 1 && data == Network::GetAccountData(1);
  });
  EXPECT_EQ(ok.status, 2);
}

TEST_F(AccountTable, FullTableRefusesNewAccountsButServesKnownOnes) {
  for (int i = 0; i < 3; ++i) {
    const std::string name = "P" + std::to_string(i);
    ASSERT_EQ(Login(name.c_str(), "x", i + 1).status, 2);
  }
  EXPECT_EQ(Login("Late", "x", 9).status, -2);
  EXPECT_EQ(Network::AccountUsedCount(), 3u);
  // Slot 2 belongs to P1, since account i logged in from slot i + 1. Once unbound, P1 can return
  // from slot 9 although the table is full.
  Network::UnbindAccounts(2);
  EXPECT_EQ(Login("P1", "x", 9).status, 1);
  // A removed account frees its record for the next newcomer.
  Network::RemoveAccount(0);
  const LoginResult r = Login("Late", "x", 10);
  EXPECT_EQ(r.status, 2);
  // Late takes over record 0, the one P0 held, rather than a new index.
  EXPECT_EQ(r.index, 0);
}

TEST_F(AccountTable, SaveLoadRoundTripUnbindsEveryone) {
  ASSERT_EQ(Login("Alpha", "one", 4).status, 2);
  ASSERT_EQ(Login("Beta", "two", 5).status, 2);
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Network::SetAccountData(1, data);
  const std::vector<uint8_t> file = Network::SaveAccounts();
  // A 4-byte count, then for each account a 48-byte record and its 8 data bytes: 4 + 2 * 56 = 116
  // bytes.
  ASSERT_EQ(file.size(), 4u + 2 * (48 + 8));
  EXPECT_EQ(Core::ByteReader(file.data(), 4).u32(), 2u);
  // The bound slot is on file as it was.
  EXPECT_EQ(Core::ByteReader(file.data() + 4 + 40, 4).u32(), 4u);
  EXPECT_EQ(file[4 + 44], 1);

  // Starts from an empty table, so whatever is found afterwards must have come from the file.
  Network::CreateAccountTable(3, 8);
  ASSERT_TRUE(Network::LoadAccounts(file.data(), file.size()));
  EXPECT_EQ(Network::AccountUsedCount(), 2u);
  EXPECT_EQ(Network::FindAccountBySlot(4), -1);
  EXPECT_EQ(0, std::memcmp(Network::GetAccountData(1), data, 8));
  EXPECT_EQ(Network::GetAccountData(2), nullptr);
  // Status 1 shows that the binding to slot 5 was dropped on loading; an account still bound would
  // be refused with -2.
  EXPECT_EQ(Login("beta", "two", 7).status, 1);
  // Alpha is unbound as well, so it is Beta's password that gets refused here.
  EXPECT_EQ(Login("alpha", "two", 8).status, -2);
}

TEST_F(AccountTable, SaveAndLoadThroughTheFileLayer) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/vq_accounts_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/accounts.dat";
  ASSERT_EQ(Login("Alpha", "one", 1).status, 2);
  const std::vector<uint8_t> saved = Network::SaveAccounts();
  {
    FileSys::File out;
    ASSERT_TRUE(out.Open(path.c_str(), FileSys::File::kWrite, false));
    Network::SaveAccounts(out);
    ASSERT_TRUE(out.Close());
  }
  Network::CreateAccountTable(3, 8);
  {
    FileSys::File in;
    ASSERT_TRUE(in.Open(path.c_str(), FileSys::File::kRead, false));
    EXPECT_TRUE(Network::LoadAccounts(in));
  }
  // Only the sizes are compared: the first image has Alpha bound to slot 1, and loading unbinds
  // it, so the bytes can differ.
  EXPECT_EQ(Network::SaveAccounts().size(), saved.size());
  EXPECT_EQ(Login("ALPHA", "one", 2).status, 1);  // loading logged everyone out
  // The file goes first, since rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(AccountTable, LoadRefusesWhatDoesNotFit) {
  ASSERT_EQ(Login("Keep", "me", 1).status, 2);
  Network::UnbindAccounts(1);
  const std::vector<uint8_t> good = Network::SaveAccounts();

  std::vector<uint8_t> tooMany = good;
  Core::ByteWriter(tooMany.data(), 4).u32(4);  // above the capacity of 3
  // Grown to 4 + 4 * 56 = 228 bytes to agree with the count of 4, so the capacity is the only
  // thing that does not fit.
  tooMany.resize(4 + 4 * 56, 0);
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  // A count of 0xFFFFFFFF with no records behind it.
  std::vector<uint8_t> huge(4, 0xFF);
  const std::vector<uint8_t>* bad[] = {&tooMany, &cut, &huge};
  for (const auto* file : bad) {
    EXPECT_FALSE(Network::LoadAccounts(file->data(), file->size()));
    EXPECT_EQ(Network::AccountUsedCount(), 1u);
    // A refused load must leave the old table whole, not cleared or half replaced.
    EXPECT_EQ(Network::SaveAccounts(), good);
  }
}

TEST_F(AccountTable, ResizeKeepsWhatFits) {
  ASSERT_EQ(Login("A", "a", 1).status, 2);
  const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  Network::SetAccountData(0, data);
  Network::ResizeAccountData(4);
  EXPECT_EQ(0, std::memcmp(Network::GetAccountData(0), data, 4));
  Network::ResizeAccountData(12);
  const uint8_t* grown = static_cast<const uint8_t*>(Network::GetAccountData(0));
  EXPECT_EQ(0, std::memcmp(grown, data, 4));
  // Bytes 4 to 7 held data before the shrink. They must read as zero after growing, not come back
  // with their old values.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(grown[i], 0);
  EXPECT_STREQ(Network::GetAccount(0)->name, "A");
}

}  // namespace
