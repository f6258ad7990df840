#include "editor/Discs.h"
#include "editor/Modules.h"

namespace Editor {

namespace {

struct ZoneArea {
  static constexpr float kNormal[4] = {0.5f, 0.5f, 0.5f, 0.6f};
  static constexpr float kHighlighted[4] = {0.7f, 0.7f, 0.7f, 0.6f};
  static Math::Vector3& Centre(MissionFile::TriggerRecord& r) { return r.centre; }
  static Math::Vector3 Centre(const MissionFile::TriggerRecord& r) { return r.centre; }
  static float Radius(const MissionFile::TriggerRecord& r) { return r.size.x; }
  static void SetRadius(MissionFile::TriggerRecord& r, float radius) { r.size = Math::Vector3(radius, radius, 0.0f); }
  // Boxes come only from files: kept and saved, never drawn or reached by the mouse.
  static bool Round(const MissionFile::TriggerRecord& r) { return r.circular != 0; }
  static void Add(TriggerModule& m, float x, float y) { m.AddTrigger(x, y); }
};

}  // namespace

bool TriggerModule::AddTrigger(float x, float y) {
  if (!MissionFile::InsideMap(x, y)) return false;
  return Add(NewRecord(Math::Vector3(x, y, 0.0f)));
}

void TriggerModule::BeginResize(intptr_t index) { BeginResizeOf(instance, index); }
void TriggerModule::DeleteRecord(intptr_t index) { DeleteRecordOf(instance, index); }

void TriggerModule::Edit(float mouseX, float mouseY, float scale) {
  EditDiscs<ZoneArea>(*this, mouseX, mouseY, scale);
}

}  // namespace Editor
