#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/Module.h"
#include "engine/services/gui/Tree.h"
#include "game/world/MissionFile.h"

// The seven modules of the editor, each one global instance. This file holds their record
// tables and how each reads and writes its section of a mission file; drawing and editing
// with the mouse come with each module's own screen work.
namespace Editor {

// Half the width of a squad's box for its ship count (1..5); its half-depth is 40.
float SquadHalfWidth(int32_t ships);

class SquadModule : public RecordModule<MissionFile::SquadRecord, MissionFile::kMaxSquads> {
 public:
  SquadModule();
  ~SquadModule() override;
  static SquadModule* instance;
  static MissionFile::SquadRecord NewRecord(float x, float y);
  void Reset() override;
  bool Load(Core::ByteReader& in, std::string* error) override;
  // Squads dragged outside the map are dropped first, their links renumbered.
  void Save(Core::ByteWriter& out) override;
  // Draws the squads; places, copies, drags, turns and links them, and opens the context
  // menu of the one under the mouse.
  void Edit(float mouseX, float mouseY, float scale) override;
  // Team, ship count and ship slots of the panel squad, and the design of its chosen slot.
  void Panel(Math::Vector3 position) override;

  // A squad at (x, y) when it lies within the map and the table has room: its index, else -1.
  int32_t AddSquad(float x, float y);
  // Deletes squad k: links to it are cleared, links to the last squad follow it into slot k,
  // and the module's own indices follow the same way.
  void DeleteSquad(int32_t k);
  // The design inspector around (x, y) in screen pixels.
  void DrawDesign(float x, float y, int32_t design);

  // Menu and pop-up callbacks; an index or value outside its range does nothing.
  static void SetShipType(GUI::TreeItem* item, intptr_t design);
  static void BeginPlacing(GUI::TreeItem* item, intptr_t value);
  static void DeleteEntry(intptr_t k);
  static void BeginEdit(intptr_t k);
  static void BeginLink(intptr_t k);
  static void BeginRotate(intptr_t k);
  static void OpenWarpMenu(intptr_t k);
  static void SetWarp(intptr_t value);
  static void TogglePickable(intptr_t k);
  static void BeginCopy(intptr_t k);

  // Slot offsets by ship count: formation[n - 1][j] for n ships.
  float formation[MissionFile::kMaxShips][MissionFile::kMaxShips][2] = {};
  int32_t active = -1;
  uint8_t rotating = 0;
  uint8_t linking = 0;
  uint8_t copying = 0;
  int32_t copySource = -1;
  int32_t panelSquad = -1;
  int32_t panelSlot = -1;
  int32_t warpTarget = -1;

 private:
  void DropOutsideSquads();
  // An index left pointing past the table after the table shrank is forgotten.
  void ForgetStale();
};

// Bases and spawns of "Capture the Pod" and "Deathmatch"; the block is read and written only
// for those game types.
class CTPModule : public Module {
 public:
  CTPModule();
  ~CTPModule() override;
  static CTPModule* instance;
  void Reset() override;
  bool Load(Core::ByteReader& in, std::string* error) override;
  void Save(Core::ByteWriter& out) override;
  // Draws the bases ("Capture the Pod" only) and spawns in their teams' colours; a left drag
  // moves a base or spawn, a right drag turns a spawn toward the mouse.
  void Edit(float mouseX, float mouseY, float scale) override;
  void SetBaseCount(int32_t n);
  void SetSpawnCount(int32_t n);

  // Point k is base k / 5's point k % 5: 0 the base, 1..4 its spawns; null outside the table.
  Math::Vector3* Point(int32_t k);
  // The facing of spawn point k; null for a base or outside the table.
  Math::Vector3* Facing(int32_t k);

  MissionFile::PodLayout layout;
  int32_t dragged = -1;
  int32_t turned = -1;
  uint32_t baseTexture = 0, baseBorderTexture = 0, spawnTexture = 0, spawnMask = 0, spawnGradient = 0;
  bool texturesLoaded = false;

