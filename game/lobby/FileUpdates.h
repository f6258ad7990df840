#pragma once
// What the lobby client hands to the updater: the connection's coming and going, the server's
// file messages and the game-data checksum that item reports carry. The updater sits above
// the lobby client and implements it (game/updater/UpdateDownload.h); each program that
// connects to the lobby installs that at start-up, one without updates the do-nothing one.
#include <cstddef>
#include <cstdint>

namespace Lobby {

class FileUpdates {
 public:
  virtual ~FileUpdates() = default;
  // A connect (under the transport's locks): the files are registered by the next frame.
  virtual void Connected() = 0;
  // The connection is gone: a file still arriving is given up.
  virtual void ConnectionLost() = 0;
  // The server's check step (21) and "up to date" (22) for a registered name.
  virtual void CheckStep() = 0;
  virtual void UpToDate(const char* name) = 0;
  // One file chunk (14); false when it does not fit its layout.
  virtual bool FileChunk(const uint8_t* message, size_t length) = 0;
  virtual uint32_t GameDataChecksum() = 0;
};

// Nothing registered, every chunk refused, a checksum of 0.
class NoFileUpdates final : public FileUpdates {
 public:
  void Connected() override {}
  void ConnectionLost() override {}
  void CheckStep() override {}
  void UpToDate(const char*) override {}
  bool FileChunk(const uint8_t*, size_t) override { return false; }
  uint32_t GameDataChecksum() override { return 0; }
};

// The installation (the object lives as long as the program), and the installed one (the
// do-nothing one while the slot is empty).
void InstallFileUpdates(FileUpdates* updates);
bool FileUpdatesInstalled();
FileUpdates& ToFileUpdates();

}  // namespace Lobby
