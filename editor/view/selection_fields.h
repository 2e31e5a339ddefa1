// The headless half of the Selection Control: start, end and length shown and typed in the six time
// formats, the format that follows the document's unit until the user picks another, and the
// checks of the two editable fields of each edit mode when one of them loses the focus.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

enum SelectionField { kFieldStart = 0, kFieldEnd = 1, kFieldLength = 2 };

// Where the focus went: one of the three fields, another control of the window, or elsewhere.
inline constexpr int kFocusOtherControl = 3;
inline constexpr int kFocusOutside = 4;

// The window's controls as the rules see them.
class SelectionFieldWindow {
 public:
  virtual std::string Text(int field) = 0;
  virtual void SetText(int field, const std::string& text) = 0;
  virtual bool Modified(int field) = 0;
  virtual void SetModified(int field, bool modified) = 0;
  // The format list's index (0 hh:mm:ss ... 5 time code).
  virtual int FormatIndex() = 0;
  virtual void SelectFormat(int index) = 0;
  // The edit mode (0 start/end, 1 start/length, 2 end/length).
  virtual int Mode() = 0;
  // A field index, kFocusOtherControl or kFocusOutside.
  virtual int Focus() = 0;
  virtual void FocusField(int field) = 0;
  virtual void SelectAllText(int field) = 0;
  virtual void Beep() = 0;

 protected:
  ~SelectionFieldWindow() = default;
};

// The format index a unit word selects: its lowest set bit of 0x01..0x10, else time code.
int FormatIndexOfUnit(UINT unit);

class SelectionFields {
 public:
  // Read before each display or parse.
  DWORD sampleRate = 0;
  double frameRate = 30.0;

  // The unit to use: the user's pick in the list while the document's unit stays as last seen.
  UINT GetUnitFlags(SelectionFieldWindow& window, UINT documentUnit);
  void ShowValue(SelectionFieldWindow& window, int field, UINT unit, int64_t value);
  // The field's samples, -1 for an invalid text; an unmodified field answers its shown value.
  int64_t ParseField(SelectionFieldWindow& window, int field, UINT unit);
  // After `field` lost the focus: the mode's two fields checked against the total length. True
  // with the new range shown in every field; false when it stopped or refused (a refusal beeps
  // and puts the focus back while it stays in the window).
  bool CommitField(SelectionFieldWindow& window, UINT unit, int field, int64_t totalLength, int64_t* start, int64_t* end);
  void Forget() { lastUnit_ = -1; }
  int64_t Shown(int field) const { return shown_[field]; }
  void SetShown(int field, int64_t value) { shown_[field] = value; }

 private:
  int64_t lastUnit_ = -1;
  int64_t shown_[3] = {0, 0, 0};
};
