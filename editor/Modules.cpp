/*
 * Carries bases and spawns, asteroid fields, wormholes, barriers, scripts and triggers between the
 * editor's modules and a mission file. A Load reads into a local and hands the result to its
 * module once the read has succeeded, so a failed read leaves the former content in place; a Save
 * passes the content to the matching MissionFile writer. Menu callbacks reach a module through its
 * static instance pointer, set by the constructor and cleared by the destructor. Scripts take the
 * longest path: Load splits the joined text by comparing it with the files on disk, and ScriptText
 * later chooses between file and kept text.
 */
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

// Menu callbacks are plain functions that receive no module, so they look it up here and do
// nothing while the pointer is null.
CTPModule* CTPModule::instance = nullptr;
AsteroidModule* AsteroidModule::instance = nullptr;
WormholeModule* WormholeModule::instance = nullptr;
BarrierModule* BarrierModule::instance = nullptr;
ScriptSaveModule* ScriptSaveModule::instance = nullptr;
TriggerModule* TriggerModule::instance = nullptr;

namespace {

using MissionFile::InsideMap;

// The outermost entries pass a null parent, and headings such as "Num Pods" a null onClick. The
// value comes back as the callback's second argument.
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
  // No bytes left counts as success, so the calling Load goes on with an empty list instead of
  // keeping the previous mission's records. Once a section has begun, its reader decides whether
  // it is complete.
  if (in.remaining() == 0) return true;
  return read(in, out, error);
}

}  // namespace

// Bases and spawns ------------------------------------------------------------------------

namespace {
// The count travels as the entry's value: the entry labelled "2" was added with n = 2 and arrives
// here as 2.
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
  // Indexed by the count itself, so both maximums must stay at 8 or below unless strings are added
  // here.
  static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
  for (int n = MissionFile::kMinBases; n <= MissionFile::kMaxBases; ++n) AddMenuItem(pods, kDigits[n], &SetBaseCountEntry, n);
  for (int n = MissionFile::kMinSpawns; n <= MissionFile::kMaxSpawns; ++n) {
    AddMenuItem(spawns, kDigits[n], &SetSpawnCountEntry, n);
  }
}
CTPModule::~CTPModule() {
  // The test keeps a newer module reachable: if another one has taken over the pointer, deleting
  // this one must not clear it. The other destructors follow the same rule.
  if (instance == this) instance = nullptr;
}

// Starts from a blank layout, turns all facings toward -y, then overrides the two spawns that look
// the other way. The result is two bases with two spawns each.
void CTPModule::Reset() {
  layout = MissionFile::PodLayout();
  for (auto& row : layout.facings) {
    for (Math::Vector3& f : row) f = Math::Vector3(0.0f, -1.0f, 0.0f);
  }
  // Index 0 of a row is the base and the later ones its spawns. Each spawn set here faces away
  // from its base: the one at y = -100 keeps the default -y, while the one at y = 100 gets +y
  // below.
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
  // Drag and turn indices refer to points of the old layout, so they are forgotten with it.
  dragged = -1;
  turned = -1;
}

bool CTPModule::Load(Core::ByteReader& in, std::string* error) {
  // gameType must already be that of the mission being read: if it were wrong, the block would be
  // skipped or read in error and the reader would stand at the wrong byte for what follows. For
  // other game types the layout stays as it was.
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
  // The range is tested before the value is narrowed; otherwise 258 would become 2 in a uint8_t
  // and pass as valid. Points beyond a lowered count stay in the layout, so raising the count
  // brings them back.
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
  // Only the centre is tested, so a field whose disc reaches over the edge of the map stays. This
  // runs after SetRecords because it works on the module's own table.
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
  // As with asteroid fields, a wormhole outside the map is dropped at load, which is not treated
  // as an error.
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
  // A new barrier starts with all three hit flags on.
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
// Reset takes the scripts' entries out of the menu, so the menu tree must outlive this module.
ScriptSaveModule::~ScriptSaveModule() {
  Reset();
  if (instance == this) instance = nullptr;
}

// Uses the old count to find the entries to remove, so count is cleared after the loop. The names
// are left in their slots; code that reads them must stop at count.
void ScriptSaveModule::Reset() {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] != nullptr) GUI::Tree::RemoveItem(menu, items[i]);
    items[i] = nullptr;
    kept_[i] = Kept::kNothing;
    ownText_[i].clear();
  }
  count = 0;
  sharedText_.clear();
}

