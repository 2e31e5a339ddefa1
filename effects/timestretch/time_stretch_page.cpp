/*
 * Shows the time stretch's settings in a dialog and writes each change straight to the filter. A
 * slider, edit box or spin button stores its value through Params() and then brings the other
 * controls for the same setting into line. The stretch can be entered as a ratio or as a target
 * duration, but the filter holds only the ratio; seconds are worked out from the selection length
 * and sample rate. InitControls sets up ranges and must run before UpdateControls fills in values.
 * Without a selection there is no duration to work from, so the page falls back to ratio mode.
 */
#include "effects/timestretch/time_stretch_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/framework/page_support.h"
#include "effects/timestretch/time_stretch_resource.h"

namespace {

// The format must take exactly one double. Longer text is cut to the buffer and still terminated.
std::string Printed(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The slider flags of every slider here: ticks, the track at the bottom, no snapping.
constexpr DWORD kStretchSliderStyle = vs::fx::kSliderTicks | vs::fx::kSliderTrackAtBottom | vs::fx::kSliderNoSnap;

// Sets the range but not the position, so a caller that switches ranges has to call SetValue
// afterwards.
void Configure(vs::fx::SkinSlider& s, double minimum, double maximum, double reset, double step, int ticks) {
  s.SetStyle(kStretchSliderStyle);
  s.minimum = minimum;
  s.maximum = maximum;
  s.resetValue = reset;
  s.keyStep = step;
  s.SetTickCount(ticks);
}

}  // namespace

TimeStretchPage::TimeStretchPage(IUnknown* outer, HRESULT*) : EffectPage("time stretch page", outer, "425") {}

// Printing and reading back rounds to four decimals, so the stored ratio is the one the edit box
// shows: 1.23456 becomes 1.2346. Text without a number reads as 0 and ends up at 0.5.
double TimeStretchPage::RatioOfText(const std::string& text) {
  const double ratio = std::clamp(std::strtod(text.c_str(), nullptr), 0.5, 2.0);
  return std::strtod(Printed("%1.4f", ratio).c_str(), nullptr);
}

// The limits are the ratios 0.5 and 2 in seconds: with d = 10, an entry of 30 gives 20 and an
// entry of 1 gives 5. The result is rounded to the two decimals shown.
double TimeStretchPage::SecondsOfText(const std::string& text, double d) {
  double seconds = std::strtod(text.c_str(), nullptr);
  if (seconds > 2 * d) seconds = 2 * d;
  if (seconds < 0.5 * d) seconds = 0.5 * d;
  return std::strtod(Printed("%.2f", seconds).c_str(), nullptr);
}

// Cuts toward zero, then limits: -12.7 gives -12, -50 gives -32, and -0.5 becomes 0 and from there
// -1.
int TimeStretchPage::ThresholdOf(double value) {
  const int v = static_cast<int>(std::trunc(value));
  return v >= 0 ? -1 : std::max(v, -32);
}

int TimeStretchPage::TimeOf(double value) { return std::clamp(static_cast<int>(std::trunc(value)), 0, 300); }

// For the stretch box the value is a ratio in both modes. With a ratio of 1.25 and d = 10 it
// prints 1.2500 or 12.50. The other boxes show whole numbers.
std::string TimeStretchPage::EditText(int id, double value, bool ratioMode, double d) {
  if (id == IDC_TS_STRETCH_EDIT) return ratioMode ? Printed("%1.4f", value) : Printed("%.2f", value * d);
  return std::to_string(static_cast<int>(std::trunc(value)));
}

// In ratio mode the durations appear only if one is available: d = 10 and a ratio of 1.3 give
// "10.00 s -> 13.00 s". Otherwise the line is empty.
std::string TimeStretchPage::Summary(bool ratioMode, bool durationAvailable, double d, double ratio) {
  char text[160];
  if (!ratioMode) {
    std::snprintf(text, sizeof text, "%.2f %s -> %.2f %s  (%1.4f%s)", d, "s", d * ratio, "s", ratio, "Times");
  } else if (durationAvailable) {
    std::snprintf(text, sizeof text, "%.2f %s -> %.2f %s", d, "s", d * ratio, "s");
  } else {
    text[0] = '\0';
  }
  return text;
}

// 441000 frames at 44100 give 10 seconds. The result is 0 without a selection or a rate, so
// callers must check it before dividing.
double TimeStretchPage::Duration() const {
  uint64_t frames = 0;
  int rate = 0;
  Params()->GetSelectionLength(&frames);
  Params()->GetSampleRate(&rate);
  return rate > 0 ? static_cast<double>(static_cast<int64_t>(frames)) / rate : 0.0;
}

bool TimeStretchPage::RatioMode() const {
  int mode = 1;
  Params()->GetRatioMode(&mode);
  return mode != 0;
}

// Pass the ratio for the stretch box even in duration mode, as EditText converts it to seconds.
void TimeStretchPage::SetEditValue(int id, double value) { SetItemText(id, EditText(id, value, RatioMode(), Duration())); }

void TimeStretchPage::Envelope::OnPaint(HWND window) {
  // BeginPaint and EndPaint are needed even if nothing is drawn, because they mark the window as
  // painted; otherwise Windows would keep sending paint messages.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) DrawBitmapCentered(window, dc, IDB_TS_ENVELOPE);
  EndPaint(window, &ps);
}

HRESULT TimeStretchPage::InitControls() {
  for (auto [slider, id] : {std::pair{&stretch_, IDC_TS_STRETCH}, {&gain_, IDC_TS_GAIN}, {&threshold_, IDC_TS_THRESHOLD}}) {
    // Released first, so that the same slider object can be bound to the controls of a newly
    // opened dialog.
    slider->Detach();
    AttachSlider(*slider, id, false);
  }
  float ratio = 1.0f;
  Params()->GetRatio(&ratio);
  ratio_ = ratio;
  // In ratio mode the slider runs in hundredths of an octave: -100 is half, 0 is unchanged and 100
  // is double. That puts a ratio of 1 in the middle.
  Configure(stretch_, -100, 100, 0, 1.0, 5);
  uint64_t frames = 0;
  Params()->GetSelectionLength(&frames);
  // No selection means no duration. The flag is cleared first, because the ratio mode and the
  // state of the radio button below follow from it.
  if (frames == 0) Params()->SetDurationAvailable(0);
  int available = 0;
  Params()->GetDurationAvailable(&available);
  if (!available) Params()->SetRatioMode(1);
  EnableWindow(GetDlgItem(m_Dlg, IDC_TS_BY_DURATION), available != 0);
  Configure(gain_, 0, 6, 0, 0.1, 7);
  // Home stays inside the range, so it gives -1.
  Configure(threshold_, -32, -1, 0, 1.0, 5);
  envelope_.Detach();
  envelope_.Attach(GetDlgItem(m_Dlg, IDC_TS_PICTURE));
  const struct {
    int id, low, high;
  } spins[] = {{IDC_TS_STRETCH_SPIN, 0, 2}, {IDC_TS_THRESHOLD_SPIN, -32, -1}, {IDC_TS_RAMP_IN_SPIN, 0, 300}, {IDC_TS_RAMP_OUT_SPIN, 0, 300}, {IDC_TS_HOLD_SPIN, 0, 300}};
  // UDM_SETRANGE expects the maximum in the low word and the minimum in the high word, both as
  // signed 16-bit values. The casts keep the bits of negative limits, so -32 arrives intact.
  for (const auto& s : spins)
    SendDlgItemMessage(m_Dlg, s.id, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(s.high), static_cast<WORD>(s.low)));
  for (int edit : {IDC_TS_STRETCH_EDIT, IDC_TS_THRESHOLD_EDIT, IDC_TS_RAMP_IN, IDC_TS_RAMP_OUT, IDC_TS_HOLD}) InstallEnterCommit(edit);
  return S_OK;
}

