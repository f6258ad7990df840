/*
 * Keeps accounts in an array of fixed capacity, with a parallel byte array holding one data block
 * per account. An account's index ties the two together and survives saving and loading. Removal
 * only marks a record unused, and ServeLogin later fills the gap. Functions that touch the table
 * take both locks themselves, and most of them do nothing or return a neutral value when no table
 * exists.
 */
#include "engine/services/Network/AccountTable.h"

#include "engine/core/ByteStream.h"
#include "engine/core/FileSys.h"

#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Wire.h"
#include "platform/HostFiles.h"

#include <cstring>
#include <memory>

namespace Network {

namespace {

// Passwords are stored and compared masked, so a new start value would no longer match those in
// table files saved earlier.
constexpr uint32_t kMaskStart = 0x6D2B79F5u;

struct Table {
  uint32_t capacity = 0;
  // Length of the occupied front part of records, gaps from removed accounts included, so it is
  // not the number of live accounts.
  uint32_t used = 0;
  uint32_t dataSize = 0;
  std::vector<Account> records;
  std::vector<uint8_t> data;  // capacity * dataSize

  // Block i starts at i * dataSize: with 100 bytes per account, block 3 starts at 300. Null when
  // accounts carry no data.
  uint8_t* DataOf(uint32_t i) { return dataSize ? data.data() + size_t(i) * dataSize : nullptr; }
};

// Freed at exit with everything else static. Read and changed with both locks held: the
// service thread serves logins from it with them held.
std::unique_ptr<Table> table VQ_GUARDED_BY(InnerLock());

void ClearRecord(Account& r) {
  std::memset(&r, 0, sizeof r);
  // Zero would read as bound to slot 0, so the unbound mark must follow the memset.
  r.boundSlot = -1;
}

}  // namespace

void CreateAccountTable(uint32_t capacity, uint32_t dataSize) {
  BothLocks locks;
  auto t = std::make_unique<Table>();
  t->capacity = capacity;
  t->dataSize = dataSize;
  t->records.resize(capacity);
  for (Account& r : t->records) ClearRecord(r);
  t->data.assign(size_t(capacity) * dataSize, 0);
  table = std::move(t);
}

void FreeAccountTable() {
  BothLocks locks;
  table.reset();
}

bool HasAccountTable() {
  BothLocks locks;
  return table != nullptr;
}

uint32_t AccountCapacity() {
  BothLocks locks;
  return table ? table->capacity : 0;
}

uint32_t AccountUsedCount() {
  BothLocks locks;
  return table ? table->used : 0;
}

uint32_t AccountDataSize() {
  BothLocks locks;
  return table ? table->dataSize : 0;
}

// Keeps the front of each live block: going from 100 to 60 bytes cuts off the last 40, and going
// from 60 to 100 adds 40 zero bytes. Data pointers handed out earlier become invalid.
void ResizeAccountData(uint32_t dataSize) {
  BothLocks locks;
  if (!table) return;
  std::vector<uint8_t> fresh(size_t(table->capacity) * dataSize, 0);
  const uint32_t keep = dataSize < table->dataSize ? dataSize : table->dataSize;
  // Testing keep avoids indexing an empty array when either size is 0.
  for (uint32_t i = 0; i < table->used && keep; ++i) {
    if (table->records[i].used) std::memcpy(&fresh[size_t(i) * dataSize], table->DataOf(i), keep);
  }
  for (uint32_t i = 0; i < table->capacity; ++i) {
    if (!table->records[i].used) ClearRecord(table->records[i]);
  }
  table->data = std::move(fresh);
  table->dataSize = dataSize;
}

// name 19, masked password 19, 2 unused, bound slot i32, used u8, 3 unused; then the game's data.
static_assert(kAccountFixedSize == 19 + 19 + 2 + 4 + 1 + 3);

bool LoadAccounts(const uint8_t* data, size_t size) {
  BothLocks locks;
  if (!table || !data) return false;
  Core::ByteReader in(data, size);
  const uint32_t count = in.u32();
  const size_t recordSize = kAccountFixedSize + table->dataSize;
  if (!in.ok() || count > table->capacity) return false;
  // Dividing cannot overflow as count * recordSize might. With 16 data bytes a record takes 64, so
  // 640 remaining bytes admit at most 10 records.
  if (in.remaining() / recordSize < count) return false;

  // Everything is read into fresh arrays and moved in only after the last check, so a refused file
  // leaves the current table as it was.
  std::vector<Account> records(table->capacity);
  for (Account& r : records) ClearRecord(r);
  std::vector<uint8_t> blocks(size_t(table->capacity) * table->dataSize, 0);
  for (uint32_t i = 0; i < count; ++i) {
    Account& r = records[i];
    in.bytes(r.name, 19);
    // The file may fill all 19 bytes, and name comparison needs a terminator.
    r.name[18] = 0;
    in.bytes(r.password, 19);
    in.skip(2 + 4);  // padding, and the slot it was bound to when saved
    r.used = in.u8() ? 1 : 0;
    in.skip(3);
    r.boundSlot = -1;  // nobody is logged in after a load
    in.bytes(blocks.data() + size_t(i) * table->dataSize, table->dataSize);
  }
  if (!in.ok()) return false;
  table->records = std::move(records);
  table->data = std::move(blocks);
  table->used = count;
  return true;
}

std::vector<uint8_t> SaveAccounts() {
  BothLocks locks;
  std::vector<uint8_t> out;
  if (!table) return out;
  const size_t recordSize = kAccountFixedSize + table->dataSize;
  out.reserve(4 + size_t(table->used) * recordSize);
  Core::ByteWriter w(out);
  w.u32(table->used);
  // Gaps are written too, with their used flag 0, so indexes stay the same after a load.
  for (uint32_t i = 0; i < table->used; ++i) {
    const Account& r = table->records[i];
    w.bytes(r.name, 19);
    w.bytes(r.password, 19);
    w.zeros(2);
    w.i32(r.boundSlot);
    w.u8(r.used);
    w.zeros(3);
    if (table->dataSize) w.bytes(table->DataOf(i), table->dataSize);
  }
  return out;
}

bool LoadAccounts(FileSys::File& file) {
  std::vector<uint8_t> bytes(file.GetSize());
  const uint32_t got = bytes.empty() ? 0 : file.Read(bytes.data(), uint32_t(bytes.size()));
  // Passes the count actually read, so a short read is refused as a cut file.
  return LoadAccounts(bytes.data(), got);
}

void SaveAccounts(FileSys::File& file) {
  const std::vector<uint8_t> bytes = SaveAccounts();
  file.Write(bytes.data(), uint32_t(bytes.size()));
}

void ForEachAccount(const AccountVisitor& fn) {
  BothLocks locks;
  if (!table) return;
  // The table and its used count are tested on each pass, so a visitor that frees the table ends
  // the loop. The visitor runs with both locks held.
  for (uint32_t i = 0; table && i < table->used; ++i) {
    Account& r = table->records[i];
    if (r.used) fn(i, &r, r.boundSlot, table->DataOf(i));
  }
}

void RemoveAccount(uint32_t index) {
  BothLocks locks;
  // Name, data and the used count stay; the record becomes a gap that ServeLogin can reuse.
  if (table && index < table->capacity) table->records[index].used = 0;
}

void* GetAccountData(uint32_t index) {
  BothLocks locks;
  if (!table || index >= table->used) return nullptr;
  return table->DataOf(index);
}

// Slot -1 would match the first account that is not logged in, so pass a real slot.
int32_t FindAccountBySlot(int32_t slot) {
  BothLocks locks;
  if (!table) return -1;
  for (uint32_t i = 0; i < table->used; ++i) {
    if (table->records[i].used && table->records[i].boundSlot == slot) return int32_t(i);
  }
  return -1;
}

// Reaches past the used count, unlike GetAccountData, so check the record's used flag. Loading,
// recreating or freeing the table invalidates the pointer.
Account* GetAccount(uint32_t index) {
  BothLocks locks;
  if (!table || index >= table->capacity) return nullptr;
  return &table->records[index];
}

void SetAccountData(uint32_t index, const void* data) {
  BothLocks locks;
  if (!table || !data || index >= table->capacity || table->dataSize == 0) return;
  // Copies a whole block, so the caller's buffer must hold at least AccountDataSize bytes.
  std::memcpy(table->DataOf(index), data, table->dataSize);
}

void MaskPassword(uint8_t password[19]) {
  uint32_t value = kMaskStart;
  for (int i = 0; i < 19; ++i) {
    // Adds 1 whenever bit 1 is clear, which keeps the mask from running out of set bits as it
    // shifts left. The low byte starts at 0xF5 and is used as 0xF6, then as 0xED.
    if ((value & 2u) == 0) value += 1;
    password[i] ^= uint8_t(value & 0xFF);
    value <<= 1;
  }
}

void UnbindAccounts(int32_t slot) {
  BothLocks locks;
  if (!table) return;
  for (Account& r : table->records) {
    if (r.boundSlot == slot) r.boundSlot = -1;
  }
}

// Looks for the name first, ignoring case, and creates an account only when no live record has it.
// Both locks are held throughout, so two logins cannot claim the same record.
LoginResult ServeLogin(const char* name, const uint8_t maskedPassword[19], int32_t slot,
                       AccountFilter filter) {
  BothLocks locks;
  if (!table) return {Wire::kPasswordRefused, -1};

  bool known = false;
  for (uint32_t i = 0; i < table->used; ++i) {
    Account& r = table->records[i];
    if (!r.used || Platform::CompareNoCase(r.name, name) != 0) continue;
    // Remembers a name that matched but was bound or had another password, so that it is refused
    // below and not created a second time.
    known = true;
    if (r.boundSlot == -1 && std::memcmp(r.password, maskedPassword, 19) == 0) {
      r.boundSlot = slot;
      return {Wire::kAccepted, int32_t(i)};
    }
  }
  if (known) return {Wire::kPasswordRefused, -1};

  // Takes the first gap, or else the end: with 3 used and record 1 removed, index 1 is chosen and
  // the count stays 3; without a gap, index 3 is chosen and the count becomes 4.
  uint32_t index = 0;
  while (index < table->used && table->records[index].used) ++index;
  // A full table takes no new account.
  if (index >= table->capacity) return {Wire::kPasswordRefused, -1};
  const bool grew = index == table->used;
  if (grew) ++table->used;
  Account& r = table->records[index];
  ClearRecord(r);
  r.used = 1;
  r.boundSlot = slot;
  Wire::CopyName(r.name, 19, name);
  std::memcpy(r.password, maskedPassword, 19);
  // A reused gap still holds the removed account's data.
  if (table->dataSize) std::memset(table->DataOf(index), 0, table->dataSize);

  // The filter sees the zeroed block and may fill it in. On refusal the record is cleared, and the
  // count drops only if this login raised it.
  if (filter && !filter(index, table->DataOf(index))) {
    ClearRecord(r);
    if (grew) --table->used;
    return {Wire::kPasswordRefused, -1};
  }
  return {Wire::kAcceptedNewAccount, int32_t(index)};
}

}  // namespace Network
