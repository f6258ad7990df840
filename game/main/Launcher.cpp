#include <cstdio>
#include <string>

#include "engine/core/FileSys.h"
#include "platform/Process.h"

#include "game/main/Game.h"

namespace Game {

bool HandOverToLauncher() {
  FILE* finished = std::fopen(FileSys::DiskPath("VQUpdate.fin").c_str(), "rb");
  if (finished == nullptr) return false;
  std::fclose(finished);
  char version[32];
  std::snprintf(version, sizeof version, "%1.2f", double(kVersion));
  // The window-handle argument is empty: there is no window yet, so the launcher waits for
  // nothing before it puts the new program in place.
  char program[] = "Launcher.exe";
  char noWindow[] = "";
  char* const argv[] = {program, noWindow, version, nullptr};
  std::fflush(nullptr);
  std::string launcher = FileSys::DiskPath("Launcher.exe");
  if (launcher.find('/') == std::string::npos) launcher = "./" + launcher;  // this folder, not the PATH
  Platform::ReplaceProcess(launcher, argv);
  // Not reported: the game ends all the same.
  return true;
}

}  // namespace Game
