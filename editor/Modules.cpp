#include "editor/Modules.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "editor/EditorState.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "platform/HostFiles.h"
#include "platform/MessageBox.h"

namespace Editor {

CTPModule* CTPModule::instance = nullptr;
AsteroidModule* AsteroidModule::instance = nullptr;
WormholeModule* WormholeModule::instance = nullptr;
BarrierModule* BarrierModule::instance = nullptr;
ScriptSaveModule* ScriptSaveModule::instance = nullptr;
TriggerModule* TriggerModule::instance = nullptr;

namespace {

using MissionFile::InsideMap;

GUI::TreeItem* AddMenuItem(GUI::TreeItem* parent, const char* label, GUI::TreeCallback onClick, intptr_t value) {
  return GUI::Tree::AddItem(menu, parent, label, nullptr, onClick, nullptr, value);
}

// A module's menu entry switches its placing mode on.
template <class M>
void StartPlacing(GUI::TreeItem*, intptr_t) {
  if (M::instance != nullptr) M::instance->placing = 1;
}

// A section that is missing because an older file ends early reads as empty.
template <class Record, class ReadFn>
bool ReadSection(Core::ByteReader& in, std::vector<Record>& out, std::string* error, ReadFn read) {
  out.clear();
  if (in.remaining() == 0) return true;
  return read(in, out, error);
}

}  // namespace

// Bases and spawns ------------------------------------------------------------------------

namespace {
void SetBaseCountEntry(GUI::TreeItem*, intptr_t n) {
  if (CTPModule::instance != nullptr) CTPModule::instance->SetBaseCount(int32_t(n));
}
void SetSpawnCountEntry(GUI::TreeItem*, intptr_t n) {
  if (CTPModule::instance != nullptr) CTPModule::instance->SetSpawnCount(int32_t(n));
}
}  // namespace

CTPModule::CTPModule() {
  Reset();
  instance = this;
  GUI::TreeItem* settings = AddMenuItem(nullptr, "CTP Settings", nullptr, 0);
  GUI::TreeItem* pods = AddMenuItem(settings, "Num Pods", nullptr, 0);
  GUI::TreeItem* spawns = AddMenuItem(settings, "Num Spawns", nullptr, 0);
  static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
  for (int n = MissionFile::kMinBases; n <= MissionFile::kMaxBases; ++n) AddMenuItem(pods, kDigits[n], &SetBaseCountEntry, n);
  for (int n = MissionFile::kMinSpawns; n <= MissionFile::kMaxSpawns; ++n) {
    AddMenuItem(spawns, kDigits[n], &SetSpawnCountEntry, n);
  }
}
CTPModule::~CTPModule() {
  if (instance == this) instance = nullptr;
}

void CTPModule::Reset() {
  layout = MissionFile::PodLayout();
  for (auto& row : layout.facings) {
    for (Math::Vector3& f : row) f = Math::Vector3(0.0f, -1.0f, 0.0f);
  }
  layout.points[0][0] = Math::Vector3(-700.0f, 0.0f, 0.0f);
  layout.points[0][1] = Math::Vector3(-700.0f, -100.0f, 0.0f);
  layout.points[0][2] = Math::Vector3(-700.0f, 100.0f, 0.0f);
  layout.facings[0][2] = Math::Vector3(0.0f, 1.0f, 0.0f);
  layout.points[1][0] = Math::Vector3(700.0f, 0.0f, 0.0f);
  layout.points[1][1] = Math::Vector3(700.0f, 100.0f, 0.0f);
  layout.facings[1][1] = Math::Vector3(0.0f, 1.0f, 0.0f);
  layout.points[1][2] = Math::Vector3(700.0f, -100.0f, 0.0f);
  layout.baseCount = 2;
  layout.spawnsPerBase = 2;
  dragged = -1;
  turned = -1;
}

bool CTPModule::Load(Core::ByteReader& in, std::string* error) {
  if (!MissionFile::HasPods(gameType)) return true;
  MissionFile::PodLayout read = layout;  // points beyond the counts keep what they hold
  if (!MissionFile::ReadPods(in, read, error)) return false;
  layout = read;
  return true;
}

void CTPModule::Save(Core::ByteWriter& out) {
  if (MissionFile::HasPods(gameType)) MissionFile::WritePods(out, layout);
}

// The menu offers only the valid counts; a call from elsewhere outside them is ignored, so
// the module never holds a layout a file could not carry.
void CTPModule::SetBaseCount(int32_t n) {
  if (n >= MissionFile::kMinBases && n <= MissionFile::kMaxBases) layout.baseCount = uint8_t(n);
}
void CTPModule::SetSpawnCount(int32_t n) {
  if (n >= MissionFile::kMinSpawns && n <= MissionFile::kMaxSpawns) layout.spawnsPerBase = uint8_t(n);
}

// Asteroid fields -------------------------------------------------------------------------

AsteroidModule::AsteroidModule() {
  instance = this;
  AddMenuItem(nullptr, "Asteroid Field", &StartPlacing<AsteroidModule>, 0);
}
AsteroidModule::~AsteroidModule() {
  if (instance == this) instance = nullptr;
}

MissionFile::AsteroidFieldRecord AsteroidModule::NewRecord(Math::Vector3 centre) {
  MissionFile::AsteroidFieldRecord r;
  r.centre = centre;
  r.radius = 100.0f;
  r.value = MissionFile::kAsteroidFieldValue;
  return r;
}

bool AsteroidModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::AsteroidFieldRecord> read;
  if (!ReadSection(in, read, error, &MissionFile::ReadAsteroidFields)) return false;
  SetRecords(read);
  DropOutside([](const MissionFile::AsteroidFieldRecord& r) { return !InsideMap(r.centre.x, r.centre.y); });
  return true;
}

