/*
 * Opens game files by name, from the host disk first and, for reading, from the mounted archives
 * in mount order, and hands their bytes out raw or with line ends folded. A File holds either a
 * host stream or a shared archive reader with a cursor, and its reading methods branch on which of
 * the two is set. A file being written passes from Open, which creates a replacement file, through
 * Write to Close, which syncs it and renames it into place. The free functions keep the mount
 * table under one recursive lock and build whole-file reads, copies and renames on File or on the
 * Platform host calls.
 */
#include "engine/core/FileSys.h"


#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "engine/core/PrintTarget.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"

namespace FileSys {

namespace {

// An entry stays mounted even when its reader refused the archive. Slots given up by an unmount
// are reset to an empty entry.
struct MountEntry {
  std::shared_ptr<Archive::ArchiveReader> reader;
  char name[kMaxArchiveName + 1] = {};
  bool mounted = false;
};

// The mount table: entries in mount order. A network thread may remount while the main
// thread reads, so the table has its own lock (recursive: a walk's callback may mount).
MountEntry gMounts[kMaxArchives];
// Entries 0 to gMountCount - 1 are in use without gaps. Unmounting one closes the gap, so a higher
// index held by a caller then names a different archive.
int gMountCount = 0;
std::recursive_mutex gMountLock;

// A name folded the way member names compare, for set look-ups.
std::string MemberKey(const char* name) {
  std::string key(name);
  // Case and slash direction are both folded, so Maps\A.TXT and maps/a.txt give the same key.
  for (char& c : key) c = (c == '\\') ? '/' : Platform::FoldCase(c);
  return key;
}

// Compares the first length characters without regard to case or slash direction. A name shorter
// than the prefix stops the loop at its terminator, so nothing past it is read; an empty prefix
// matches every name.
bool PrefixMatches(const char* prefix, size_t length, const char* name) {
  for (size_t i = 0; i < length; ++i) {
    char a = Platform::FoldCase(prefix[i]), b = Platform::FoldCase(name[i]);
    if (a == '\\') a = '/';
    if (b == '\\') b = '/';
    if (a != b || b == 0) return false;
  }
  return true;
}


// The replacement files killed writers left beside a host file.
void RemoveStaleReplacementsOf(const std::string& hostPath) {
  // "saves/a.cfg" is split into "saves" and "a.cfg", "/a.cfg" into "/" and "a.cfg", and a bare
  // name is looked for in the working folder.
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) {
    Platform::RemoveStaleReplacements(".", hostPath);
  } else {
    Platform::RemoveStaleReplacements(slash == 0 ? "/" : hostPath.substr(0, slash), hostPath.substr(slash + 1));
  }
}

// Why a file cannot be saved where a special file stands (a FIFO, a device, a socket, a
// folder), or empty when a save may go there: nothing yet, or a regular file.
std::string NotAFile(const char* name, bool linked, Platform::HostFileKind kind) {
  if (kind == Platform::HostFileKind::kNone || kind == Platform::HostFileKind::kRegular) return std::string();
  const std::string what = std::string(Platform::HostFileKindText(kind)) + ", not a regular file";
  return linked ? std::string("the symbolic link ") + name + " leads to " + what : std::string(name) + " is " + what;
}

}  // namespace

File::File() = default;

File::~File() {
  // A writer that never reached Close did not finish: the old file stays.
  if (stream_ && (mode_ & 3) == kWrite) Discard();
  // Discard has already ended a writer, for which this finds nothing left to do; it is here for
  // readers and appenders.
  Close();
}

