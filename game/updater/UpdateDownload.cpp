#include "game/updater/UpdateDownload.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/GameAccess.h"
#include "game/lobby/LobbyMessage.h"
#include "game/lobby/LobbyTables.h"
#include "game/updater/UpdateList.h"
#include "game/world/GameData.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/HostFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

namespace Lobby {

namespace {

constexpr const char* kPackage = "VQUpdate.pac";
constexpr const char* kFinished = "VQUpdate.fin";
constexpr const char* kGameData = "GameData.dat";
constexpr const char* kGameDataBackup = "BACKUP_GameData.dat";

// One file on its way. The service thread owns it while chunks arrive; the last chunk hands
// a copy to the main thread through `finished`.
struct Download {
  bool active = false;
  std::string listName;  // the name as the update list holds it
  std::string target;    // the file it will become ("VQUpdate.pac" for a new main program)
  UpdateKind kind = kPlainFile;
  uint32_t size = 0;
  uint64_t received = 0;
  uint64_t cap = 0;
  bool failed = false;
  std::string failure;
  // What the processing step says of a failed download; null when its failure was already said.
  const char* failureBox = nullptr;
  std::vector<std::string> madeFolders;
};

// The file on its way. Chunks arrive on the service thread; a lost connection may be
// noticed on any thread. Under the mutex only the file layer, the console and the lobby
// room's update words are touched, so any thread may take it.
Download current;
std::mutex& CurrentMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
// Counts the lost connections: a file that began on an older one is not started.
uint64_t connection = 0;  // under CurrentMutex

std::mutex& FinishedMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
Download finished;  // under FinishedMutex

// Boxes of the service thread wait for the main loop, which shows them: a dialog on the
// service thread would stop the connection.
void ServiceBox(const char* caption, const char* text) { Platform::MessageBox(caption, text, Platform::kMessageBoxOk); }

// The game hides the system cursor; a box on the main thread shows it for the answer.
void MainBox(const char* caption, const char* text) {
  for (int i = 0; i < 3; ++i) Platform::ShowSystemCursor(true);
  Platform::MessageBox(caption, text, Platform::kMessageBoxOk);
  for (int i = 0; i < 3; ++i) Platform::ShowSystemCursor(false);
}

// Writes the bytes to the file opened in that mode; false, with the system's reason, when it
// cannot be opened or they do not all reach it.
bool WriteToFile(const std::string& name, const uint8_t* data, size_t n, int mode, std::string* reason) {
  FileSys::File file;
  if (!file.Open(name.c_str(), mode, false)) {
    *reason = Platform::LastSystemError();
    return false;
  }
  file.Write(data, uint32_t(n));
  file.Close();
  if (file.HadError()) {
    *reason = Platform::LastSystemError();
    return false;
  }
  return true;
}

// Every folder named before the file, inside the game folder; the ones made here are noted,
// so that a failed download takes them away again.
void MakeFolders(const std::string& name, std::vector<std::string>* made) {
  for (size_t at = name.find_first_of("\\/"); at != std::string::npos; at = name.find_first_of("\\/", at + 1)) {
    const std::string folder = name.substr(0, at);
    if (Platform::IsDirectory(FileSys::DiskPath(folder.c_str()))) continue;
    if (FileSys::MakeDirectory(folder.c_str())) made->push_back(folder);
  }
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) Platform::RemoveEmptyHostDirectory(FileSys::DiskPath(it->c_str()));
}

// `box`: what the processing step is to say; null when the person was told already.
void Abandon(Download& d, const char* why, const char* box) {
  FileSys::DeleteFile(ReceivingName(d.target).c_str());
  d.failed = true;
  d.failure = why;
  d.failureBox = box;
}

// A chunk that did not reach the disk: said at once, with the system's reason on the console.
void ChunkNotWritten(Download& d, const std::string& reason) {
  Console::Printf("Update of %s: a part could not be written: %s", d.listName.c_str(), reason.c_str());
  ServiceBox("ERROR", "Unable to load new files");
  Abandon(d, "Unable to load new files", nullptr);
}

constexpr const char* kTooManyBytes = "more compressed bytes than the file can take";

// Gives the file up: its part file and the folders made for it go, the old file stays.
// Under CurrentMutex; the list name it had, which is to leave the update list.
std::string DropCurrent() {
  FileSys::DeleteFile(ReceivingName(current.target).c_str());
  RemoveMadeFolders(current.madeFolders);
  std::string name = current.listName;
  current = Download();
  return name;
}

void FirstChunk(const FileChunk& chunk) {
  uint64_t startedOn = 0;
  {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    startedOn = connection;
  }
  AbandonUnfinishedDownload("a new file started before its end");
  if (!WaitWhileAFileIsPlaced()) return;
  {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    current = Download();
  }

  UpdateList::Entry entry;
  const bool registered = TheUpdateList().Find(chunk.name.c_str(), &entry);
  const char* refusal = nullptr;
  if (!registered) {
    refusal = "a file the game did not offer";
  } else if (!IsSafeUpdateName(entry.name)) {
    refusal = "a name outside the game folder";
  } else if (chunk.size > kMaxUpdateBytes) {
    refusal = "a file larger than 64 MiB";
  }
  if (refusal != nullptr) {
    char text[400];
    // The server's name as it sent it, but plain: the box is shown and logged.
    std::snprintf(text, sizeof text, "Update file %.128s refused: %s.", Core::PlainText(chunk.name).c_str(), refusal);
    ServiceBox("ERROR", text);
    if (registered) TheUpdateList().Remove(entry.name.c_str());
    return;
  }

  std::lock_guard<std::mutex> lock(CurrentMutex());
  if (connection != startedOn) return;  // the connection went meanwhile
  current.active = true;
  current.listName = entry.name;
  current.kind = entry.kind;
  current.size = chunk.size;
  current.target = entry.kind == kMainProgram ? std::string(kPackage) : entry.name;
  current.cap = std::min<uint64_t>(compressBound(uLong(chunk.size)), kMaxUpdateBytes);
  MakeFolders(current.target, &current.madeFolders);
  current.received = chunk.dataSize;
  std::string reason;
  if (current.received > current.cap) {
    Abandon(current, kTooManyBytes, "Invalid decompression size!  Update failed.");
  } else if (!WriteToFile(ReceivingName(current.target), chunk.data, chunk.dataSize, FileSys::File::kWrite, &reason)) {
    ChunkNotWritten(current, reason);
  }
  SetUpdateFile(current.target, current.size);
  SetUpdateStatus(kDownloading);
}

void NextChunk(const FileChunk& chunk) {
  std::lock_guard<std::mutex> lock(CurrentMutex());
  if (!current.active) {
    Console::Print("Update: a file chunk without its first one is ignored");
    return;
  }
  if (current.failed) return;
  current.received += chunk.dataSize;
  std::string reason;
  if (current.received > current.cap) {
    Abandon(current, kTooManyBytes, "Invalid decompression size!  Update failed.");
  } else if (!WriteToFile(ReceivingName(current.target), chunk.data, chunk.dataSize, FileSys::File::kAppend, &reason)) {
    ChunkNotWritten(current, reason);
  }
}

std::string ForLauncher(const char* name) {
  std::string path = FileSys::DiskPath(name);
  if (path.find('/') == std::string::npos) path = "./" + path;  // this folder, not the PATH
  return path;
}

void HandOver() {
  MainBox("Update", "VQ has sucessfully downloaded an update.  Updating now");
  Window::quitFlag.store(1);
  if (Network::Network* net = Network::Network::Instance()) {
    net->CloseAll();
    net->CloseServerConnection();
  }
  char version[32];
  std::snprintf(version, sizeof version, "%1.2f", double(ToGame().Version()));
  const std::string pid = std::to_string(Platform::ProcessId());
  if (!Platform::StartProgramDetached(ForLauncher("Launcher.exe"), {"Launcher.exe", pid, version})) {
    Console::Print("Update: Launcher.exe could not be started");
  }
}

// Decompresses the received file into exactly `size` bytes; false with the message to show.
bool Decompress(const Download& d, std::vector<uint8_t>* out, const char** why) {
  FileSys::File file;
  if (!file.Open(ReceivingName(d.target).c_str(), FileSys::File::kRead, false)) {
    *why = "Unable to decompress file!  Update failed.";
    return false;
  }
  const uint32_t packed = file.GetSize();
  if (packed > d.cap) {
    *why = "Unable to decompress file!  Update failed.";
    return false;
  }
  std::vector<uint8_t> in(packed);
  const uint32_t got = packed > 0 ? file.Read(in.data(), packed) : 0;
  file.Close();
  if (got != packed) {
    *why = "Unable to decompress file!  Update failed.";
    return false;
  }
  out->assign(std::max<uint32_t>(d.size, 1), 0);
  uLongf length = d.size;
  const int result = uncompress(out->data(), &length, in.data(), packed);
  if (result == Z_BUF_ERROR || (result == Z_OK && length != d.size)) {
    *why = "Invalid decompression size!  Update failed.";
    return false;
  }
  if (result != Z_OK) {
    *why = "Unable to decompress file!  Update failed.";
    return false;
  }
  out->resize(d.size);
  return true;
}

// Writes the new content beside the target, with the old file's permissions; false with the
// reason when it is not all there.
bool WriteReplacement(const Download& d, const std::vector<uint8_t>& content, std::string* reason) {
  const std::string replacement = ReplacementName(d.target);
  if (!WriteToFile(replacement, content.data(), content.size(), FileSys::File::kWrite, reason)) {
    FileSys::DeleteFile(replacement.c_str());
    return false;
  }
  FileSys::File check;
  const bool whole = check.Open(replacement.c_str(), FileSys::File::kRead, false) && check.GetSize() == content.size() &&
                     !check.IsArchiveMember();
  check.Close();
  if (!whole) {
    *reason = "the file on disk is not the size written";
    FileSys::DeleteFile(replacement.c_str());
    return false;
  }
  // A new main program takes the running program's permissions, so that it can run.
  const char* modeFrom = d.kind == kMainProgram ? "Vorquill.exe" : d.target.c_str();
  Platform::CopyFileMode(FileSys::DiskPath(modeFrom), FileSys::DiskPath(replacement.c_str()));
  return true;
}

bool HasDiskFile(const char* name) { return Platform::IsRegularFile(FileSys::DiskPath(name)); }

// Copied, not moved: the backup stays for the next damage.
void RestoreGameData() {
  std::string why;
  if (!FileSys::CopyFile(kGameDataBackup, kGameData, UINT32_MAX, &why))
    Console::Printf("BACKUP_GameData.dat could not replace GameData.dat: %s", why.c_str());
}

}  // namespace

