/*
 * Shows the delay's parameters as text and as a bar chart, and writes committed edits back. A
 * commit limits the number, stores it through the interface and reads it back for display, so the
 * page shows what was stored. Committing the first level or the tap count also rewrites all five
 * tap levels as a series. InitControls must have measured the chart and an edit box before
 * anything is placed or painted.
 */
#include "effects/delay/delay_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/delay/delay_resource.h"
#include "ui/geometry.h"

namespace {

constexpr double kFadedLevel = 0.1;

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Text that is no number counts as 0; "nan" is no number either.
double ReadNumber(const std::string& text) {
  // strtod stops at the first character that fits no number, so "12 ms" gives 12. A NaN would pass
  // through the callers' clamp unchanged, so it has to end here.
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isnan(v) ? 0 : v;
}

// Moves `label` to 2 pixels right of `edit`, at its top.
void FollowEdit(HWND dialog, int editId, int labelId) {
  HWND edit = GetDlgItem(dialog, editId), label = GetDlgItem(dialog, labelId);
  if (!edit || !label) return;
  // GetWindowRect gives screen coordinates, while SetWindowPos takes a child's position in its
  // parent's client coordinates, hence the conversion.
  RECT r;
  GetWindowRect(edit, &r);
  vs::fx::ScreenRectToClient(dialog, &r);
  SetWindowPos(label, nullptr, r.right + 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

DelayPage::DelayPage(IUnknown* outer, HRESULT*) : EffectPage("delay page", outer, "422") {}

// Each level is the square of the one before, divided by the one before that, with 100 standing
// ahead of the first. The ratio is thus first / 100: 70 gives 70, 49, 34.3, 24.01, 16.807.
std::array<double, kDelayMaxTaps> DelayPage::TapSeries(double first) {
  std::array<double, kDelayMaxTaps> levels{};
  double before = 100, last = first;
  levels[0] = first;
  for (size_t k = 1; k < levels.size(); ++k) {
    // A zero divisor would end the series in infinities.
    const double next = last * last / (before == 0 ? 0.001 : before);
    before = last;
    last = next;
    levels[k] = next;
  }
  return levels;
}

// A first level of 5 gives 5, 0.25, 0.0125: index 2 is the first below 0.1, so a count of 4
// becomes 2. One tap stays even when the first level itself has faded.
int DelayPage::TapsKept(const std::array<double, kDelayMaxTaps>& series, int count) {
  for (int k = 0; k < std::min(count, kDelayMaxTaps); ++k) {
    if (series[static_cast<size_t>(k)] < kFadedLevel) return std::max(k, 1);
  }
  return count;
}

float DelayPage::Dry() const {
  float v = 0;
  if (Params()) Params()->GetDryLevel(&v);
  return v;
}

float DelayPage::Level() const {
  float v = 0;
  if (Params()) Params()->GetTapLevel1(&v);
  return v;
}

UINT DelayPage::Taps() const {
  UINT v = 0;
  if (Params()) Params()->GetTapCount(&v);
  return v;
}

// The chart's rectangle is kept in the dialog's client coordinates, which both painting and the
// placing of the edits use.
HRESULT DelayPage::InitControls() {
  if (HWND chart = GetDlgItem(m_Dlg, IDC_DELAY_CHART)) {
    GetWindowRect(chart, &chart_);
    vs::fx::ScreenRectToClient(m_Dlg, &chart_);
  }
  RECT client{};
  GetClientRect(GetDlgItem(m_Dlg, IDC_DELAY_LEVEL), &client);
  editHeight_ = client.bottom - client.top;
  for (int id : {IDC_DELAY_DRY, IDC_DELAY_LEVEL, IDC_DELAY_TAPS, IDC_DELAY_INTERVAL}) InstallEnterCommit(id);
  return S_OK;
}

// Showing the page leaves every parameter as it is: a preset's own tap levels stay until the user
// commits the first level or the tap count.
HRESULT DelayPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  ShowDry();
  ShowLevel();
  ShowTaps();
  ShowInterval();
  PlaceEdits();
  Repaint();
  return S_OK;
}

void DelayPage::ShowDry() { SetItemText(IDC_DELAY_DRY, Printf("%.2f", Dry())); }
void DelayPage::ShowLevel() { SetItemText(IDC_DELAY_LEVEL, Printf("%.2f", Level())); }
void DelayPage::ShowTaps() { SetItemText(IDC_DELAY_TAPS, std::to_string(Taps())); }

void DelayPage::ShowInterval() {
  int ms = 0;
  Params()->GetTapInterval(&ms);
  char text[32];
  std::snprintf(text, sizeof text, "%.d", ms);
  SetItemText(IDC_DELAY_INTERVAL, text);
}

void DelayPage::StoreTapSeries() {
  // The series starts from the stored level, so a new first level must be set before this runs.
  const auto series = TapSeries(Level());
  const int taps = static_cast<int>(Taps());
  const int kept = TapsKept(series, taps);
  if (kept != taps) {
    Params()->SetTapCount(static_cast<UINT>(kept));
    ShowTaps();
  }
  HRESULT (STDMETHODCALLTYPE IDelayParams::*const setters[])(float) = {
      &IDelayParams::SetTapLevel1, &IDelayParams::SetTapLevel2, &IDelayParams::SetTapLevel3, &IDelayParams::SetTapLevel4,
      &IDelayParams::SetTapLevel5};
  // All five levels are written, those past the count too; the setters raise faded ones to 0.1.
  for (size_t k = 0; k < series.size(); ++k) (Params()->*setters[k])(static_cast<float>(series[k]));
}

void DelayPage::PlaceEdits() {
  const double H = chart_.bottom - chart_.top, h = editHeight_;
  auto place = [&](int id, double x, double y) {
    if (HWND edit = GetDlgItem(m_Dlg, id)) SetWindowPos(edit, nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  // Level 100 lies at the chart's top and 0 at its bottom: with H = 200, a level of 70 is 60
  // pixels down. This box starts two of its heights above that point, while the dry box is centred
  // on its own.
  place(IDC_DELAY_LEVEL, chart_.left + 20, chart_.top + (100 - Level()) * H / 100 - h / 2 - 1.5 * h);
  place(IDC_DELAY_DRY, 5, chart_.top + (100 - Dry()) * H / 100 - h / 2);
  FollowEdit(m_Dlg, IDC_DELAY_DRY, IDC_DELAY_DRY_LABEL);
  FollowEdit(m_Dlg, IDC_DELAY_LEVEL, IDC_DELAY_LEVEL_LABEL);
  FollowEdit(m_Dlg, IDC_DELAY_TAPS, IDC_DELAY_TAP_LABEL);
  FollowEdit(m_Dlg, IDC_DELAY_INTERVAL, IDC_DELAY_TIME_LABEL);
}

void DelayPage::Repaint() {
  if (m_Dlg) InvalidateRect(m_Dlg, nullptr, TRUE);
}

void DelayPage::OnEditCommit(int editId) {
  const std::string text = ItemText(editId, 256);
  switch (editId) {
    case IDC_DELAY_DRY:
      Params()->SetDryLevel(static_cast<float>(std::clamp(ReadNumber(text), 0.0, 100.0)));
      ShowDry();
      PlaceEdits();
      Repaint();
      break;
    case IDC_DELAY_LEVEL:
      // With 80 as the ceiling, the series 80, 64, 51.2, 40.96, 32.768 stays within the upper
      // bound of each tap.
      Params()->SetTapLevel1(static_cast<float>(std::clamp(ReadNumber(text), 1.0, 80.0)));
      StoreTapSeries();
      ShowLevel();
      PlaceEdits();
      Repaint();
      break;
    case IDC_DELAY_TAPS:
      Params()->SetTapCount(static_cast<UINT>(std::clamp(std::atoi(text.c_str()), 1, kDelayMaxTaps)));
      StoreTapSeries();
      // StoreTapSeries may have cut the count, so the box is filled from the stored value.
      ShowTaps();
      Repaint();
      break;
    case IDC_DELAY_INTERVAL:
      Params()->SetTapInterval(static_cast<int>(std::clamp(std::trunc(ReadNumber(text)), 1.0, 2000.0)));
      ShowInterval();
      break;
    default:
      break;
  }
}

void DelayPage::OnCommand(int id, int code) {
  // Only a loaded record changes what the page shows.
  if (id == kPageNotifyId && code == 100) UpdateControls(0);
}

INT_PTR DelayPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // BeginPaint also marks the area as painted; without it Windows would go on sending WM_PAINT.
  if (message == WM_PAINT && dialog == m_Dlg && Connected()) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    if (dc) {
      PaintChart(dc);
      EndPaint(dialog, &ps);
    }
    return TRUE;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}

void DelayPage::PaintChart(HDC dc) {
  const int left = chart_.left, top = chart_.top, right = chart_.right, bottom = chart_.bottom;
  const double H = bottom - top;
  HPEN shadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN dottedPen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_3DDKSHADOW));
  HPEN darkPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  HBRUSH shadowBrush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  HBRUSH darkBrush = CreateSolidBrush(GetSysColor(COLOR_3DDKSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, shadowPen);
  HGDIOBJ oldBrush = SelectObject(dc, shadowBrush);

  MoveToEx(dc, left, top, nullptr);
  LineTo(dc, left, bottom);
  LineTo(dc, right, bottom);
  const POINT up[] = {{left, top}, {left, top - 20}, {left - 5, top - 20}, {left, top - 25}, {left + 5, top - 20}, {left, top - 20}};
  Polygon(dc, up, 6);
  const POINT across[] = {{right, bottom}, {right + 5, bottom}, {right + 5, bottom - 5}, {right + 10, bottom}, {right + 5, bottom + 5}, {right + 5, bottom}};
  Polygon(dc, across, 6);

  const double dry = Dry(), first = Level();
  Rectangle(dc, left, static_cast<int>(bottom - dry / 100 * H), left + 10, bottom);

  const UINT taps = Taps();
  if (taps != 0) {
    // 30 pixels stay free for the last bar and a margin: a width of 330 with three taps puts the
    // bars 100, 200 and 300 pixels from the axis. The test above keeps a count of 0 out of the
    // division.
    const int X = (right - left - 30) / static_cast<int>(taps);
    const int y = static_cast<int>(bottom - first / 100 * H);
    SelectObject(dc, dottedPen);
    const int rop = SetROP2(dc, R2_MASKPEN);
    // Marks the first tap's level from the axis to its bar. Where the dry bar is at least as high,
    // the line starts at that bar's right edge so as not to cross it.
    MoveToEx(dc, dry < first ? left : left + 10, y, nullptr);
    LineTo(dc, left + X, y);
    SetROP2(dc, rop);
    SelectObject(dc, darkPen);
    SelectObject(dc, darkBrush);
    const auto series = TapSeries(first);
    for (UINT k = 1; k <= std::min<UINT>(taps, kDelayMaxTaps); ++k) {
      const int x = left + static_cast<int>(k) * X;
      const int barTop = static_cast<int>(bottom - series[k - 1] / 100 * H);
      // A bar too low for one pixel is drawn as a flat line, so the tap stays visible.
      if (barTop < bottom) {
        Rectangle(dc, x, barTop, x + 10, bottom);
      } else {
        MoveToEx(dc, x, bottom - 1, nullptr);
        LineTo(dc, x + 10, bottom - 1);
      }
    }
  }
  // GDI objects must not be deleted while selected into a device context, so the old brush and pen
  // go back first.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(shadowPen), static_cast<HGDIOBJ>(dottedPen), static_cast<HGDIOBJ>(darkPen),
                    static_cast<HGDIOBJ>(shadowBrush), static_cast<HGDIOBJ>(darkBrush)}) {
    if (o) DeleteObject(o);
  }
}
