/*
 * Works out where the panner's handle ends up, for user moves and for values read from the track.
 * Positions are the handle's top-left corner, so the limits are the field's edges less the
 * handle's size. Anchor turns the active constraint into a rectangle, a line or a table of circle
 * points taken from the present handle, and MoveByUser brings the wanted point onto it.
 * MoveFromValues ignores the constraint and then anchors anew, so later user moves start from the
 * new place.
 */
#include "editor/tools/panner/surround_pan_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kFieldSize = 176;
}

std::vector<POINT> MidpointCircleOctant(int radius) {
  std::vector<POINT> table;
  // Radius 5 gives (0,5), (1,5), (2,5), (3,4): p starts at -7, and y drops once p is no longer
  // negative. The ratio y/x falls along the table, which the halving in FindCirclePoint needs.
  int x = 0, y = radius, p = 3 - 2 * radius;
  while (x <= y) {
    table.push_back(POINT{x, y});
    if (p < 0) {
      p += 4 * x + 6;
    } else {
      p += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  return table;
}

SurroundPanGeometry::SurroundPanGeometry(int handleWidth, int handleHeight)
    : w_(std::clamp(handleWidth, 0, kFieldSize)), h_(std::clamp(handleHeight, 0, kFieldSize)) {
  centre_ = POINT{(kFieldSize - w_) / 2 + kPanField.left, (kFieldSize - h_) / 2 + kPanField.top};
  handle_ = centre_;
}

void SurroundPanGeometry::SetConstraint(int constraint) {
  constraint_ = constraint >= kNoConstraint && constraint <= kCircular ? constraint : kNoConstraint;
  Anchor();
}

void SurroundPanGeometry::Anchor() {
  const RECT r = HandleRect();
  switch (constraint_) {
    // The axis rectangles are exactly as wide or as high as the handle, so ClampToAllowed can
    // return only one x or one y: kXAxis leaves vertical movement, kYAxis horizontal.
    case kXAxis: allowed_ = RECT{r.left, kPanField.top, r.right, kPanField.bottom}; return;
    case kYAxis: allowed_ = RECT{kPanField.left, r.top, kPanField.right, r.bottom}; return;
    case kDiagonalDown: slope_ = -1; intercept_ = r.top + r.left; break;
    case kDiagonalUp: slope_ = 1; intercept_ = r.top - r.left; break;
    case kCircular: {
      const double dy = r.top - centre_.y, dx = r.left - centre_.x;
      circle_ = MidpointCircleOctant(static_cast<int>(std::sqrt(dy * dy + dx * dx)));
      break;
    }
    default: break;
  }
  allowed_ = kPanField;
}

POINT SurroundPanGeometry::ClampToAllowed(POINT p) const {
  p.x = std::max(allowed_.left, std::min(p.x, allowed_.right - w_));
  p.y = std::max(allowed_.top, std::min(p.y, allowed_.bottom - h_));
  return p;
}

POINT SurroundPanGeometry::OnDiagonal(POINT wanted) const {
  int x = std::max(allowed_.left, std::min(wanted.x, allowed_.right - w_));
  // Only the wanted x counts; y follows from the line. With a 16-pixel handle anchored at (125,
  // 138) and slope -1 the intercept is 263, so x 25 gives y 238, past the limit of 218, and x is
  // solved back to 45.
  int y = intercept_ + slope_ * x;
  if (y < allowed_.top) {
    y = allowed_.top;
    x = (y - intercept_) / slope_;
  } else if (y > allowed_.bottom - h_) {
    y = allowed_.bottom - h_;
    x = (y - intercept_) / slope_;
  }
  return POINT{x, y};
}

int SurroundPanGeometry::FindCirclePoint(int first, int last, double key) const {
  const int count = last - first;
  if (count < 2) return 0;
  const int mid = first + count / 2;
  // The neighbour past the whole table: the key lies at the table's end.
  if (mid + 1 >= static_cast<int>(circle_.size())) return mid - first;
  const double a = circle_[mid].x * key, c = circle_[mid].y, b = circle_[mid + 1].x * key;
  // a < c means the entry's ratio y/x is still above the key, so the search goes on to the right.
  // The result counts from first, hence the offset added to the recursive one. In the radius 5
  // table, key 2 gives index 2: 5/2 lies above it and 4/3 below.
  if (a < c && circle_[mid + 1].y > b) return mid + 1 - first + FindCirclePoint(mid + 1, last, key);
  if (a > c && circle_[mid + 1].y < b) return FindCirclePoint(first, mid, key);
  return mid - first;
}

POINT SurroundPanGeometry::OnCircle(POINT wanted) const {
  if (circle_.empty()) return ClampToAllowed(centre_);
  const int dx = wanted.x - centre_.x, dy = wanted.y - centre_.y;
  const int count = static_cast<int>(circle_.size());
  POINT chosen = circle_[0];
  double s = 0;
  if (dx != 0) {
    s = static_cast<double>(dy) / dx;
    const bool steep = s < -1 || s >= 1;
    const int small = steep ? std::abs(dx) : std::abs(dy);
    const int large = steep ? std::abs(dy) : std::abs(dx);
    if (small != 0) {
      const double key = static_cast<double>(large) / small;
      const int i = FindCirclePoint(0, count, key);
      if (i >= count - 1) {
        chosen = circle_[count - 1];
      } else {
        const POINT a = circle_[i], b = circle_[i + 1];
        if (a.x == 0) {
          chosen = small < std::abs(small - b.x) ? a : b;
        } else {
          const double da = std::trunc(key - static_cast<double>(a.y) / a.x);
          const double db = std::trunc(key - static_cast<double>(b.y) / b.x);
          chosen = std::fabs(da) < std::fabs(db) ? a : b;
        }
      }
    }
  }
  // The table covers one octant, so its point is mirrored, and its coordinates are swapped where
  // the wanted direction is flatter than 45 degrees. On radius 5, a wish 20 right and 10 up picks
  // (3, 4) and becomes the offset (4, -3).
  const int px = chosen.x, py = chosen.y;
  POINT o;
  if (dx == 0) o = dy >= 0 ? POINT{px, py} : POINT{px, -py};
  else if (s < -1) o = dx >= 0 ? POINT{px, -py} : POINT{-px, py};
  else if (s < 0) o = dx >= 0 ? POINT{py, -px} : POINT{-py, px};
  else if (s < 1) o = dx >= 0 ? POINT{py, px} : POINT{-py, -px};
  else o = dx >= 0 ? POINT{px, py} : POINT{-px, -py};
  return ClampToAllowed(POINT{centre_.x + o.x, centre_.y + o.y});
}

bool SurroundPanGeometry::MoveByUser(POINT wanted) {
  POINT to;
  switch (constraint_) {
    case kDiagonalDown:
    case kDiagonalUp: to = OnDiagonal(wanted); break;
    case kCircular: to = OnCircle(wanted); break;
    default: to = ClampToAllowed(wanted); break;
  }
  const bool moved = to.x != handle_.x || to.y != handle_.y;
  handle_ = to;
  return moved;
}

POINT SurroundPanGeometry::ValuesToHandle(float leftRight, float frontRear) const {
  const double x = leftRight, y = -static_cast<double>(frontRear);
  // With a 16-pixel handle, a left-right value of 0.5 lands at 160 * 1.5 * 0.5 + 25 = 145.
  return POINT{static_cast<LONG>((kFieldSize - w_) * (x + 1.0) * 0.5 + kPanField.left),
               static_cast<LONG>((kFieldSize - h_) * (y + 1.0) * 0.5 + kPanField.top)};
}

void SurroundPanGeometry::HandleToValues(POINT handle, float* leftRight, float* screenFrontRear) const {
  // At least 1, so that a handle as large as the field does not lead to a division by zero.
  const double travelX = std::max(1, kFieldSize - w_), travelY = std::max(1, kFieldSize - h_);
  *leftRight = static_cast<float>((handle.x - kPanField.left) / travelX * 2 - 1);
  *screenFrontRear = static_cast<float>((handle.y - kPanField.top) / travelY * 2 - 1);
}

bool SurroundPanGeometry::MoveFromValues(float leftRight, float frontRear) {
  POINT to = ValuesToHandle(leftRight, frontRear);
  if (std::abs(to.x - handle_.x) <= 1 && std::abs(to.y - handle_.y) <= 1) return false;
  to.x = std::max(kPanField.left, std::min(to.x, kPanField.right - w_));
  to.y = std::max(kPanField.top, std::min(to.y, kPanField.bottom - h_));
  bool moved = false;
  // Tested again after clamping, since values beyond the range can come back to where the handle
  // already is.
  if (std::abs(to.x - handle_.x) > 1 || std::abs(to.y - handle_.y) > 1) {
    handle_ = to;
    moved = true;
  }
  Anchor();
  return moved;
}
