/*
 * Wraps a system scroll bar whose values have 32 bits behind an interface with 64. Setting a range
 * picks a shift, which then scales each position until the next range is set. info_ keeps the full
 * values, because reading back needs the low bits that the control never saw.
 */
#include "editor/kit/scroll_bar64.h"

#include <algorithm>
#include <bit>

IMPLEMENT_DYNAMIC(CScrollBar64, CWnd)

namespace {

// |v| without overflow at the most negative value.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

CScrollBar64::~CScrollBar64() {
  if (m_hWnd) DestroyWindow();
}

BOOL CScrollBar64::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("SCROLLBAR", nullptr, style, rect, parent, id);
}

BOOL CScrollBar64::EnableArrows(UINT arrows) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }

int CScrollBar64::ShiftFor(int64_t minimum, int64_t maximum) {
  // The magnitudes are taken whole (not cut to 32 bits), so that ranges beyond 2^62 shift too.
  const uint64_t m = std::max(Magnitude(minimum >> 31), Magnitude(maximum >> 31));
  // A maximum of 4294967296 leaves 2 after the shift by 31, two bits wide, so the shift is 2 and
  // the control gets 1073741824.
  return std::min(32, static_cast<int>(std::bit_width(m)));
}

int CScrollBar64::ShiftDown(int64_t v, int shift) {
  const uint64_t down = Magnitude(v) >> shift;
  return static_cast<int>(v < 0 ? -static_cast<int64_t>(down) : static_cast<int64_t>(down));
}

int64_t CScrollBar64::ShiftUp(int v, int shift, int64_t stored) {
  const uint64_t lowMask = shift >= 64 ? ~uint64_t{0} : (uint64_t{1} << shift) - 1;
  // With shift 2, the end 4294967299 went down as 1073741824; shifting back gives 4294967296, and
  // the stored low bits add the 3.
  const uint64_t magnitude = (Magnitude(v) << shift) | (Magnitude(stored) & lowMask);
  return v < 0 ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
}

int CScrollBar64::SetInfo64(const ScrollInfo64& info, BOOL redraw) {
  SCROLLINFO si{};
  si.cbSize = info.cbSize;
  si.fMask = info.fMask;
  // The range is handled first so that a position in the same call uses its new shift; without a
  // range the last one applies.
  int shift = shift_;
  if (info.fMask & SIF_RANGE) {
    shift = ShiftFor(info.nMin, info.nMax);
    si.nMin = ShiftDown(info.nMin, shift);
    si.nMax = ShiftDown(info.nMax, shift);
  }
  if (info.fMask & SIF_PAGE) si.nPage = info.nPage;
  if (info.fMask & SIF_POS) si.nPos = ShiftDown(info.nPos, shift);
  if (info.fMask & SIF_TRACKPOS) si.nTrackPos = ShiftDown(info.nTrackPos, shift);
  // The system answers the new position, which may be 0: only a missing control is a failure.
  if (!::IsWindow(m_hWnd)) return 0;
  const int result = ::SetScrollInfo(m_hWnd, SB_CTL, &si, redraw);
  info_.cbSize = info.cbSize;
  info_.fMask = info.fMask;
  if (info.fMask & SIF_RANGE) {
    shift_ = static_cast<uint8_t>(shift);
    info_.nMin = info.nMin;
    info_.nMax = info.nMax;
  }
  if (info.fMask & SIF_PAGE) info_.nPage = info.nPage;
  if (info.fMask & SIF_POS) info_.nPos = info.nPos;
  if (info.fMask & SIF_TRACKPOS) info_.nTrackPos = info.nTrackPos;
  return result;
}

BOOL CScrollBar64::GetInfo64(ScrollInfo64* info, UINT mask) {
  if (!info) return FALSE;
  const UINT size = info->cbSize;
  *info = ScrollInfo64{};
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = mask;
  if (!::IsWindow(m_hWnd) || !::GetScrollInfo(m_hWnd, SB_CTL, &si)) return FALSE;
  info->cbSize = size;
  info->fMask = mask;
  info_.cbSize = size;
  info_.fMask = mask;
  if (mask & SIF_RANGE) {
    info_.nMin = info->nMin = ShiftUp(si.nMin, shift_, info_.nMin);
    info_.nMax = info->nMax = ShiftUp(si.nMax, shift_, info_.nMax);
  }
  if (mask & SIF_PAGE) info_.nPage = info->nPage = si.nPage;
  // Positions come back without their low bits, unlike the range ends: at shift 2, 4294967299
  // reads as 4294967296. Multiplying keeps the sign of negative positions.
  if (mask & SIF_POS) info_.nPos = info->nPos = static_cast<int64_t>(si.nPos) * (int64_t{1} << shift_);
  if (mask & SIF_TRACKPOS) info_.nTrackPos = info->nTrackPos = static_cast<int64_t>(si.nTrackPos) * (int64_t{1} << shift_);
  return TRUE;
}
