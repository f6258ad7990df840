#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"

// Saving and opening missions: the save screen, where the user types a file name, and the
// open screen, which hands the chosen file to the modules. Both give control back to the
// editing screen when they are done.
namespace Editor {

// Writes the game type and every module's section to the file. False, with a console line,
// when the file cannot be created or the map would make a file the game refuses (then
// nothing is written).
bool WriteMission(const char* name);

// The mission file as bytes, built by the modules in list order.
std::vector<uint8_t> BuildMission();

class SaveThread : public Kernel::Thread {
 public:
  static constexpr int kNameCapacity = 128;
  SaveThread();
  void Run() override;
  void OnWake() override { name[0] = '\0'; }

  char name[kNameCapacity] = {};  // as typed, at most 127 characters
};

class MissionOpenThread : public Kernel::Thread {
 public:
  MissionOpenThread();
  // The browsing screen: picks a mission file and calls Open with it, or with null.
  void Run() override;
  virtual void Open(const char* name) = 0;
};

class MissionOpener : public MissionOpenThread {
 public:
  // Reads the file into the modules when it opens and fits; a file that does not fit is
  // refused with a console line and the open map stays as it was. Wakes the editing screen
  // in every case.
  void Open(const char* name) override;
  // The same without the hand-over; false with the reason when the file was not taken.
  static bool Load(const char* name, std::string& error);
};

}  // namespace Editor