 private:
  void LoadTextures();
};

class AsteroidModule : public RecordModule<MissionFile::AsteroidFieldRecord, MissionFile::kMaxAsteroidFields> {
 public:
  AsteroidModule();
  ~AsteroidModule() override;
  static AsteroidModule* instance;
  static MissionFile::AsteroidFieldRecord NewRecord(Math::Vector3 centre);
  bool Load(Core::ByteReader& in, std::string* error) override;
  void Save(Core::ByteWriter& out) override;
  // Draws the fields as discs; places, picks, drags, resizes ("Size") and opens the context
  // menu ("Size", "Delete", "Assign ID") of the picked one.
  void Edit(float mouseX, float mouseY, float scale) override;
  // A field at (x, y) when it lies within the map; false otherwise or when full.
  bool AddField(float x, float y);
  // Pop-up callbacks; an index outside the table does nothing.
  static void BeginResize(intptr_t index);
  static void DeleteRecord(intptr_t index);
};

class WormholeModule : public RecordModule<MissionFile::WormholeRecord, MissionFile::kMaxWormholes> {
 public:
  WormholeModule();
  ~WormholeModule() override;
  static WormholeModule* instance;
  static MissionFile::WormholeRecord NewRecord(Math::Vector3 position);
  bool Load(Core::ByteReader& in, std::string* error) override;
  void Save(Core::ByteWriter& out) override;
  // Draws the wormholes in their groups' colours; places, picks, drags and opens the
  // context menu ("Change Links", "Delete", "Assign ID") of the picked one.
  void Edit(float mouseX, float mouseY, float scale) override;
  // A wormhole at (x, y) when both lie within the map; false otherwise or when full.
  bool AddWormhole(float x, float y);
  // Pop-up callbacks; an index or group outside the table does nothing.
  static void DeleteRecord(intptr_t index);
  static void OpenLinkMenu(intptr_t index);
  static void SetLinkGroup(intptr_t group);

  uint32_t picture = 0;
  float pictureS = 1.0f, pictureT = 1.0f;
  int32_t linkTarget = -1;
};

class BarrierModule : public RecordModule<MissionFile::BarrierRecord, MissionFile::kMaxBarriers> {
 public:
  BarrierModule();
  ~BarrierModule() override;
  static BarrierModule* instance;
  static MissionFile::BarrierRecord NewRecord(Math::Vector3 from, Math::Vector3 to);
  // Barriers may lie outside the map: none is dropped.
  bool Load(Core::ByteReader& in, std::string* error) override;
  void Save(Core::ByteWriter& out) override;
  void Reset() override;
  // Draws the barriers; chains new ones click by click, picks, drags and opens the context
  // menu ("Delete", "Edit", "Assign ID") of the picked one.
  void Edit(float mouseX, float mouseY, float scale) override;
  // What the barrier at the panel index stops and lets through.
  void Panel(Math::Vector3 position) override;
  // A barrier when both ends lie within the map and are at least 32 units apart.
  bool AddBarrier(float x1, float y1, float x2, float y2);
  // Pop-up callbacks; an index outside the table does nothing.
  static void DeleteRecord(intptr_t index);
  static void BeginEdit(intptr_t index);
  bool Hit(int32_t index, float x, float y) const;

  int32_t panelIndex = -1;
  Math::Vector3 chainStart;
  uint32_t textures[5] = {};
  bool texturesLoaded = false;

