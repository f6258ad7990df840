#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"
#include "game/world/MissionFile.h"

// Every kind of map feature is edited by one module. The modules form one list in creation
// order, which is also the order of their sections in a mission file.
namespace Editor {

class Module {
 public:
  // Appends the module to the end of the list.
  Module();
  // Unlinks it again.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Empties the module: no records, nothing picked, modes off.
  virtual void Reset() = 0;
  // Reads the module's section. The opener has checked the whole file before any module
  // reads, so a section that fails here means a caller skipped that check: false, with the
  // reason, and the module unchanged.
  virtual bool Load(Core::ByteReader& in, std::string* error) = 0;
  virtual void Save(Core::ByteWriter& out) = 0;
  // Draws the records in map space and handles the mouse (map units; pixels per unit).
  virtual void Edit(float mouseX, float mouseY, float scale) = 0;
  // The property panel of the selected module, at a screen position.
  virtual void Panel(Math::Vector3 position) { (void)position; }

  Module* Next() const { return next_; }

 private:
  Module* next_ = nullptr;
};

// The colours of teams 0..7, also those of the wormholes' link groups.
inline constexpr float kTeamColours[8][3] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                                             {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f},
                                             {1.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}};

// A frame turned toward a direction in the map plane: its Y axis is -direction and its X axis
// (-direction) x (0, 0, 1), so a picture that faces up (-Y) faces the direction.
Math::Matrix4 LookAtMatrix(Math::Vector3 direction);

// The first module of the list; null while there is none.
Module* FirstModule();

// The module whose panel the editing screen shows; none at start.
void SelectModule(Module* module);
bool IsSelectedModule(const Module* module);
Module* SelectedModule();

// The editing of one record's 8-character ID in a text box at the mouse.
struct IdEdit {
  uint8_t open = 0;
  char* field = nullptr;
  float x = 0.0f, y = 0.0f;
};
extern IdEdit idEdit;
// A record's ID in red on the screen at its map point; nothing for an empty ID.
void DrawRecordId(const MissionFile::Id& id, Math::Vector3 at, float scale);

// The click callback of every "Assign ID" entry: the value is the address of the ID field.
void BeginAssignId(intptr_t field);

// A module of placed records: a fixed table, a count, a picked record and two modes.
template <class Record, int32_t Capacity>
class RecordModule : public Module {
 public:
  static constexpr int32_t kCapacity = Capacity;

  void Reset() override {
    count = 0;
    picked = -1;
    placing = 0;
    resizing = 0;
  }
  // Adds a record at the end; false when the table is full.
  bool Add(const Record& record) {
    if (count >= Capacity) return false;
    records[size_t(count++)] = record;
    return true;
  }
  // The last record moves into the freed slot: record order is not kept.
  void Delete(int32_t index) {
    if (index < 0 || index >= count) return;
    records[size_t(index)] = records[size_t(count - 1)];
    --count;
  }
  std::vector<Record> Records() const { return std::vector<Record>(records.begin(), records.begin() + count); }
  void SetRecords(const std::vector<Record>& list) {
    count = 0;
    for (const Record& r : list) {
      if (!Add(r)) break;
    }
  }

  std::array<Record, size_t(Capacity)> records{};
  int32_t count = 0;
  int32_t picked = -1;
  uint8_t placing = 0;
  uint8_t resizing = 0;

 protected:
  // Deletes every record the predicate calls outside the map, checking the record moved into
  // a freed slot again.
  template <class Outside>
  void DropOutside(Outside outside) {
    for (int32_t i = 0; i < count;) {
      if (outside(records[size_t(i)])) Delete(i);
      else ++i;
    }
  }
};

}  // namespace Editor
