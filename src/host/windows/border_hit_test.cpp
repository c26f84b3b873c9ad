#include "host/windows/border_hit_test.h"

namespace velmora {
namespace {

constexpr int kGrip = 4;

bool In(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace

BorderHit BorderHitTest(int x, int y, int w, int h) {
  struct Rect {
    int left, top, right, bottom;
    BorderHit hit;
  };
  // The order matters where rectangles overlap on tiny windows: corners win over sides.
  const Rect table[] = {
      {0, 0, kGrip, kGrip, BorderHit::kTopLeft},
      {w - kGrip, h - kGrip, w, h, BorderHit::kBottomRight},
      {w - kGrip, 0, w, kGrip, BorderHit::kTopRight},
      {0, h - kGrip, kGrip, h, BorderHit::kBottomLeft},
      {kGrip, 0, w - kGrip, kGrip, BorderHit::kTop},
      {0, kGrip, kGrip, h - kGrip, BorderHit::kLeft},
      {w - kGrip, kGrip, w, h - kGrip, BorderHit::kRight},
      {kGrip, h - kGrip, w - kGrip, h, BorderHit::kBottom},
  };
  for (const Rect& r : table)
    if (In(x, y, r.left, r.top, r.right, r.bottom)) return r.hit;
  return BorderHit::kNone;
}

}  // namespace velmora
