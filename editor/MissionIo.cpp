#include "editor/MissionIo.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "editor/EditorState.h"
#include "editor/Module.h"
#include "editor/Modules.h"
#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "game/world/MissionFile.h"
#include "platform/HostFiles.h"
#include "platform/MessageBox.h"

namespace Editor {

std::vector<uint8_t> BuildMission() {
  Core::ByteWriter out;
  MissionFile::WriteGameType(out, gameType);
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) m->Save(out);
  return out.take();
}

namespace {

// What the game would refuse is not written: a file that cannot be played is worse than none,
// and the map stays open to be mended.
bool Playable(const std::vector<uint8_t>& bytes, std::string* reason) {
  MissionFile::Mission check;
  if (!MissionFile::Read(bytes, check, reason)) return false;
  // Missions carry at most 65,536 bytes of script text with its zero; a longer text is refused
  // whole rather than cut off in the middle of a script.
  if (check.scriptText.size() > ScriptSaveModule::kMaxText) {
    if (reason)
      *reason = "the scripts join into " + std::to_string(check.scriptText.size()) + " characters, at most " +
                std::to_string(ScriptSaveModule::kMaxText);
    return false;
  }
  return true;
}

}  // namespace

bool WriteMission(const char* name, std::string* error, std::string* note) {
  std::string reason, kept;
  // A script file that cannot be read is never saved as an empty script: the mission keeps
  // the text it was opened with, and a script attached and then gone is not saved empty; its
  // entry can go, which loses nothing that was ever read.
  std::vector<std::string> unreadable;
  std::string text;
  if (ScriptSaveModule* scripts = ScriptSaveModule::instance; scripts != nullptr) {
    if (!scripts->ScriptText(&text, &unreadable)) {
      reason = "script file " + ListOfNames(unreadable) +
               " cannot be read; put it back, or remove its entry under Scripts";
    } else if (!unreadable.empty()) {
      kept = "saved with the script text the mission was opened with: script file " + ListOfNames(unreadable) +
             " cannot be read";
    }
  }
  if (reason.empty()) {
    const std::vector<uint8_t> bytes = BuildMission();
    if (Playable(bytes, &reason) && FileSys::WriteWholeFile(name, bytes.data(), bytes.size(), &reason)) {
      if (!kept.empty()) Console::Printf("Mission %s %s\n", name, kept.c_str());
      if (note != nullptr) *note = kept;
      return true;
    }
  }
  Console::Printf("Mission %s not saved: %s\n", name, reason.c_str());
  if (error != nullptr) *error = reason;
  return false;
}

SaveThread::SaveThread()
    : Kernel::Thread("SaveThread", 500, true), dialog("Save Mission", "*.mis", true, name, sizeof name) {}

void SaveThread::OnWake() { dialog.Begin(Platform::CurrentDirectory()); }

void SaveThread::Run() {
  const GUI::FileDialog::Outcome outcome = dialog.Frame();
  if (outcome == GUI::FileDialog::Outcome::kShown) return;
  if (outcome == GUI::FileDialog::Outcome::kConfirmed) {
    std::string file = name;
    if (file.find(".mis") == std::string::npos) file += ".mis";
    std::string error, note;
    if (!WriteMission(dialog.PathOf(file).c_str(), &error, &note)) {
      // The user sees why and chooses: mend the map after "Cancel", or another name.
      dialog.SetMessage("Not saved: " + error + ".");
      return;
    }
    if (!note.empty()) {
      // Saved, but not from the script files: the user reads which, and leaves with "Cancel".
      note[0] = char(std::toupper(static_cast<unsigned char>(note[0])));
      dialog.SetMessage(note + ".");
      return;
    }
  }
  Sleep(-1);
  if (editorThread != nullptr) editorThread->Wake();
}

bool MissionOpener::Load(const char* name, std::string* error) {
  if (name == nullptr) {
    if (error) *error = "no file chosen";
    return false;
  }
  FileSys::File file;
  if (!file.Open(name, 0, false)) {
    if (error) *error = "the file cannot be opened";
    return false;
  }
  std::vector<uint8_t> bytes(file.GetSize());
  const uint32_t got = bytes.empty() ? 0 : file.ReadAll(bytes.data());
  file.Close();
  bytes.resize(got);
  // The whole file is checked before any module takes a section, so a damaged file leaves
  // the open map as it was.
  MissionFile::Mission whole;
  if (!MissionFile::Read(bytes, whole, error)) return false;
  Core::ByteReader in(bytes);
  int32_t type = 0;
  if (!MissionFile::ReadGameType(in, type, error)) return false;
  gameType = type;
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) {
    if (!m->Load(in, error)) return false;
  }
  return true;
}

void MissionOpener::Open(const char* name) {
  std::string error;
  if (name != nullptr && !Load(name, &error)) {
    // The author looks at the map, not at the log.
    const std::string text = std::string("Mission ") + name + " was not opened: " + error + ".";
    Console::Printf("%s\n", text.c_str());
    Platform::MessageBox("Open", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconWarning);
  }
  if (editorThread != nullptr) editorThread->Wake();
}

}  // namespace Editor
