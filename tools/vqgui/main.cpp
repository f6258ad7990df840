// vqgui build SOURCE OUT.gui   builds the GUI file from its readable source
// vqgui dump FILE.gui          prints a GUI file as readable source
// vqgui rects build SOURCE OUT  builds a screen layout (rectangle list) from its source
// vqgui rects dump FILE         prints a screen layout as readable source
//
// Both work without a display: the set's images are not loaded. A source error or a damaged
// GUI file ends the program with status 1 and the reason on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/services/gui/GuiSet.h"
#include "tools/vqgui/GuiSource.h"
#include "tools/vqgui/RectSource.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vqgui build SOURCE OUT.gui | vqgui dump FILE.gui | vqgui rects build SOURCE OUT | "
               "vqgui rects dump FILE\n");
  return 2;
}

int Build(const char* sourceName, const char* out) {
  std::ifstream in(sourceName, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vqgui: cannot read %s\n", sourceName);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  GUI::GuiSet set;
  std::string error;
  if (!GuiSource::Build(text.str(), &set, &error)) {
    std::fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
    return 1;
  }
  return set.Save(out) ? 0 : 1;
}

bool ReadSource(const char* sourceName, std::string* out) {
  std::ifstream in(sourceName, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vqgui: cannot read %s\n", sourceName);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

int BuildRects(const char* sourceName, const char* out) {
  std::string source;
  if (!ReadSource(sourceName, &source)) return 1;
  GUI::RectList list;
  std::string error;
  if (!RectSource::Build(source, &list, &error)) {
    std::fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = list.Serialize();
  FileSys::File file;
  if (!file.Open(out, FileSys::File::kWrite, false)) {
    std::fprintf(stderr, "vqgui: cannot write %s: %s\n", out,
                 file.HadError() ? file.ErrorText().c_str() : "no file name");
    return 1;
  }
  file.Write(bytes.data(), uint32_t(bytes.size()));
  if (!file.Close()) {
    std::fprintf(stderr, "vqgui: cannot write %s: %s\n", out, file.ErrorText().c_str());
    return 1;
  }
  return 0;
}

int DumpRects(const char* name) {
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) {
    std::fprintf(stderr, "vqgui: Unable to load %s\n", name);
    return 1;
  }
  GUI::RectList list;
  std::string error;
  const bool loaded = list.Load(file, &error);
  file.Close();
  if (!loaded) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return 1;
  }
  std::fputs(RectSource::Dump(list).c_str(), stdout);
  return 0;
}

int Dump(const char* name) {
  std::string bytes;
  const FileSys::ReadResult read = FileSys::ReadWholeFile(name, UINT32_MAX, &bytes);
  if (read == FileSys::ReadResult::kNotFound) {
    std::fprintf(stderr, "vqgui: Unable to load %s\n", name);
    return 1;
  }
  // The set's own reader, without the game's message box for the player.
  GUI::GuiSet set;
  std::string error = read == FileSys::ReadResult::kOk ? "" : "the file could not be read whole";
  if (!error.empty() || !set.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error)) {
    std::fprintf(stderr, "GUI file %s refused: %s\n", name, error.c_str());
    return 1;
  }
  std::fputs(GuiSource::Dump(set).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Never a dialog at build time: a message box is a line on the console.
  setenv("VQ_MSGBOX", "log", 0);
  GUI::GuiSet::SetTexturesEnabled(false);
  Console::CreateConsole();
  int status = 2;
  if (argc == 4 && std::string(argv[1]) == "build") status = Build(argv[2], argv[3]);
  else if (argc == 3 && std::string(argv[1]) == "dump") status = Dump(argv[2]);
  else if (argc == 5 && std::string(argv[1]) == "rects" && std::string(argv[2]) == "build") status = BuildRects(argv[3], argv[4]);
  else if (argc == 4 && std::string(argv[1]) == "rects" && std::string(argv[2]) == "dump") status = DumpRects(argv[3]);
  else status = Usage();
  Console::theConsole->SetSettingsFile(nullptr);
  Console::DestroyConsole();
  return status;
}