void AbandonUnfinishedDownload(const char* why) {
  // Only this thread could ever complete it: waiting for it would wait for ever.
  std::string name;
  {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    if (!current.active || GetUpdateStatus() != kDownloading) return;
    Console::Printf("Update of %s abandoned: %s", current.listName.c_str(), why);
    name = DropCurrent();
    SetUpdateStatus(kCheckingForUpdates);
  }
  // The update list sends under its lock, so it is never taken under this one.
  TheUpdateList().Remove(name.c_str());
}

void AbandonOnLostConnection() {
  std::lock_guard<std::mutex> lock(CurrentMutex());
  ++connection;
  if (!current.active) return;
  // Nothing can complete it now. The update list starts afresh with the next connection.
  Console::Printf("Update of %s abandoned: the lobby connection was lost", current.listName.c_str());
  DropCurrent();
  if (GetUpdateStatus() == kDownloading) SetUpdateStatus(kNotUpdating);
  // The loss may be noticed under the transport's locks: the main loop says it.
  if (Window::quitFlag.load() == 0)
    Window::QueueForMainLoop([] { MainBox("Error", "The connection was lost during the update.  Update failed."); });
}

bool WaitWhileAFileIsPlaced() {
  // Only a complete file waits on another thread (the main thread places it). A file still
  // arriving is abandoned before this, and a details request is answered on this very
  // thread: waiting for either would wait for ever.
  for (;;) {
    if (Window::quitFlag.load() != 0) return false;
    if (GetUpdateStatus() != kDownloaded) return true;
    Platform::SleepMilliseconds(100);
  }
}

