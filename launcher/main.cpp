// The updater: started by the game with its process id and version, it puts a downloaded game
// program in place once the game has ended and starts the game again.
#include <string>

#include "launcher/Launcher.h"

int main(int argc, char** argv) {
  // The game passes its command line as separate words; joined, they are the text it wrote.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return Launcher::UpdateHandover(commandLine);
}