HRESULT TimeStretchPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  uint64_t frames = 0;
  Params()->GetSelectionLength(&frames);
  // Repeated from InitControls, as the selection may have changed since the page was opened.
  if (frames == 0) {
    Params()->SetDurationAvailable(0);
    Params()->SetRatioMode(1);
  }
  // Both functions store the mode again and also set the slider's range, the labels and the
  // summary.
  if (RatioMode()) {
    EnterRatioMode();
  } else {
    EnterDurationMode();
  }
  float gain = 0;
  Params()->GetGainAdjustment(&gain);
  gain_.SetValue(gain);
  gain_.Invalidate();
  int threshold = -1, rampIn = 0, rampOut = 0, hold = 0, attack = 0;
  Params()->GetAttackThreshold(&threshold);
  threshold_.SetValue(threshold);
  threshold_.Invalidate();
  SetEditValue(IDC_TS_THRESHOLD_EDIT, threshold);
  Params()->GetRampInTime(&rampIn);
  Params()->GetRampOutTime(&rampOut);
  Params()->GetHoldTime(&hold);
  SetEditValue(IDC_TS_RAMP_IN, rampIn);
  SetEditValue(IDC_TS_RAMP_OUT, rampOut);
  SetEditValue(IDC_TS_HOLD, hold);
  Params()->GetAttackInfo(&attack);
  CheckDlgButton(m_Dlg, IDC_TS_ATTACK_INFO, attack ? BST_CHECKED : BST_UNCHECKED);
  EnableAttackControls(attack != 0);
  return S_OK;
}

