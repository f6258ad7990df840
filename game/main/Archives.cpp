#include "engine/core/FileSys.h"
#include "game/main/Game.h"
#include "platform/HostFiles.h"

namespace Game {

void MountArchives() {
  // Mount order is search order: "*.rev0" archives are searched first.
  FileSys::ForEachFile("*.rev0", &MountArchiveFile);
  FileSys::ForEachFile("*.rev1", &MountArchiveFile);
  FileSys::ForEachFile("*.arch", &MountArchiveFile);
}

int MountArchiveFile(const char* name) {
  // The walk also reports archive members; archives packed inside archives cannot be
  // mounted, only disk files are.
  if (!name || !Platform::IsRegularFile(Platform::HostPath(name))) return -1;
  const int index = FileSys::MountArchive(name);
  // The whole name as the walk gives it: "OldMaps.arch" is not the maps archive.
  if (index >= 0 && Platform::CompareNoCase(name, "Maps.arch") == 0) mapsArchiveIndex = index;
  return index;
}

}  // namespace Game
