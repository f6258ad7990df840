#pragma once
#include <string>

namespace Launcher {

// The version below which the game hands over a program that is still "VQUpdate.pac".
constexpr float kOldVersion = 0.44f;

// The hand-over of a downloaded game program, as one sequence: wait until the game named by
// the command line has ended, put "VQUpdate.fin" in place of "Vorquill.exe" (promoting
// "VQUpdate.pac" first for an old game) and start "Vorquill.exe" in place of this process.
// The command line is the game's process id, a blank and the game's version. Returns 0, and
// only when the game could not be started.
int UpdateHandover(const std::string& commandLine);

}  // namespace Launcher
