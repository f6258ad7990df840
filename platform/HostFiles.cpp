/*
 * Wraps the POSIX file calls behind host paths and turns names written with backslashes or in
 * another letter case into the spelling on disk. HostPath does this by listing folders and
 * comparing folded names. The replacement functions let a file be written under a temporary name
 * beside its target, synced and renamed over it. The lock taken in CreateReplacementFile is what
 * tells RemoveStaleReplacements that a temporary file still has a writer. Failures come back as
 * return values, and where there is an error pointer Failed stores errno in it, so it must run
 * before any call that could change errno.
 */
#include "platform/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Platform {

// Folded bytes are compared as unsigned, so bytes from 0x80 up sort after ASCII. The difference is
// tested before the end, so "ab" comes before "abc".
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(FoldCase(*a));
    const unsigned char cb = static_cast<unsigned char>(FoldCase(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// Looks at no more than n bytes, so neither string needs a terminator within them; n of 0 gives
// equal.
int CompareNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(FoldCase(a[i]));
    const unsigned char cb = static_cast<unsigned char>(FoldCase(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// False, with the system's error code (EIO when it gave none) in *error.
static bool Failed(int* error);

// Looks at the link itself, so a link whose target is gone still counts as present and HostPath
// keeps its name.
static bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Asks the descriptor, so bytes still waiting in the stream's buffer are not counted. *size is
// left alone on failure.
bool HostFileSize(std::FILE* f, uint64_t* size) {
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

bool SeekHostFile(std::FILE* f, uint64_t offset) { return f && fseeko(f, off_t(offset), SEEK_SET) == 0; }

HostReadFile::HostReadFile(const std::string& hostPath) : fd_(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)) {}

HostReadFile::~HostReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostReadFile::Stat(uint64_t* size, bool* regular) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  *size = uint64_t(st.st_size);
  *regular = S_ISREG(st.st_mode);
  return true;
}

bool HostReadFile::ReadAt(uint64_t offset, void* dest, size_t n) const { return ReadAt(offset, dest, n, nullptr, 0); }

// Fills both buffers from one contiguous range of the file without moving the descriptor's
// position. End of file before both are full gives false, and the buffers may then be partly
// written.
bool HostReadFile::ReadAt(uint64_t offset, void* dest, size_t n, void* more, size_t m) const {
  iovec parts[2] = {{dest, n}, {more, m}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    // Used-up or empty parts are dropped first: a read of zero bytes would return 0 and pass for
    // end of file.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    const ssize_t got = ::preadv(fd_, next, count, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    offset += uint64_t(got);
    // A short read goes on from the first byte that did not arrive.
    for (size_t left = size_t(got); left > 0;) {
      // With n = 4, m = 8 and 6 bytes read, the first part takes 4 and is dropped, the second
      // moves on by 2 with 6 left, and the next read starts 6 bytes further.
      const size_t take = std::min(left, next->iov_len);
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + take;
      next->iov_len -= take;
      left -= take;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return true;
}

// A folder that is already there, or a link to one, counts as success. Parent folders are not
// made.
bool CreateHostDirectory(const std::string& hostPath) {
  return ::mkdir(hostPath.c_str(), 0755) == 0 || IsDirectory(hostPath);
}

bool IsSymbolicLink(const std::string& hostPath) {
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::FILE* CreateHostFileNoFollow(const std::string& hostPath) {
  // O_NOFOLLOW refuses a link only as the last component; links among the parent folders are still
  // followed.
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static HostFileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return HostFileKind::kRegular;
  if (S_ISDIR(mode)) return HostFileKind::kFolder;
  if (S_ISFIFO(mode)) return HostFileKind::kFifo;
  if (S_ISCHR(mode)) return HostFileKind::kDevice;
  if (S_ISBLK(mode)) return HostFileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return HostFileKind::kSocket;
  if (S_ISLNK(mode)) return HostFileKind::kLink;
  return HostFileKind::kOther;
}

// kNone stands for any failed lookup, such as a parent folder that may not be searched, and not
// just for a missing file.
HostFileKind KindOfHostFile(const std::string& hostPath, bool followLinks) {
  struct stat st;
  const int got = followLinks ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st);
  return got == 0 ? KindOfMode(st.st_mode) : HostFileKind::kNone;
}

const char* HostFileKindText(HostFileKind kind) {
  switch (kind) {
    case HostFileKind::kFolder:
      return "a folder";
    case HostFileKind::kFifo:
      return "a FIFO";
    case HostFileKind::kDevice:
      return "a device";
    case HostFileKind::kBlockDevice:
      return "a block device";
    case HostFileKind::kSocket:
      return "a socket";
    case HostFileKind::kLink:
      return "a symbolic link";
    default:
      return "a special file";
  }
}

// A null result has two meanings: with *error at 0 the file was refused for its *kind, otherwise
// *error holds the system's code.
std::FILE* OpenHostFileForAppend(const std::string& hostPath, HostFileKind* kind, int* error) {
  const auto appendable = [](HostFileKind k) { return k == HostFileKind::kRegular || k == HostFileKind::kDevice; };
  *kind = KindOfHostFile(hostPath);
  *error = 0;
  if (*kind != HostFileKind::kNone && !appendable(*kind)) return nullptr;
  // Not blocking, in case a FIFO took the file's place since it was looked at: the open then
  // fails at once, or the check below finds it.
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int code = errno != 0 ? errno : EIO;
    // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader, so the kind
    // is looked up again to report that instead of a bare error code.
    if (code == ENXIO) {
      *kind = KindOfHostFile(hostPath);
      if (*kind != HostFileKind::kNone && !appendable(*kind)) return nullptr;
    }
    *kind = HostFileKind::kNone;
    *error = code;
    return nullptr;
  }
  // The descriptor stays with the file that was opened, so this check holds even if the name has
  // since passed to another file.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Failed(error);
    ::close(fd);
    return nullptr;
  }
  *kind = KindOfMode(st.st_mode);
  if (!appendable(*kind)) {
    ::close(fd);
    return nullptr;
  }
  // Blocking mode is restored, as writes to a slow device would otherwise fail with EAGAIN instead
  // of waiting.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "ab");
  if (!f) {
    Failed(error);
    ::close(fd);
  }
  return f;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> ListHostDirectory(const std::string& hostDir, bool* isDirectory) {
  std::vector<std::string> names;
  DIR* dir = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (isDirectory) *isDirectory = dir != nullptr;
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  // The byte order settles names that differ only in case, so the result does not depend on the
  // order readdir gives: "FOO" comes before "Foo".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareNoCase(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Walks the name component by component. With "data/foo.txt" on disk, "Data\FOO.TXT" becomes
// "data/foo.txt". Doubled separators collapse and a trailing one is kept. *found is true when no
// component was missing.
std::string HostPath(const char* name, bool* found) {
  std::string path;
  if (found) *found = false;
  if (!name) return path;
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');

  size_t i = 0;
  if (!given.empty() && given[0] == '/') {
    path.push_back('/');
    i = 1;
  }
  bool resolving = true;  // stops at the first component that does not exist
  while (i <= given.size()) {
    size_t slash = given.find('/', i);
    if (slash == std::string::npos) slash = given.size();
    std::string part = given.substr(i, slash - i);
    const bool trailingSlash = slash < given.size() && slash + 1 == given.size();
    i = slash + 1;
    if (part.empty()) {
      if (trailingSlash && !path.empty() && path.back() != '/') path += '/';
      continue;
    }
    // The path so far is empty or ends in a slash, so a component can be appended directly; an
    // empty one makes ListHostDirectory read the current folder.
    const std::string base = path;
    std::string candidate = base + part;
    // An exact spelling wins and saves the listing. Otherwise the first match in sorted order is
    // taken: "foo" finds "FOO" before "Foo".
    if (resolving && part != "." && part != ".." && !Exists(candidate)) {
      bool found = false;
      for (const std::string& entry : ListHostDirectory(base)) {
        if (CompareNoCase(entry.c_str(), part.c_str()) == 0) {
          candidate = base + entry;
          found = true;
          break;
        }
      }
      // From here on the remaining components are appended as given, without looking at the disk,
      // so the path can serve to create a new file.
      if (!found) resolving = false;
    }
    path = candidate;
    if (slash < given.size()) path += '/';
  }
  if (found) *found = resolving;
  return path;
}

static bool MatchFrom(const char* p, const char* s) {
  for (; *p; ++p) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      // Tries the rest of the pattern at each remaining position: for "a*c" and "abc" it fails at
      // "bc" and matches at "c". The rest starts with something other than a star and needs a
      // character, so an exhausted name is a mismatch.
      for (; *s; ++s)
        if (MatchFrom(p, s)) return true;
      return false;
    }
    if (!*s) return false;
    if (*p != '?' && FoldCase(*p) != FoldCase(*s)) return false;
    ++s;
  }
  return *s == 0;
}

bool WildcardMatch(const char* pattern, const char* name) {
  // Matches names without a dot too, as in DOS; MatchFrom alone would demand one.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  return MatchFrom(pattern, name);
}

bool RemoveEmptyHostDirectory(const std::string& hostPath) { return rmdir(hostPath.c_str()) == 0; }

static bool Failed(int* error) {
  if (error) *error = errno != 0 ? errno : EIO;
  return false;
}

bool RenameHostFile(const std::string& from, const std::string& to, bool replace, int* error) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 || Failed(error);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call;
  // other errors, such as EEXIST, are final.
  if (errno != EINVAL && errno != ENOSYS) return Failed(error);
  // File systems without the flag: a hard link fails when the target exists.
  if (link(from.c_str(), to.c_str()) != 0) return Failed(error);
  unlink(from.c_str());
  return true;
}

static const char kTempMark[] = ".vqtmp";
// The 36 here must agree with the divisor in CreateReplacementFile, and IsReplacementOf accepts
// only these characters.
static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempLetters = 6;

// Takes the writer's lock on a replacement file just made. False when a cleaner took the file
// away between its making and the lock (the writer then draws another name). A file system
// without locks gives none to a cleaner either, so such a file is kept unlocked.
static bool LockNewReplacement(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  // A cleaner may have held the lock while this call waited, and unlinked the file; its link count
  // is then 0.
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// The returned stream carries the lock until it is closed. Once closed and not yet renamed, the
// file counts as stale to a cleaner.
std::FILE* CreateReplacementFile(const std::string& hostPath, bool ownerOnly, std::string* tempPath, int* error) {
  static std::atomic<uint32_t> made{0};
  struct stat old{};
  // The permission bits of an existing regular file carry over to its replacement; without one,
  // the umask decides.
  const bool keepMode = !ownerOnly && ::stat(hostPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Another process in the same folder draws other names: its id and the clock go in.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t draw = (uint64_t(::getpid()) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(made.fetch_add(1)) << 48);
    // Mixed, so that every part reaches the six characters.
    draw = (draw ^ (draw >> 31)) * 0x9E3779B97F4A7C15ull;
    draw ^= draw >> 29;
    std::string path = hostPath + kTempMark;
    // Six base-36 digits, lowest first, give 36^6 = 2,176,782,336 possible names.
    for (size_t i = 0; i < kTempLetters; ++i, draw /= 36) path += kLetters[draw % 36];
    // O_EXCL turns a name already in use into EEXIST and another draw. An owner-only file has mode
    // 0600 from its creation, so others can at no moment open it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Failed(error);
      return nullptr;
    }
    if (!LockNewReplacement(fd)) {
      ::close(fd);
      continue;
    }
    const mode_t mode = ownerOnly ? 0600 : (old.st_mode & 07777);
    // The umask may have cut the mode given to open, so it is set again explicitly.
    if ((ownerOnly || keepMode) && ::fchmod(fd, mode) != 0) {
      Failed(error);
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      Failed(error);
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    *tempPath = path;
    return f;
  }
  if (error) *error = EEXIST;
  return nullptr;
}

// name + ".vqtmp" + six of kLetters; any name before the mark when name is empty.
static bool IsReplacementOf(const std::string& entry, const std::string& name) {
  // The tail is 6 + 6 = 12 characters: "save.dat.vqtmpab12cd" has 20, so the mark must start at 8.
  const size_t tail = (sizeof kTempMark - 1) + kTempLetters;
  if (entry.size() <= tail) return false;
  const size_t mark = entry.size() - tail;
  if (entry.compare(mark, sizeof kTempMark - 1, kTempMark) != 0) return false;
  if (!name.empty() && entry.compare(0, mark, name) != 0) return false;
  // strchr also finds the terminator, hence the separate test for a zero byte.
  return std::all_of(entry.end() - kTempLetters, entry.end(),
                     [](char c) { return c != 0 && std::strchr(kLetters, c) != nullptr; });
}

int RemoveStaleReplacements(const std::string& hostFolder, const std::string& name) {
  const std::string folder = hostFolder.empty() ? "." : hostFolder;
  int removed = 0;
  for (const std::string& entry : ListHostDirectory(folder)) {
    if (!IsReplacementOf(entry, name)) continue;
    const std::string path = folder + "/" + entry;
    // O_NONBLOCK keeps a FIFO with a matching name from holding up the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Only a file no writer holds, and still the one under that name (another cleaner may
    // have taken it, and a writer made a new one, since it was opened).
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

// Depth 0 cleans the folder alone, and each further level adds its subfolders. Links are not
// followed, so the walk cannot loop through them, and names starting with a dot are not entered.
int RemoveStaleReplacementsBelow(const std::string& hostFolder, int depth) {
  const std::string folder = hostFolder.empty() ? "." : hostFolder;
  int removed = RemoveStaleReplacements(folder, "");
  if (depth <= 0) return removed;
  for (const std::string& entry : ListHostDirectory(folder)) {
    if (entry[0] == '.') continue;
    const std::string path = folder + "/" + entry;
    if (KindOfHostFile(path, false) == HostFileKind::kFolder) removed += RemoveStaleReplacementsBelow(path, depth - 1);
  }
  return removed;
}

// Renaming onto a link would replace the link itself, so this gives the path of the file behind
// it. A path that is no link, even a missing one, comes back unchanged; a dangling link fails.
bool ResolveLinkedFile(const std::string& hostPath, std::string* resolved, int* error) {
  if (!IsSymbolicLink(hostPath)) {
    *resolved = hostPath;
    return true;
  }
  char* real = ::realpath(hostPath.c_str(), nullptr);
  if (real == nullptr) return Failed(error);
  *resolved = real;
  std::free(real);
  return true;
}

bool SyncHostFile(std::FILE* f, int* error) {
  // ferror may report an earlier failed write that leaves no code now; clearing errno makes Failed
  // give EIO rather than an unrelated old value.
  errno = 0;
  if (!f || std::fflush(f) != 0 || std::ferror(f)) return Failed(error);
  return ::fsync(fileno(f)) == 0 || Failed(error);
}

bool SyncHostFileAt(const std::string& hostPath, int* error) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(error);
  const bool synced = ::fsync(fd) == 0 || Failed(error);
  ::close(fd);
  return synced;
}

// A new or renamed entry belongs to the folder's own data, which syncing the file need not write.
// "a.txt" syncs ".", "/a.txt" syncs "/" and "/x/a.txt" syncs "/x".
bool SyncFolderOf(const std::string& hostPath, int* error) {
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(error);
  const bool synced = ::fsync(fd) == 0 || Failed(error);
  ::close(fd);
  return synced;
}

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU form returns its text, which need not be the buffer.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

// Empty when the system cannot name the folder, for example after it was removed; the error_code
// form reports that without throwing.
std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

}  // namespace Platform
