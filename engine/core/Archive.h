#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {
class HostReadFile;
}

namespace Archive {

// On-disk layout. Every record is read and written field by field, little-endian.
constexpr uint32_t kHeaderSeed = 0x5A3C96E1u;
constexpr uint32_t kDirectorySeed = 0x2D7B4F08u;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kEntrySize = 264;
constexpr uint32_t kNameSize = 256;
constexpr uint32_t kBlockHeaderSize = 12;
constexpr uint32_t kCapacityStep = 50;
constexpr uint32_t kNewBlockKiB = 256;
constexpr char kMagic[4] = {'V', 'E', 'L', 'Q'};

struct Header {
  uint32_t random = 0;
  uint16_t blockKiB = 0;
  uint16_t padding = 0;
  uint32_t dataEnd = 0;
  uint32_t capacity = 0;
  uint32_t count = 0;
};

struct DirEntry {
  char name[kNameSize] = {};
  uint32_t rawSize = 0;
  uint32_t offset = 0;
};

struct BlockHeader {
  uint8_t flag = 0;  // 1 compressed, 0 stored
  uint32_t storedLength = 0;
  uint32_t rawLength = 0;
};

void WriteHeader(const Header& h, uint8_t out[kHeaderSize]);
void ReadHeader(const uint8_t in[kHeaderSize], Header* h, bool* magicOk);
void WriteEntry(const DirEntry& e, uint8_t out[kEntrySize]);
void ReadEntry(const uint8_t in[kEntrySize], DirEntry* e);
void WriteBlockHeader(const BlockHeader& b, uint8_t out[kBlockHeaderSize]);
void ReadBlockHeader(const uint8_t in[kBlockHeaderSize], BlockHeader* b);

// Member names compare without regard to ASCII case; '/' and '\' are the same separator.
bool SameMemberName(const char* a, const char* b);

// Where one reader of a member stands. Each open file keeps its own, so two members of one
// archive can be read side by side.
struct MemberCursor {
  uint32_t delivered = 0;  // raw bytes handed out so far
  uint32_t position = 0;   // file offset of the next block header
  int32_t member = -1;     // directory index
};

// Reads and writes archives with stored blocks; ArcReaderCompressLZ77 adds zlib compression.
// Every file operation opens the archive by name and closes it again, so a replaced archive
// file is picked up; one lock keeps the operations on one reader apart.
class ArchiveReader {
 public:
  ArchiveReader();
  virtual ~ArchiveReader();

  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The keystream XOR; applying it twice restores the data.
  virtual void Scramble(uint32_t seed, uint8_t* buffer, size_t length) const;
  virtual void Unscramble(uint32_t seed, uint8_t* buffer, size_t length) const;
  virtual void Reset();
  // Stored length of the packed block, or -1 to store the raw bytes (flag 0).
  virtual int32_t Compress(uint8_t* dest, const uint8_t* source, uint32_t length);
  // Bytes produced, or -1 when the stored data does not decode.
  virtual int32_t Decompress(uint8_t* dest, uint32_t rawLength, const uint8_t* source,
                             uint32_t storedLength);

  // Opens an archive. Read only: the file must exist and pass every check. Update: an
  // existing file is opened the same way, a missing one is created empty.
  bool Open(const char* fileName, bool readOnly);
  void Close();
  bool IsOpen() const { return open_; }

  // 1 + the directory index of the member, 0 when none.
  int32_t FindMember(const char* name) const;
  bool OpenMember(const char* name, uint32_t* size);
  bool OpenMember(const char* name, uint32_t* size, MemberCursor* cursor);
  // The next block of the open member into dest (room for GetBlockSize() bytes, or for `room`
  // bytes where given): its length, 0 at the member's end, -1 when the block is damaged, does
  // not fit the room or the file cannot be read.
  int32_t ReadNextBlock(uint8_t* dest);
  int32_t ReadNextBlock(MemberCursor* cursor, uint8_t* dest);
  int32_t ReadNextBlock(MemberCursor* cursor, uint8_t* dest, uint32_t room);
  // Every block left of the cursor's member into dest (room bytes), one after another, in one
  // opening of the file: the bytes delivered; *damaged tells whether it stopped at a block
  // that is damaged, does not fit or cannot be read.
  uint32_t ReadRestOfMember(MemberCursor* cursor, uint8_t* dest, uint32_t room, bool* damaged);
  uint32_t GetBlockSize() const { return uint32_t(header_.blockKiB) * 1024u; }
  const DirEntry* GetDirectory(uint32_t* count) const;
  const Header& GetHeader() const { return header_; }
  const std::string& FileName() const { return fileName_; }

  // Writer side (update mode only). AddMember stores the file under the path as given;
  // the two-argument form reads sourcePath and stores it as memberName.
  bool AddMember(const char* path);
  bool AddMember(const char* sourcePath, const char* memberName);
  bool RemoveMember(const char* name);
  bool MakeRoom(uint32_t offset, uint32_t amount);

  // Why the last Open refused the archive.
  const std::string& LastError() const { return error_; }

 private:
  bool CheckArchive(FILE* f, uint64_t fileSize);
  bool CheckMemberBlocks(FILE* f, const DirEntry& e, uint32_t end);
  int32_t FindMemberLocked(const char* name) const;
  bool RemoveMemberLocked(FILE* f, const char* name);
  bool MakeRoomLocked(FILE* f, uint32_t offset, uint32_t amount);
  bool MoveBytes(FILE* f, uint32_t from, uint32_t to, uint32_t length);
  bool WriteHeaderAndDirectory(FILE* f);
  void CloseLocked();
  // `header` is the block's header as stored when it has been read already (else null); with
  // `following` (which may be `header`: it is copied first), the next block's header is read
  // along with this block's data when the member goes on, and *gotFollowing says so.
  int32_t ReadBlockLocked(const Platform::HostReadFile& f, uint64_t fileSize, MemberCursor* cursor, uint8_t* dest,
                          uint32_t room, const uint8_t* header = nullptr, uint8_t* following = nullptr,
                          bool* gotFollowing = nullptr);
  bool Fail(const std::string& why);
  // Room for a packed block as read, grown to `length` when it is short.
  uint8_t* PackedBlockRoom(uint32_t length);

  MemberCursor cursor_;
  // A stored block as read, before it is decoded; kept between reads so no block allocates
  // or clears it.
  std::unique_ptr<uint8_t[]> scratch_;
  uint32_t scratchSize_ = 0;
  Header header_;
  std::vector<DirEntry> directory_;
  std::string fileName_;
  bool readOnly_ = true;
  bool open_ = false;
  std::string error_;
  mutable std::mutex busy_;
};

class ArcReaderCompressLZ77 : public ArchiveReader {
 public:
  void Reset() override;
  int32_t Compress(uint8_t* dest, const uint8_t* source, uint32_t length) override;
  int32_t Decompress(uint8_t* dest, uint32_t rawLength, const uint8_t* source,
                     uint32_t storedLength) override;

  // Room a packed block may need.
  static uint32_t PackCapacity(uint32_t length) { return 2 * length + 5000; }

 private:
  uint32_t state_ = 0;
};

}  // namespace Archive
