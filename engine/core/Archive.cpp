#include "engine/core/Archive.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "engine/core/ByteStream.h"
#include "engine/core/ZlibStream.h"
#include "platform/HostFiles.h"

namespace Archive {

namespace {

uint32_t ReverseBits(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) r |= 1u << (31 - i);
  return r;
}

// An open host file that closes itself on every path.
struct CloseFile {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, CloseFile>;

FilePtr OpenHost(const std::string& name, const char* mode) {
  return FilePtr(std::fopen(Platform::HostPath(name.c_str()).c_str(), mode));
}

// Closes first, so a failed close (the last buffered bytes not written) is reported.
bool CloseChecked(FilePtr& f) { return std::fclose(f.release()) == 0; }

uint64_t FileSize(FILE* f) {
  uint64_t size = 0;
  return Platform::HostFileSize(f, &size) ? size : 0;
}

bool ReadAt(FILE* f, uint64_t offset, uint8_t* dest, size_t n) {
  return Platform::SeekHostFile(f, offset) && std::fread(dest, 1, n, f) == n;
}

bool WriteAt(FILE* f, uint64_t offset, const uint8_t* src, size_t n) {
  return Platform::SeekHostFile(f, offset) && std::fwrite(src, 1, n, f) == n;
}

uint32_t BlockHeaderSeed(uint32_t p) { return 3u * p + 2u; }
uint32_t BlockDataSeed(uint32_t q) { return 4u * q + 3u; }

}  // namespace

static_assert(kHeaderSize == 4 + 4 + 2 + 2 + 4 + 4 + 4);
static_assert(kEntrySize == kNameSize + 4 + 4);
static_assert(kBlockHeaderSize == 1 + 3 + 4 + 4);

void WriteHeader(const Header& h, uint8_t out[kHeaderSize]) {
  Core::ByteWriter w(out, kHeaderSize);
  w.bytes(kMagic, 4);
  w.u32(h.random);
  w.u16(h.blockKiB);
  w.u16(h.padding);
  w.u32(h.dataEnd);
  w.u32(h.capacity);
  w.u32(h.count);
}

void ReadHeader(const uint8_t in[kHeaderSize], Header* h, bool* magicOk) {
  Core::ByteReader r(in, kHeaderSize);
  uint8_t magic[4];
  r.bytes(magic, 4);
  *magicOk = std::memcmp(magic, kMagic, 4) == 0;
  h->random = r.u32();
  h->blockKiB = r.u16();
  h->padding = r.u16();
  h->dataEnd = r.u32();
  h->capacity = r.u32();
  h->count = r.u32();
}

void WriteEntry(const DirEntry& e, uint8_t out[kEntrySize]) {
  Core::ByteWriter w(out, kEntrySize);
  w.bytes(e.name, kNameSize);
  w.u32(e.rawSize);
  w.u32(e.offset);
}

void ReadEntry(const uint8_t in[kEntrySize], DirEntry* e) {
  Core::ByteReader r(in, kEntrySize);
  r.bytes(e->name, kNameSize);
  e->rawSize = r.u32();
  e->offset = r.u32();
}

void WriteBlockHeader(const BlockHeader& b, uint8_t out[kBlockHeaderSize]) {
  Core::ByteWriter w(out, kBlockHeaderSize);
  w.u8(b.flag);
  w.zeros(3);
  w.u32(b.storedLength);
  w.u32(b.rawLength);
}

void ReadBlockHeader(const uint8_t in[kBlockHeaderSize], BlockHeader* b) {
  Core::ByteReader r(in, kBlockHeaderSize);
  b->flag = r.u8();
  r.skip(3);
  b->storedLength = r.u32();
  b->rawLength = r.u32();
}

bool SameMemberName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = Platform::FoldCase(*a), cb = Platform::FoldCase(*b);
    if (ca == '\\') ca = '/';
    if (cb == '\\') cb = '/';
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

namespace {

// XORs the buffer's whole 256-byte periods with `period` (32 words), 32 bytes at a time; the
// bytes done.
__attribute__((target("avx2"))) size_t XorPeriodsWide(uint8_t* buffer, size_t length, const uint64_t* period) {
  __m256i p[8];
  for (int k = 0; k < 8; ++k) p[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(period) + k);
  size_t i = 0;
  for (; i + 256 <= length; i += 256) {
    auto* at = reinterpret_cast<__m256i*>(buffer + i);
    for (int k = 0; k < 8; ++k) _mm256_storeu_si256(at + k, _mm256_xor_si256(_mm256_loadu_si256(at + k), p[k]));
  }
  return i;
}

// The same where the processor has the registers, else nothing (the word loop does it all).
size_t XorPeriods(uint8_t* buffer, size_t length, const uint64_t* period) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide && length >= 256 ? XorPeriodsWide(buffer, length, period) : 0;
}

}  // namespace

