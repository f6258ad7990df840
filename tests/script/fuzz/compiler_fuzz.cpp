// Any input must compile or be refused without crashing or hanging, and whatever compiles
// must be sound code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "CodeInvariants.h"
#include "script/Compiler.h"
#include "tests/support/Quiet.h"

namespace {

float Zero(const std::uint32_t*) { return 0.0f; }


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A compiler of its own per input: string literals outlive a compile by design.
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  compiler.RegisterNative("f", Zero, 1, true);
  compiler.RegisterNative("Text", Zero, 2, false);
  compiler.RegisterNative("Exists", Zero, 0, true);
  if (compiler.CompileText(reinterpret_cast<const char*>(data), size)) {
    std::string broken = ScriptTest::CheckCodeInvariants(compiler);
    if (!broken.empty()) {
      std::fprintf(stderr, "unsound code: %s\n", broken.c_str());
      std::abort();
    }
  }
  return 0;
}
