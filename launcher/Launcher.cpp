#include "launcher/Launcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/EndRequest.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "platform/Clock.h"
#include "platform/EndWatch.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"

namespace Launcher {

namespace {

constexpr std::uint32_t kPollMilliseconds = 500;
constexpr std::uint32_t kSettleMilliseconds = 1500;
// A request to end is looked for this often while the launcher waits.
constexpr std::uint32_t kEndLookMilliseconds = 100;

const char* const kPacked = "VQUpdate.pac";
const char* const kFinished = "VQUpdate.fin";
const char* const kRefused = "VQUpdate.bad";
const char* const kGame = "Vorquill.exe";

// A file counts as there when it opens for reading.
bool Present(const char* name) {
  std::FILE* file = std::fopen(FileSys::DiskPath(name).c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// Waits `ms`; false once the launcher has been told to end.
bool Pause(std::uint32_t ms) {
  for (std::uint32_t waited = 0; waited < ms; waited += kEndLookMilliseconds) {
    if (Core::EndRequestNoticed()) return false;
    Platform::SleepMilliseconds(std::min(kEndLookMilliseconds, ms - waited));
  }
  return !Core::EndRequestNoticed();
}

}  // namespace

int UpdateHandover(const std::string& commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  const std::string text = commandLine.substr(start);

  // 1-3. Wait for the game to end, then give it time to let go of its files.
  const long long game = std::strtoll(text.c_str(), nullptr, 10);
  while (Platform::ProcessRunning(game))
    if (!Pause(kPollMilliseconds)) return Platform::EndExitStatus();
  if (!Pause(kSettleMilliseconds)) return Platform::EndExitStatus();

  // What saves killed at work left in the game folder and the folders below it, now that the
  // game is gone.
  FileSys::RemoveKilledSaves({});

  // 4. The launcher never sets a locale, so the C library reads the version in the "C" locale.
  float version = 0.0f;
  const std::size_t blank = text.find(' ');
  if (blank != std::string::npos) version = std::strtof(text.c_str() + blank + 1, nullptr);

  // 5. An old game leaves its download as "VQUpdate.pac", complete once it is there.
  if (version < kOldVersion && Present(kPacked) && FileSys::RenameFile(kPacked, kFinished, false))
    FileSys::SyncFolder(kFinished);

  // 6. Put the finished download in place of the game by one rename over it, once its bytes
  // are on the disk: at no moment, whenever the launcher is stopped, is there no program.
  // Only a file can take its place.
  if (Present(kFinished)) {
    Platform::MakeExecutable(FileSys::DiskPath(kFinished));
    std::string why;
    const bool placed = FileSys::PutInPlace(kFinished, kGame, &why);
    if (placed) Platform::MakeExecutable(FileSys::DiskPath(kGame));
    if (!placed) {
      // Left where it is, it would hand the game back to the launcher at every start.
      FileSys::RenameFile(kFinished, kRefused, true);
      Core::Log("Launcher: %s could not replace %s (%s); kept as %s\n", kFinished, kGame, why.c_str(), kRefused);
    }
  }

  // 7-8. Start the game in place of this process: from this folder, else along PATH; not when
  // told to end meanwhile.
  if (Core::EndRequestNoticed()) return Platform::EndExitStatus();
  const std::vector<std::string> arguments = {kGame};
  Platform::ReplaceProcess("./" + FileSys::DiskPath(kGame), arguments, false);
  Platform::ReplaceProcess(kGame, arguments, true);
  return 0;
}

}  // namespace Launcher