ArchiveReader::ArchiveReader() = default;

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Scramble(uint32_t seed, uint8_t* buffer, size_t length) const {
  uint8_t key[8];
  Core::ByteWriter w(key, sizeof key);
  w.u32(seed);
  w.u32(ReverseBits(seed));
  // Byte i takes 255 - key[i % 8] + i + 22: eight bytes at a time, each byte of the word
  // moving on by 8 (modulo 256, no carry into the next) from one word to the next.
  // The stream repeats every 256 bytes (i % 8 and i % 256 both come round), so a block
  // is XORed with one period of it over and over, a register at a time.
  uint8_t first[8];
  for (size_t j = 0; j < 8; ++j) first[j] = uint8_t(255 - key[j] + j + 22);
  uint64_t stream;
  std::memcpy(&stream, first, 8);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull, kEights = 0x0808080808080808ull;
  constexpr size_t kPeriod = 256;
  uint64_t period[kPeriod / 8];
  const size_t words = std::min(length / 8, kPeriod / 8);
  for (size_t k = 0; k < words; ++k) {
    period[k] = stream;
    stream = ((stream & kLow7) + kEights) ^ (stream & kHigh);
  }
  size_t i = XorPeriods(buffer, length, period);
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, buffer + i, 8);
    word ^= period[(i % kPeriod) / 8];
    std::memcpy(buffer + i, &word, 8);
  }
  for (; i < length; ++i) buffer[i] ^= uint8_t(255 - key[i % 8] + i + 22);
}

void ArchiveReader::Unscramble(uint32_t seed, uint8_t* buffer, size_t length) const {
  Scramble(seed, buffer, length);
}

void ArchiveReader::Reset() {}

int32_t ArchiveReader::Compress(uint8_t*, const uint8_t*, uint32_t) {
  // Plain blocks go out with flag 0, which every reader of the format copies as they are.
  return -1;
}

int32_t ArchiveReader::Decompress(uint8_t* dest, uint32_t rawLength, const uint8_t* source,
                                  uint32_t storedLength) {
  if (storedLength != rawLength) return -1;
  std::memcpy(dest, source, storedLength);
  return int32_t(storedLength);
}

bool ArchiveReader::Fail(const std::string& why) {
  error_ = why;
  directory_.clear();
  header_ = Header{};
  open_ = false;
  return false;
}

bool ArchiveReader::Open(const char* fileName, bool readOnly) {
  std::lock_guard<std::mutex> lock(busy_);
  CloseLocked();
  error_.clear();
  readOnly_ = readOnly;
  fileName_ = fileName ? fileName : "";
  if (fileName_.empty()) return Fail("no archive name");
  const std::string host = Platform::HostPath(fileName_.c_str());

  FilePtr f(std::fopen(host.c_str(), readOnly ? "rb" : "r+b"));
  if (!f && !readOnly && !Platform::IsRegularFile(host)) {
    f.reset(std::fopen(host.c_str(), "w+b"));
    if (!f) return Fail("cannot create the archive");
    std::random_device rd;
    header_ = Header{};
    header_.random = rd() & 0x7FFFFFFFu;
    header_.blockKiB = kNewBlockKiB;
    header_.capacity = kCapacityStep;
    header_.count = 0;
    header_.dataEnd = kHeaderSize + kCapacityStep * kEntrySize;
    directory_.assign(kCapacityStep, DirEntry{});
    // Written scrambled at once, so an archive left without Close still reads back.
    const bool ok = WriteHeaderAndDirectory(f.get());
    if (!CloseChecked(f) || !ok) return Fail("cannot write the new archive");
    open_ = true;
    return true;
  }
  if (!f) return Fail("cannot open the archive");
  if (!Platform::IsRegularFile(host)) return Fail("not a file");
  const bool ok = CheckArchive(f.get(), FileSize(f.get()));
  f.reset();
  if (!ok) return false;
  cursor_ = MemberCursor{};
  open_ = true;
  return true;
}

