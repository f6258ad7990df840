// Any text as the console's settings file, executed as the game's start-up executes
// "ConSettings.txt" (variables of every kind, a function and bound macros to reach). What the
// console then writes back at exit settles: read and written again it stays the same, so the
// settings never drift from start to start.
#include <cstdlib>
#include <cstdio>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/ConsoleVar.h"
#include "engine/core/FileSys.h"
#include "support/FuzzFolder.h"

namespace {

struct Variables {
  char c = 0;
  int16_t s = 0;
  uint16_t us = 0;
  int32_t i = 0;
  float f = 0.0f;
  double d = 0.0;
  char text[64] = {};
};

Variables vars;

Console::Console* NewConsole() {
  vars = Variables();
  Console::Console* console = Console::CreateConsole();
  console->RegisterVariable(&vars.c, Console::kCharVar, "cvar");
  console->RegisterVariable(&vars.s, Console::kShortVar, "svar");
  console->RegisterVariable(&vars.us, Console::kUShortVar, "usvar");
  console->RegisterVariable(&vars.i, Console::kIntVar, "ivar");
  console->RegisterVariable(&vars.f, Console::kFloatVar, "fvar");
  console->RegisterVariable(&vars.d, Console::kDoubleVar, "dvar");
  console->RegisterVariable(vars.text, Console::kStringVar, "text", int32_t(sizeof vars.text));
  console->RegisterFunction([](const Console::Argument*, int32_t) {}, 2, "two");
  console->SetSettingsFile("");
  return console;
}

std::string SavedBy(Console::Console* console, const char* name) {
  console->SaveSettings(name);
  std::string text;
  FileSys::ReadWholeFile(name, 1u << 24, &text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  FILE* f = std::fopen("ConSettings.txt", "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Console::Console* console = NewConsole();
  console->Execute("exec \"ConSettings.txt\"");
  SavedBy(console, "Saved.txt");
  Console::DestroyConsole();

  // A written file may lose what only the order of typed commands made (a macro calling
  // itself is bound before its name exists); from then on it reads back to itself.
  console = NewConsole();
  console->Execute("exec \"Saved.txt\"");
  const std::string saved = SavedBy(console, "Saved.txt");
  Console::DestroyConsole();
  console = NewConsole();
  console->Execute("exec \"Saved.txt\"");
  const std::string again = SavedBy(console, "Again.txt");
  Console::DestroyConsole();
  if (again != saved) {
    std::fprintf(stderr, "settings drift:\n--- saved\n%s\n--- read back and saved\n%s\n", saved.c_str(), again.c_str());
    std::abort();
  }
  return 0;
}
