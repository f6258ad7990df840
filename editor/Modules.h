#pragma once
#include <cstdint>
#include <string>

#include "editor/Module.h"
#include "engine/services/gui/Tree.h"
#include "game/world/MissionFile.h"

// The seven modules of the editor, each one global instance. This file holds their record
// tables and how each reads and writes its section of a mission file; drawing and editing
// with the mouse come with each module's own screen work.
namespace Editor {

class SquadModule : public RecordModule<MissionFile::SquadRecord, MissionFile::kMaxSquads> {
 public:
  SquadModule();
  ~SquadModule() override;
  static SquadModule* instance;
  bool Load(Core::ByteReader& in, std::string& error) override;
  // Squads dragged outside the map are dropped first.
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
};

// Bases and spawns of "Capture the Pod" and "Deathmatch"; the block is read and written only
// for those game types.
class CTPModule : public Module {
 public:
  CTPModule();
  ~CTPModule() override;
  static CTPModule* instance;
  void Reset() override;
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
  void SetBaseCount(int32_t n);
  void SetSpawnCount(int32_t n);

  MissionFile::PodLayout layout;
  int32_t dragged = -1;
  int32_t turned = -1;
};

class AsteroidModule : public RecordModule<MissionFile::AsteroidFieldRecord, MissionFile::kMaxAsteroidFields> {
 public:
  AsteroidModule();
  ~AsteroidModule() override;
  static AsteroidModule* instance;
  static MissionFile::AsteroidFieldRecord NewRecord(Math::Vector3 centre);
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
};

class WormholeModule : public RecordModule<MissionFile::WormholeRecord, MissionFile::kMaxWormholes> {
 public:
  WormholeModule();
  ~WormholeModule() override;
  static WormholeModule* instance;
  static MissionFile::WormholeRecord NewRecord(Math::Vector3 position);
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
};

class BarrierModule : public RecordModule<MissionFile::BarrierRecord, MissionFile::kMaxBarriers> {
 public:
  BarrierModule();
  ~BarrierModule() override;
  static BarrierModule* instance;
  static MissionFile::BarrierRecord NewRecord(Math::Vector3 from, Math::Vector3 to);
  // Barriers may lie outside the map: none is dropped.
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
};

// The attached script files; their text is joined into the mission at every save.
class ScriptSaveModule : public Module {
 public:
  ScriptSaveModule();
  ~ScriptSaveModule() override;
  static ScriptSaveModule* instance;
  void Reset() override;
  // The names come back with their menu entries; the stored text is skipped.
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
  // Each named file's contents followed by CR LF; a file that cannot be opened adds CR LF.
  std::string JoinedText() const;
  // False when the table is full or the name does not fit its field.
  bool Attach(const std::string& name);
  // Removes the script of this menu entry; the last script moves into its slot.
  void Remove(GUI::TreeItem* item);

  int32_t count = 0;
  MissionFile::ScriptName names[MissionFile::kMaxScripts] = {};
  GUI::TreeItem* items[MissionFile::kMaxScripts] = {};
};

class TriggerModule : public RecordModule<MissionFile::TriggerRecord, MissionFile::kMaxTriggers> {
 public:
  TriggerModule();
  ~TriggerModule() override;
  static TriggerModule* instance;
  static MissionFile::TriggerRecord NewRecord(Math::Vector3 centre);
  bool Load(Core::ByteReader& in, std::string& error) override;
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
};

// "Scripts" > "Add New": a script file picked in the Open dialog, named relative to the
// working directory.
void AddScript(GUI::TreeItem* item, intptr_t value);
// A script's menu entry: asks "Remove script?" and on Yes removes it.
void RemoveScript(GUI::TreeItem* item, intptr_t value);

}  // namespace Editor