// Serves both the radio button and a refresh. The mode is stored first because SetEditValue and
// ShowSummary read it back to choose their format.
void TimeStretchPage::EnterRatioMode() {
  Params()->SetRatioMode(1);
  float r = 1.0f;
  Params()->GetRatio(&r);
  Configure(stretch_, -100, 100, 0, 1.0, 5);
  stretch_.SetValue(SliderOfRatio(r));
  stretch_.Invalidate();
  SetEditValue(IDC_TS_STRETCH_EDIT, r);
  CheckRadioButton(m_Dlg, IDC_TS_BY_RATIO, IDC_TS_BY_DURATION, IDC_TS_BY_RATIO);
  SetItemText(IDC_TS_LEFT_LABEL, "1/2");
  SetItemText(IDC_TS_MIDDLE_LABEL, "1");
  SetItemText(IDC_TS_RIGHT_LABEL, "2Times");
  // The ampersand makes S the access key, and the label of duration mode keeps the same key.
  SetItemText(IDC_TS_UNIT, "Time&s");
  ShowSummary();
}

void TimeStretchPage::EnterDurationMode() {
  Params()->SetRatioMode(0);
  float r = 1.0f;
  Params()->GetRatio(&r);
  const double d = Duration();
  // Here the slider runs in seconds. With d = 10 it goes from 5 to 20, resets to 10, and one key
  // press moves it by 15 / 200 = 0.075.
  Configure(stretch_, 0.5 * d, 2 * d, d, (2 * d - 0.5 * d) / 200, 2);
  stretch_.SetValue(d * r);
  stretch_.Invalidate();
  SetEditValue(IDC_TS_STRETCH_EDIT, r);
  CheckRadioButton(m_Dlg, IDC_TS_BY_RATIO, IDC_TS_BY_DURATION, IDC_TS_BY_DURATION);
  SetItemText(IDC_TS_LEFT_LABEL, Printed("%.2f", 0.5 * d));
  SetItemText(IDC_TS_MIDDLE_LABEL, "");
  SetItemText(IDC_TS_RIGHT_LABEL, Printed("%.2f", 2 * d) + " s");
  SetItemText(IDC_TS_UNIT, "&sec");
  ShowSummary();
}

void TimeStretchPage::ShowSummary() {
  float r = 1.0f;
  int available = 0;
  Params()->GetRatio(&r);
  Params()->GetDurationAvailable(&available);
  SetItemText(IDC_TS_SUMMARY, Summary(RatioMode(), available != 0, Duration(), r));
}