// Writing and appending touch only the host disk. Reading takes a regular disk file before any
// archive member, and among archives the one mounted first wins. A read that finds nothing returns
// false without setting the error.
bool File::Open(const char* name, int mode, bool text, Access access) {
  // A File can be reused. If the earlier file was being written, this commits it, and the outcome
  // is lost because the error is cleared next.
  Close();
  error_ = false;
  errorText_.clear();
  if (!name || name[0] == 0 || mode < kRead || mode > kAppend) return false;
  // The low two bits hold the mode and the 4 marks text: a text append is 2 + 4 = 6, and mode_ & 3
  // gives the 2 back.
  mode_ = uint8_t(mode + (text ? 4 : 0));

  bool found = false;
  const std::string host = Platform::HostPath(name, &found);
  if (mode == kWrite) {
    // A link stays a link: the file it leads to is the one replaced, from beside it.
    int code = 0;
    std::string target;
    if (!Platform::ResolveLinkedFile(host, &target, &code)) {
      error_ = true;
      errorText_ = std::string("the symbolic link ") + name + (code == ELOOP ? " leads round in a loop" : " leads to no file");
      return false;
    }
    // A special file is never replaced by a regular one: a FIFO or a device keeps its kind.
    linked_ = target != host;
    const std::string refusal = NotAFile(name, linked_, Platform::KindOfHostFile(target));
    if (!refusal.empty()) {
      error_ = true;
      errorText_ = refusal;
      return false;
    }
    RemoveStaleReplacementsOf(target);
    stream_ = Platform::CreateReplacementFile(target, access == Access::kOwnerOnly, &replacement_, &code);
    if (!stream_) {
      WriteFailed(code);
      return false;
    }
    // Close needs both: the target for its second look and the rename, the name as the caller gave
    // it for the wording of a refusal.
    target_ = target;
    name_ = name;
    size_ = 0;
    return true;
  }
  if (mode == kAppend) {
    Platform::HostFileKind kind = Platform::HostFileKind::kNone;
    int code = 0;
    stream_ = Platform::OpenHostFileForAppend(host, &kind, &code);
    if (stream_) {
      device_ = kind == Platform::HostFileKind::kDevice;
      uint64_t size = 0;
      // The length found at opening, or 0 when it cannot be told. Write does not add to it.
      size_ = Platform::HostFileSize(stream_, &size) ? uint32_t(size) : 0;
      return true;
    }
    // With a code the system's own words are used; without one, the kind of file was the obstacle
    // and NotAFile words it.
    if (code != 0) {
      WriteFailed(code);
    } else {
      error_ = true;
      errorText_ = NotAFile(name, Platform::IsSymbolicLink(host), kind);
    }
    return false;
  }
  // The layer does its own CR LF handling, so the host stream is always binary.
  if (found && Platform::IsRegularFile(host)) {
    stream_ = std::fopen(host.c_str(), "rb");
    if (stream_) {
      uint64_t size = 0;
      size_ = Platform::HostFileSize(stream_, &size) ? uint32_t(size) : 0;
      return true;
    }
  }

  // Held for the search only. Later reads go through archive_, this File's own share of the
  // reader, without taking the lock.
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  for (int i = 0; i < gMountCount; ++i) {
    MountEntry& m = gMounts[i];
    if (!m.mounted || !m.reader) continue;
    uint32_t size = 0;
    if (m.reader->OpenMember(name, &size, &cursor_)) {
      archive_ = m.reader;
      size_ = size;
      return true;
    }
  }
  return false;
}

int32_t File::NextBlock(uint8_t* dest, uint32_t room) {
  const int32_t n = archive_->ReadNextBlock(&cursor_, dest, room);
  if (n < 0) ReportDamage();
  return n;
}

// error_ is the latch and is set last, so the console line and the reason are produced for the
// first damaged block only.
void File::ReportDamage() {
  if (!error_) Console::Printf("Damaged block in archive %s\n", archive_->FileName().c_str());
  if (!error_) errorText_ = "a damaged block in archive " + archive_->FileName();
  error_ = true;
}

// The first reason stands, whatever fails after it. A code of 0, as when fwrite falls short
// without setting errno, is worded as EIO.
void File::WriteFailed(int code) {
  if (error_) return;
  error_ = true;
  errorText_ = Platform::ErrorText(code != 0 ? code : EIO);
}

// Refills block_ once every byte of the last block is used up, so nothing undelivered is
// overwritten. The end of the member and a damaged block both return false, and callers treat both
// as the end of the data; HadError tells them apart.
bool File::LoadBlock() {
  blockPosition_ = 0;
  blockRemaining_ = 0;
  if (!archive_) return false;
  // The buffer is allocated at the first block and reused for the later ones, until DropBlock
  // frees it at Close.
  if (blockSize_ < archive_->GetBlockSize()) {
    blockSize_ = archive_->GetBlockSize();
    block_.reset(new uint8_t[blockSize_]);
  }
  const int32_t n = NextBlock(block_.get(), blockSize_);
  if (n <= 0) return false;
  blockRemaining_ = uint32_t(n);
  return true;
}

