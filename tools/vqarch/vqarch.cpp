// vqarch pack OUT.arch DIR | list A.arch | extract A.arch DIR
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Archive.h"
#include "platform/HostFiles.h"

namespace fs = std::filesystem;

namespace {

// Packs a folder into an archive, lists an archive's members or extracts them. main picks the
// command by its word and exact argument count, and anything else gets the usage text and status
// 2; failures in the commands give 1. The same archive class reads and writes, chosen by Open's
// second argument. Names are stored with backslashes and turned back to forward slashes on
// extraction. Pack stops at the first failure, while Extract skips the bad member and carries on.
int Usage() {
  std::fprintf(stderr,
               "usage: vqarch pack OUT.arch DIR\n"
               "       vqarch list A.arch\n"
               "       vqarch extract A.arch DIR\n");
  return 2;
}

// Tests for a regular file first, so that a mistyped path is not reported as a damaged archive. On
// true the reader is left open for the caller.
bool OpenForReading(Archive::ArcReaderCompressLZ77& reader, const char* path) {
  if (!fs::is_regular_file(path)) {
    std::fprintf(stderr, "vqarch: %s: no such archive\n", path);
    return false;
  }
  if (!reader.Open(path, true)) {
    std::fprintf(stderr, "vqarch: %s: damaged archive: %s\n", path, reader.LastError().c_str());
    return false;
  }
  return true;
}

int Pack(const char* out, const char* dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "vqarch: %s: not a folder\n", dir);
    return 1;
  }
  std::vector<fs::path> files;
  // With ec the iterator reports errors instead of throwing. An error also ends the loop, so ec
  // must be checked afterwards to tell a broken walk from a finished one.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "vqarch: %s: %s\n", dir, ec.message().c_str());
    return 1;
  }
  // Directory order varies between file systems; sorting gives the same tree the same member
  // order.
  std::sort(files.begin(), files.end());

  // Always a fresh archive: the writer would otherwise add to an old one.
  fs::remove(out, ec);
  Archive::ArcReaderCompressLZ77 writer;
  if (!writer.Open(out, false)) {
    std::fprintf(stderr, "vqarch: %s: cannot create\n", out);
    return 1;
  }
  for (const fs::path& file : files) {
    // Names are relative to the packed folder: with DIR "data", data/ui/a.bmp is stored as
    // ui\a.bmp.
    std::string member = fs::relative(file, dir).generic_string();
    std::replace(member.begin(), member.end(), '/', '\\');
    // A name of exactly kNameSize characters is refused too, which leaves room for the terminating
    // zero.
    if (member.size() >= Archive::kNameSize) {
      std::fprintf(stderr, "vqarch: %s: name longer than %u characters\n", member.c_str(), Archive::kNameSize - 1);
      return 1;
    }
    if (!writer.AddMember(file.c_str(), member.c_str())) {
      std::fprintf(stderr, "vqarch: %s: cannot add\n", file.c_str());
      return 1;
    }
  }
  writer.Close();
  std::printf("%s: %zu members\n", out, files.size());
  return 0;
}

int List(const char* path) {
  Archive::ArcReaderCompressLZ77 reader;
  if (!OpenForReading(reader, path)) return 1;
  uint32_t count = 0;
  const Archive::DirEntry* dir = reader.GetDirectory(&count);
  for (uint32_t i = 0; i < count; ++i) std::printf("%10u  %s\n", dir[i].rawSize, dir[i].name);
  return 0;
}

// Member names come from the file: only plain relative paths are written out.
bool SafeMemberPath(const std::string& name, fs::path* out) {
  std::string generic = name;
  // Must come before the path is split: where a backslash is an ordinary character, "..\x" would
  // otherwise be one harmless-looking part.
  std::replace(generic.begin(), generic.end(), '\\', '/');
  const fs::path p(generic);
  // On Windows a path like "/x" has no drive and so is not absolute, hence the separate test for a
  // leading slash.
  if (generic.empty() || p.is_absolute() || generic[0] == '/') return false;
  // A trailing slash yields an empty last part, so a name without a file at its end is refused as
  // well.
  for (const fs::path& part : p)
    if (part == ".." || part == "." || part.empty()) return false;
  *out = p;
  return true;
}

// The member's folders below the destination, made as needed; false when one of them is a
// symbolic link (the member would land wherever it points) or cannot be made.
bool MakeMemberFolders(const fs::path& dir, const fs::path& rel) {
  fs::path at = dir;
  for (const fs::path& part : rel.parent_path()) {
    at /= part;
    if (Platform::IsSymbolicLink(at.string())) return false;
    if (!Platform::CreateHostDirectory(at.string())) return false;
  }
  return true;
}

// Every member that can be written is; one that cannot is reported and the rest go on, and
// the exit status says something was left out.
int Extract(const char* path, const char* dir) {
  Archive::ArcReaderCompressLZ77 reader;
  if (!OpenForReading(reader, path)) return 1;
  uint32_t count = 0;
  const Archive::DirEntry* entries = reader.GetDirectory(&count);
  std::vector<uint8_t> block(reader.GetBlockSize());
  std::set<std::string> written;
  int status = 0;
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = entries[i].name;
    fs::path rel;
    if (!SafeMemberPath(name, &rel)) {
      std::fprintf(stderr, "vqarch: %s: unsafe member name, skipped\n", name.c_str());
      status = 1;
      continue;
    }
    // Compared after the slashes are converted, so a\b and a/b count as one name. The first member
    // wins; a second would overwrite its file.
    if (!written.insert(rel.generic_string()).second) {
      std::fprintf(stderr, "vqarch: %s: second member of that name, skipped\n", name.c_str());
      status = 1;
      continue;
    }
    const fs::path target = fs::path(dir) / rel;
    if (!MakeMemberFolders(dir, rel)) {
      std::fprintf(stderr, "vqarch: %s: a folder of its path is a link or cannot be made, skipped\n",
                   target.c_str());
      status = 1;
      continue;
    }
    FILE* f = Platform::CreateHostFileNoFollow(target.string());
    if (!f) {
      std::fprintf(stderr, "vqarch: %s: cannot write (or a link stands there), skipped\n", target.c_str());
      status = 1;
      continue;
    }
    // A later member of the same name (different case) is its own entry: address it by index.
    Archive::MemberCursor cursor;
    cursor.member = int32_t(i);
    cursor.position = entries[i].offset;
    uint32_t done = 0;
    bool failed = false;
    for (;;) {
      const int32_t n = reader.ReadNextBlock(&cursor, block.data());
      // Zero and negative results both end the loop; the byte count below tells a complete member
      // from a broken one.
      if (n <= 0) break;
      // After one failed write nothing more is written, but reading goes on.
      failed = failed || std::fwrite(block.data(), 1, size_t(n), f) != size_t(n);
      done += uint32_t(n);
    }
    // fclose stands first so that it runs even after a failed write; the other way round, || would
    // skip it and leak the file. Buffered data may also fail only here, as on a full disk.
    failed = std::fclose(f) != 0 || failed;
    if (failed) {
      std::fprintf(stderr, "vqarch: %s: cannot write\n", target.c_str());
      status = 1;
    } else if (done != entries[i].rawSize) {
      std::fprintf(stderr, "vqarch: %s: damaged archive: member %s breaks off after %u of %u bytes\n", path,
                   name.c_str(), done, entries[i].rawSize);
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // argc counts the program name, so two arguments after the command make 4.
  if (command == "pack" && argc == 4) return Pack(argv[2], argv[3]);
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
  return Usage();
}