// Every field of a stored archive is checked against the file size and the capacities
// before anything trusts it; a damaged archive is refused whole.
bool ArchiveReader::CheckArchive(FILE* f, uint64_t fileSize) {
  uint8_t raw[kHeaderSize];
  if (fileSize < kHeaderSize || !ReadAt(f, 0, raw, kHeaderSize))
    return Fail("too short for an archive header");
  Unscramble(kHeaderSeed, raw, kHeaderSize);
  bool magicOk = false;
  ReadHeader(raw, &header_, &magicOk);
  if (!magicOk) return Fail("not an archive (bad magic)");
  if (header_.blockKiB == 0) return Fail("block size 0");
  const uint64_t dirEnd = uint64_t(kHeaderSize) + uint64_t(header_.capacity) * kEntrySize;
  if (dirEnd > fileSize) return Fail("directory capacity larger than the file");
  if (header_.count > header_.capacity) return Fail("member count larger than the capacity");
  if (header_.dataEnd < dirEnd || header_.dataEnd > fileSize)
    return Fail("data end outside the file");

  std::vector<uint8_t> dir(size_t(header_.capacity) * kEntrySize);
  if (!dir.empty() && !ReadAt(f, kHeaderSize, dir.data(), dir.size()))
    return Fail("cannot read the directory");
  Unscramble(kDirectorySeed, dir.data(), dir.size());
  directory_.assign(header_.capacity, DirEntry{});
  for (uint32_t i = 0; i < header_.capacity; ++i) ReadEntry(&dir[size_t(i) * kEntrySize], &directory_[i]);

  // The data follows the directory with no gap, member after member, up to the data end;
  // only bytes past the data end may be left over (a removal does not shorten the file).
  if (header_.count == 0 && header_.dataEnd != dirEnd) return Fail("data without members");
  if (header_.count > 0 && directory_[0].offset != dirEnd) return Fail("data does not begin after the directory");
  for (uint32_t i = 0; i < header_.count; ++i) {
    const DirEntry& e = directory_[i];
    const std::string which = "member " + std::to_string(i);
    if (std::memchr(e.name, 0, kNameSize) == nullptr) return Fail(which + ": name not terminated");
    if (e.name[0] == 0) return Fail(which + ": empty name");
    if (e.offset < dirEnd || e.offset > header_.dataEnd) return Fail(which + ": offset outside the data");
    const uint32_t end = i + 1 < header_.count ? directory_[i + 1].offset : header_.dataEnd;
    if (end < e.offset) return Fail(which + ": members out of order");
    if (!CheckMemberBlocks(f, e, end)) return Fail(which + " (" + e.name + "): " + error_);
  }
  return true;
}

