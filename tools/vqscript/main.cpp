// Compiles a mission script as the game does and prints what the compiler says, or the
// linear intermediate code.
#include <cstdio>
#include <cstring>

#include "script/Compiler.h"
#include "script/Listing.h"

namespace {

void Quiet(const char*, const char*) {}

int Usage() {
  std::fprintf(stderr,
               "usage: vqscript check FILE   compile and print the messages (exit 1 on errors)\n"
               "       vqscript ir FILE      compile and print the linear intermediate code\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  bool listing = std::strcmp(argv[1], "ir") == 0;
  if (!listing && std::strcmp(argv[1], "check") != 0) return Usage();

  // Messages are printed below; no message box here.
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  int result = compiler.CompileFile(argv[2]);
  for (const std::string& m : compiler.Messages()) {
    std::string line = m;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::fprintf(listing ? stderr : stdout, "%s\n", line.c_str());
  }
  if (listing && result) {
    std::fputs("; variables\n", stdout);
    std::fputs(Script::ListVariables(compiler).c_str(), stdout);
    std::fputs("; code\n", stdout);
    std::fputs(Script::ListCode(compiler).c_str(), stdout);
  }
  if (!result) return 1;
  return listing || compiler.Messages().empty() ? 0 : 1;
}
