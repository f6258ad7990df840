#pragma once
// The match's mission script in a test: compiled from a text as a match start compiles it,
// and its global variables read back.
#include <cstring>
#include <string>
#include <vector>

#include "game/world/MissionLoad.h"
#include "game/world/ScriptApi.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Runtime.h"
#include "support/TestGuest.h"

namespace MissionScript {

// The script objects and the natives, once per process, as start-up makes them.
inline void MakeScriptObjects() {
  static const bool made = [] {
    Script::CreateScriptObjects(TestGuest());
    Script::RegisterApi();
    return true;
  }();
  (void)made;
}

// Compiles the text as the mission's script; false when nothing runs.
inline bool Compile(const std::string& text) {
  MakeScriptObjects();
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::ScriptSource = text;
  World::CompileMissionScript();
  return Script::TheCompiledScript() != nullptr && !Script::TheCompiledScript()->IsEmpty();
}

// A global variable of the compiled script; -1 when it has none of that name.
inline float Global(const char* name) {
  Script::Compiler& c = *Script::TheCompiler();
  const std::vector<Script::VariableSlot>& slots = c.Variables();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Script::SymbolNode* s = c.Symbols().FindByIndex(slots[i].symbolIndex);
    if (s == nullptr || s->name != name) continue;
    const std::uint32_t bits = Script::TheCompiledScript()->Variable(std::int32_t(i));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  return -1.0f;
}

}  // namespace MissionScript
