// Where the surround panner's handle may go: the pan field, the five constraints that narrow a user's
// move (two axes, two diagonals and a circle about the centre), and the mapping between the handle's
// top-left corner and the track's left-right and front-rear values.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.h"

inline constexpr RECT kPanField{25, 58, 201, 234};

enum PanConstraint : int {
  kNoConstraint = 0,
  kXAxis = 1,
  kYAxis = 2,
  kDiagonalDown = 3,  // "45 degree": up-right to down-left
  kDiagonalUp = 4,    // "-45 degree"
  kCircular = 5,
};

// The first octant of a circle of radius r about the origin, from (0, r) with x rising, as the
// midpoint algorithm walks it.
std::vector<POINT> MidpointCircleOctant(int radius);

class SurroundPanGeometry {
 public:
  // The handle image's cell size; the handle starts centred.
  SurroundPanGeometry(int handleWidth, int handleHeight);

  POINT Centre() const { return centre_; }
  POINT Handle() const { return handle_; }
  RECT HandleRect() const { return RECT{handle_.x, handle_.y, handle_.x + w_, handle_.y + h_}; }
  int Constraint() const { return constraint_; }
  const RECT& Allowed() const { return allowed_; }
  const std::vector<POINT>& CircleTable() const { return circle_; }

  // Chooses a constraint (out-of-range values mean none) and anchors it at the handle.
  void SetConstraint(int constraint);
  // Anchors the active constraint at the handle's present position.
  void Anchor();

  // A user's move towards the wanted top-left under the active constraint; answers whether it moved.
  bool MoveByUser(POINT wanted);
  // A move from the track's values: ignored unless a coordinate changes by more than 1 pixel;
  // it may leave the allowed area, and it anchors the constraint anew. Answers whether it moved.
  bool MoveFromValues(float leftRight, float frontRear);

  // The handle's top-left for the values (front-rear +1 is the front, the field's top).
  POINT ValuesToHandle(float leftRight, float frontRear) const;
  // The left-right value and the front-rear value as the screen shows it (-1 top, +1 bottom).
  void HandleToValues(POINT handle, float* leftRight, float* screenFrontRear) const;

  // The index of the table entry whose ratio y/x lies at or just above the key.
  int FindCirclePoint(int first, int last, double key) const;

 private:
  POINT ClampToAllowed(POINT p) const;
  POINT OnDiagonal(POINT wanted) const;
  POINT OnCircle(POINT wanted) const;

  int w_, h_;
  POINT centre_{};
  POINT handle_{};
  RECT allowed_ = kPanField;
  int constraint_ = kNoConstraint;
  int slope_ = 1;
  int intercept_ = 0;
  std::vector<POINT> circle_;
};
