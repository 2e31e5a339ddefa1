/*
 * Lets the user pick an analysis size, an overlap in samples and a window, with fields that the
 * caller sets beforehand and reads back afterwards. The two change handlers pull the controls into
 * those fields, lower the overlap when it no longer fits the size, and refresh the label. OK reads
 * everything again, so the result does not depend on a handler having run. The fields already
 * change while the dialog is open, so they are the accepted values only after IDOK.
 */
#include "editor/effecthost/fft_settings_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/effecthost/effect_dialog_services.h"
#include "ui/controls.h"
#include "ui/window_functions.h"

namespace {

// ChosenSize indexes this table by combo position, so the combo has to keep the entries in this
// order.
constexpr int kSizes[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr const char* kWindows[] = {"Hanning", "Hamming", "Blackman", "Bartlett", "Rectangular", "Blackman-Harris"};

}  // namespace

BEGIN_MESSAGE_MAP(FftSettingsDialog, CDialog)
ON_CBN_SELCHANGE(kSize, OnSizeChange)
ON_EN_KILLFOCUS(kOverlap, OnOverlapKillFocus)
ON_BN_CLICKED(kHelp, OnHelp)
END_MESSAGE_MAP()

std::string FftSettingsDialog::Label(int size, int overlap) {
  // The overlap is shown as a share of the size: 128 of 512 gives "/512 (25.000%)". A size of 0
  // prints 0 percent instead of dividing by zero.
  char text[64] = {};
  std::snprintf(text, sizeof(text), "/%d (%.3lf%%)", size, size ? overlap * 100.0 / size : 0.0);
  return text;
}

const char* FftSettingsDialog::WindowName(int index) {
  return index >= 0 && index < 6 ? kWindows[index] : "";
}

BOOL FftSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND sizes = GetDlgItemHwnd(kSize);
  for (int size : kSizes) {
    const std::string text = std::to_string(size);
    const LRESULT at = ::SendMessage(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A caller's size that is not in the table leaves the combo without a selection, and
    // ChosenSize then keeps that size.
    if (size == fftSize) ::SendMessage(sizes, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  HWND windows = GetDlgItemHwnd(kWindow);
  for (const char* name : kWindows) ::SendMessage(windows, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  ::SendMessage(windows, CB_SETCURSEL, static_cast<WPARAM>(window), 0);
  ShowOverlap();
  ShowLabel();
  return TRUE;
}

int FftSettingsDialog::ChosenSize() const {
  const LRESULT at = ::SendMessage(GetDlgItemHwnd(kSize), CB_GETCURSEL, 0, 0);
  return at >= 0 && at < 10 ? kSizes[at] : fftSize;
}

int FftSettingsDialog::ReadOverlap() const {
  // Empty or non-numeric text reads as 0, because atoi stops at the first character that is not
  // part of a number.
  char text[32] = {};
  ::GetWindowText(GetDlgItemHwnd(kOverlap), text, sizeof(text));
  return std::atoi(text);
}

void FftSettingsDialog::ShowOverlap() {
  ::SetWindowText(GetDlgItemHwnd(kOverlap), std::to_string(overlap).c_str());
}

void FftSettingsDialog::ShowLabel() { ::SetWindowText(GetDlgItemHwnd(kLabel), Label(fftSize, overlap).c_str()); }

void FftSettingsDialog::OnSizeChange() {
  overlap = ReadOverlap();
  fftSize = ChosenSize();
  // With an overlap of 300, going from 1024 to 256 lowers it to 255. The field is rewritten only
  // when the value had to change.
  if (fftSize <= overlap) {
    overlap = fftSize - 1;
    ShowOverlap();
  }
  ShowLabel();
}

void FftSettingsDialog::OnOverlapKillFocus() {
  overlap = ReadOverlap();
  fftSize = ChosenSize();
  if (overlap >= fftSize) {
    overlap = fftSize - 1;
    ShowOverlap();
  }
  ShowLabel();
}

void FftSettingsDialog::OnOK() {
  overlap = ReadOverlap();
  fftSize = ChosenSize();
  if (overlap >= fftSize) overlap = fftSize - 1;
  // Negative input is raised to 0 only here; the handlers above check just the upper limit.
  if (overlap < 0) overlap = 0;
  char text[64] = {};
  HWND windows = GetDlgItemHwnd(kWindow);
  const LRESULT at = ::SendMessage(windows, CB_GETCURSEL, 0, 0);
  if (at >= 0) ::SendMessage(windows, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  // The window is found by its text, not its position. Without a selection the text stays empty,
  // matches no name and leaves the field as it was.
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(text, kWindows[i]) == 0) window = i;
  }
  EndDialog(IDOK);
}

void FftSettingsDialog::OnHelp() {
  if (!EffectServices().OpenHelpTopic(kHelpTopic)) EffectServices().OpenHelpTopic(kFallbackHelpTopic);
}
