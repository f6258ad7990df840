#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"
#include "engine/services/gui/FileDialog.h"

// Saving and opening missions: the save screen, where the user types a file name, and the
// open screen, which hands the chosen file to the modules. Both give control back to the
// editing screen when they are done.
namespace Editor {

// Replaces the file whole with the game type and every module's section. False, with a
// console line and the reason in error, when the file cannot be written, the map would make a
// file the game refuses, or a named script file cannot be read and the mission has no text of
// it to keep (attached, then gone; then the old file stays as it was). Saved with the script
// text the mission was opened with, because a named script file cannot be read: true, with that
// said in note and on the console.
bool WriteMission(const char* name, std::string* error = nullptr, std::string* note = nullptr);

// The mission file as bytes, built by the modules in list order.
std::vector<uint8_t> BuildMission();

// The save screen: the Save dialog over the working directory's missions. The typed name
// gets ".mis" unless it holds it anywhere; a save that fails or is refused keeps the screen
// open with "Not saved: " and the reason shown, and the file as it was; a save that kept the
// mission's own script text keeps it open with that said; "Cancel" goes back to the map.
class SaveThread : public Kernel::Thread {
 public:
  static constexpr int kNameCapacity = 128;
  SaveThread();
  void Run() override;
  // Empties the name and lists the working directory afresh.
  void OnWake() override;

  char name[kNameCapacity] = {};  // as typed, at most 127 characters
  GUI::FileDialog dialog;
};

// The mission files the map browser lists, shared by every browser: at most 100, each with
// its name as the folder walk gave it and its whole contents (empty when it cannot be read).
struct MapList {
  static constexpr int32_t kCapacity = 100;
  int32_t count = 0;
  std::string names[kCapacity];
  std::vector<uint8_t> contents[kCapacity];
  bool read[kCapacity] = {};
  int32_t firstShown = 0;  // kept from one opening to the next, like the choice
  int32_t chosen = -1;
};
extern MapList mapList;

// The editor's own map browser: lists "*.mis" six at a time with a preview of each, and calls
// Open with the chosen file's name, or with null for "Default".
class MissionOpenThread : public Kernel::Thread {
 public:
  static constexpr int32_t kPerPage = 6;
  MissionOpenThread();
  bool Init() override;
  // Lists the mission files of the folder and the mounted archives again.
  void OnWake() override;
  void Run() override;
  virtual void Open(const char* name) = 0;

  // A whole file for a preview; false (and no bytes) when it cannot be opened.
  static bool LoadPreviewFile(const char* name, std::vector<uint8_t>& out);
  // Cell k's corners in screen pixels.
  static void CellCorners(int32_t k, float& left, float& top, float& right, float& bottom);
  // One mission drawn into a cell; a file that is not a sound mission draws the frame only.
  static void DrawPreview(Math::Vector3 topLeft, Math::Vector3 bottomRight, const std::vector<uint8_t>& contents);
};

class MissionOpener : public MissionOpenThread {
 public:
  // Reads the file into the modules when it opens and fits; a file that does not open or fit
  // is refused in a message box naming it (and on the console), and the open map stays as it
  // was. Wakes the editing screen in every case.
  void Open(const char* name) override;
  // The same without the hand-over; false with the reason when the file was not taken.
  static bool Load(const char* name, std::string* error);
};

}  // namespace Editor
