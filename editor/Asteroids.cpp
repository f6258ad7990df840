/*
 * Applies the shared disc editor to asteroid fields. A traits struct tells the EditDiscs template
 * how to read and change a record's centre and radius, and the module's menu callbacks pass the
 * current instance on to the shared resize and delete helpers.
 */
#include "editor/Discs.h"
#include "editor/Modules.h"

namespace Editor {

namespace {

struct FieldArea {
  static constexpr float kNormal[4] = {0.5f, 0.25f, 0.0f, 0.6f};
  static constexpr float kHighlighted[4] = {0.7f, 0.45f, 0.2f, 0.6f};
  static Math::Vector3& Centre(MissionFile::AsteroidFieldRecord& r) { return r.centre; }
  static Math::Vector3 Centre(const MissionFile::AsteroidFieldRecord& r) { return r.centre; }
  static float Radius(const MissionFile::AsteroidFieldRecord& r) { return r.radius; }
  static void SetRadius(MissionFile::AsteroidFieldRecord& r, float radius) { r.radius = radius; }
  static bool Round(const MissionFile::AsteroidFieldRecord&) { return true; }
  static void Add(AsteroidModule& m, float x, float y) { m.AddField(x, y); }
};

}  // namespace

bool AsteroidModule::AddField(float x, float y) {
  // Only the centre is tested here, so a field's disc may reach past the map's edge.
  if (!MissionFile::InsideMap(x, y)) return false;
  return Add(NewRecord(Math::Vector3(x, y, 0.0f)));
}

void AsteroidModule::BeginResize(intptr_t index) { BeginResizeOf(instance, index); }
void AsteroidModule::DeleteRecord(intptr_t index) { DeleteRecordOf(instance, index); }

void AsteroidModule::Edit(float mouseX, float mouseY, float scale) {
  EditDiscs<FieldArea>(*this, mouseX, mouseY, scale);
}

}  // namespace Editor
