// The game data at start-up: "GameData.dat", or the backup the lobby's update left beside it
// when the file itself is missing or damaged.
#include <cstdint>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "game/main/Game.h"
#include "game/world/GameData.h"
#include "platform/MessageBox.h"

namespace Game {

namespace {

constexpr const char* kGameData = "GameData.dat";
constexpr const char* kBackup = "BACKUP_GameData.dat";

void Tell(const char* text) {
  Console::Print(text);
  Platform::MessageBox("Error", text, Platform::kMessageBoxOk);
}

}  // namespace

void LoadStartupGameData() {
  if (LoadGameDataChecked(kGameData)) return;
  if (LoadGameDataChecked(kBackup)) {
    // Copied, not moved: the backup stays for the next damage.
    std::string why;
    if (FileSys::CopyFile(kBackup, kGameData, UINT32_MAX, &why)) {
      Tell("GameData.dat was damaged: the backup was restored.");
    } else {
      Console::Printf("BACKUP_GameData.dat could not replace GameData.dat: %s", why.c_str());
      Tell("GameData.dat was damaged: the backup is in use, but could not replace it.");
    }
    return;
  }
  // The menu still runs, so that a lobby update can bring the file; a match needs it.
  MarkGameDataMissing();
  Tell("GameData.dat is missing or damaged.");
}

}  // namespace Game