namespace {

// Far beyond the longest text a mission carries, which the save refuses with its length.
constexpr uint32_t kLargestScript = 16u << 20;
// Load strips this ending as a literal two characters, so a change of length here must be made
// there too.
const std::string kLineEnd = "\r\n";

// Reads the disk afresh at each call, so two calls can give different answers if the file changes
// in between. Any result other than kOk counts as unreadable.
bool ReadScript(const MissionFile::ScriptName& name, std::string* contents) {
  return FileSys::ReadWholeFile(MissionFile::ScriptNameText(name).c_str(), kLargestScript, contents) ==
         FileSys::ReadResult::kOk;
}

}  // namespace

bool ScriptSaveModule::Attach(const std::string& name) {
  if (count >= MissionFile::kMaxScripts) return false;
  MissionFile::ScriptName field{};
  // The name is tried in a local field first, so a refused name leaves the table and the menu
  // untouched.
  if (!MissionFile::SetScriptName(field, name)) return false;
  names[count] = field;
  // The entry carries no slot number, since RemoveSlot moves scripts between slots; callbacks find
  // the slot from the item pointer through SlotOf.
  items[count] = GUI::Tree::AddItem(menu, scriptsItem, name.c_str(), nullptr, &RemoveScript, nullptr, 0);
  // A newly attached script has no opened text to fall back on. If its file later goes missing,
  // ScriptText reports it as lost.
  kept_[count] = Kept::kNothing;
  ownText_[count].clear();
  ++count;
  return true;
}

int32_t ScriptSaveModule::SlotOf(GUI::TreeItem* item) const {
  for (int32_t i = 0; i < count; ++i)
    if (items[i] == item) return i;
  return -1;
}

// Needs 0 <= i < count. The last script fills the gap: with 4 scripts, removing slot 1 moves slot
// 3 there and leaves 3. This changes the slot order, and with it the order in which names and text
// are saved.
void ScriptSaveModule::RemoveSlot(int32_t i) {
  if (items[i] != nullptr) GUI::Tree::RemoveItem(menu, items[i]);
  const int32_t last = count - 1;
  if (i != last) {
    names[i] = names[last];
    items[i] = items[last];
    kept_[i] = kept_[last];
    ownText_[i] = std::move(ownText_[last]);
  }
  names[last] = {};
  items[last] = nullptr;
  kept_[last] = Kept::kNothing;
  ownText_[last].clear();
  --count;
}

// One unreadable member is enough to put the shared text in use. If members exist and all of them
// read, their files replace it; if there are no members, a non-empty text stands for itself.
bool ScriptSaveModule::SharedInUse() const {
  bool members = false;
  std::string contents;
  for (int32_t i = 0; i < count; ++i) {
    if (kept_[i] != Kept::kShared) continue;
    members = true;
    if (!ReadScript(names[i], &contents)) return true;
  }
  return !members && !sharedText_.empty();
}

std::vector<std::string> ScriptSaveModule::SharedLoss(GUI::TreeItem* item) const {
  std::vector<std::string> lost;
  const int32_t slot = SlotOf(item);
  // While the shared text is not in use, its scripts are saved from their files, so removing one
  // costs the others nothing.
  if (slot < 0 || kept_[slot] != Kept::kShared || !SharedInUse()) return lost;
  std::string contents;
  for (int32_t i = 0; i < count; ++i) {
    // With A, B and C sharing a text and only A readable, removing A lists B and C, while removing
    // B lists C.
    if (i != slot && kept_[i] == Kept::kShared && !ReadScript(names[i], &contents))
      lost.push_back(MissionFile::ScriptNameText(names[i]));
  }
  return lost;
}

