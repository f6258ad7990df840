#pragma once
// Files sent by the lobby server: received in chunks on the network service thread,
// decompressed and put in place on the main thread, then picked up by the running game; a
// new main program is handed to the launcher.
//
// The server chooses what is written, so the game folder is guarded here: only a file that
// is in the update list and whose name stays inside the game folder is written; sizes are
// bounded before anything is allocated; chunks go to a temporary file beside the target, and
// only a complete file of the expected size (game data only when the game's own reader takes
// it) replaces the old one, which otherwise stays. Each failure is said with its own cause.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/lobby/FileUpdates.h"

namespace Lobby {

// Nothing larger is accepted from the server, compressed or not.
constexpr uint32_t kMaxUpdateBytes = 64u << 20;

// A name that stays inside the game folder: relative, no ".." or "." component, no drive
// letter, no empty component, shorter than 128 characters.
bool IsSafeUpdateName(const std::string& name);

// The temporary files beside a target: the compressed chunks, and the decompressed copy.
std::string ReceivingName(const std::string& target);
std::string ReplacementName(const std::string& target);

// Service thread: one message 14 from the server; false when it does not fit its layout.
bool OnFileChunk(const uint8_t* message, size_t length);

// Service thread: gives up a file whose last chunk has not come (its name leaves the list,
// the old file stays), since nothing else could complete it.
void AbandonUnfinishedDownload(const char* why);

// Any thread, when the lobby connection is lost: a file still arriving is given up and the
// game folder left as it was (no part file, the old file in place).
void AbandonOnLostConnection();

// Service thread: waits, polling every 100 ms, while the main thread places a complete file;
// false when the game is quitting meanwhile.
bool WaitWhileAFileIsPlaced();

// Main thread, once the status says a file is complete: checks and places it, makes the
// game pick it up, and hands a new main program over to the launcher.
void ProcessDownload();

// Main thread, once a frame of the lobby room: registers the files the server may replace
// after a connect, processes a completed file, and reloads the
// game data (restoring the backup when the new file is refused) and regenerates the shop's
// stock when the reload flag is set.
void RunUpdateFrame();

// The updater as the lobby client hands it the connection and the server's file messages:
// each program that connects to the lobby installs it (InstallFileUpdates).
FileUpdates& TheUpdater();

}  // namespace Lobby