void AsteroidModule::Save(Core::ByteWriter& out) { MissionFile::WriteAsteroidFields(out, Records()); }

// Wormholes -------------------------------------------------------------------------------

WormholeModule::WormholeModule() {
  instance = this;
  AddMenuItem(nullptr, "Add Wormhole", &StartPlacing<WormholeModule>, 0);
}
WormholeModule::~WormholeModule() {
  if (instance == this) instance = nullptr;
}

MissionFile::WormholeRecord WormholeModule::NewRecord(Math::Vector3 position) {
  MissionFile::WormholeRecord r;
  r.position = position;
  return r;
}

bool WormholeModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::WormholeRecord> read;
  if (!ReadSection(in, read, error, &MissionFile::ReadWormholes)) return false;
  SetRecords(read);
  DropOutside([](const MissionFile::WormholeRecord& r) { return !InsideMap(r.position.x, r.position.y); });
  return true;
}

void WormholeModule::Save(Core::ByteWriter& out) { MissionFile::WriteWormholes(out, Records()); }

// Barriers --------------------------------------------------------------------------------

BarrierModule::BarrierModule() {
  instance = this;
  AddMenuItem(nullptr, "Barrier", &StartPlacing<BarrierModule>, 0);
}
BarrierModule::~BarrierModule() {
  if (instance == this) instance = nullptr;
}

MissionFile::BarrierRecord BarrierModule::NewRecord(Math::Vector3 from, Math::Vector3 to) {
  MissionFile::BarrierRecord r;
  r.from = from;
  r.to = to;
  r.hitsShips = r.hitsMissiles = r.hitsPhased = 1;
  r.team = -1;
  return r;
}

bool BarrierModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::BarrierRecord> read;
  if (!ReadSection(in, read, error, &MissionFile::ReadBarriers)) return false;
  SetRecords(read);
  return true;
}

void BarrierModule::Save(Core::ByteWriter& out) { MissionFile::WriteBarriers(out, Records()); }

// Scripts ---------------------------------------------------------------------------------

ScriptSaveModule::ScriptSaveModule() { instance = this; }
ScriptSaveModule::~ScriptSaveModule() {
  Reset();
  if (instance == this) instance = nullptr;
}

void ScriptSaveModule::Reset() {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] != nullptr) GUI::Tree::RemoveItem(menu, items[i]);
    items[i] = nullptr;
  }
  count = 0;
  openedText_.clear();
  hasOpenedText_ = false;
}

bool ScriptSaveModule::Attach(const std::string& name) {
  if (count >= MissionFile::kMaxScripts) return false;
  MissionFile::ScriptName field{};
  if (!MissionFile::SetScriptName(field, name)) return false;
  names[count] = field;
  items[count] = GUI::Tree::AddItem(menu, scriptsItem, name.c_str(), nullptr, &RemoveScript, nullptr, 0);
  ++count;
  // The opened text no longer stands for this list.
  openedText_.clear();
  hasOpenedText_ = false;
  return true;
}

void ScriptSaveModule::Remove(GUI::TreeItem* item) {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] != item) continue;
    openedText_.clear();
    hasOpenedText_ = false;
    if (item != nullptr) GUI::Tree::RemoveItem(menu, item);
    names[i] = names[count - 1];
    items[i] = items[count - 1];
    names[count - 1] = {};
    items[count - 1] = nullptr;
    --count;
    return;
  }
}

bool ScriptSaveModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::ScriptName> read;
  std::string text;
  const bool section = in.remaining() != 0;
  if (section) {
    if (!MissionFile::ReadScriptNames(in, read, error)) return false;
    if (!MissionFile::ReadScriptText(in, text, error)) return false;
  }
  Reset();
  for (const MissionFile::ScriptName& name : read) {
    names[count] = name;
    items[count] = GUI::Tree::AddItem(menu, scriptsItem, MissionFile::ScriptNameText(name).c_str(), nullptr,
                                      &RemoveScript, nullptr, 0);
    ++count;
  }
  openedText_ = std::move(text);
  hasOpenedText_ = section;
  std::vector<std::string> unreadable;
  JoinedText(&unreadable);
  if (!unreadable.empty())
    Console::Printf("Script file %s cannot be read: the mission keeps the script text it was opened with",
                    ListOfNames(unreadable).c_str());
  return true;
}

