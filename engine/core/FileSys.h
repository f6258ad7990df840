#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Archive.h"

namespace FileSys {

// A plain disk file or, for reading, a member of a mounted archive when the disk has no
// file of that name. Names may use backslashes and any letter case.
//
// Writing replaces a file whole or not at all: the bytes go to a new file beside it, and
// Close puts that on the disk and renames it over the old one, so the name holds the old file
// or the new one at every moment, whatever stops the program. A write that fails (a full
// disk), Discard, or a File destroyed before its Close leaves the old file exactly as it was.
// A symbolic link stays a link: the file it leads to is replaced. Opening for writing removes
// the files that writers of the same file left when they were killed; a writer at work keeps
// its own. Appending adds to the file in place; every append is checked.
class File {
 public:
  enum Mode : uint8_t { kRead = 0, kWrite = 1, kAppend = 2 };
  // The permission bits of a file written: those of the file it replaces (a new one gets the
  // default), or the owner's alone for a file that holds a secret.
  enum class Access : uint8_t { kAsBefore, kOwnerOnly };

  File();
  // Closes; a file being written is discarded (only Close commits it).
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // False when the file cannot be opened; for writing and appending with the reason in
  // ErrorText (for writing also a symbolic link that leads to no file or round in a loop).
  // Only a regular file is written: a FIFO, a device, a socket or a folder where the file is,
  // or where its link leads, is refused and stays as it is. An append also takes a character
  // device (a log sent to a terminal or the null device), which it replaces nothing of.
  bool Open(const char* name, int mode, bool text, Access access = Access::kAsBefore);
  // Bytes delivered; fewer than n at the end of the file or when a block cannot be read.
  // Text mode turns CR LF into LF; binary mode delivers the bytes as stored.
  uint32_t Read(void* buffer, uint32_t n);
  // The whole file, as stored, into a buffer of at least GetSize() bytes; bytes delivered.
  uint32_t ReadAll(void* buffer);
  // Writes all n bytes or sets the error; after an error nothing more is written.
  void Write(const void* buffer, uint32_t n);
  void Skip(uint32_t n);
  uint32_t GetSize() const { return size_; }
  // Ends the file. Written: flushed, synced and renamed over the old file, the folder synced;
  // appended: flushed. False, with the error set, when any step failed (the old file then
  // stays as it was and the new one is gone).
  bool Close();
  // Ends a file being written without replacing anything.
  void Discard();

  bool IsOpen() const { return stream_ != nullptr || archive_ != nullptr; }
  bool IsArchiveMember() const { return archive_ != nullptr; }
  // Appending to a character device rather than a file: it has no size to bound.
  bool IsDevice() const { return device_; }
  // True once a damaged archive block stopped a read, or a write, append or Close failed.
  bool HadError() const { return error_; }
  // Why, in the system's words ("File too large"); empty without an error.
  const std::string& ErrorText() const { return errorText_; }

 private:
  int NextRawByte();
  int PeekRawByte();
  bool LoadBlock();
  // The member's next block into dest, which has room for `room` bytes; its length, 0 at
  // the end, -1 when it is damaged or does not fit (reported once).
  int32_t NextBlock(uint8_t* dest, uint32_t room);
  // Says once on the console that the archive has a damaged block.
  void ReportDamage();
  // Notes the first failure of a write with the system's error code.
  void WriteFailed(int code);
  void DropBlock();
  uint32_t ReadRaw(uint8_t* out, uint32_t n);

