// A scroll bar control that takes 64-bit ranges and positions: they are shifted right by a common
// amount chosen from the range so that the control's 32-bit values hold them, and the low bits of
// the range ends are kept so that the ends read back exactly.
#pragma once

#include <cstdint>

#include "ui/controls.h"
#include "ui/framework/wnd.h"

struct ScrollInfo64 {
  UINT cbSize;
  UINT fMask;
  int64_t nMin;
  int64_t nMax;
  UINT nPage;
  int64_t nPos;
  int64_t nTrackPos;
};

class CScrollBar64 : public CWnd {
  DECLARE_DYNAMIC(CScrollBar64)
 public:
  CScrollBar64() = default;
  ~CScrollBar64() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL EnableArrows(UINT arrows);
  // The system's answer (the new 32-bit position); 0 when the control is gone, nothing then stored.
  int SetInfo64(const ScrollInfo64& info, BOOL redraw);
  BOOL GetInfo64(ScrollInfo64* info, UINT mask);

  int Shift() const { return shift_; }
  // The shift a range takes: the significant bits of the ends above bit 30, at most 32.
  static int ShiftFor(int64_t minimum, int64_t maximum);
  // v >> shift with the sign kept apart, so that -v and v map to opposite values.
  static int ShiftDown(int64_t v, int shift);
  // A 32-bit range end back to 64 bits, with the low bits of the end it stood for.
  static int64_t ShiftUp(int v, int shift, int64_t stored);

 private:
  ScrollInfo64 info_{};
  uint8_t shift_ = 0;
};
