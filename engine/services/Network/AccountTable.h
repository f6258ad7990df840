#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace FileSys {
class File;
}

// The account table of a peer that serves logins: named accounts with masked passwords, each
// bound to the slot of its connection while logged in, with a block of data per account whose
// size the server chooses. One table per program; while it exists the transport sends no
// keep-alives and binds no UDP socket.
namespace Network {

struct Account {
  char name[19];
  uint8_t password[19];  // masked
  int32_t boundSlot;     // -1 = not logged in
  uint8_t used;
};

// On file: 48 bytes of fixed fields (name, password, 2 zero bytes, bound slot, used flag,
// 3 zero bytes), then the account's data.
constexpr size_t kAccountFixedSize = 48;

using AccountFilter = bool (*)(uint32_t index, void* data);

void CreateAccountTable(uint32_t capacity, uint32_t dataSize);
void FreeAccountTable();
bool HasAccountTable();
uint32_t AccountCapacity();
uint32_t AccountUsedCount();
uint32_t AccountDataSize();

void ResizeAccountData(uint32_t dataSize);

// The table file: a u32 used count, then that many records. Loading refuses (false, table
// unchanged) a file that is cut short or holds more records than the table has room for;
// every loaded account starts unbound.
bool LoadAccounts(const uint8_t* data, size_t size);
bool LoadAccounts(FileSys::File& file);
std::vector<uint8_t> SaveAccounts();
// Writes the table into a file open for writing; the caller's Close commits it.
void SaveAccounts(FileSys::File& file);

using AccountVisitor = std::function<void(uint32_t index, Account* record, int32_t boundSlot, void* data)>;
void ForEachAccount(const AccountVisitor& fn);
void RemoveAccount(uint32_t index);
// Null at or past the used count.
void* GetAccountData(uint32_t index);
int32_t FindAccountBySlot(int32_t slot);
// Null past the capacity.
Account* GetAccount(uint32_t index);
void SetAccountData(uint32_t index, const void* data);

// Masking twice restores the password: the mask depends only on the byte's position.
void MaskPassword(uint8_t password[19]);

// Every account bound to the slot becomes unbound.
void UnbindAccounts(int32_t slot);

// The server side of a login on a slot. The password arrives masked. Accepted logins and
// created accounts come back bound to the slot; status is 1 (accepted), 2 (new account) or
// -2 (refused: wrong password, already logged in, refused by the filter, or the table full).
struct LoginResult {
  int8_t status;
  int32_t index;
};
LoginResult ServeLogin(const char* name, const uint8_t maskedPassword[19], int32_t slot,
                       AccountFilter filter);

}  // namespace Network