bool ArchiveReader::CheckMemberBlocks(FILE* f, const DirEntry& e, uint32_t end) {
  const uint32_t blockSize = GetBlockSize();
  uint64_t p = e.offset;
  uint32_t remaining = e.rawSize;
  while (remaining > 0) {
    uint8_t raw[kBlockHeaderSize];
    if (p + kBlockHeaderSize > end || !ReadAt(f, p, raw, kBlockHeaderSize)) {
      error_ = "block header past its end";
      return false;
    }
    Unscramble(BlockHeaderSeed(uint32_t(p - e.offset)), raw, kBlockHeaderSize);
    BlockHeader b;
    ReadBlockHeader(raw, &b);
    const uint32_t expected = std::min(blockSize, remaining);
    if (b.flag > 1 || b.rawLength != expected || (b.flag == 0 && b.storedLength != b.rawLength) ||
        b.storedLength > ArcReaderCompressLZ77::PackCapacity(blockSize) ||
        p + kBlockHeaderSize + b.storedLength > end) {
      error_ = "bad block header";
      return false;
    }
    p += kBlockHeaderSize + b.storedLength;
    remaining -= expected;
  }
  // A size shrunk or zeroed would leave the rest of the member's blocks as a hidden gap.
  if (p != end) {
    error_ = "blocks do not fill the member's space";
    return false;
  }
  return true;
}

bool ArchiveReader::WriteHeaderAndDirectory(FILE* f) {
  uint8_t raw[kHeaderSize];
  WriteHeader(header_, raw);
  Scramble(kHeaderSeed, raw, kHeaderSize);
  std::vector<uint8_t> dir(directory_.size() * kEntrySize);
  for (size_t i = 0; i < directory_.size(); ++i) WriteEntry(directory_[i], &dir[i * kEntrySize]);
  Scramble(kDirectorySeed, dir.data(), dir.size());
  return WriteAt(f, 0, raw, kHeaderSize) && (dir.empty() || WriteAt(f, kHeaderSize, dir.data(), dir.size())) &&
         std::fflush(f) == 0;
}

void ArchiveReader::CloseLocked() {
  if (open_ && !readOnly_) {
    if (FilePtr f = OpenHost(fileName_, "r+b")) WriteHeaderAndDirectory(f.get());
  }
  directory_.clear();
  header_ = Header{};
  cursor_ = MemberCursor{};
  open_ = false;
}

void ArchiveReader::Close() {
  std::lock_guard<std::mutex> lock(busy_);
  CloseLocked();
}

int32_t ArchiveReader::FindMember(const char* name) const {
  std::lock_guard<std::mutex> lock(busy_);
  return FindMemberLocked(name);
}

int32_t ArchiveReader::FindMemberLocked(const char* name) const {
  if (!open_ || !name) return 0;
  for (uint32_t i = 0; i < header_.count; ++i)
    if (SameMemberName(directory_[i].name, name)) return int32_t(i) + 1;
  return 0;
}

bool ArchiveReader::OpenMember(const char* name, uint32_t* size) { return OpenMember(name, size, &cursor_); }

bool ArchiveReader::OpenMember(const char* name, uint32_t* size, MemberCursor* cursor) {
  {
    std::lock_guard<std::mutex> lock(busy_);
    const int32_t found = FindMemberLocked(name);
    if (found == 0) return false;
    const DirEntry& e = directory_[size_t(found - 1)];
    if (size) *size = e.rawSize;
    cursor->position = e.offset;
    cursor->member = found - 1;
    cursor->delivered = 0;
  }
  Reset();
  return true;
}

int32_t ArchiveReader::ReadNextBlock(uint8_t* dest) { return ReadNextBlock(&cursor_, dest); }

int32_t ArchiveReader::ReadNextBlock(MemberCursor* cursor, uint8_t* dest) {
  return ReadNextBlock(cursor, dest, GetBlockSize());
}

int32_t ArchiveReader::ReadNextBlock(MemberCursor* cursor, uint8_t* dest, uint32_t room) {
  std::lock_guard<std::mutex> lock(busy_);
  if (!open_ || cursor->member < 0 || uint32_t(cursor->member) >= header_.count) return -1;
  if (cursor->delivered >= directory_[size_t(cursor->member)].rawSize) return 0;
  // Opened again for every block: the lobby's update may have replaced the file meanwhile.
  const Platform::HostReadFile f(Platform::HostPath(fileName_.c_str()));
  uint64_t fileSize = 0;
  bool regular = false;
  if (!f.Stat(&fileSize, &regular) || !regular) return -1;
  return ReadBlockLocked(f, fileSize, cursor, dest, room);
}

