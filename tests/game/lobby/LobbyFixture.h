#pragma once
// The lobby fixture server (tests/fixtures/lobby_server.py) run for one test, and a game
// folder of the test's own that the lobby client works in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace LobbyTest {

// Every file under a folder with its content: the whole state a test compares. The program
// may make or take away files meanwhile (a download on its own thread): a look that meets such
// a change gives a state no folder has, and a test that waits looks again.
inline std::map<std::string, std::string> FolderContents(const std::string& root) {
  std::map<std::string, std::string> files;
  try {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      const std::string rel = std::filesystem::relative(e.path(), root).string();
      files[rel] = e.is_regular_file() ? ReadBytes(e.path().string()) : std::string("<dir>");
    }
  } catch (const std::filesystem::filesystem_error& e) {
    files["<changed while read>"] = e.what();
  }
  return files;
}

class FixtureServer {
 public:
  // Starts the server with a scenario (JSON text) in `dir`.
  FixtureServer(const std::string& dir, const std::string& scenario) : dir_(dir) {
    WriteBytes(dir + "/scenario.json", scenario);
    WriteBytes(dir + "/commands.txt", "");
    const std::string script = std::string(VQ_SOURCE_DIR) + "/tests/fixtures/lobby_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", script.c_str(), "--scenario", (dir + "/scenario.json").c_str(), "--port-file",
             (dir + "/port.txt").c_str(), "--log", (dir + "/server.log").c_str(), "--commands",
             (dir + "/commands.txt").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    WaitUntil(60, [this] { return std::filesystem::exists(dir_ + "/port.txt"); });
    port_ = std::atoi(ReadBytes(dir + "/port.txt").c_str());
  }
  ~FixtureServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends a JSON action to every client at once.
  void Command(const std::string& action) {
    std::ofstream out(dir_ + "/commands.txt", std::ios::app);
    out << action << "\n";
  }

  // The server's log: one JSON object a line.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadBytes(dir_ + "/server.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Log lines that contain every one of the fragments.
  std::vector<std::string> LogWith(const std::vector<std::string>& fragments) const {
    std::vector<std::string> hits;
    for (const std::string& line : Log()) {
      bool all = true;
      for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
      if (all) hits.push_back(line);
    }
    return hits;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A folder of the game's files for one test, the process's working folder while it lives.
class GameFolder {
 public:
  GameFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::create_directories(root_.path() + "/game");
    std::filesystem::current_path(root_.path() + "/game");
  }
  ~GameFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  std::string Path() const { return root_.path() + "/game"; }
  // Beside the game folder: the server's files, and where an escaped write would land.
  std::string Outside() const { return root_.path(); }
  std::string File(const std::string& rel) const { return Path() + "/" + rel; }
  void Put(const std::string& rel, const std::string& text) const { WriteBytes(File(rel), text); }

 private:
  TempDir root_;
  std::filesystem::path previous_;
};

}  // namespace LobbyTest
