#include "host/windows/border_hit_test.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BorderHitTest, TableOfHandles) {
  constexpr int kW = 800, kH = 600;
  struct Case {
    int x, y;
    BorderHit hit;
  } cases[] = {
      {0, 0, BorderHit::kTopLeft},
      {3, 3, BorderHit::kTopLeft},
      {4, 0, BorderHit::kTop},
      {kW - 5, 3, BorderHit::kTop},
      {kW - 4, 0, BorderHit::kTopRight},
      {kW - 1, 3, BorderHit::kTopRight},
      {0, 4, BorderHit::kLeft},
      {3, kH - 5, BorderHit::kLeft},
      {kW - 1, 4, BorderHit::kRight},
      {kW - 4, kH / 2, BorderHit::kRight},
      {0, kH - 4, BorderHit::kBottomLeft},
      {3, kH - 1, BorderHit::kBottomLeft},
      {kW - 4, kH - 4, BorderHit::kBottomRight},
      {kW - 1, kH - 1, BorderHit::kBottomRight},
      {4, kH - 1, BorderHit::kBottom},
      {kW - 5, kH - 4, BorderHit::kBottom},
      // Inside, and right/bottom edges exclusive.
      {4, kH / 2, BorderHit::kNone},
      {4, 4, BorderHit::kNone},
      {kW / 2, kH / 2, BorderHit::kNone},
      {kW, kH / 2, BorderHit::kNone},
      {kW / 2, kH, BorderHit::kNone},
      {-1, 0, BorderHit::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(BorderHitTest(c.x, c.y, kW, kH), c.hit) << c.x << "," << c.y;
}

TEST(BorderHitTest, TinyWindowCornersComeFirst) {
  // On a 6x6 window the rectangles overlap: the fixed order decides.
  EXPECT_EQ(BorderHitTest(3, 3, 6, 6), BorderHit::kTopLeft);
  EXPECT_EQ(BorderHitTest(2, 5, 6, 6), BorderHit::kBottomRight);
  EXPECT_EQ(BorderHitTest(5, 0, 6, 6), BorderHit::kTopRight);
}

}  // namespace
}  // namespace velmora
