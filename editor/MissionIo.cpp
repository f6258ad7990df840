#include "editor/MissionIo.h"

#include <cstring>
#include <vector>

#include "editor/Editor.h"
#include "editor/Module.h"
#include "editor/Modules.h"
#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/MissionFile.h"

namespace Editor {

namespace {
constexpr int32_t kEnter = 28;
constexpr int32_t kBackspace = 14;
}  // namespace

std::vector<uint8_t> BuildMission() {
  Core::ByteWriter out;
  MissionFile::WriteGameType(out, gameType);
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) m->Save(out);
  return out.take();
}

bool WriteMission(const char* name) {
  const std::vector<uint8_t> bytes = BuildMission();
  // What the game would refuse is not written: a file that cannot be played is worse than
  // none, and the map stays open to be mended.
  MissionFile::Mission check;
  std::string error;
  if (!MissionFile::Read(bytes, check, error)) {
    Console::Printf("Mission %s not saved: %s\n", name, error.c_str());
    return false;
  }
  // Missions carry at most 65,536 bytes of script text with its zero; a longer text is
  // refused whole rather than cut off in the middle of a script.
  if (check.scriptText.size() > ScriptSaveModule::kMaxText) {
    Console::Printf("Mission %s not saved: the scripts join into %zu characters, at most %zu\n", name,
                    check.scriptText.size(), ScriptSaveModule::kMaxText);
    return false;
  }
  FileSys::File file;
  if (!file.Open(name, 1, false)) {
    Console::Printf("Mission %s not saved: the file cannot be created\n", name);
    return false;
  }
  file.Write(bytes.data(), uint32_t(bytes.size()));
  file.Close();
  return !file.HadError();
}

SaveThread::SaveThread() : Kernel::Thread("SaveThread", 500, true) {}

void SaveThread::Run() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0.0f, 0.0f, 0.0f);
    gfx->DrawQuad(400.0f, 300.0f, 400.0f, 300.0f);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  if (in != nullptr) {
    const char* typed = in->GetTypedText();
    size_t length = std::strlen(name);
    // Characters past the field's 127 are dropped.
    for (; typed != nullptr && *typed != '\0' && length + 1 < sizeof name; ++typed) name[length++] = *typed;
    name[length] = '\0';
  }
  if (textFont != nullptr && gfx != nullptr) textFont->DrawTextF(400.0f, 300.0f, 1.0f, true, "File: %s", name);
  if (in != nullptr && in->KeyDown(kEnter) != 0) {
    std::string file = name;
    if (file.find(".mis") == std::string::npos) file += ".mis";
    WriteMission(file.c_str());
    Sleep(-1);
    if (editorThread != nullptr) editorThread->Wake();
  } else if (in != nullptr && in->KeyDown(kBackspace) != 0) {
    const size_t length = std::strlen(name);
    if (length > 0) name[length - 1] = '\0';
  }
  if (gfx != nullptr) gfx->End2D();
}


bool MissionOpener::Load(const char* name, std::string& error) {
  if (name == nullptr) {
    error = "no file chosen";
    return false;
  }
  FileSys::File file;
  if (!file.Open(name, 0, false)) {
    error = "the file cannot be opened";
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
  if (name != nullptr && !Load(name, error)) Console::Printf("Mission %s refused: %s\n", name, error.c_str());
  if (editorThread != nullptr) editorThread->Wake();
}

}  // namespace Editor
