#include "script/Runtime.h"

#include <cstdlib>
#include <memory>

#include "asm/Error.h"
#include "engine/core/Console.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Groups.h"
#include "script/TextureCache.h"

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
  // The holder gives its memory back to the guest, which may be a static made on first use:
  // registered after the guest exists, this runs before the guest is destroyed at exit.
  static bool atExit = false;
  if (!atExit) atExit = std::atexit(&DestroyScriptObjects) == 0;
}

void DestroyScriptObjects() {
  compiler.reset();
  if (holder) holder->Clear();
  holder.reset();
}

CompiledScript* TheCompiledScript() { return holder.get(); }
Compiler* TheCompiler() { return compiler.get(); }

bool CompileScriptText(const char* text, std::size_t length, const char* includeDirectory,
                       std::string* message) {
  if (!holder || !compiler) return false;
  compiler->Reset();
  holder->Clear();
  if (!text) return false;
  compiler->CompileText(text, length, includeDirectory);
  try {
    compiler->Emit(*holder);
    // Linked now, so a script that cannot link never starts instead of failing mid-match.
    holder->Link(message);
  } catch (const Asm::Error& error) {
    const std::string text = std::string("Script not loaded: ") + error.getString();
    Console::Print(text.c_str());
    if (message) *message = text;
    holder->Clear();
  }
  return !holder->IsEmpty();
}

void CompileMission() {
  if (holder && compiler) {
    compiler->Reset();
    holder->Clear();
    if (Mission::scriptText) CompileScriptText(Mission::scriptText, Mission::scriptLength);
  }
  delete[] Mission::scriptText;
  Mission::scriptText = nullptr;
  Mission::scriptLength = 0;
  Textures().Clear();
  // The objects of the new map join their groups after this.
  Groups().ClearAll();
}

void CallEveryTurn() {
  if (!holder) return;
  float turn = static_cast<float>(World::turnCounter);
  holder->CallByName("EveryTurn", &turn, 1);
}

}  // namespace Script
