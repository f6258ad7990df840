#pragma once
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "engine/core/Mutex.h"
#include "engine/core/Vector3.h"

// Hit-testable GUI shapes: screens keep their clickable areas as rectangles.
namespace GUI {

class gShape {
 public:
  gShape() = default;
  virtual ~gShape() = default;
  virtual void MoveTo(float x, float y, float z) = 0;
  virtual Math::Vector3 GetCentre() const = 0;
  virtual Math::Vector3 GetSize() const = 0;
  virtual bool HitTest(float x, float y) = 0;

  Math::Matrix4 transform;  // the shape's placement: a translation to its centre
};

// An axis-aligned rectangle given by two corners. Owners may fill the corners directly
// (layout files do); HitTest orders them again before testing.
class gRect : public gShape {
 public:
  gRect();
  gRect(Math::Vector3 a, Math::Vector3 b);
  void MoveTo(float x, float y, float z) override;
  Math::Vector3 GetCentre() const override;
  Math::Vector3 GetSize() const override;
  // Inclusive on every edge; an empty extent is widened to one pixel first (the stored
  // corners change).
  bool HitTest(float x, float y) override;

  Math::Vector3 corner0;
  Math::Vector3 corner1;

 private:
  void OrderAndUpdate();
};

struct RectArray {
  static constexpr int kCapacity = 100;
  uint32_t count = 0;
  gRect rects[kCapacity];
};

// "GUI_LOCKDOWN_TREES": guards every tree list, which the lobby client changes from its
// network thread while screens draw them.
Kernel::Mutex& TreeMutex();

}  // namespace GUI
