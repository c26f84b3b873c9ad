#include "host/border_hit_test.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BorderHitTest, TableOfHandles) {
  const int W = 800, H = 600;
  struct Case {
    int x, y;
    BorderHit hit;
  } cases[] = {
      {0, 0, BorderHit::kTopLeft},        {3, 3, BorderHit::kTopLeft},
      {4, 0, BorderHit::kTop},            {W - 5, 3, BorderHit::kTop},
      {W - 4, 0, BorderHit::kTopRight},   {W - 1, 3, BorderHit::kTopRight},
      {0, 4, BorderHit::kLeft},           {3, H - 5, BorderHit::kLeft},
      {W - 1, 4, BorderHit::kRight},      {W - 4, H / 2, BorderHit::kRight},
      {0, H - 4, BorderHit::kBottomLeft}, {3, H - 1, BorderHit::kBottomLeft},
      {W - 4, H - 4, BorderHit::kBottomRight}, {W - 1, H - 1, BorderHit::kBottomRight},
      {4, H - 1, BorderHit::kBottom},     {W - 5, H - 4, BorderHit::kBottom},
      // Inside, and right/bottom edges exclusive.
      {4, H / 2, BorderHit::kNone},       {4, 4, BorderHit::kNone},
      {W / 2, H / 2, BorderHit::kNone},   {W, H / 2, BorderHit::kNone},
      {W / 2, H, BorderHit::kNone},       {-1, 0, BorderHit::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(BorderHitTest(c.x, c.y, W, H), c.hit) << c.x << "," << c.y;
}

TEST(BorderHitTest, TinyWindowCornersComeFirst) {
  // On a 6x6 window the rectangles overlap: the fixed order decides.
  EXPECT_EQ(BorderHitTest(3, 3, 6, 6), BorderHit::kTopLeft);
  EXPECT_EQ(BorderHitTest(2, 5, 6, 6), BorderHit::kBottomRight);
  EXPECT_EQ(BorderHitTest(5, 0, 6, 6), BorderHit::kTopRight);
}

}  // namespace
}  // namespace velmora