// Works in screen coordinates and covers the width of the group from its top down to the picture.
void TimeStretchPage::EnableAttackControls(bool enable) {
  RECT group{}, picture{};
  GetWindowRect(GetDlgItem(m_Dlg, IDC_TS_ATTACK_GROUP), &group);
  GetWindowRect(GetDlgItem(m_Dlg, IDC_TS_PICTURE), &picture);
  // Down to the picture's last row; the helper's corner test leaves the rectangle's bottom edge out,
  // so the picture's own bottom edge is passed to keep the picture inside.
  EnableControlsInRect(m_Dlg, enable, group.left, group.top, group.right, picture.bottom);
  // Switched by itself, since the rectangle above ends at the picture's bottom and not at the
  // group's.
  EnableWindow(GetDlgItem(m_Dlg, IDC_TS_ATTACK_GROUP), enable);
}

void TimeStretchPage::OnEditCommit(int editId) {
  const std::string text = ItemText(editId, 128);
  switch (editId) {
    case IDC_TS_STRETCH_EDIT: {
      double ratio = 0, slider = 0;
      if (RatioMode()) {
        // The slider follows the limited entry at full precision, while the filter and the edit
        // box get it rounded to four decimals.
        const double typed = std::clamp(std::strtod(text.c_str(), nullptr), 0.5, 2.0);
        ratio = RatioOfText(text);
        slider = SliderOfRatio(typed);
      } else {
        const double d = Duration();
        slider = SecondsOfText(text, d);
        // With d = 10, an entry of 13 puts the slider at 13 and stores 1.3. Without a duration the
        // ratio becomes 1 instead of a division by zero.
        ratio = d > 0 ? slider / d : 1.0;
      }
      ratio_ = ratio;
      Params()->SetRatio(static_cast<float>(ratio));
      // Writes the text back, so the user sees the limited and rounded value rather than what was
      // typed.
      SetEditValue(IDC_TS_STRETCH_EDIT, ratio);
      stretch_.SetValue(slider);
      stretch_.Invalidate();
      ShowSummary();
      break;
    }
    case IDC_TS_THRESHOLD_EDIT: {
      const int threshold = ThresholdOf(std::strtod(text.c_str(), nullptr));
      Params()->SetAttackThreshold(threshold);
      SetEditValue(IDC_TS_THRESHOLD_EDIT, threshold);
      threshold_.SetValue(threshold);
      threshold_.Invalidate();
      break;
    }
    case IDC_TS_RAMP_IN:
    case IDC_TS_RAMP_OUT:
    case IDC_TS_HOLD: {
      const int ms = TimeOf(std::strtod(text.c_str(), nullptr));
      if (editId == IDC_TS_RAMP_IN) Params()->SetRampInTime(ms);
      if (editId == IDC_TS_RAMP_OUT) Params()->SetRampOutTime(ms);
      if (editId == IDC_TS_HOLD) Params()->SetHoldTime(ms);
      // The three boxes differ only in their setter, so the id that came in also names the box to
      // refresh.
      SetEditValue(editId, ms);
      break;
    }
    default:
      break;
  }
}

