// Which resize handle of a borderless window's border strip a client point is on.
// A pure function of the point and the window size, so the table can be tested alone.
#pragma once

namespace velmora {

// The window-edge answers of the hit test (the platform's HT* codes).
enum class BorderHit {
  None = 0,  // keep the platform's default answer
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// (x, y) in client coordinates, width x height the window's size; corners are 4x4 and
// sides 4 deep, left/top inclusive and right/bottom exclusive; the first rectangle of
// the fixed order that holds the point decides.
BorderHit BorderHitTest(int x, int y, int width, int height);

}  // namespace velmora
