/*
 * Checks the rectangle's hit test and its move by the centre, using plain coordinates without a
 * window or a frame.
 */
#include <gtest/gtest.h>

#include "engine/services/gui/Shape.h"

namespace {

GUI::gRect Rect(float x0, float y0, float x1, float y1) {
  GUI::gRect r;
  r.corner0 = Math::Vector3(x0, y0, 0.0f);
  r.corner1 = Math::Vector3(x1, y1, 0.0f);
  return r;
}

TEST(Rect, HitTestIsInclusiveOrdersItsCornersAndWidensAnEmptyExtent) {
  struct Case {
    GUI::gRect rect;
    float x, y;
    bool inside;
  };
  const Case cases[] = {
      {Rect(10, 10, 30, 20), 30, 20, true},      // the right and bottom edges are inside
      {Rect(10, 10, 30, 20), 10, 10, true},
      {Rect(10, 10, 30, 20), 30.01f, 15, false},
      {Rect(30, 40, 10, 20), 20, 30, true},      // corners given the other way round
      {Rect(30, 40, 10, 20), 9, 30, false},
      {Rect(10, 10, 10, 20), 10.5f, 15, true},   // widened to 10..11
      {Rect(10, 10, 10, 20), 11.5f, 15, false},
  };
  // Copies each case, which gives HitTest a modifiable rectangle although the table is const.
  for (Case c : cases) EXPECT_EQ(c.rect.HitTest(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(Rect, MovesByItsCentreAndKeepsItsTransformThere) {
  // The larger corner comes first; the constructor sorts them to 10..30 by 10..20. The centre (20,
  // 15) then stands in the transform's fourth column.
  GUI::gRect r(Math::Vector3(30, 20, 0), Math::Vector3(10, 10, 0));
  EXPECT_FLOAT_EQ(r.corner0.x, 10.0f);
  EXPECT_FLOAT_EQ(r.GetSize().x, 20.0f);
  EXPECT_FLOAT_EQ(r.GetSize().y, 10.0f);
  EXPECT_FLOAT_EQ(r.transform.At(0, 3), 20.0f);
  EXPECT_FLOAT_EQ(r.transform.At(1, 3), 15.0f);
  // The size stays 20 x 10, so the corners land half of it, 10 and 5, either side of the new
  // centre.
  r.MoveTo(0, 0, 0);
  EXPECT_TRUE(Math::Vector3::Equals(r.corner0, Math::Vector3(-10, -5, 0)));
  EXPECT_TRUE(Math::Vector3::Equals(r.corner1, Math::Vector3(10, 5, 0)));
  EXPECT_FLOAT_EQ(r.transform.At(0, 3), 0.0f);
  EXPECT_FLOAT_EQ(r.transform.At(1, 3), 0.0f);
}

}  // namespace