void TimeStretchPage::OnSpin(int spinId, int delta) {
  // Only the direction counts: each call moves the value by one step, whatever the size of delta.
  const bool up = delta >= 1;
  switch (spinId) {
    case IDC_TS_STRETCH_SPIN: {
      float stored = 1.0f;
      Params()->GetRatio(&stored);
      double ratio = 0, slider = 0;
      if (RatioMode()) {
        // Starts from the stored ratio, so the steps follow on from a change made with the slider
        // or the edit box. 1.95 goes up to 2.0, not 2.05.
        ratio = std::clamp(stored + (up ? 0.1 : -0.1), 0.5, 2.0);
        slider = SliderOfRatio(ratio);
      } else {
        const double d = Duration();
        // In duration mode the step is a tenth of a second: d = 10 and a ratio of 1.3 go from 13
        // to 13.1 seconds, a ratio of 1.31.
        double seconds = d * stored + (up ? 0.1 : -0.1);
        if (seconds < 0.5 * d) seconds = 0.5 * d;
        if (seconds > 2 * d) seconds = 2 * d;
        slider = seconds;
        ratio = d > 0 ? seconds / d : 1.0;
      }
      ratio_ = ratio;
      Params()->SetRatio(static_cast<float>(ratio));
      stretch_.SetValue(slider);
      stretch_.Invalidate();
      SetEditValue(IDC_TS_STRETCH_EDIT, ratio);
      ShowSummary();
      break;
    }
    case IDC_TS_THRESHOLD_SPIN: {
      int stored = -1;
      Params()->GetAttackThreshold(&stored);
      const int threshold = std::clamp(stored + (up ? 1 : -1), -32, -1);
      Params()->SetAttackThreshold(threshold);
      threshold_.SetValue(threshold);
      threshold_.Invalidate();
      SetEditValue(IDC_TS_THRESHOLD_EDIT, threshold);
      break;
    }
    case IDC_TS_RAMP_IN_SPIN:
    case IDC_TS_RAMP_OUT_SPIN:
    case IDC_TS_HOLD_SPIN: {
      // Pointers to the interface's methods pick the getter and setter, so the three times share
      // the code below.
      const auto get = spinId == IDC_TS_RAMP_IN_SPIN ? &ITimeStretchParams::GetRampInTime
                       : spinId == IDC_TS_RAMP_OUT_SPIN ? &ITimeStretchParams::GetRampOutTime
                                                        : &ITimeStretchParams::GetHoldTime;
      const auto set = spinId == IDC_TS_RAMP_IN_SPIN ? &ITimeStretchParams::SetRampInTime
                       : spinId == IDC_TS_RAMP_OUT_SPIN ? &ITimeStretchParams::SetRampOutTime
                                                        : &ITimeStretchParams::SetHoldTime;
      // Relies on the ids of the spin buttons and of their edit boxes running in the same order
      // with the same spacing. Renumbering one set alone would update the wrong box.
      const int edit = spinId - IDC_TS_RAMP_IN_SPIN + IDC_TS_RAMP_IN;
      int stored = 0;
      (Params()->*get)(&stored);
      // Steps of 10 ms that stop at the ends: 295 goes up to 300.
      const int ms = std::clamp(stored + (up ? 10 : -10), 0, 300);
      (Params()->*set)(ms);
      SetEditValue(edit, ms);
      break;
    }
    default:
      break;
  }
}

void TimeStretchPage::OnSlider(HWND slider) {
  if (slider == stretch_.Window()) {
    const double v = stretch_.GetValue();
    const double d = Duration();
    // In ratio mode the position is an exponent: 50 gives about 1.4142 and -100 gives 0.5. In
    // duration mode it is in seconds and is divided by the duration.
    const double ratio = RatioMode() ? std::pow(2.0, v / 100.0) : (d > 0 ? v / d : 1.0);
    ratio_ = ratio;
    Params()->SetRatio(static_cast<float>(ratio));
    SetEditValue(IDC_TS_STRETCH_EDIT, ratio);
    ShowSummary();
  } else if (slider == gain_.Window()) {
    Params()->SetGainAdjustment(static_cast<float>(std::clamp(gain_.GetValue(), 0.0, 6.0)));
  } else if (slider == threshold_.Window()) {
    // The slider doesn't snap, so its position is cut to whole decibels before it is stored and
    // shown.
    const int threshold = ThresholdOf(threshold_.GetValue());
    Params()->SetAttackThreshold(threshold);
    SetEditValue(IDC_TS_THRESHOLD_EDIT, threshold);
  }
}

void TimeStretchPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == IDC_TS_BY_RATIO) EnterRatioMode();
  if (id == IDC_TS_BY_DURATION) EnterDurationMode();
  if (id == IDC_TS_ATTACK_INFO) {
    // Flips the stored flag instead of reading the check box, so !on is the new state for the
    // controls below.
    int on = 0;
    Params()->GetAttackInfo(&on);
    Params()->SetAttackInfo(on ? 0 : 1);
    EnableAttackControls(!on);
  }
}

// Returning TRUE marks the message as handled. Without a connected filter the same message goes on
// to EffectPage like the rest.
INT_PTR TimeStretchPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // A click message sent to the page itself refreshes it from the filter.
  if (message == 0x00F5 && Connected()) {
    UpdateControls(0);
    return TRUE;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