std::string ScriptSaveModule::JoinedText(std::vector<std::string>* unreadable) const {
  // Far beyond the longest text a mission carries, which the save refuses with its length.
  constexpr uint32_t kLargestScript = 16u << 20;
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = MissionFile::ScriptNameText(names[i]);
    std::string contents;
    if (FileSys::ReadWholeFile(name.c_str(), kLargestScript, &contents) == FileSys::ReadResult::kOk) {
      text += contents;
    } else if (unreadable != nullptr) {
      unreadable->push_back(name);
    }
    text += "\r\n";
  }
  return text;
}

bool ScriptSaveModule::ScriptText(std::string* text, std::vector<std::string>* unreadable) const {
  unreadable->clear();
  *text = JoinedText(unreadable);
  if (unreadable->empty()) return true;
  if (!hasOpenedText_) return false;
  *text = openedText_;
  return true;
}

void ScriptSaveModule::Save(Core::ByteWriter& out) {
  MissionFile::WriteScriptNames(out, std::vector<MissionFile::ScriptName>(names, names + count));
  std::string text;
  std::vector<std::string> unreadable;
  if (!ScriptText(&text, &unreadable)) text = JoinedText();
  MissionFile::WriteScriptText(out, text);
}

std::string ListOfNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

bool RelativeScriptName(const std::string& chosen, const std::string& folder, std::string& name) {
  // Worked out on the path's text, so "here/../x.txt" is seen to lie outside the folder.
  namespace fs = std::filesystem;
  const fs::path relative = fs::path(chosen).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
  if (folder.empty() || relative.empty() || *relative.begin() == ".." || relative == ".") return false;
  // Stored in the game's spelling of paths.
  name = relative.generic_string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return true;
}

void AddScript(GUI::TreeItem*, intptr_t) {
  ScriptSaveModule* scripts = ScriptSaveModule::instance;
  if (scripts == nullptr) return;
  const char* chosen = Window::OpenFileDialog("Script", "Script (.txt)\0*.txt\0");
  if (chosen == nullptr) return;
  // A script that cannot be attached is said so where the user looks, not only in the log.
  auto refuse = [](const std::string& text) {
    Console::Printf("%s\n", text.c_str());
    Platform::MessageBox("Script", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconWarning);
  };
  std::string path;
  if (!RelativeScriptName(chosen, Platform::CurrentDirectory(), path)) {
    refuse(std::string("Script ") + chosen + " not attached: it is not inside the game folder.");
    return;
  }
  if (!scripts->Attach(path)) {
    refuse("Script " + path + " not attached: 64 scripts are attached, or the name is longer than 31 characters.");
  }
}

void RemoveScript(GUI::TreeItem* item, intptr_t) {
  if (Platform::MessageBox("Remove", "Remove script?", Platform::kMessageBoxYesNo) != Platform::kAnswerYes) return;
  if (ScriptSaveModule::instance != nullptr) ScriptSaveModule::instance->Remove(item);
}

// Triggers --------------------------------------------------------------------------------

TriggerModule::TriggerModule() {
  instance = this;
  AddMenuItem(nullptr, "Add Trigger", &StartPlacing<TriggerModule>, 0);
}
TriggerModule::~TriggerModule() {
  if (instance == this) instance = nullptr;
}

MissionFile::TriggerRecord TriggerModule::NewRecord(Math::Vector3 centre) {
  MissionFile::TriggerRecord r;
  r.centre = centre;
  r.size = Math::Vector3(100.0f, 100.0f, 0.0f);
  r.direction = Math::Vector3(0.0f, 1.0f, 0.0f);
  r.circular = 1;
  return r;
}

bool TriggerModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::TriggerRecord> read;
  if (!ReadSection(in, read, error, &MissionFile::ReadTriggers)) return false;
  SetRecords(read);
  DropOutside([](const MissionFile::TriggerRecord& r) { return !InsideMap(r.centre.x, r.centre.y); });
  return true;
}

void TriggerModule::Save(Core::ByteWriter& out) { MissionFile::WriteTriggers(out, Records()); }

void CreateModules() {
  new SquadModule();
  new CTPModule();
  new AsteroidModule();
  new WormholeModule();
  new BarrierModule();
  new ScriptSaveModule();
  new TriggerModule();
}

void DeleteModules() {
  while (Module* m = FirstModule()) delete m;
}

}  // namespace Editor
