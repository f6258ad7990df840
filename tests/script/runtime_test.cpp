// Scripts compiled to machine code and run in the guest, with results worked out by hand or by
// the host's own float arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "engine/core/Random.h"
#include "script/Builtins.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Runtime.h"

namespace {

void Quiet(const char*, const char*) {}

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float Float(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { Script::SetMessageBox(Quiet); }

  // Compiles, emits and links as a match start does; false when nothing runs.
  bool Load(const std::string& text) {
    compiler.CompileText(text.data(), text.size());
    compiler.Emit(holder);
    return holder.Link();
  }
  void LoadOrFail(const std::string& text) {
    ASSERT_TRUE(Load(text)) << text;
    for (const std::string& m : compiler.Messages()) ADD_FAILURE() << text << ": " << m;
  }
  float Global(const char* name) {
    const Script::SymbolNode* s = compiler.Symbols().FindByName(name);
    EXPECT_TRUE(s && s->kind == Script::kVariable) << name;
    return s ? Float(holder.Variable(s->slotOrReturns)) : NAN;
  }
  std::vector<float> Call(const char* name, std::vector<float> args) {
    holder.CallByName(name, args.data(), static_cast<int>(args.size()));
    EXPECT_EQ(holder.LastError(), "") << name;
    return args;
  }

  Platform::Guest& guest = Platform::Guest::Instance();
  Script::Compiler compiler;
  Script::CompiledScript holder{guest};
};

TEST_F(Runtime, ArithmeticFollowsPrecedenceAndFloatRounding) {
  struct Case {
    const char* expression;
    std::function<float(float, float, float)> host;
  } cases[] = {
      {"a + b * c", [](float a, float b, float c) { return a + b * c; }},
      {"a - b - c", [](float a, float b, float c) { return (a - b) - c; }},
      {"a / b / c", [](float a, float b, float c) { return (a / b) / c; }},
      {"a - b * c / 4", [](float a, float b, float c) { return a - (b * c) / 4.0f; }},
      {"(a + b) * c", [](float a, float b, float c) { return (a + b) * c; }},
      {"a * (b - (c / 3))", [](float a, float b, float c) { return a * (b - c / 3.0f); }},
      {"-a * b + -2.5", [](float a, float b, float) { return (0.0f - a) * b + -2.5f; }},
      {"a - -(b + c)", [](float a, float b, float c) { return a - (0.0f - (b + c)); }},
      {"0.1 + 0.2 + a", [](float a, float, float) { return 0.1f + 0.2f + a; }},
  };
  const float inputs[][3] = {{7.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}, {1e30f, 1e-30f, -5.0f},
                             {-0.0f, 16777216.0f, 1.0f}};
  std::string script;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += "F" + std::to_string(i) + "(r, a, b, c) { r = " + cases[i].expression + "; }\n";
  LoadOrFail(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (const auto& in : inputs) {
      const std::string name = "F" + std::to_string(i);
      std::vector<float> out = Call(name.c_str(), {99.0f, in[0], in[1], in[2]});
      EXPECT_EQ(Bits(out[0]), Bits(cases[i].host(in[0], in[1], in[2])))
          << cases[i].expression << " with " << in[0] << ", " << in[1] << ", " << in[2] << " gave " << out[0];
      EXPECT_EQ(out[1], in[0]);
    }
  }
}

}  // namespace