uint32_t ArchiveReader::ReadRestOfMember(MemberCursor* cursor, uint8_t* dest, uint32_t room, bool* damaged) {
  *damaged = false;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(busy_);
    name = fileName_;
  }
  // One opening for the whole read: a replacement of the file meanwhile is not seen halfway.
  const Platform::HostReadFile f(Platform::HostPath(name.c_str()));
  uint64_t fileSize = 0;
  bool regular = false;
  const bool readable = f.Stat(&fileSize, &regular) && regular;
  uint8_t header[kBlockHeaderSize];
  bool haveHeader = false;
  uint32_t done = 0;
  for (;;) {
    // Locked block by block, as ReadNextBlock is, so other readers of the archive go on between.
    std::lock_guard<std::mutex> lock(busy_);
    if (!open_ || cursor->member < 0 || uint32_t(cursor->member) >= header_.count) {
      *damaged = true;
      break;
    }
    if (cursor->delivered >= directory_[size_t(cursor->member)].rawSize) break;
    // The next block's header, when it comes with this block's data, takes this one's place.
    const int32_t n = readable ? ReadBlockLocked(f, fileSize, cursor, dest + done, room - done,
                                                 haveHeader ? header : nullptr, header, &haveHeader)
                               : -1;
    if (n <= 0) {
      *damaged = n < 0;
      break;
    }
    done += uint32_t(n);
  }
  return done;
}

// The file may have changed since it was opened, so each block is checked again.
int32_t ArchiveReader::ReadBlockLocked(const Platform::HostReadFile& f, uint64_t fileSize, MemberCursor* cursor,
                                       uint8_t* dest, uint32_t room, const uint8_t* header, uint8_t* following,
                                       bool* gotFollowing) {
  if (gotFollowing) *gotFollowing = false;
  const uint32_t index = uint32_t(cursor->member);
  const DirEntry& e = directory_[index];
  const uint64_t end = std::min<uint64_t>(
      fileSize, index + 1 < header_.count ? directory_[index + 1].offset : header_.dataEnd);
  const uint64_t p = cursor->position;
  if (p < e.offset || p + kBlockHeaderSize > end) return -1;
  uint8_t raw[kBlockHeaderSize];
  if (header) std::memcpy(raw, header, kBlockHeaderSize);
  else if (!f.ReadAt(p, raw, kBlockHeaderSize)) return -1;
  Unscramble(BlockHeaderSeed(uint32_t(p - e.offset)), raw, kBlockHeaderSize);
  BlockHeader b;
  ReadBlockHeader(raw, &b);
  const uint32_t expected = std::min(GetBlockSize(), e.rawSize - cursor->delivered);
  if (b.flag > 1 || b.rawLength != expected || b.rawLength > room ||
      b.storedLength > ArcReaderCompressLZ77::PackCapacity(GetBlockSize()) ||
      p + kBlockHeaderSize + b.storedLength > end)
    return -1;
  if (b.flag == 0 && b.storedLength != b.rawLength) return -1;
  const uint64_t q = p + kBlockHeaderSize;
  // The next block's header comes with this block's data when the member goes on past it.
  const bool more = following && cursor->delivered + b.rawLength < e.rawSize &&
                    q + b.storedLength + kBlockHeaderSize <= end;
  uint8_t* const data = b.flag == 1 ? PackedBlockRoom(b.storedLength) : dest;  // stored blocks in place
  if (more ? !f.ReadAt(q, data, b.storedLength, following, kBlockHeaderSize)
           : b.storedLength > 0 && !f.ReadAt(q, data, b.storedLength))
    return -1;
  if (more) *gotFollowing = true;
  Unscramble(BlockDataSeed(uint32_t(q - e.offset)), data, b.storedLength);
  const int32_t n = b.flag == 1 ? Decompress(dest, b.rawLength, data, b.storedLength) : int32_t(b.storedLength);
  if (n != int32_t(b.rawLength)) return -1;
  cursor->position = uint32_t(q + b.storedLength);
  cursor->delivered += uint32_t(n);
  return n;
}

