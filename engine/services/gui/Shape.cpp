/*
 * Keeps a rectangle's corners ordered and its transform at their midpoint, and makes the mutex for
 * the tree lists. Construction and MoveTo refresh the transform; HitTest may change the corners
 * but leaves the transform alone.
 */
#include "engine/services/gui/Shape.h"

#include <utility>

namespace GUI {

gRect::gRect() { OrderAndUpdate(); }

gRect::gRect(Math::Vector3 a, Math::Vector3 b) : corner0(a), corner1(b) { OrderAndUpdate(); }

void gRect::OrderAndUpdate() {
  // Each axis is swapped on its own, so (5, 1) and (2, 8) become (2, 1) and (5, 8); z keeps the
  // order given.
  if (corner0.x > corner1.x) std::swap(corner0.x, corner1.x);
  if (corner0.y > corner1.y) std::swap(corner0.y, corner1.y);
  transform.SetIdentity();
  transform.Translate(GetCentre());
}

void gRect::MoveTo(float x, float y, float z) {
  const Math::Vector3 centre = GetCentre();
  const Math::Vector3 offset(x - centre.x, y - centre.y, z - centre.z);
  corner0 = Math::Vector3::Add(corner0, offset);
  corner1 = Math::Vector3::Add(corner1, offset);
  OrderAndUpdate();
}

Math::Vector3 gRect::GetCentre() const { return Math::Vector3::Scale(Math::Vector3::Add(corner0, corner1), 0.5f); }

Math::Vector3 gRect::GetSize() const { return Math::Vector3(corner1.x - corner0.x, corner1.y - corner0.y, 0.0f); }

bool gRect::HitTest(float x, float y) {
  if (corner0.x >= corner1.x) {
    std::swap(corner0.x, corner1.x);
    // Equal corners get here through the >= above: 4 to 4 becomes 4 to 5.
    if (corner0.x == corner1.x) corner1.x += 1.0f;
  }
  if (corner0.y >= corner1.y) {
    std::swap(corner0.y, corner1.y);
    if (corner0.y == corner1.y) corner1.y += 1.0f;
  }
  return corner0.x <= x && x <= corner1.x && corner0.y <= y && y <= corner1.y;
}

Kernel::Mutex& TreeMutex() {
  // Built on the first call, so its use does not depend on the order of static initialisation.
  static Kernel::Mutex mutex("GUI_LOCKDOWN_TREES", Kernel::LockRank::kGuiTrees);
  return mutex;
}

}  // namespace GUI