void File::DropBlock() {
  block_.reset();
  blockSize_ = 0;
  blockPosition_ = 0;
  blockRemaining_ = 0;
}

// Both sources give a byte as 0 to 255, so a stored 255 is never mistaken for EOF.
int File::NextRawByte() {
  if (stream_) return std::getc(stream_);
  if (blockRemaining_ == 0 && !LoadBlock()) return EOF;
  --blockRemaining_;
  return block_.get()[blockPosition_++];
}

// Leaves the byte to be read again: a stream takes it back through ungetc, a member simply does
// not advance. It may load a block, so a CR that ends one block still sees the LF that opens the
// next.
int File::PeekRawByte() {
  if (stream_) {
    const int c = std::getc(stream_);
    if (c != EOF) std::ungetc(c, stream_);
    return c;
  }
  if (blockRemaining_ == 0 && !LoadBlock()) return EOF;
  return block_.get()[blockPosition_];
}

uint32_t File::ReadRaw(uint8_t* out, uint32_t n) {
  if (stream_) return uint32_t(std::fread(out, 1, n, stream_));
  uint32_t done = 0;
  while (done < n) {
    if (blockRemaining_ == 0 && !LoadBlock()) break;
    // With 300 bytes left in the block and 1000 wanted, 300 are copied now and the next pass loads
    // a block for the other 700.
    const uint32_t take = std::min(blockRemaining_, n - done);
    std::memcpy(out + done, block_.get() + blockPosition_, take);
    blockPosition_ += take;
    blockRemaining_ -= take;
    done += take;
  }
  return done;
}

uint32_t File::Read(void* buffer, uint32_t n) {
  if (!IsOpen() || !buffer || (mode_ & 3) != kRead) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (!(mode_ & 4)) return ReadRaw(out, n);
  uint32_t done = 0;
  while (done < n) {
    // CRs held back go out before anything new is read. The count outlives the call, so a run cut
    // off by a full buffer carries on in the next Read.
    if (pendingCr_ > 0) {
      out[done++] = '\r';
      --pendingCr_;
      continue;
    }
    const int c = NextRawByte();
    if (c == EOF) break;
    if (c != '\r') {
      out[done++] = uint8_t(c);
      continue;
    }
    // A run of CRs before a LF reads as that one LF (CR LF, CR CR LF ...); CRs before
    // anything else are kept.
    uint32_t crs = 1;
    while (PeekRawByte() == '\r') {
      NextRawByte();
      ++crs;
    }
    // For CR CR A, crs is 2: one CR goes out here, pendingCr_ becomes 1 and yields the second on
    // the next pass, and then A is read. CR CR LF yields a single LF. A CR at the very end of the
    // file meets EOF here and is kept.
    if (PeekRawByte() == '\n') {
      NextRawByte();
      out[done++] = '\n';
    } else {
      out[done++] = '\r';
      pendingCr_ = crs - 1;
    }
  }
  return done;
}

// Starts again from the beginning, whatever was read before, and leaves line ends as stored even
// in text mode.
uint32_t File::ReadAll(void* buffer) {
  if (!IsOpen() || !buffer || (mode_ & 3) != kRead) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (stream_) {
    if (std::fseek(stream_, 0, SEEK_SET) != 0) return 0;
    // Bounded by the size noted at Open, so a file that has grown since cannot overrun a buffer of
    // GetSize() bytes.
    return uint32_t(std::fread(out, 1, size_, stream_));
  }
  // From the member's first block, as stored, each decoded straight into the caller's buffer:
  // a block larger than the room left there is refused, so none can run past size_ bytes.
  uint32_t count = 0;
  const Archive::DirEntry* dir = archive_->GetDirectory(&count);
  if (!dir || cursor_.member < 0 || uint32_t(cursor_.member) >= count) return 0;
  cursor_.position = dir[cursor_.member].offset;
  cursor_.delivered = 0;
  // A half-delivered block belongs to the old position. Left in place, its remaining bytes would
  // turn up in a later Read.
  blockRemaining_ = 0;
  pendingCr_ = 0;
  if (size_ == 0) return 0;
  bool damaged = false;
  const uint32_t done = archive_->ReadRestOfMember(&cursor_, out, size_, &damaged);
  if (damaged) ReportDamage();
  return done;
}

