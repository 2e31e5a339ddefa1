/*
 * Shows one integer value as a percentage, a decimal or a hexadecimal number for editing, or as a
 * read-only level in decibels. Mode picks the form from the bit depth and unit flags, and the
 * other methods follow it, so the fields must be set before OnInitDialog fills the controls.
 * Losing focus rewrites the typed text within the range; OnOK converts it and stores the value
 * only if it fits.
 */
#include "editor/kit/set_value_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/kit/controls_resource.h"
#include "editor/kit/resource_text.h"

BEGIN_MESSAGE_MAP(SetValueDialog, CDialog)
ON_EN_KILLFOCUS(IDC_SET_VALUE_EDIT, OnValueKillFocus)
END_MESSAGE_MAP()

namespace {

std::string Printf(const char* format, auto... args) {
  char buffer[128];
  // snprintf returns the length the full text would need, which may exceed the buffer, so it is
  // capped at 127; an error gives an empty string.
  const int n = std::snprintf(buffer, sizeof(buffer), format, args...);
  return std::string(buffer, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1) : 0);
}

// Two decimals, rounded half away from zero, never "-0.00".
std::string Hundredths(double v) {
  double r = std::round(v * 100) / 100;
  if (r == 0) r = 0;
  return Printf("%.2f", r);
}

// Reads a leading number and ignores what follows, so "50 %" gives 50. On failure the output is
// untouched, which lets callers preset a fallback.
bool ParseReal(const std::string& text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseWhole(const std::string& text, int base, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, base);
  if (end == text.c_str()) return false;
  if (errno == ERANGE) v = v < 0 ? INT64_MIN : INT64_MAX;
  *out = v;
  return true;
}

}  // namespace

SetValueDialog::SetValueDialog() : CDialog(IDD_SET_VALUE) {}

// Always yields a single flag. 32-bit values are shown as percent whatever the unit says, and no
// known flag means decimal.
UINT SetValueDialog::Mode() const {
  if (bits == 32 || (unit & kUnitPercent)) return kUnitPercent;
  for (UINT m : {kUnitDecimal, kUnitHex, kUnitDecibel}) {
    if (unit & m) return m;
  }
  return kUnitDecimal;
}

// In offset display the shown number is the value plus halfScale: with fullScale 65535 and
// halfScale 32768, -32768 shows as 0 and 32767 as 65535.
bool SetValueDialog::OffsetDisplay() const {
  const UINT m = Mode();
  return signedDisplay == 0 && (m == kUnitDecimal || m == kUnitHex);
}

int64_t SetValueDialog::Lowest() const { return OffsetDisplay() || Mode() == kUnitHex ? 0 : -int64_t{halfScale}; }

int64_t SetValueDialog::Highest() const {
  return OffsetDisplay() || Mode() == kUnitHex ? int64_t{fullScale} : int64_t{fullScale} - halfScale;
}

std::string SetValueDialog::Hex(int64_t v) const {
  const int w = Digits();
  std::string text = Printf("%0*llX", w, static_cast<unsigned long long>(v));
  // A negative value shows its two's-complement low digits.
  if (static_cast<int>(text.size()) > w) text = text.substr(text.size() - static_cast<size_t>(w));
  return text;
}

std::string SetValueDialog::RangeText() const {
  const std::string to = ResourceText().Load(IDS_RANGE_TO);
  const int64_t f = fullScale, h = halfScale;
  switch (Mode()) {
    case kUnitPercent: return "-100.00" + to + "100.00 %";
    case kUnitHex:
      // In signed hex the lowest value is shown by its bit pattern, so with four digits the range
      // reads 8000 to 7FFF.
      return OffsetDisplay() ? Hex(0) + to + Hex(f) : Hex(h) + to + Hex(f - h);
    default:
      return OffsetDisplay() ? Printf("%lld%s%lld", 0LL, to.c_str(), static_cast<long long>(f))
                             : Printf("%lld%s%lld", static_cast<long long>(-h), to.c_str(), static_cast<long long>(f - h));
  }
}

std::string SetValueDialog::ValueText() const {
  const int64_t v = value, f = fullScale, h = halfScale;
  switch (Mode()) {
    case kUnitPercent: {
      // Each sign has its own divisor because the negative side is one step longer: -32768 gives
      // -100 and 32767 gives 100.
      double p = v >= 0 ? static_cast<double>(v) * 100 / static_cast<double>(f - h) : static_cast<double>(v) * 100 / static_cast<double>(h);
      return Hundredths(p);
    }
    case kUnitHex: return Hex(OffsetDisplay() ? v + h : v);
    default: return Printf("%lld", static_cast<long long>(OffsetDisplay() ? v + h : v));
  }
}

