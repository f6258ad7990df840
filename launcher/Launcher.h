#pragma once
#include <string>

namespace Launcher {

// The version below which the game hands over a program that is still "VQUpdate.pac".
constexpr float kOldVersion = 0.44f;

// The hand-over of a downloaded game program, as one sequence: wait until the game named by
// the command line has ended, put "VQUpdate.fin" in place of "Vorquill.exe" (promoting
// "VQUpdate.pac" first for an old game) and start "Vorquill.exe" in place of this process.
// The command line is the game's process id, a blank and the game's version. Returns 0, and
// only when the game could not be started; told to end from outside (Core::EndRequestNoticed),
// it ends at its next step without starting the game, with 128 + the signal, every file whole
// (the download in place, or still waiting for the hand-over at the game's next start).
int UpdateHandover(const std::string& commandLine);

}  // namespace Launcher