// Failures are not returned: after the first, further writes are dropped and Close reports it. The
// stream is buffered, so a full disk may show up only at Close.
void File::Write(const void* buffer, uint32_t n) {
  if (!buffer || !stream_ || (mode_ & 3) == kRead || error_) return;
  // Cleared so that a value left by some earlier call is not taken for the reason of this failure.
  errno = 0;
  if (std::fwrite(buffer, 1, n, stream_) != n) WriteFailed(errno);
}

void File::Skip(uint32_t n) {
  if (stream_) {
    std::fseek(stream_, long(n), SEEK_CUR);
    pendingCr_ = 0;
    return;
  }
  uint8_t scratch[1000];
  // A member is skipped by reading and dropping it piece by piece: 2500 bytes take reads of 1000,
  // 1000 and 500. A read that delivers nothing ends the loop.
  while (n > 0) {
    const uint32_t want = std::min<uint32_t>(n, sizeof scratch);
    const uint32_t got = Read(scratch, want);
    if (got == 0) break;
    n -= got;
  }
}

// Each step towards the commit runs only while no error is set, so a failed Write alone is enough
// to keep the old file. The File ends up empty and reusable on every path. error_ is cleared only
// by Open, so a damaged block met while reading also makes this return false.
bool File::Close() {
  if (stream_ && (mode_ & 3) == kWrite) {
    int code = 0;
    // The bytes must be on the disk before the rename; otherwise a crash could leave the name on a
    // file without its contents.
    if (!error_ && !Platform::SyncHostFile(stream_, &code)) WriteFailed(code);
    // Looked at again just before the rename: what took the file's place meanwhile stays too.
    if (!error_) {
      const std::string refusal = NotAFile(name_.c_str(), linked_, Platform::KindOfHostFile(target_));
      if (!refusal.empty()) {
        error_ = true;
        errorText_ = refusal;
      }
    }
    // Renamed or removed while the stream still holds the file's lock, so that no cleaner
    // takes it first.
    if (!error_ && !Platform::RenameHostFile(replacement_, target_, true, &code)) WriteFailed(code);
    // Reached with the error set by an earlier Write, the sync, the refusal or the rename; in each
    // case the old file still has its name and only the replacement goes.
    if (error_) std::remove(replacement_.c_str());
    errno = 0;
    if (std::fclose(stream_) != 0) WriteFailed(errno);
    stream_ = nullptr;
    if (!error_ && !Platform::SyncFolderOf(target_, &code)) {
      // The new file is in place, but a crash could still take the rename back: not saved
      // for certain, so not reported as saved.
      WriteFailed(code);
    }
  } else if (stream_) {
    errno = 0;
    // Closing flushes what an append still had buffered, so its failure means lost bytes. A reader
    // has nothing to lose and its result is ignored.
    if (std::fclose(stream_) != 0 && (mode_ & 3) == kAppend) WriteFailed(errno);
  }
  stream_ = nullptr;
  target_.clear();
  replacement_.clear();
  name_.clear();
  linked_ = false;
  device_ = false;
  archive_.reset();
  cursor_ = Archive::MemberCursor{};
  DropBlock();
  size_ = 0;
  pendingCr_ = 0;
  return !error_;
}

// Setting stream_ to null before Close makes Close pass over its commit branch and only clear the
// fields. For a reader or an appender this is the same as Close.
void File::Discard() {
  if (stream_ && (mode_ & 3) == kWrite) {
    std::remove(replacement_.c_str());
    std::fclose(stream_);
    stream_ = nullptr;
  }
  Close();
}

