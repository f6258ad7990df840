// Any bytes as a ".arch" archive, mounted as the game mounts "Maps.arch": refused whole, or
// every member it lists reads through the file layer, in binary and in text mode, giving no
// more than its size, and all of it unless a damaged block stops the read.
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "support/FuzzFolder.h"

namespace {

constexpr uint32_t kLargestRead = 64u << 20;

void ReadMember(const char* name, bool text) {
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, text) || !file.IsArchiveMember()) return;
  const uint32_t size = file.GetSize();
  if (size > kLargestRead) return;
  std::vector<uint8_t> bytes(size + 1);
  const uint32_t got = text ? file.Read(bytes.data(), size) : file.ReadAll(bytes.data());
  if (got > size || (!text && !file.HadError() && got != size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  {
    FILE* f = std::fopen("Fuzz.arch", "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const int index = FileSys::MountArchive("Fuzz.arch");
  if (index < 0) std::abort();
  const auto reader = FileSys::MountedReader(index);
  if (reader != nullptr && reader->IsOpen()) {
    uint32_t count = 0;
    const Archive::DirEntry* entries = reader->GetDirectory(&count);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.emplace_back(entries[i].name, strnlen(entries[i].name, Archive::kNameSize));
    for (const std::string& name : names) {
      ReadMember(name.c_str(), false);
      ReadMember(name.c_str(), true);
    }
  } else if (reader != nullptr && reader->LastError().empty()) {
    std::abort();
  }
  FileSys::UnmountArchive(index);
  return 0;
}
