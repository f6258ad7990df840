// Compiles a mission script as the game does and prints what the compiler says, or the
// linear intermediate code, or runs one of its functions in the guest.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "script/ApiDeclarations.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Listing.h"
#include "script/Runtime.h"
#include "script/ScriptFile.h"

namespace {

void Quiet(const char*, const char*) {}

// Returns 2 so that a caller can write `return Usage()`; 1 and 3 stay for a failed compile and a
// stopped call.
int Usage() {
  std::fprintf(stderr,
               "usage: vqscript check FILE   compile and print the messages (exit 1 on errors)\n"
               "       vqscript ir FILE      compile and print the linear intermediate code\n"
               "       vqscript run [--turns N] [--seed S] FILE FUNCTION [ARG...]\n"
               "                             compile, call FUNCTION with the float arguments and\n"
               "                             print the arguments and the global variables after it\n"
               "                             (exit 1 when nothing compiles, 3 when the call is stopped)\n");
  return 2;
}

// Strips the line ends a message brings along, so each message is closed by exactly one newline.
void PrintMessages(const Script::Compiler& compiler, std::FILE* out) {
  for (const std::string& m : compiler.Messages()) {
    std::string line = m;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::fprintf(out, "%s\n", line.c_str());
  }
}

// The whole text must be the number: "12x" fails because parsing stops at the x, "" fails the
// first test, and a number too big for long long sets errno. `value` is overwritten even when the
// result is false.
bool ParseWhole(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return *text != '\0' && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// strtof also accepts "inf" and "nan"; the isfinite test turns them away.
bool ParseFloat(const char* text, float& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtof(text, &end);
  return *text != '\0' && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Checks the whole command line before it opens the file. The script objects it creates are still
// alive on return; main destroys them.
int Run(int argc, char** argv, Platform::Guest& guest) {
  long long turns = 0;
  long long seed = 0;
  int i = 2;
  // Options come in pairs before FILE, and the first argument without "--" ends them, so a later
  // float such as -1.5 is never taken for an option.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (i + 1 >= argc) return Usage();
    if (std::strcmp(argv[i], "--turns") == 0) {
      if (!ParseWhole(argv[i + 1], 0, 1000000000, turns)) return Usage();
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      // The range spans signed and unsigned 32-bit seeds.
      if (!ParseWhole(argv[i + 1], -2147483648LL, 4294967295LL, seed)) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - i < 2) return Usage();
  const char* file = argv[i];
  const char* function = argv[i + 1];
  std::vector<float> args;
  for (int k = i + 2; k < argc; ++k) {
    float value;
    if (!ParseFloat(argv[k], value)) return Usage();
    args.push_back(value);
  }

  std::string text;
  if (!Script::ReadScriptFile(file, false, text)) {
    std::fprintf(stderr, "Unable to open script file %s!\n", file);
    return 1;
  }
  // The script's directory goes to the compiler: "a/b/x.txt" gives "a/b", a bare "x.txt" gives an
  // empty string.
  std::string directory = file;
  const std::size_t slash = directory.find_last_of("/\\");
  directory = slash == std::string::npos ? std::string() : directory.substr(0, slash);

  // Must come before the two lines below, which dereference the objects it creates.
  Script::CreateScriptObjects(guest);
  Script::CompiledScript& holder = *Script::TheCompiledScript();
  Script::Compiler& compiler = *Script::TheCompiler();
  std::string failure;
  const bool loaded = Script::CompileScriptText(text.data(), text.size(), directory.c_str(), &failure);
  // Printed even when loading succeeded, and to stderr, so stdout carries only the values.
  PrintMessages(compiler, stderr);
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  if (!loaded) return 1;

  // Only the low 32 bits count: -1 and 4294967295 give the same seed. Seeding comes after
  // compilation and before the first script call.
  Math::Reseed(static_cast<std::int32_t>(static_cast<std::uint32_t>(seed)));
  // Turns count from 1. Without --turns the loop is skipped and EveryTurn is not called; the first
  // error ends the run before FUNCTION is reached.
  for (long long turn = 1; turn <= turns; ++turn) {
    float t = static_cast<float>(turn);
    holder.CallByName("EveryTurn", &t, 1);
    if (!holder.LastError().empty()) {
      std::fprintf(stderr, "%s\n", holder.LastError().c_str());
      return 3;
    }
  }
  holder.CallByName(function, args.data(), static_cast<int>(args.size()));
  if (!holder.LastError().empty()) {
    std::fprintf(stderr, "%s\n", holder.LastError().c_str());
    return 3;
  }
  // Nine significant digits are enough to tell any two floats apart.
  for (std::size_t k = 0; k < args.size(); ++k)
    std::printf("arg%zu = %.9g\n", k, static_cast<double>(args[k]));
  const std::vector<Script::VariableSlot>& variables = compiler.Variables();
  for (std::size_t slot = 0; slot < variables.size(); ++slot) {
    const Script::SymbolNode* s = compiler.Symbols().FindByIndex(variables[slot].symbolIndex);
    // The compiler's own symbols start with a digit, which no script name can.
    if (!s || s->hidden || s->name.empty() || (s->name[0] >= '0' && s->name[0] <= '9')) continue;
    // The slot holds raw bits, so they are copied into a float, not converted: 0x3F800000 prints
    // as 1.
    const std::uint32_t bits = holder.Variable(static_cast<std::int32_t>(slot));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    std::printf("%s = %.9g\n", s->name.c_str(), static_cast<double>(value));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Messages are printed here; no message box.
  Script::SetMessageBox(Quiet);
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
    std::string error;
    const std::unique_ptr<Platform::Guest> guest = Platform::Guest::Create(&error);
    if (!guest) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The status is kept so that the cleanup below follows every return from Run, usage errors
    // included.
    const int status = Run(argc, argv, *guest);
    // The script objects hold guest memory: they go before the guest.
    Script::DestroyScriptObjects();
    return status;
  }
  if (argc != 3) return Usage();
  bool listing = std::strcmp(argv[1], "ir") == 0;
  if (!listing && std::strcmp(argv[1], "check") != 0) return Usage();

  // Checking and listing execute nothing, so this path needs no guest and uses a compiler of its
  // own.
  Script::Compiler compiler;
  // Mission scripts call the game's natives: their names and argument counts are known here.
  Script::DeclareApiForChecking(compiler);
  int result = compiler.CompileFile(argv[2]);
  // With ir, stdout is kept for the listing; with check, the messages are the output.
  PrintMessages(compiler, listing ? stderr : stdout);
  if (listing && result) {
    std::fputs("; variables\n", stdout);
    std::fputs(Script::ListVariables(compiler).c_str(), stdout);
    std::fputs("; code\n", stdout);
    std::fputs(Script::ListCode(compiler).c_str(), stdout);
  }
  if (!result) return 1;
  // For check, any message gives 1 even if the script compiled; ir gives 0 once it compiled.
  return listing || compiler.Messages().empty() ? 0 : 1;
}