bool ScriptSaveModule::KeptFromOpened(GUI::TreeItem* item) const {
  const int32_t slot = SlotOf(item);
  std::string contents;
  return slot >= 0 && kept_[slot] != Kept::kNothing && !ReadScript(names[slot], &contents);
}

void ScriptSaveModule::Remove(GUI::TreeItem* item, bool dropOpenedText) {
  const int32_t slot = SlotOf(item);
  if (slot < 0) return;
  // Taken before RemoveSlot, which overwrites this slot with the last script's state.
  const bool shared = kept_[slot] == Kept::kShared;
  RemoveSlot(slot);
  if (!shared || !dropOpenedText) return;
  // The opened text goes: the scripts it stood for are those whose files read, or none.
  sharedText_.clear();
  std::string contents;
  // Runs downward because RemoveSlot moves the last script into slot i. That script has already
  // been handled here, whereas an upward loop would step past it.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (kept_[i] != Kept::kShared) continue;
    // A script whose file reads stays attached but loses its fallback; from now on it depends on
    // its file alone.
    if (ReadScript(names[i], &contents)) kept_[i] = Kept::kNothing;
    else RemoveSlot(i);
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
  // Both reads have succeeded, so the old scripts can go. This must come before the slots are
  // filled, as it removes menu entries through the old items and count.
  Reset();
  const int32_t n = int32_t(read.size());
  for (int32_t i = 0; i < n; ++i) {
    names[i] = read[size_t(i)];
    items[i] = GUI::Tree::AddItem(menu, scriptsItem, MissionFile::ScriptNameText(names[i]).c_str(), nullptr,
                                  &RemoveScript, nullptr, 0);
  }
  count = n;
  // The text is each script's contents and a line end, in slot order. The files that read
  // and match at either end tell their parts off; what is left is one script's own text, or
  // the text of the scripts between, which nothing tells apart.
  std::vector<bool> readable(size_t(n) + 1, false);
  std::vector<std::string> contents(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) readable[size_t(i)] = ReadScript(names[i], &contents[size_t(i)]);
  auto part = [&](int32_t i) { return contents[size_t(i)] + kLineEnd; };
  // front and back bound the text not yet assigned, lo and hi the scripts not yet matched. Take
  // files "aa" and "c" around an unreadable one, with the text "aa\r\nXX\r\nc\r\n". The first loop
  // moves front to 4 and lo to 1, the second moves back from 11 to 8 and hi to 2. The remaining
  // "XX\r\n" belongs to slot 1, which keeps "XX".
  size_t front = 0, back = text.size();
  int32_t lo = 0, hi = n;
  // The size test keeps a part from reaching past the text still unassigned. A file edited since
  // the mission was saved fails the comparison and ends the run, just like one that cannot be
  // read.
  while (lo < hi && readable[size_t(lo)] && back - front >= part(lo).size() &&
         text.compare(front, part(lo).size(), part(lo)) == 0) {
    kept_[lo] = Kept::kOwn;
    ownText_[lo] = contents[size_t(lo)];
    front += part(lo).size();
    ++lo;
  }
  // Stopping at lo means no script is matched from both ends, and the size test keeps this part
  // from overlapping text already claimed by the first loop.
  while (hi > lo && readable[size_t(hi - 1)] && back - front >= part(hi - 1).size() &&
         text.compare(back - part(hi - 1).size(), part(hi - 1).size(), part(hi - 1)) == 0) {
    --hi;
    kept_[hi] = Kept::kOwn;
    ownText_[hi] = contents[size_t(hi)];
    back -= part(hi).size();
  }
  const std::string rest = text.substr(front, back - front);
  const bool endsLine = rest.size() >= kLineEnd.size() && rest.compare(rest.size() - 2, 2, kLineEnd) == 0;
  // A single script between the matched ends must own the rest. If the rest lacks its line end, it
  // goes to the next branch and is kept exactly as found.
  if (hi - lo == 1 && endsLine) {
    kept_[lo] = Kept::kOwn;
    ownText_[lo] = rest.substr(0, rest.size() - 2);
  } else if (hi - lo >= 1) {
    for (int32_t i = lo; i < hi; ++i) kept_[i] = Kept::kShared;
    sharedText_ = rest;
  } else if (!rest.empty()) {
    // Text that no script accounts for: kept whole, for every script.
    for (int32_t i = 0; i < n; ++i) {
      // The loops above may have given these scripts own text, which is withdrawn here in favour
      // of the whole text. With no scripts at all this loop does nothing, and SharedInUse still
      // reports the text as in use, so a save writes it again.
      kept_[i] = Kept::kShared;
      ownText_[i].clear();
    }
    sharedText_ = text;
  }
  std::vector<std::string> unreadable;
  // Called for its list of unreadable names; the joined text is discarded.
  JoinedText(&unreadable);
  if (!unreadable.empty())
    Console::Printf("Script file %s cannot be read: the mission keeps the script text it was opened with",
                    ListOfNames(unreadable).c_str());
  return true;
}

