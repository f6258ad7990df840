#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Guest.h"

// The loaded mission's script text and the turn counter belong to the world, which sits above
// the scripts; they are kept here so that the runtime can read them. The mission loader stores
// the text (allocated with new[]) and its length; compiling the mission frees it.
namespace Mission {
extern char* scriptText;
extern std::uint32_t scriptLength;
}  // namespace Mission

namespace World {
extern std::int32_t turnCounter;
}  // namespace World

namespace Script {

class CompiledScript;
class Compiler;

// The process-wide script objects. Start-up makes them in this order, the compiled-script
// holder and then the compiler, and shut-down destroys them in reverse.
void CreateScriptObjects(Platform::Guest& guest);
void DestroyScriptObjects();
// Null before CreateScriptObjects and after DestroyScriptObjects.
CompiledScript* TheCompiledScript();
Compiler* TheCompiler();

// Compiles a script text into the process-wide holder the way a match start does: the last
// script goes, then compile, emit and link. Includes are looked for in includeDirectory (or the
// working directory). False when the holder ends up empty; a failure to emit or link is also
// put in `message`, next to the console line.
bool CompileScriptText(const char* text, std::size_t length, const char* includeDirectory = nullptr,
                       std::string* message = nullptr);

// At match start: drops the last script and compiles the mission's text into the holder. A
// script that fails to compile or to link leaves the holder empty (its errors are reported)
// and the match plays without it.
void CompileMission();
// Calls "EveryTurn" with the turn counter.
void CallEveryTurn();

}  // namespace Script