  FILE* stream_ = nullptr;
  // Shared with the mount table, so unmounting (the lobby's update remounts maps from its
  // own thread) never pulls the reader from under an open file.
  std::shared_ptr<Archive::ArchiveReader> archive_;
  Archive::MemberCursor cursor_;
  // The current decoded block of a member; allocated, never cleared, at the first block.
  std::unique_ptr<uint8_t[]> block_;
  uint32_t blockSize_ = 0;
  uint32_t blockPosition_ = 0;
  uint32_t blockRemaining_ = 0;
  uint32_t size_ = 0;
  uint8_t mode_ = 0;  // open mode, plus 4 in text mode
  uint32_t pendingCr_ = 0;  // CRs of a run not followed by LF, still to deliver
  bool error_ = false;
  std::string errorText_;
  // Written: the host path it replaces and the new file's own path; the name the file was
  // opened by, and whether that is a link to the target, for a refusal at Close.
  std::string target_, replacement_;
  std::string name_;
  bool linked_ = false;
  bool device_ = false;
};

constexpr int kMaxArchives = 128;
constexpr int kMaxArchiveName = 127;

// Index of the new mount entry; -1 when the table is full or the name too long. A damaged
// or missing archive keeps its entry (it finds no member) and is reported on the console.
int MountArchive(const char* name);
void UnmountArchive(int index);
void UnmountAll();
int MountedCount();
// Shared, so the reader stays whole while the caller uses it even if it is unmounted meanwhile.
std::shared_ptr<Archive::ArchiveReader> MountedReader(int index);
const char* MountedName(int index);


// Calls callback(name) for each disk file (sorted by name) and then each archive member that
// matches the pattern. A member also on disk is left out; a member in two archives comes
// twice. The callback's result is ignored.
using FileCallback = int (*)(const char* name);
void ForEachFile(const char* pattern, FileCallback callback);
// The same with any callable, for callers that keep state.
void ForEachFileDo(const char* pattern, const std::function<void(const char*)>& fn);

// The member wildcard rule: only '*' is special, the first letter of each literal segment is
// matched exactly and the rest without regard to case.
bool ArchiveWildcardMatch(const char* pattern, const char* name);

bool DeleteFile(const char* name);
// The whole of a file or archive member, at most maxBytes of it as stored; text mode turns
// CR LF into LF. A member whose blocks cannot all be read is kDamaged, not a shorter file.
enum class ReadResult { kOk, kNotFound, kTooLarge, kDamaged };
ReadResult ReadWholeFile(const char* name, uint32_t maxBytes, std::string* out, bool text = false);

// Fails when the target exists unless replace is set; a replaced target is a regular file or
// a link (the link itself is replaced), never a special file. False with the reason.
bool RenameFile(const char* from, const char* to, bool replace, std::string* reason = nullptr);
// Replaces a file whole with these bytes (see File); false with the reason.
bool WriteWholeFile(const char* name, const void* bytes, size_t n, std::string* reason,
                    File::Access access = File::Access::kAsBefore);
// Removes what writers killed at work left beside a kept file (beside the file it leads to,
// for a link); a writer at work keeps its file.
void RemoveStaleReplacements(const char* name);
// A program's start-up clearing of what saves killed at work left: beside any file in the
// working folder and in every folder below it where a save may go (missions, replays,
// settings, downloads; hidden folders and folders reached through a link are left out), and
// beside each kept file named, which may be a link to a file elsewhere. A writer at work,
// another program's among them, keeps its file.
void RemoveKilledSaves(std::initializer_list<const char*> keptFiles);
// Replaces `to` whole with a copy of the disk file `from` (at most maxBytes); false with the
// reason, `to` then as it was.
bool CopyFile(const char* from, const char* to, uint32_t maxBytes, std::string* reason);
// Puts a finished file in place of another in one rename: its bytes synced first, given the
// permission bits of the file it replaces, the folder synced after. False with the reason, and
// both files as they were, when it cannot be done (a special file in the target's place
// among them).
bool PutInPlace(const char* from, const char* target, std::string* reason);
// Waits until a disk file's bytes are on the disk; false, with the reason, when they cannot be.
bool SyncFile(const char* name, std::string* reason = nullptr);
// Waits until the folder that holds the named file has its entries (a rename into it) on the
// disk; false, with the reason, when it cannot.
bool SyncFolder(const char* name, std::string* reason = nullptr);
bool MakeDirectory(const char* name);
// The host path that a game file name resolves to (see Platform::HostPath).
std::string DiskPath(const char* name);
// True when the name, or where its link leads, is a character device (a terminal, the null
// device): appended to, never replaced.
bool IsDevice(const char* name);

// printf into the format's own storage, cut to capacity bytes with the terminator.
void FormatInPlace(char* text, size_t capacity, ...);
// Sum of n bytes as unsigned values, wrapping.
uint32_t SumBytes(const void* buffer, uint32_t n);

}  // namespace FileSys