uint8_t* ArchiveReader::PackedBlockRoom(uint32_t length) {
  if (scratchSize_ < length) {
    scratch_.reset(new uint8_t[length]);
    scratchSize_ = length;
  }
  return scratch_.get();
}

const DirEntry* ArchiveReader::GetDirectory(uint32_t* count) const {
  if (count) *count = open_ ? header_.count : 0;
  return open_ ? directory_.data() : nullptr;
}

bool ArchiveReader::AddMember(const char* path) { return AddMember(path, path); }

bool ArchiveReader::AddMember(const char* sourcePath, const char* memberName) {
  if (!sourcePath || !memberName || memberName[0] == 0 || std::strlen(memberName) >= kNameSize) return false;
  std::lock_guard<std::mutex> lock(busy_);
  if (!open_ || readOnly_) return false;

  // The source is opened before anything changes, so a failed add keeps the old member.
  const FilePtr src = OpenHost(sourcePath, "rb");
  if (!src) return false;
  const uint64_t size64 = FileSize(src.get());
  if (size64 > 0xFFFFFFFFu) return false;
  FilePtr f = OpenHost(fileName_, "r+b");
  if (!f) return false;
  bool ok = true;
  if (FindMemberLocked(memberName) != 0) ok = RemoveMemberLocked(f.get(), memberName);
  if (ok && header_.count == header_.capacity) {
    ok = MakeRoomLocked(f.get(), kHeaderSize + header_.capacity * kEntrySize, kCapacityStep * kEntrySize);
    if (ok) {
      directory_.resize(directory_.size() + kCapacityStep);
      header_.capacity += kCapacityStep;
    }
  }

  DirEntry entry;
  std::strncpy(entry.name, memberName, kNameSize - 1);
  entry.rawSize = uint32_t(size64);
  entry.offset = header_.dataEnd;
  Reset();
  uint64_t position = entry.offset;
  const uint32_t blockSize = GetBlockSize();
  std::vector<uint8_t> in(blockSize), out(ArcReaderCompressLZ77::PackCapacity(blockSize));
  uint32_t remaining = entry.rawSize;
  while (ok && remaining > 0) {
    const uint32_t length = std::min(blockSize, remaining);
    if (std::fread(in.data(), 1, length, src.get()) != length) {
      ok = false;
      break;
    }
    BlockHeader b;
    b.rawLength = length;
    const int32_t stored = Compress(out.data(), in.data(), length);
    if (stored < 0) {
      b.flag = 0;
      b.storedLength = length;
      std::memcpy(out.data(), in.data(), length);
    } else {
      b.flag = 1;
      b.storedLength = uint32_t(stored);
    }
    if (position + kBlockHeaderSize + b.storedLength > 0xFFFFFFFFu) {
      ok = false;
      break;
    }
    uint8_t raw[kBlockHeaderSize];
    WriteBlockHeader(b, raw);
    Scramble(BlockHeaderSeed(uint32_t(position - entry.offset)), raw, kBlockHeaderSize);
    ok = WriteAt(f.get(), position, raw, kBlockHeaderSize);
    position += kBlockHeaderSize;
    Scramble(BlockDataSeed(uint32_t(position - entry.offset)), out.data(), b.storedLength);
    ok = ok && WriteAt(f.get(), position, out.data(), b.storedLength);
    position += b.storedLength;
    remaining -= length;
  }
  if (ok) {
    header_.dataEnd = uint32_t(position);
    directory_[header_.count] = entry;
    header_.count += 1;
  }
  // The directory goes out after each change, so an archive left without Close stays whole.
  ok = WriteHeaderAndDirectory(f.get()) && ok;
  return CloseChecked(f) && ok;
}

