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
      {0, 0, BorderHit::TopLeft},        {3, 3, BorderHit::TopLeft},
      {4, 0, BorderHit::Top},            {W - 5, 3, BorderHit::Top},
      {W - 4, 0, BorderHit::TopRight},   {W - 1, 3, BorderHit::TopRight},
      {0, 4, BorderHit::Left},           {3, H - 5, BorderHit::Left},
      {W - 1, 4, BorderHit::Right},      {W - 4, H / 2, BorderHit::Right},
      {0, H - 4, BorderHit::BottomLeft}, {3, H - 1, BorderHit::BottomLeft},
      {W - 4, H - 4, BorderHit::BottomRight}, {W - 1, H - 1, BorderHit::BottomRight},
      {4, H - 1, BorderHit::Bottom},     {W - 5, H - 4, BorderHit::Bottom},
      // Inside, and right/bottom edges exclusive.
      {4, H / 2, BorderHit::None},       {4, 4, BorderHit::None},
      {W / 2, H / 2, BorderHit::None},   {W, H / 2, BorderHit::None},
      {W / 2, H, BorderHit::None},       {-1, 0, BorderHit::None},
  };
  for (const Case& c : cases) EXPECT_EQ(BorderHitTest(c.x, c.y, W, H), c.hit) << c.x << "," << c.y;
}

TEST(BorderHitTest, TinyWindowCornersComeFirst) {
  // On a 6x6 window the rectangles overlap: the fixed order decides.
  EXPECT_EQ(BorderHitTest(3, 3, 6, 6), BorderHit::TopLeft);
  EXPECT_EQ(BorderHitTest(2, 5, 6, 6), BorderHit::BottomRight);
  EXPECT_EQ(BorderHitTest(5, 0, 6, 6), BorderHit::TopRight);
}

}  // namespace
}  // namespace velmora