// Works from the files alone and ignores kept text. An unreadable file still adds its line end, so
// the text has one ending per script.
std::string ScriptSaveModule::JoinedText(std::vector<std::string>* unreadable) const {
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    std::string contents;
    if (ReadScript(names[i], &contents)) text += contents;
    else if (unreadable != nullptr) unreadable->push_back(MissionFile::ScriptNameText(names[i]));
    text += kLineEnd;
  }
  return text;
}

bool ScriptSaveModule::ScriptText(std::string* text, std::vector<std::string>* unreadable) const {
  unreadable->clear();
  text->clear();
  // Collected apart from unreadable, because the two lists mean different things: fallback text
  // used, or nothing to write. On failure this list replaces the other.
  std::vector<std::string> lost;
  const bool shared = SharedInUse();
  bool sharedWritten = false;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = MissionFile::ScriptNameText(names[i]);
    std::string contents;
    const bool reads = ReadScript(names[i], &contents);
    // The shared text goes in once, at the first of its scripts. Suppose slot 0 reads and is not
    // shared, slot 1 is shared and unreadable, slot 2 is shared and reads: the result is slot 0's
    // file, then the shared text. Slot 2's file is not added, since its part is already inside
    // that text.
    if (kept_[i] == Kept::kShared && shared) {
      if (!sharedWritten) *text += sharedText_;
      sharedWritten = true;
      if (!reads) unreadable->push_back(name);
      continue;
    }
    if (reads) {
      *text += contents + kLineEnd;
    } else if (kept_[i] == Kept::kOwn) {
      *text += ownText_[i] + kLineEnd;
      unreadable->push_back(name);
    } else {
      lost.push_back(name);
    }
  }
  // A text that names no script of its own comes first, as it was opened.
  if (shared && !sharedWritten) *text = sharedText_ + *text;
  if (lost.empty()) return true;
  *unreadable = std::move(lost);
  return false;
}