 private:
  uint8_t focus_[4] = {};
  char edit_[20] = {};
};

// The attached script files; their text is joined into the mission at every save.
class ScriptSaveModule : public Module {
 public:
  ScriptSaveModule();
  ~ScriptSaveModule() override;
  static ScriptSaveModule* instance;
  // The longest joined text a mission may carry: 65,536 bytes with its terminating zero.
  static constexpr size_t kMaxText = 65535;
  // Also forgets the script text a mission was opened with.
  void Reset() override;
  // The names come back with their menu entries, and the stored text is kept for the files
  // that cannot be read here (a mission from another player), said on the console: each
  // script's own part where the files that read tell the parts apart, otherwise the part of
  // the scripts it cannot tell apart, whole.
  bool Load(Core::ByteReader& in, std::string* error) override;
  // The names and ScriptText's text (what can be joined when ScriptText refuses).
  void Save(Core::ByteWriter& out) override;
  void Edit(float, float, float) override {}
  // Each named file's contents followed by CR LF; a file that cannot be read adds CR LF and
  // its name to `unreadable`.
  std::string JoinedText(std::vector<std::string>* unreadable = nullptr) const;
  // The script text a save writes, in slot order: a file that reads gives its contents afresh
  // (a script changed on disk is saved changed); one that does not gives the text the
  // mission was opened with for it. Scripts of the opened mission that could not be told
  // apart give that text once, whole, when any of them cannot be read. `unreadable` names
  // the files whose opened text was used; false, with `unreadable` naming the files that have
  // neither (attached, then gone), when the save would lose a script.
  bool ScriptText(std::string* text, std::vector<std::string>* unreadable) const;
  // False when the table is full or the name does not fit its field.
  bool Attach(const std::string& name);
  // Removes the script of this menu entry; the last script moves into its slot. A script of
  // the opened mission whose text cannot be told apart leaves that text as it is (the other
  // scripts keep it); with `dropOpenedText` that text goes, and with it the entries of those
  // scripts whose files cannot be read.
  void Remove(GUI::TreeItem* item, bool dropOpenedText = false);
  // What removing this entry loses beyond the script itself: empty when nothing; otherwise
  // the other scripts whose opened text cannot be told apart from this one's and whose files
  // cannot be read (their text is in the mission only), for the question asked first.
  std::vector<std::string> SharedLoss(GUI::TreeItem* item) const;
  // True when the file of this entry cannot be read and the text it is saved with is the
  // one the mission was opened with.
  bool KeptFromOpened(GUI::TreeItem* item) const;

  int32_t count = 0;
  MissionFile::ScriptName names[MissionFile::kMaxScripts] = {};
  GUI::TreeItem* items[MissionFile::kMaxScripts] = {};

 private:
  // Where a script's text comes from when its file cannot be read.
  enum class Kept : uint8_t { kNothing, kOwn, kShared };
  int32_t SlotOf(GUI::TreeItem* item) const;
  void RemoveSlot(int32_t slot);
  // Whether the shared text stands for its scripts: one of them cannot be read, or none is
  // left to stand for it (a mission whose text names no script).
  bool SharedInUse() const;
  Kept kept_[MissionFile::kMaxScripts] = {};
  std::string ownText_[MissionFile::kMaxScripts];
  std::string sharedText_;
};

// "a.txt" or "a.txt, b.txt": names for a message.
std::string ListOfNames(const std::vector<std::string>& names);

class TriggerModule : public RecordModule<MissionFile::TriggerRecord, MissionFile::kMaxTriggers> {
 public:
  TriggerModule();
  ~TriggerModule() override;
  static TriggerModule* instance;
  static MissionFile::TriggerRecord NewRecord(Math::Vector3 centre);
  bool Load(Core::ByteReader& in, std::string* error) override;
  void Save(Core::ByteWriter& out) override;
  // Circular zones as discs, edited like asteroid fields; boxes from a file are kept as they
  // are, neither drawn nor reached by the mouse.
  void Edit(float mouseX, float mouseY, float scale) override;
  // A circular zone at (x, y) when it lies within the map; false otherwise or when full.
  bool AddTrigger(float x, float y);
  static void BeginResize(intptr_t index);
  static void DeleteRecord(intptr_t index);
};

// The name a script file is stored under: its path relative to the game folder, with
// backslashes; false when it lies outside the folder.
bool RelativeScriptName(const std::string& chosen, const std::string& folder, std::string& name);

// "Scripts" > "Add New": a script file picked in the Open dialog, named relative to the
// working directory.
void AddScript(GUI::TreeItem* item, intptr_t value);
// A script's menu entry: asks "Remove script?" and on Yes removes it. When its text cannot
// be told apart from that of scripts whose files cannot be read, the question says so: Yes
// removes it with that text, No keeps both.
void RemoveScript(GUI::TreeItem* item, intptr_t value);

// Creates the seven modules in file-section order.
void CreateModules();
// Deletes them in the same order.
void DeleteModules();

}  // namespace Editor
