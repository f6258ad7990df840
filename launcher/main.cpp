// The updater: started by the game with its process id and version, it puts a downloaded game
// program in place once the game has ended and starts the game again.
#include <string>

#include "engine/core/EndRequest.h"
#include "launcher/Launcher.h"

int main(int argc, char** argv) {
  // Told to end from outside, it ends at its next step by its ordinary road, as the game does;
  // an abrupt end has nothing to keep: each change it makes to the folder is one step.
  Core::WatchForEndRequest();
  // The game passes its command line as separate words; joined, they are the text it wrote.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return Launcher::UpdateHandover(commandLine);
}
