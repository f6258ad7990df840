#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Platform {

// Game file names use backslashes and any letter case. HostPath turns them into a host path:
// '\' becomes '/', and each component that exists on disk is matched without regard to ASCII
// case (an exact match wins). Components that do not exist keep their spelling, so a file
// about to be created gets the name the game gave it. *found, where given, is false when a
// component was found missing (the path then names nothing).
std::string HostPath(const char* name, bool* found = nullptr);

// The entries of a host directory ("." and ".." left out), sorted by name without regard to
// case; empty when it cannot be read.
std::vector<std::string> ListHostDirectory(const std::string& hostDir, bool* isDirectory = nullptr);

// Wildcard match of the host's file finder: '*' any run, '?' any one character, letters
// without regard to case. "*.*" matches every name, as the game's patterns expect.
bool WildcardMatch(const char* pattern, const char* name);

bool IsRegularFile(const std::string& hostPath);

// What a host path names. A file is saved only as a regular file: a FIFO, a device, a socket
// or a folder in its place is never opened for writing nor replaced by a rename. kDevice is a
// character device (a terminal, the null device), kBlockDevice a disk's.
enum class HostFileKind : uint8_t { kNone, kRegular, kFolder, kFifo, kDevice, kBlockDevice, kSocket, kLink, kOther };
// The kind at the end of the path's links (kLink never), or of the entry itself when
// followLinks is false. kNone when nothing is there (a link that leads nowhere included).
HostFileKind KindOfHostFile(const std::string& hostPath, bool followLinks = true);
// "a folder", "a FIFO", "a device", "a block device", "a socket", "a symbolic link", "a
// special file".
const char* HostFileKindText(HostFileKind kind);
// Opens a regular file to add to its end, made when it is missing, or a character device (a
// log sent to a terminal or the null device), which an append replaces nothing of. What it
// opened is in *kind. Null when it cannot be opened (the system's error code in *error), or
// when the path names something else (what, in *kind; *error 0): such a file is never
// opened, so a FIFO cannot stop the program waiting for a reader nor a disk take the bytes.
std::FILE* OpenHostFileForAppend(const std::string& hostPath, HostFileKind* kind, int* error);
// The working directory as a host path, without a trailing '/'; empty when it cannot be read.
std::string CurrentDirectory();
bool IsDirectory(const std::string& hostPath);

// ASCII-only case folding; the game's names are plain ASCII.
inline char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
int CompareNoCase(const char* a, const char* b);
// The same over at most n characters (both texts may end earlier).
int CompareNoCase(const char* a, const char* b, size_t n);
inline bool EqualNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }
inline bool EqualNoCase(const char* a, const char* b, size_t n) { return CompareNoCase(a, b, n) == 0; }

// Byte size of an open file; false when it cannot be asked.
bool HostFileSize(std::FILE* f, uint64_t* size);
// Moves an open file's position to a byte offset (past 2 GiB too).
bool SeekHostFile(std::FILE* f, uint64_t offset);
// A host file opened for reading by its descriptor alone: no stdio buffer, the size from the
// same descriptor, each read at an offset of its own. Closed when it goes.
class HostReadFile {
 public:
  explicit HostReadFile(const std::string& hostPath);
  ~HostReadFile();
  HostReadFile(const HostReadFile&) = delete;
  HostReadFile& operator=(const HostReadFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Byte size and whether it is a regular file; false when it cannot be asked.
  bool Stat(uint64_t* size, bool* regular) const;
  // Exactly n bytes from the offset; false when fewer are there or the read fails.
  bool ReadAt(uint64_t offset, void* dest, size_t n) const;
  // n bytes from the offset into dest and the m bytes after them into more, in one request.
  bool ReadAt(uint64_t offset, void* dest, size_t n, void* more, size_t m) const;

 private:
  int fd_ = -1;
};

// Creates one directory; true when it exists afterwards.
bool CreateHostDirectory(const std::string& hostPath);
bool IsSymbolicLink(const std::string& hostPath);
// Creates or empties a file for writing, but never through a symbolic link that already
// stands in its place: null then, as when it cannot be opened.
std::FILE* CreateHostFileNoFollow(const std::string& hostPath);

// Removes a host directory only when it is empty; false otherwise.
bool RemoveEmptyHostDirectory(const std::string& hostPath);

// Renames a host file. With replace false the rename fails when the target exists, atomically;
// with replace true it takes the target's place in one step. The system's error code goes to
// *error on failure.
bool RenameHostFile(const std::string& from, const std::string& to, bool replace, int* error = nullptr);

// A file is replaced whole by writing its new content to a file of its own beside it, putting
// that on the disk, and renaming it over the old one: at every moment the name holds the old
// file or the new one, even when the process is killed or the machine stops.
//
// Creates that file in hostPath's folder, under a name no file there has (hostPath's name,
// ".vqtmp" and six more characters), with hostPath's permission bits when hostPath is a file,
// the owner's alone when ownerOnly, else the default of a new file. Null, with the system's
// error code in *error, when it cannot be made; its path goes to *tempPath.
//
// The stream holds a lock on the file until it is closed (a killed process lets go of it), so
// RemoveStaleReplacements never takes the file of a writer that is still at work. A writer
// renames the file before it closes the stream, and removes it before it closes when it gives
// up, so the file never stands unlocked under its name.
std::FILE* CreateReplacementFile(const std::string& hostPath, bool ownerOnly, std::string* tempPath, int* error);
// Removes the replacement files that writers killed at work left in hostFolder: for the file
// named `name` there, or for any file when `name` is empty. A file some living writer holds
// stays. The number removed.
int RemoveStaleReplacements(const std::string& hostFolder, const std::string& name);
// The same for any file in hostFolder and in every folder below it, down to `depth` levels.
// A folder reached through a symbolic link is not entered (it lies outside this tree, and may
// lead back into it), nor is a hidden one. The number removed.
int RemoveStaleReplacementsBelow(const std::string& hostFolder, int depth);

// Where a file written at hostPath goes: hostPath itself, or, when that is a symbolic link,
// the file the link finally leads to (an absolute path), so the link stays a link. False,
// with ENOENT in *error for a link that leads to no file and ELOOP for one that leads round
// in a loop.
bool ResolveLinkedFile(const std::string& hostPath, std::string* resolved, int* error);
// Hands what the stream buffers to the system and waits until the file's bytes are on the disk.
bool SyncHostFile(std::FILE* f, int* error);
// The same for a file by its path.
bool SyncHostFileAt(const std::string& hostPath, int* error);
// Waits until the folder that holds hostPath has its entries on the disk, so that a rename
// into it stays.
bool SyncFolderOf(const std::string& hostPath, int* error);
// The system's words for an error code ("File too large").
std::string ErrorText(int error);

}  // namespace Platform