int MountArchive(const char* name) {
  // 127 characters and the terminator exactly fill MountEntry's name. A longer name is refused
  // rather than cut, as a cut one would name another file.
  if (!name || std::strlen(name) > size_t(kMaxArchiveName)) {
    Console::Printf("Archive name too long: %.60s...\n", name ? name : "");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  if (gMountCount >= kMaxArchives) {
    Console::Printf("Too many archives, %s not mounted\n", name);
    return -1;
  }
  MountEntry& m = gMounts[gMountCount];
  std::snprintf(m.name, sizeof m.name, "%s", name);
  m.reader = std::make_shared<Archive::ArcReaderCompressLZ77>();
  if (!m.reader->Open(name, true))
    Console::Printf("Archive %s refused: %s\n", name, m.reader->LastError().c_str());
  m.mounted = true;
  // Returns the slot just filled, 0 for the first mount, and only then counts it.
  return gMountCount++;
}

void UnmountArchive(int index) {
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  if (index < 0 || index >= gMountCount) return;
  gMounts[index].mounted = false;
  gMounts[index].reader.reset();
  // Moves the later entries down one place so that the search order is kept. Removing index 1 of 4
  // moves entries 2 and 3 to 1 and 2, and slot 3 is emptied below.
  for (int i = index; i + 1 < gMountCount; ++i) {
    gMounts[i].reader = std::move(gMounts[i + 1].reader);
    std::memcpy(gMounts[i].name, gMounts[i + 1].name, sizeof gMounts[i].name);
    gMounts[i].mounted = gMounts[i + 1].mounted;
  }
  --gMountCount;
  gMounts[gMountCount] = MountEntry{};
}

void UnmountAll() {
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  // Files still open on these archives hold their own share of the reader and can be read on.
  for (int i = 0; i < gMountCount; ++i) gMounts[i] = MountEntry{};
  gMountCount = 0;
}

int MountedCount() {
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  return gMountCount;
}

std::shared_ptr<Archive::ArchiveReader> MountedReader(int index) {
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  return (index >= 0 && index < gMountCount && gMounts[index].mounted) ? gMounts[index].reader : nullptr;
}

// The pointer leads into the table entry itself, so the text holds only until the next unmount.
// Null for an index out of range.
const char* MountedName(int index) {
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  return (index >= 0 && index < gMountCount) ? gMounts[index].name : nullptr;
}

// Works through the pattern one literal segment at a time. A segment followed by a star may be
// found anywhere after the previous hit, the first one included, while the last segment must end
// the name: "maps*.lev" matches "data/maps1.lev". An empty pattern, or one that ends in a star
// once its segments are found, matches.
bool ArchiveWildcardMatch(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* s = name;
  for (;;) {
    if (*p == 0) return true;
    if (*p == '*') {
      ++p;
      continue;
    }
    const char* star = std::strchr(p, '*');
    if (star) {
      const size_t length = size_t(star - p);
      const char* hit = nullptr;
      // The leftmost hit is taken, which leaves the most text for the segments still to come.
      for (const char* at = s; *at && !hit; ++at)
        if (*at == *p && std::strlen(at) >= length && Platform::EqualNoCase(at, p, length)) hit = at;
      if (!hit) return false;
      s = hit + length;
      p = star + 1;
      continue;
    }
    const size_t length = std::strlen(p), have = std::strlen(s);
    // Only what follows the last hit is measured, so the ending cannot reuse characters already
    // matched: "ab*b" does not match "ab", as nothing is left for the final b.
    if (have < length) return false;
    const char* tail = s + have - length;
    return tail[0] == p[0] && Platform::EqualNoCase(tail, p, length);
  }
}

void ForEachFile(const char* pattern, FileCallback callback) {
  if (!callback) return;
  ForEachFileDo(pattern, [callback](const char* name) { callback(name); });
}

void ForEachFileDo(const char* pattern, const std::function<void(const char*)>& fn) {
  if (!pattern) return;
  const std::string whole(pattern);
  size_t split = std::string::npos;
  // The test comes before the decrement, so index 0 is still examined and the unsigned counter
  // does not wrap inside the loop.
  for (size_t i = whole.size(); i-- > 0;)
    if (whole[i] == '\\' || whole[i] == '/') {
      split = i;
      break;
    }
  std::string prefix, namePattern = whole;
  if (split != std::string::npos && split != 0) {
    // The slash stays with the prefix, so that joining prefix and entry gives a full name:
    // "maps\*.lev" becomes "maps\" and "*.lev".
    prefix = whole.substr(0, split + 1);
    namePattern = whole.substr(split + 1);
  }

  // Holds the disk names already reported, so that members hidden by a disk file are left out
  // below, just as Open would prefer the disk file.
  std::unordered_set<std::string> onDisk;
  bool isDir = false;
  const std::string hostDir = prefix.empty() ? std::string() : Platform::HostPath(prefix.c_str());
  for (const std::string& entry : Platform::ListHostDirectory(hostDir, &isDir)) {
    if (!Platform::WildcardMatch(namePattern.c_str(), entry.c_str())) continue;
    const std::string full = prefix + entry;
    onDisk.insert(MemberKey(full.c_str()));
    fn(full.c_str());
  }

  // Held through the callbacks too. A callback may mount or unmount on this thread because the
  // lock is recursive; other threads wait until the walk is over.
  std::lock_guard<std::recursive_mutex> lock(gMountLock);
  for (int i = 0; i < gMountCount; ++i) {
    if (!gMounts[i].mounted || !gMounts[i].reader) continue;
    std::vector<std::string> hits;
    uint32_t count = 0;
    const Archive::DirEntry* dir = gMounts[i].reader->GetDirectory(&count);
    for (uint32_t j = 0; dir && j < count; ++j) {
      const char* member = dir[j].name;
      if (!PrefixMatches(prefix.c_str(), prefix.size(), member)) continue;
      // PrefixMatches has shown the member to be at least as long as the prefix, so the sum stays
      // within the name.
      if (!ArchiveWildcardMatch(namePattern.c_str(), member + prefix.size())) continue;
      if (onDisk.count(MemberKey(member))) continue;
      hits.emplace_back(member);
    }
    // Called after the walk, so a callback that mounts or unmounts cannot upset it.
    for (const std::string& hit : hits) fn(hit.c_str());
  }
}

// Works on the disk only: a name found just in an archive, a folder or a special file gives false.
bool DeleteFile(const char* name) {
  if (!name || !name[0]) return false;
  const std::string host = Platform::HostPath(name);
  return Platform::IsRegularFile(host) && std::remove(host.c_str()) == 0;
}

ReadResult ReadWholeFile(const char* name, uint32_t maxBytes, std::string* out, bool text) {
  out->clear();
  File f;
  if (!name || !f.Open(name, File::kRead, text)) return ReadResult::kNotFound;
  const uint32_t size = f.GetSize();
  // Tested before the resize, so maxBytes also bounds the memory taken.
  if (size > maxBytes) return ReadResult::kTooLarge;
  out->resize(size);
  // Text mode can only shrink the data, so size bytes are room enough: CR LF between two letters
  // is 4 bytes stored and 3 delivered.
  const uint32_t got = size == 0 ? 0 : (text ? f.Read(out->data(), size) : f.ReadAll(out->data()));
  out->resize(got);
  // A short count proves damage in binary mode only, since folded line ends shorten a sound text
  // as well. A damaged file yields no partial contents.
  if (f.HadError() || (!text && got != size)) {
    out->clear();
    return ReadResult::kDamaged;
  }
  return ReadResult::kOk;
}

bool RenameFile(const char* from, const char* to, bool replace, std::string* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (!from || !to || !from[0] || !to[0]) return fail("no file name");
  const std::string target = Platform::HostPath(to);
  // A link in the way is replaced itself; what it leads to is untouched.
  const Platform::HostFileKind kind = Platform::KindOfHostFile(target, false);
  // A link is let through here because NotAFile accepts only a regular file or nothing at all and
  // would refuse it.
  if (replace && kind != Platform::HostFileKind::kLink) {
    const std::string refusal = NotAFile(to, false, kind);
    if (!refusal.empty()) return fail(refusal);
  }
  int code = 0;
  if (!Platform::RenameHostFile(Platform::HostPath(from), target, replace, &code)) return fail(Platform::ErrorText(code));
  return true;
}

bool WriteWholeFile(const char* name, const void* bytes, size_t n, std::string* reason, File::Access access) {
  std::string why;
  File file;
  // File::Write takes a 32-bit count, so a larger n would be cut by the cast below. It is refused
  // before Open, with the old file untouched.
  if (n > UINT32_MAX) {
    why = "the file is too large";
  } else if (!file.Open(name, File::kWrite, false, access)) {
    // With the mode fixed to writing, Open fails without an error only for a null or empty name.
    why = file.HadError() ? file.ErrorText() : "no file name";
  } else {
    // Needs no check of its own, as Close returns false after a failed Write.
    file.Write(bytes, uint32_t(n));
    if (!file.Close()) why = file.ErrorText();
  }
  // Set on success as well, to the empty text, so a reason left from an earlier call does not
  // linger.
  if (reason != nullptr) *reason = why;
  return why.empty();
}

void RemoveStaleReplacements(const char* name) {
  if (!name || !name[0]) return;
  int code = 0;
  std::string target;
  // A link that leads to no file has nothing to clear beside it and is passed over.
  if (Platform::ResolveLinkedFile(Platform::HostPath(name), &target, &code)) RemoveStaleReplacementsOf(target);
}

void RemoveKilledSaves(std::initializer_list<const char*> keptFiles) {
  // Deep enough for any folder the programs' save screens reach from the game folder, and a
  // bound on the walk when a program starts somewhere larger.
  constexpr int kFolderDepth = 8;
  Platform::RemoveStaleReplacementsBelow(".", kFolderDepth);
  for (const char* kept : keptFiles) RemoveStaleReplacements(kept);
}

bool CopyFile(const char* from, const char* to, uint32_t maxBytes, std::string* reason) {
  std::string bytes;
  const std::string source = Platform::HostPath(from);
  // Only the disk's own file: a member of the same name in an archive is no copy of it.
  if (!from || !from[0] || !Platform::IsRegularFile(source)) {
    if (reason != nullptr) *reason = std::string(from ? from : "") + " is not a file";
    return false;
  }
  // The source is read whole and closed before the target is opened, so a failed read leaves the
  // target alone, and both names may even mean the same file.
  switch (ReadWholeFile(from, maxBytes, &bytes)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kTooLarge:
      if (reason != nullptr) *reason = std::string(from) + " is too large";
      return false;
    default:
      if (reason != nullptr) *reason = std::string(from) + " cannot be read";
      return false;
  }
  return WriteWholeFile(to, bytes.data(), bytes.size(), reason);
}

bool PutInPlace(const char* from, const char* target, std::string* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (!from || !target || !from[0] || !target[0]) return fail("no file name");
  const std::string source = Platform::HostPath(from), host = Platform::HostPath(target);
  if (!Platform::IsRegularFile(source)) return fail(std::string(from) + " is not a file");
  const Platform::HostFileKind kind = Platform::KindOfHostFile(host, false);
  if (kind != Platform::HostFileKind::kLink && !NotAFile(target, false, kind).empty())
    return fail(NotAFile(target, false, kind));
  int code = 0;
  // Synced by path, as no stream is open here, and before the rename, so that after a crash the
  // target's name does not stand on unwritten bytes.
  if (!Platform::SyncHostFileAt(source, &code)) return fail(Platform::ErrorText(code));
  // A program stays runnable, a private file private.
  if (Platform::IsRegularFile(host)) Platform::CopyFileMode(host, source);
  if (!Platform::RenameHostFile(source, host, true, &code)) return fail(Platform::ErrorText(code));
  if (!Platform::SyncFolderOf(host, &code)) return fail(Platform::ErrorText(code));
  return true;
}

bool SyncFile(const char* name, std::string* reason) {
  // Stands as the reason when the name is null or empty, since no call is then made that could set
  // it.
  int code = ENOENT;
  if (name != nullptr && name[0] != 0 && Platform::SyncHostFileAt(Platform::HostPath(name), &code)) return true;
  if (reason != nullptr) *reason = Platform::ErrorText(code);
  return false;
}

bool SyncFolder(const char* name, std::string* reason) {
  int code = ENOENT;
  if (name != nullptr && name[0] != 0 && Platform::SyncFolderOf(Platform::HostPath(name), &code)) return true;
  if (reason != nullptr) *reason = Platform::ErrorText(code);
  return false;
}

bool MakeDirectory(const char* name) {
  if (!name || !name[0]) return false;
  const std::string host = Platform::HostPath(name);
  return Platform::CreateHostDirectory(host);
}

std::string DiskPath(const char* name) { return Platform::HostPath(name); }

bool IsDevice(const char* name) {
  return name != nullptr && name[0] != 0 && Platform::KindOfHostFile(Platform::HostPath(name)) == Platform::HostFileKind::kDevice;
}

void FormatInPlace(char* text, size_t capacity, ...) {
  if (!text || capacity == 0) return;
  // The text is both format and destination, so the result is built here first; printing over the
  // format while it is being read is undefined. The result is cut to 2047 characters here and then
  // to capacity - 1.
  char scratch[2048];
  va_list args;
  va_start(args, capacity);
  std::vsnprintf(scratch, sizeof scratch, text, args);
  va_end(args);
  std::snprintf(text, capacity, "%s", scratch);
}

uint32_t SumBytes(const void* buffer, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t sum = 0;
  // Each byte is widened before it is added, so 200 and 100 give 300. The order of the bytes makes
  // no difference to the sum.
  for (uint32_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace FileSys
