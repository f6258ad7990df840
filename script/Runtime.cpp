#include "script/Runtime.h"

#include <memory>

#include "asm/Error.h"
#include "engine/core/Console.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"

namespace Mission {
char* scriptText = nullptr;
std::uint32_t scriptLength = 0;
}  // namespace Mission

namespace World {
std::int32_t turnCounter = 0;
}  // namespace World

namespace Script {

namespace {

std::unique_ptr<CompiledScript> holder;
std::unique_ptr<Compiler> compiler;

}  // namespace

void CreateScriptObjects(Platform::Guest& guest) {
  if (!holder) holder = std::make_unique<CompiledScript>(guest);
  if (!compiler) compiler = std::make_unique<Compiler>();
}

void DestroyScriptObjects() {
  compiler.reset();
  if (holder) holder->Clear();
  holder.reset();
}

CompiledScript* TheCompiledScript() { return holder.get(); }
Compiler* TheCompiler() { return compiler.get(); }

void CompileMission() {
  if (!holder || !compiler) return;
  compiler->Reset();
  holder->Clear();
  if (Mission::scriptText) {
    compiler->CompileText(Mission::scriptText, Mission::scriptLength);
    try {
      compiler->Emit(*holder);
      // Linked now, so a script that cannot link never starts instead of failing mid-match.
      holder->Link();
    } catch (const Asm::Error& error) {
      Console::Printf("Script not loaded: %s", error.getString());
      holder->Clear();
    }
    delete[] Mission::scriptText;
    Mission::scriptText = nullptr;
    Mission::scriptLength = 0;
  }
  Mission::scriptLength = 0;
}

void CallEveryTurn() {
  if (!holder) return;
  float turn = static_cast<float>(World::turnCounter);
  holder->CallByName("EveryTurn", &turn, 1);
}

}  // namespace Script