std::string SetValueDialog::LevelText() const {
  const double v = value, f = fullScale, h = halfScale;
  const double r = value >= 0 ? v / (f - h) : v / h;
  // Zero has no logarithm, so it gets a fixed text. Otherwise 16384 of 32767 gives -6.02dB.
  if (r == 0) return ResourceText().Load(IDS_MINUS_INFINITY);
  return Hundredths(20 * std::log10(std::fabs(r))) + "dB";
}

// Text that holds no number becomes the top of the range, 100.00 in percent mode; numbers outside
// the range move to the nearest limit.
std::string SetValueDialog::Normalized(const std::string& typed) const {
  switch (Mode()) {
    case kUnitPercent: {
      double p = 100;
      ParseReal(typed, &p);
      return Printf("%.2f", std::clamp(p, -100.0, 100.0));
    }
    case kUnitHex: {
      int64_t n = OffsetDisplay() ? int64_t{fullScale} : int64_t{fullScale} - halfScale;
      ParseWhole(typed, 16, &n);
      return Hex(std::clamp<int64_t>(n, 0, fullScale));
    }
    default: {
      int64_t n = Highest();
      ParseWhole(typed, 10, &n);
      return Printf("%lld", static_cast<long long>(std::clamp(n, Lowest(), Highest())));
    }
  }
}

bool SetValueDialog::Convert(const std::string& whole, int32_t* out) const {
  // The field is read 8 characters at most.
  const std::string typed = whole.substr(0, 8);
  const int64_t f = fullScale, h = halfScale;
  // Unreadable text leaves the current value in place, so Convert then succeeds with no change.
  int64_t v = value;
  switch (Mode()) {
    case kUnitPercent: {
      double p = 0;
      // Truncates toward zero: 50 percent of 32767 is 16383.5 and gives 16383, while -50 percent
      // of 32768 gives -16384.
      if (ParseReal(typed, &p)) v = static_cast<int64_t>(std::trunc(p < 0 ? h * p / 100 : (f - h) * p / 100));
      break;
    }
    case kUnitHex: {
      int64_t n = 0;
      if (ParseWhole(typed, 16, &n)) {
        if (OffsetDisplay()) v = n - h;
        else v = n > f - h ? n - (f + 1) : n;
      }
      break;
    }
    default: {
      int64_t n = 0;
      if (ParseWhole(typed, 10, &n)) v = OffsetDisplay() ? n - h : n;
      break;
    }
  }
  if (v < -h || v > f - h) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

BOOL SetValueDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(m_hWnd, IDC_SET_VALUE_POSITION, Printf("%lld", static_cast<long long>(position)).c_str());
  if (Mode() == kUnitDecibel) {
    SetWindowText(ResourceText().Load(IDS_NUMBER_FORMAT));
    ::ShowWindow(GetDlgItemHwnd(IDC_SET_VALUE_LEVEL), SW_SHOW);
    ::ShowWindow(GetDlgItemHwnd(IDC_SET_VALUE_EDIT), SW_HIDE);
    ::ShowWindow(GetDlgItemHwnd(IDOK), SW_HIDE);
    // With the edit field and the OK button hidden, the cancel button is the one left to close the
    // view, so it takes the OK label.
    SetDlgItemText(m_hWnd, IDCANCEL, "OK");
    SetDlgItemText(m_hWnd, IDC_SET_VALUE_RANGE, ResourceText().Load(IDS_AMPLITUDE));
    SetDlgItemText(m_hWnd, IDC_SET_VALUE_LEVEL, LevelText().c_str());
    return TRUE;
  }
  SetDlgItemText(m_hWnd, IDC_SET_VALUE_RANGE, RangeText().c_str());
  SetDlgItemText(m_hWnd, IDC_SET_VALUE_EDIT, ValueText().c_str());
  return TRUE;
}

void SetValueDialog::OnValueKillFocus() {
  if (Mode() == kUnitDecibel) return;
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_SET_VALUE_EDIT, text, sizeof(text));
  SetDlgItemText(m_hWnd, IDC_SET_VALUE_EDIT, Normalized(text).c_str());
}

void SetValueDialog::OnOK() {
  // The read-only level view closes with the value unchanged.
  if (Mode() == kUnitDecibel) {
    EndDialog(IDOK);
    return;
  }
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_SET_VALUE_EDIT, text, sizeof(text));
  int32_t v = value;
  // Pressing Enter does not move the focus, so the text may not have been normalized yet and can
  // be out of range; the dialog then stays open with the value unchanged.
  if (!Convert(text, &v)) {
    MessageBox(ResourceText().Load(IDS_VALUE_OUT_OF_RANGE), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  value = v;
  EndDialog(IDOK);
}