bool ArchiveReader::RemoveMember(const char* name) {
  std::lock_guard<std::mutex> lock(busy_);
  if (!open_ || readOnly_) return false;
  FilePtr f = OpenHost(fileName_, "r+b");
  if (!f) return false;
  bool ok = RemoveMemberLocked(f.get(), name);
  if (ok) ok = WriteHeaderAndDirectory(f.get());
  return CloseChecked(f) && ok;
}

bool ArchiveReader::RemoveMemberLocked(FILE* f, const char* name) {
  const int32_t found = FindMemberLocked(name);
  if (found == 0) return false;
  const uint32_t i = uint32_t(found - 1);
  if (i + 1 == header_.count) {
    header_.dataEnd = directory_[i].offset;
  } else {
    const uint32_t from = directory_[i + 1].offset;
    const uint32_t d = from - directory_[i].offset;
    if (!MoveBytes(f, from, directory_[i].offset, header_.dataEnd - from)) return false;
    for (uint32_t j = i + 1; j < header_.count; ++j) directory_[j].offset -= d;
    header_.dataEnd -= d;
  }
  std::copy(directory_.begin() + i + 1, directory_.begin() + header_.count, directory_.begin() + i);
  directory_[header_.count - 1] = DirEntry{};
  header_.count -= 1;
  return true;
}

bool ArchiveReader::MakeRoom(uint32_t offset, uint32_t amount) {
  std::lock_guard<std::mutex> lock(busy_);
  if (!open_ || readOnly_) return false;
  FilePtr f = OpenHost(fileName_, "r+b");
  if (!f) return false;
  bool ok = MakeRoomLocked(f.get(), offset, amount);
  if (ok) ok = WriteHeaderAndDirectory(f.get());
  return CloseChecked(f) && ok;
}

bool ArchiveReader::MakeRoomLocked(FILE* f, uint32_t offset, uint32_t amount) {
  if (offset > header_.dataEnd || uint64_t(header_.dataEnd) + amount > 0xFFFFFFFFu) return false;
  if (!MoveBytes(f, offset, offset + amount, header_.dataEnd - offset)) return false;
  for (uint32_t j = 0; j < header_.count; ++j)
    if (directory_[j].offset >= offset) directory_[j].offset += amount;
  header_.dataEnd += amount;
  return true;
}

// Copies in block-size chunks, from the end when moving up so nothing is overwritten unread.
bool ArchiveReader::MoveBytes(FILE* f, uint32_t from, uint32_t to, uint32_t length) {
  const uint32_t chunk = std::max<uint32_t>(GetBlockSize(), 1);
  std::vector<uint8_t> buffer(std::min(chunk, std::max<uint32_t>(length, 1)));
  if (to < from) {
    for (uint32_t done = 0; done < length;) {
      const uint32_t n = std::min<uint32_t>(uint32_t(buffer.size()), length - done);
      if (!ReadAt(f, uint64_t(from) + done, buffer.data(), n) || !WriteAt(f, uint64_t(to) + done, buffer.data(), n))
        return false;
      done += n;
    }
  } else if (to > from) {
    for (uint32_t left = length; left > 0;) {
      uint32_t n = left % uint32_t(buffer.size());
      if (n == 0) n = uint32_t(buffer.size());
      left -= n;
      if (!ReadAt(f, uint64_t(from) + left, buffer.data(), n) || !WriteAt(f, uint64_t(to) + left, buffer.data(), n))
        return false;
    }
  }
  return true;
}

void ArcReaderCompressLZ77::Reset() { state_ = 0; }

int32_t ArcReaderCompressLZ77::Compress(uint8_t* dest, const uint8_t* source, uint32_t length) {
  uLongf capacity = PackCapacity(length);
  if (compress(dest, &capacity, source, length) != Z_OK) return -1;
  // Data that does not shrink is stored as it is.
  if (capacity >= length) return -1;
  return int32_t(capacity);
}

int32_t ArcReaderCompressLZ77::Decompress(uint8_t* dest, uint32_t rawLength, const uint8_t* source,
                                          uint32_t storedLength) {
  return Core::InflateZlibStream(dest, rawLength, source, storedLength);
}

}  // namespace Archive
