// Which resize handle of a borderless window's border strip a client point is on.
// A pure function of the point and the window size, so the table can be tested alone.
#pragma once

namespace velmora {

// The window-edge answers of the hit test (the platform's HT* codes).
enum class BorderHit {
  kNone = 0,  // keep the platform's default answer
  kLeft = 10,
  kRight = 11,
  kTop = 12,
  kTopLeft = 13,
  kTopRight = 14,
  kBottom = 15,
  kBottomLeft = 16,
  kBottomRight = 17,
};

// (x, y) in client coordinates, width x height the window's size; corners are 4x4 and
// sides 4 deep, left/top inclusive and right/bottom exclusive; the first rectangle of
// the fixed order that holds the point decides.
BorderHit BorderHitTest(int x, int y, int width, int height);

}  // namespace velmora