bool IsSafeUpdateName(const std::string& name) {
  if (name.empty() || name.size() >= ChecksumRecord::kNameSize) return false;
  if (name.find(':') != std::string::npos) return false;  // drive letters and streams
  if (name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty first part is an absolute path; an empty later one a doubled separator or a
    // trailing one.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string ReceivingName(const std::string& target) { return target + ".vqpart"; }
std::string ReplacementName(const std::string& target) { return target + ".vqnew"; }

bool OnFileChunk(const uint8_t* message, size_t length) {
  if (Window::quitFlag.load() != 0) return true;
  FileChunk chunk;
  std::string why;
  if (!ReadFileChunk(message, length, &chunk, &why)) {
    if (length >= 2 && message[1] > 3) {
      ServiceBox("Error", "INVALID LOADING PROTOCOL!!!");
      std::lock_guard<std::mutex> lock(CurrentMutex());
      if (current.active && !current.failed)
        Abandon(current, "INVALID LOADING PROTOCOL!!!", "Unable to decompress file!  Update failed.");
    } else {
      Console::Printf("Update: file chunk refused: %s", why.c_str());
    }
    return false;
  }
  if (chunk.first) {
    FirstChunk(chunk);
  } else {
    NextChunk(chunk);
  }
  std::lock_guard<std::mutex> lock(CurrentMutex());
  if (chunk.last && current.active) {
    {
      std::lock_guard<std::mutex> done(FinishedMutex());
      finished = current;
    }
    current.active = false;
    SetUpdateFile(current.target, current.size);
    SetUpdateStatus(kDownloaded);
  }
  return true;
}

void ProcessDownload() {
  Download d;
  {
    std::lock_guard<std::mutex> lock(FinishedMutex());
    d = finished;
    finished = Download();
  }
  if (d.listName.empty()) {
    SetUpdateStatus(kCheckingForUpdates);
    return;
  }
  std::vector<uint8_t> content;
  const char* why = nullptr;
  bool good = false;
  if (d.failed) {
    Console::Printf("Update of %s failed: %s", d.listName.c_str(), d.failure.c_str());
    why = d.failureBox;
  } else {
    good = Decompress(d, &content, &why);
  }
  FileSys::DeleteFile(ReceivingName(d.target).c_str());
  // Game data is read by the game's own reader before it may replace the file in use.
  std::string damage;
  GameData::File parsed;
  if (good && d.kind == kGameDataFile && !GameData::Parse(content, &parsed, &damage)) {
    Console::Printf("Update of %s refused: the file is damaged: %s", d.listName.c_str(), damage.c_str());
    why = "GameData.dat is damaged.  Update failed.";
    good = false;
  }
  std::string reason;
  if (good && !WriteReplacement(d, content, &reason)) {
    Console::Printf("Update of %s failed: %s could not be written: %s", d.listName.c_str(),
                    ReplacementName(d.target).c_str(), reason.c_str());
    why = "Unable to save decompressed file!  Update failed.";
    good = false;
  }
  content.clear();
  content.shrink_to_fit();
  if (!good) {
    if (why != nullptr) MainBox("Error", why);
    RemoveMadeFolders(d.madeFolders);
  }

  if (d.kind != kMainProgram) {
    if (good) {
      if (d.kind == kGameDataFile && HasDiskFile(kGameData)) {
        // Kept for a refused new file and any later damage. A copy, so that GameData.dat is
        // never missing; the old backup stays when no copy can be made.
        std::string why;
        if (!FileSys::CopyFile(kGameData, kGameDataBackup, UINT32_MAX, &why))
          Console::Printf("GameData.dat could not be backed up: %s", why.c_str());
      }
      TheUpdateList().PrepareReplace(d.listName.c_str());
      const bool placed = FileSys::PutInPlace(ReplacementName(d.target).c_str(), d.target.c_str(), nullptr);
      if (!placed) {
        Console::Printf("Update of %s failed: it could not be put in place: %s", d.listName.c_str(),
                        Platform::LastSystemError().c_str());
        FileSys::DeleteFile(ReplacementName(d.target).c_str());
        if (d.kind == kGameDataFile && !HasDiskFile(kGameData)) RestoreGameData();
        MainBox("Error", "Unable to save decompressed file!  Update failed.");
      }
      // The map archive comes back whether or not its new copy could be put in place.
      if (placed || d.kind == kMapArchive) TheUpdateList().Reload(d.listName.c_str());
    }
    TheUpdateList().Remove(d.listName.c_str());
  } else {
    bool handOver = false;
    if (good) {
      const bool packaged = FileSys::PutInPlace(ReplacementName(d.target).c_str(), kPackage, nullptr);
      handOver = packaged && FileSys::PutInPlace(kPackage, kFinished, nullptr);
      if (!handOver) MainBox("Update", "VQ update failed.  Unable to rename file.");
    }
    if (!handOver) {
      FileSys::DeleteFile(ReplacementName(d.target).c_str());
      FileSys::DeleteFile(kPackage);
      FileSys::DeleteFile(kFinished);
    }
    TheUpdateList().Remove(d.listName.c_str());
    if (handOver) HandOver();
  }
  SetUpdateStatus(kCheckingForUpdates);
}

void RunUpdateFrame() {
  if (TakeRegistrationDue()) TheUpdateList().RegisterOnConnect();
  if (GetUpdateStatus() == kDownloaded) ProcessDownload();
  if (TakeReloadFlag() == 0) return;
  GameAccess& game = ToGame();
  if (!game.LoadGameData(kGameData) && HasDiskFile(kGameDataBackup)) {
    Console::Print("GameData.dat was refused: the previous one is put back");
    RestoreGameData();
    game.LoadGameData(kGameData);
  }
  game.GenerateShopStock();
}

namespace {

class Updater final : public FileUpdates {
 public:
  void Connected() override { ScheduleRegistration(); }
  void ConnectionLost() override { AbandonOnLostConnection(); }
  void CheckStep() override {
    AbandonUnfinishedDownload("the server went on without its last chunk");
    if (!WaitWhileAFileIsPlaced()) return;
    if (TheUpdateList().Step()) SetUpdateStatus(kNotUpdating, 1);
  }
  void UpToDate(const char* name) override { TheUpdateList().Remove(name); }
  bool FileChunk(const uint8_t* message, size_t length) override { return OnFileChunk(message, length); }
  uint32_t GameDataChecksum() override { return Lobby::GameDataChecksum(); }
};

}  // namespace

FileUpdates& TheUpdater() {
  static Updater updater;
  return updater;
}

}  // namespace Lobby