void ScriptSaveModule::Save(Core::ByteWriter& out) {
  // Names go before the text, the order in which Load reads them back. Only the first count slots
  // are passed, as later ones may hold old names.
  MissionFile::WriteScriptNames(out, std::vector<MissionFile::ScriptName>(names, names + count));
  std::string text;
  std::vector<std::string> unreadable;
  // Save has no way to report a refusal, so it writes what the files give. A caller that wants to
  // stop a save that would lose a script has to ask ScriptText beforehand.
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
  // With folder "C:\game", the choice "C:\game\scripts\a.txt" gives "scripts\a.txt". Only the path
  // text is compared; the disk is not consulted.
  const fs::path relative = fs::path(chosen).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
  // An empty result means no relative path exists, for instance between two drives. A leading ".."
  // climbs out of the folder, and "." is the folder itself. On refusal name is left unchanged.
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
  // No choice was made, so there is nothing to report.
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
  // Attach gives one answer for a full table and an overlong name, so the message names both. Its
  // numbers are written out and must follow kMaxScripts and the size of the name field.
  if (!scripts->Attach(path)) {
    refuse("Script " + path + " not attached: 64 scripts are attached, or the name is longer than 31 characters.");
  }
}

void RemoveScript(GUI::TreeItem* item, intptr_t) {
  ScriptSaveModule* scripts = ScriptSaveModule::instance;
  if (scripts == nullptr) return;
  std::string name;
  for (int32_t i = 0; i < scripts->count; ++i)
    if (scripts->items[i] == item) name = MissionFile::ScriptNameText(scripts->names[i]);
  // Worked out before any question is asked, because the result decides which question the user
  // sees.
  const std::vector<std::string> lost = scripts->SharedLoss(item);
  if (lost.empty()) {
    // A script whose file is not here lives only in the mission: the question says so.
    const std::string question =
        scripts->KeptFromOpened(item)
            ? "Remove script " + name + "? Its file cannot be read: its text, kept from the opened mission, goes with it."
            : std::string("Remove script?");
    if (Platform::MessageBox("Remove", question.c_str(), Platform::kMessageBoxYesNo) != Platform::kAnswerYes) return;
    // The other scripts of a shared text all read: they are saved from their files from now on.
    scripts->Remove(item, true);
    return;
  }
  // Its text is one with that of scripts whose files cannot be read: removing it alone would
  // cut an unknown part out of theirs. The author chooses; nothing goes without saying so.
  const std::string question = "The text of script " + name +
                               " cannot be told apart from the text the mission was opened with for " +
                               ListOfNames(lost) + (lost.size() == 1 ? ", whose file" : ", whose files") +
                               " cannot be read.\nYes: remove " + name +
                               " and save without that text (the scripts whose files cannot be read are removed "
                               "too).\nNo: keep " + name + " and the mission's text.";
  if (Platform::MessageBox("Remove", question.c_str(), Platform::kMessageBoxYesNo | Platform::kMessageBoxIconWarning) !=
      Platform::kAnswerYes)
    return;
  scripts->Remove(item, true);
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
  // Circular zones are the kind Edit draws and lets the mouse reach, so a new trigger must be one
  // to be editable.
  r.circular = 1;
  return r;
}

bool TriggerModule::Load(Core::ByteReader& in, std::string* error) {
  std::vector<MissionFile::TriggerRecord> read;
  if (!ReadSection(in, read, error, &MissionFile::ReadTriggers)) return false;
  SetRecords(read);
  // Boxes are judged by their centre too, so one centred outside the map is dropped although the
  // editor does not show it.
  DropOutside([](const MissionFile::TriggerRecord& r) { return !InsideMap(r.centre.x, r.centre.y); });
  return true;
}

void TriggerModule::Save(Core::ByteWriter& out) { MissionFile::WriteTriggers(out, Records()); }

// The pointers are not kept here: DeleteModules finds the modules through FirstModule. The
// constructors add their entries to the menu, so the menu must be set up first.
void CreateModules() {
  new SquadModule();
  new CTPModule();
  new AsteroidModule();
  new WormholeModule();
  new BarrierModule();
  new ScriptSaveModule();
  new TriggerModule();
}

// Asks for the first module again after each delete, so the loop ends only because a deleted
// module leaves the list. No pointer to a deleted module is followed.
void DeleteModules() {
  while (Module* m = FirstModule()) delete m;
}

}  // namespace Editor
