// vqmission build SOURCE OUT.mis | vqmission dump FILE.mis
//
// build turns a mission's readable source into a mission file through the mission-file
// library's writer; dump reads a mission file with the same library's reader, as the game
// does, and prints its source. A source or file that does not fit makes either exit 1 with
// the reason.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/world/MissionFile.h"
#include "tools/vqmission/MissionSource.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vqmission build SOURCE OUT.mis   build a mission file from its source\n"
               "       vqmission dump FILE.mis          print the source of a mission file\n");
  return 2;
}

int Refuse(const char* path, const std::string& why) {
  std::fprintf(stderr, "vqmission: %s: %s\n", path, why.c_str());
  return 1;
}

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Build(const char* sourcePath, const char* outPath) {
  std::string text;
  if (!ReadAll(sourcePath, text)) return Refuse(sourcePath, "cannot read the source");
  MissionFile::Mission mission;
  std::string error;
  const std::string sourceDir = fs::path(sourcePath).parent_path().string();
  if (!MissionSource::ParseSource(text, sourceDir, mission, &error)) return Refuse(sourcePath, error);
  std::vector<uint8_t> bytes;
  if (!MissionFile::Write(mission, bytes, &error)) return Refuse(sourcePath, error);
  // What the game will read must be what was meant.
  MissionFile::Mission check;
  if (!MissionFile::Read(bytes, check, &error))
    return Refuse(sourcePath, "the written file does not read back: " + error);

  // Replaced whole, as the editor saves a mission: a failure leaves the old file, and a
  // special file in its place is refused.
  std::string why;
  if (!FileSys::WriteWholeFile(outPath, bytes.data(), bytes.size(), &why))
    return Refuse(outPath, "cannot write the mission file: " + why);
  return 0;
}

int Dump(const char* path) {
  std::string text;
  if (!ReadAll(path, text)) return Refuse(path, "cannot read the mission file");
  MissionFile::Mission mission;
  std::string error;
  if (!MissionFile::Read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), mission, &error))
    return Refuse(path, error);
  std::fputs(MissionSource::PrintSource(mission).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return Usage();
}
