/*
 * Lets the user pick a time unit, an amplitude unit and a frame rate, and checks the rate before
 * accepting it. DoDataExchange moves the values between the public members and the controls, in
 * both directions. Controls that do not apply are disabled: the frame rate follows the chosen time
 * unit, and the amplitude choices depend on viewLocked and floatData, which the caller sets before
 * the dialog opens.
 */
#include "editor/document/ruler_units_dialog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/kit/help_launcher.h"
#include "editor/document/dialog_ids.h"
#include "ui/framework/cstring.h"

namespace {

std::string LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

bool Inside(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

bool IsFrameRatePreset(const std::string& text) {
  // The loop relies on the preset string ids being consecutive. The text must match a loaded name
  // exactly.
  for (UINT id = IDS_FRAME_RATE_FILM; id <= IDS_FRAME_RATE_NTSC30; ++id) {
    if (text == LoadText(id)) return true;
  }
  return false;
}

bool IsValidFrameRateText(const std::string& text) {
  if (IsFrameRatePreset(text)) return true;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str() + first, &end);
  while (end && *end == ' ') ++end;
  // Spaces around the number are allowed, but nothing else: " 25 " passes, while "25fps" stops at
  // the f and fails. Both bounds are valid values.
  if (errno == ERANGE || !end || *end != '\0' || !std::isfinite(value)) return false;
  return value >= kMinFrameRate && value <= kMaxFrameRate;
}

BEGIN_MESSAGE_MAP(RulerUnitsDialog, CDialog)
ON_COMMAND_RANGE(IDC_UNITS_HMS, IDC_UNITS_TIME_CODE, OnTimeUnit)
ON_COMMAND(IDC_UNITS_HELP, OnHelp)
END_MESSAGE_MAP()

void RulerUnitsDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Radio(*dx, IDC_UNITS_HMS, timeUnit);
  DDX_Radio(*dx, IDC_UNITS_PERCENT, amplitudeUnit);
  if (!dx->Saving()) {
    DDX_CBString(*dx, IDC_UNITS_FPS, frameRateText);
    return;
  }
  // The typed text counts, whichever preset was picked before.
  char typed[256] = {};
  ::GetWindowText(GetDlgItemHwnd(IDC_UNITS_FPS), typed, sizeof(typed));
  frameRateText = typed;
  // An exchange that has already failed is not checked again, so the earlier failure stands.
  if (!dx->Failed() && !IsValidFrameRateText(frameRateText)) {
    char text[256] = {};
    // The resource text is the format string and must take a double first, then an int, to match
    // the types of the two bounds.
    std::snprintf(text, sizeof(text), LoadText(IDS_FRAME_RATE_RANGE).c_str(), kMinFrameRate, kMaxFrameRate);
    dx->PrepareControl(IDC_UNITS_FPS);
    dx->Fail(text);
  }
}

BOOL RulerUnitsDialog::OnInitDialog() {
  HWND rates = GetDlgItemHwnd(IDC_UNITS_FPS);
  for (UINT id = IDS_FRAME_RATE_FILM; id <= IDS_FRAME_RATE_NTSC30; ++id) {
    const std::string name = LoadText(id);
    ::SendMessage(rates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  CDialog::OnInitDialog();
  // Units 4 and 5 are frames and time code, the same two that OnTimeUnit recognises by control id.
  EnableFrameRate(timeUnit == 4 || timeUnit == 5);
  if (viewLocked) {
    RECT group{};
    ::GetWindowRect(GetDlgItemHwnd(IDC_UNITS_AMPLITUDE_GROUP), &group);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      RECT rect{};
      ::GetWindowRect(child, &rect);
      // Controls are found by position: any child lying wholly within the group box is disabled,
      // including the box itself, since equal edges count as inside.
      if (Inside(group, rect)) ::EnableWindow(child, FALSE);
    }
  } else if (floatData) {
    ::EnableWindow(GetDlgItemHwnd(IDC_UNITS_DECIMAL), FALSE);
    ::EnableWindow(GetDlgItemHwnd(IDC_UNITS_HEX), FALSE);
  }
  return TRUE;
}

void RulerUnitsDialog::EnableFrameRate(bool on) {
  ::EnableWindow(GetDlgItemHwnd(IDC_UNITS_FPS), on ? TRUE : FALSE);
  ::EnableWindow(GetDlgItemHwnd(IDC_UNITS_FPS_LABEL), on ? TRUE : FALSE);
}

void RulerUnitsDialog::OnTimeUnit(UINT id) {
  EnableFrameRate(id == IDC_UNITS_FRAMES || id == IDC_UNITS_TIME_CODE);
}

void RulerUnitsDialog::OnHelp() { HelpLauncher().OpenHelpTopic(kHelpTopic); }
