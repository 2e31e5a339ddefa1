// VsFxFftEq's page under Qt's offscreen platform, created through the plug-in's class object and
// connected to a real filter that has measured a spectrum in an analysis run through the graph:
// the axis, the sweep over bins, the host's codes around its runs, Reset's double click, a new
// FFT size, the labels under the mouse, the layout, and the picture against its reference.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "common/dsp/frequency_analyzer.h"
#include "effects/ffteq/eq_curve_control.h"
#include "effects/ffteq/fft_eq_page.h"
#include "effects/ffteq/fft_eq_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/fft_eq_params.h"
#include "effects/parameq/tests/eq_test_support.h"
#include "effects/tests/plugin_checks.h"

// The page classes are linked in here too, for their logic; the plug-in names its help file.
extern const char g_effectHelpFile[];
const char g_effectHelpFile[] = "VSFFTEQ.HLP";

namespace {

using effect_harness::PluginLibrary;
using vs::com::ComPtr;

// A 100 × 100 plot at (10, 10) over 0 .. -100 dB: row y is level 10 - y.
EqCurveAxis SmallAxis() {
  EqCurveAxis a;
  a.plot = RECT{10, 10, 110, 110};
  a.levelMin = -100;
  a.levelMax = 0;
  return a;
}

TEST(EqCurveLogic, AxisMapsBothScalesOntoThePlot) {
  EqCurveAxis a = SmallAxis();
  a.rate = 8000;
  a.n = 1024;
  a.linear = true;
  EXPECT_EQ(a.X(0), 10);
  EXPECT_EQ(a.X(4000), 110);
  EXPECT_EQ(a.X(2000), 60);
  a.linear = false;
  EXPECT_DOUBLE_EQ(a.FMin(), 8000.0 / 1024);
  EXPECT_EQ(a.X(1), 10) << "below the first bin: the left edge";
  EXPECT_EQ(a.X(8000.0 / 1024), 10);
  EXPECT_EQ(a.X(4000), 110);
  EXPECT_NEAR(a.X(std::sqrt(8000.0 / 1024 * 4000)), 60, 1) << "the geometric middle is the middle";
  const struct {
    double level;
    int y;
  } rows[] = {{0, 10}, {-100, 110}, {-50, 60}, {-0.99, 10}, {-299, 309}, {20, -10}};
  for (const auto& r : rows) EXPECT_EQ(a.Y(r.level), r.y) << r.level;
  for (int y : {10, 37, 110}) EXPECT_DOUBLE_EQ(a.Level(y), 10.0 - y);
}

// Bins at columns 11, 13, 15, 20, 30, 50, all measured at -50 dB (row 60).
void SixBins(EqCurveControl& c) {
  std::vector<POINT> points;
  for (int x : {11, 13, 15, 20, 30, 50}) points.push_back(POINT{x, 60});
  c.SetGeometry(SmallAxis(), points);
}

TEST(EqCurveLogic, SweepSetsTheBinsOfEveryColumnOnTheLine) {
  constexpr double N = 1;  // untouched
  const struct {
    const char* what;
    POINT from, to;
    std::vector<double> targets;  // per bin
  } cases[] = {
      {"a click between two bins sets the next one", {14, 40}, {14, 40}, {N, N, -30, N, N, N}},
      // The run's last column also reaches the first bin right of it.
      {"a click on a bin sets it and the next", {20, 80}, {20, 80}, {N, N, N, -70, -70, N}},
      // Columns 13 .. 50 from row 20 by 60/38 a column: no bin in the run is skipped.
      {"a fast drag to the right", {12, 20}, {50, 80}, {N, -10, -13, -21, -37, -68}},
      {"a fast drag to the left", {50, 80}, {12, 20}, {N, -12, -15, -23, -38, -68}},
      {"just above the plot gives the top level", {30, 9}, {30, 9}, {N, N, N, N, 0, 0}},
      {"just below the plot gives the bottom level", {30, 111}, {30, 111}, {N, N, N, N, -100, -100}},
      {"outside the plot changes nothing", {30, 200}, {30, 200}, {N, N, N, N, N, N}},
  };
  for (const auto& c : cases) {
    EqCurveControl control;
    SixBins(control);
    control.Sweep(c.from, c.to);
    for (size_t k = 0; k < 6; ++k) {
      const bool set = c.targets[k] != N;
      EXPECT_NEAR(control.Targets()[k], set ? c.targets[k] : 0, 1e-9) << c.what << ", bin " << k;
      EXPECT_NEAR(control.Gains()[k], set ? c.targets[k] + 50 : 0, 1e-9) << c.what << ", bin " << k;
    }
  }
  // LevelMax at the top is 0 dB: its gain is +50 over the measured -50.
  EqCurveControl top;
  SixBins(top);
  EXPECT_TRUE(top.Sweep({30, 9}, {30, 9}));
  EXPECT_DOUBLE_EQ(top.Gains()[4], 50);
  // Locked, nothing is drawn; a control with no bins takes no click.
  EqCurveControl locked;
  SixBins(locked);
  locked.ButtonDown(1);
  EXPECT_FALSE(locked.Sweep({20, 80}, {20, 80}));
  EqCurveControl empty;
  empty.SetGeometry(SmallAxis(), {});
  EXPECT_FALSE(empty.Sweep({20, 80}, {20, 80}));
  empty.ButtonDown(1);
  empty.ButtonDown(9);
  empty.DoubleClick({20, 80});
}

TEST(EqCurveLogic, LabelsNameTheBinUnderTheMouse) {
  EqCurveControl c;
  SixBins(c);
  EqCurveAxis a = SmallAxis();
  a.rate = 44100;
  a.n = 128;
  std::vector<POINT> points = c.Points();
  c.SetGeometry(a, points);
  EXPECT_EQ(c.BinAt(14), 2);
  EXPECT_EQ(c.BinAt(15), 2);
  EXPECT_EQ(c.BinAt(16), 3);
  EXPECT_EQ(c.BinAt(60), -1) << "right of the last bin";
  EXPECT_EQ(c.BinAt(5), -1);
  EqCurveControl::Labels l = c.LabelsOf(3);
  EXPECT_EQ(l.hz, "1033.59Hz");
  EXPECT_EQ(l.measured, " -50.00dB");
  EXPECT_EQ(l.target, " -50.00dB") << "an unedited bin shows its measured level";
  c.Sweep({20, 35}, {20, 35});
  EXPECT_EQ(c.LabelsOf(3).target, " -25.00dB");
}

class FftEqPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_FftEqFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    params->GetParams(&initial);
  }
  // An analysis run of a stereo tone at bin 37 (the right channel silent) at FFT size n.
  void Analyse(int n) {
    params->SetFftSize(n);
    params->SetAnalysisMode(1);
    std::vector<BYTE> tone = eq_test::Sine(true, 2, 44100, 37 * 44100.0 / n, 12000, 8 * static_cast<size_t>(n));
    for (size_t i = 2; i < tone.size(); i += 4) tone[i] = tone[i + 1] = 0;
    ASSERT_EQ(plugin_checks::RunGraph(filter.Get(), effect_harness::Pcm16(2), tone, 1000).ran, S_OK);
    params->SetAnalysisMode(0);
  }
  bool Show(page_host::ShownPage& shown) { return shown.Open(plugin, CLSID_FftEqPage, filter.Get(), IDC_FEQ_CURVE); }
  static EqCurveControl* Editor(const page_host::ShownPage& page) {
    auto* control = reinterpret_cast<vs::fx::SkinControl*>(GetWindowLongPtr(page.Item(IDC_FEQ_CURVE), GWLP_USERDATA));
    return static_cast<EqCurveControl*>(control);
  }
  static void Repaint(const page_host::ShownPage& page) {
    InvalidateRect(page.Item(IDC_FEQ_CURVE), nullptr, TRUE);
    UpdateWindow(page.Item(IDC_FEQ_CURVE));
    page.Pump();
  }
  static void Mouse(const page_host::ShownPage& page, UINT message, POINT p, WPARAM keys = 0) {
    SendMessage(page.Item(IDC_FEQ_CURVE), message, keys, MAKELPARAM(p.x, p.y));
    page.Pump();
  }
  double* Curve() {
    double* curve = nullptr;
    params->GetCurve(&curve);
    return curve;
  }

  PluginLibrary plugin{"VsFxFftEq"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IFftEqParams> params;
  FftEqSettings initial{};
};

TEST_F(FftEqPageTest, BeforeAnyAnalysisOnlyTheGridShowsAndAClickChangesNothing) {
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page));
  Repaint(page);
  EqCurveControl* editor = Editor(page);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->Points().empty());
  const RECT& plot = editor->Axis().plot;
  Mouse(page, WM_LBUTTONDOWN, {(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2}, MK_LBUTTON);
  EXPECT_FALSE(editor->Edited());
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessage(page.dialog, FftEqButtonDownMessage(), 0, 1);
  SendMessage(page.dialog, FftEqButtonDownMessage(), 0, 77);
  EXPECT_EQ(Curve()[0], 0.0);
}

TEST_F(FftEqPageTest, DrawnTargetsBecomeTheCurveAroundTheHostsRuns) {
  Analyse(1024);
  FftEqSettings s = initial;
  s.fftSize = 1024;
  s.linearScale = 0;
  s.channel = 5;  // the analysis had two: the last is shown
  s.levelMin = -130;
  s.levelMax = 0;
  params->SetParams(&s);
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page));
  SetWindowPos(page.host, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  RECT whole{4, 4, 4 + 800, 4 + 600};
  page.page->Move(&whole);
  Repaint(page);
  EqCurveControl* editor = Editor(page);
  ASSERT_NE(editor, nullptr);
  const auto& points = editor->Points();
  ASSERT_EQ(points.size(), 513u);
  EXPECT_LT(points[0].x, 1) << "a logarithmic axis leaves bin 0 out";
  {
    const RECT plot = editor->Axis().plot;
    Mouse(page, WM_LBUTTONDOWN, {plot.left, plot.top + 10}, MK_LBUTTON);
    Mouse(page, WM_LBUTTONUP, {plot.left, plot.top + 10});
    EXPECT_EQ(editor->Gains()[0], 0.0) << "nor can it be drawn";
    EXPECT_NE(editor->Gains()[1], 0.0);
    Mouse(page, WM_LBUTTONDBLCLK, {(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2});
    EXPECT_EQ(editor->Gains()[1], 0.0);
  }
  // The silent right channel: one flat line at the analyzer's floor.
  for (size_t k = 2; k < points.size(); ++k) EXPECT_EQ(points[k].y, points[1].y) << k;

  // The drawing on a linear axis, where every bin has a column of its own.
  s.linearScale = 1;
  s.channel = 0;
  params->SetParams(&s);
  Repaint(page);
  const RECT plot = editor->Axis().plot;
  EXPECT_LT(points[37].y, points[200].y) << "the tone stands above the rest";
  // A drag across the upper plot, then the labels under the mouse.
  const int y = plot.top + (plot.bottom - plot.top) / 4;
  Mouse(page, WM_LBUTTONDOWN, {points[30].x, y}, MK_LBUTTON);
  EXPECT_TRUE(editor->Edited());
  EXPECT_EQ(GetCapture(), page.Item(IDC_FEQ_CURVE));
  Mouse(page, WM_MOUSEMOVE, {points[300].x, y}, MK_LBUTTON);
  Mouse(page, WM_LBUTTONUP, {points[300].x, y});
  EXPECT_EQ(GetCapture(), nullptr);
  std::vector<double> gains = editor->Gains();
  ASSERT_EQ(gains.size(), 513u);
  for (int k = 30; k <= 301; ++k) EXPECT_NE(gains[static_cast<size_t>(k)], 0.0) << k;
  EXPECT_EQ(gains[29], 0.0);
  EXPECT_EQ(gains[302], 0.0);
  Mouse(page, WM_MOUSEMOVE, {points[100].x, y});
  EXPECT_TRUE(IsWindowVisible(page.Item(IDC_FEQ_HZ)));
  const EqCurveControl::Labels l = editor->LabelsOf(100);
  EXPECT_EQ(page.Text(IDC_FEQ_HZ), l.hz);
  EXPECT_EQ(page.Text(IDC_FEQ_MEASURED), l.measured);
  EXPECT_EQ(page.Text(IDC_FEQ_TARGET), l.target);
  EXPECT_NE(l.measured, l.target);
  Mouse(page, WM_MOUSEMOVE, {plot.left - 5, y});
  EXPECT_FALSE(IsWindowVisible(page.Item(IDC_FEQ_HZ)));

  // Code 1: locked with the gains, which the curve now holds exactly.
  const UINT code = FftEqButtonDownMessage();
  SendMessage(page.dialog, code, 0, 1);
  EXPECT_TRUE(editor->Locked());
  for (size_t k = 0; k < gains.size(); ++k) ASSERT_EQ(Curve()[k], gains[k]) << k;
  Mouse(page, WM_LBUTTONDOWN, {points[400].x, y}, MK_LBUTTON);
  EXPECT_EQ(editor->Gains()[400], 0.0) << "locked: the mouse changes nothing";
  Mouse(page, WM_LBUTTONDBLCLK, {points[100].x, y});
  EXPECT_EQ(Curve()[100], gains[100]) << "nor does a double click";
  SendMessage(page.dialog, code, 0, 4);
  EXPECT_FALSE(editor->Locked());
  SendMessage(page.dialog, code, 0, 2);
  EXPECT_TRUE(editor->Locked());
  for (size_t k = 0; k < gains.size(); ++k) ASSERT_EQ(Curve()[k], gains[k]) << k;
  SendMessage(page.dialog, code, 0, 3);
  EXPECT_FALSE(editor->Locked());
  SendMessage(page.dialog, code, 0, 12);
  EXPECT_FALSE(editor->Locked());
  EXPECT_EQ(Curve()[100], gains[100]) << "an unknown code changes nothing";
  SendMessage(page.dialog, code, 0, 0);
  EXPECT_EQ(Curve()[100], 0.0) << "cancelled: the curve is cleared";
  EXPECT_FALSE(editor->Edited());

  // A click as the window system gives it draws; Reset's double click in the middle, which the
  // host sends, clears both the filter's curve and the drawing.
  QWidget* widget = vs::ui::WidgetOfWindow(page.Item(IDC_FEQ_CURVE));
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(points[50].x, y));
  page.Pump();
  SendMessage(page.dialog, code, 0, 1);
  SendMessage(page.dialog, code, 0, 4);
  ASSERT_NE(Curve()[50], 0.0);
  Mouse(page, WM_LBUTTONDBLCLK, {(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2});
  EXPECT_EQ(Curve()[50], 0.0);
  EXPECT_FALSE(editor->Edited());
  EXPECT_EQ(editor->Gains()[50], 0.0);

  // A new FFT size measured and painted drops what was drawn.
  Mouse(page, WM_LBUTTONDOWN, {points[50].x, y}, MK_LBUTTON);
  Mouse(page, WM_LBUTTONUP, {points[50].x, y});
  ASSERT_TRUE(editor->Edited());
  Analyse(2048);
  Repaint(page);
  EXPECT_EQ(editor->Points().size(), 1025u);
  EXPECT_FALSE(editor->Edited());
  for (double g : editor->Gains()) ASSERT_EQ(g, 0.0);

  // The page leaves the nine settings as it found them at its connection.
  page.Close();
  FftEqSettings after{};
  params->GetParams(&after);
  EXPECT_EQ(after.channel, 5);
  EXPECT_EQ(after.linearScale, 0);
  EXPECT_EQ(after.fftSize, 1024);
}

TEST(FftEqPageLogic, RelayoutFollowsThePageSize) {
  FftEqPage::Layout r{};
  r.curve = RECT{2, 2, 368, 354};
  r.frame = RECT{2, 348, 368, 408};
  r.labels[0] = RECT{20, 368, 100, 396};
  r.labels[1] = RECT{150, 368, 230, 396};
  r.labels[2] = RECT{280, 368, 360, 396};
  const FftEqPage::Layout g = FftEqPage::Relayout(r, 100, 40);
  EXPECT_EQ(g.curve.left, 2);
  EXPECT_EQ(g.curve.right, 468);
  EXPECT_EQ(g.curve.bottom, 394);
  EXPECT_EQ(g.frame.top, 388);
  EXPECT_EQ(g.frame.bottom, 448);
  EXPECT_EQ(g.frame.right, 468);
  EXPECT_EQ(g.labels[0].left, 20);
  EXPECT_EQ((g.labels[1].left + g.labels[1].right) / 2, (g.frame.left + g.frame.right) / 2);
  EXPECT_EQ(g.frame.right - g.labels[2].right, 8);
  for (const RECT& l : g.labels) {
    EXPECT_EQ(l.bottom - l.top, 28);
    EXPECT_EQ((l.top + l.bottom) / 2, (g.frame.top + g.frame.bottom) / 2);
  }
}

// A deliberate change of the look is taken into the reference by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(FftEqPageTest, TheDialogLooksLikeItsReferenceImage) {
  Analyse(1024);
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page));
  SetWindowPos(page.host, nullptr, 0, 0, 500, 460, SWP_NOMOVE | SWP_NOZORDER);
  RECT whole{4, 4, 4 + 370, 4 + 410};
  page.page->Move(&whole);
  Repaint(page);
  EqCurveControl* editor = Editor(page);
  ASSERT_NE(editor, nullptr);
  ASSERT_FALSE(editor->Points().empty());
  const RECT plot = editor->Axis().plot;
  const int y = plot.top + (plot.bottom - plot.top) / 3;
  Mouse(page, WM_LBUTTONDOWN, {editor->Points()[20].x, y}, MK_LBUTTON);
  Mouse(page, WM_MOUSEMOVE, {editor->Points()[200].x, y + 40}, MK_LBUTTON);
  Mouse(page, WM_LBUTTONUP, {editor->Points()[200].x, y + 40});
  Mouse(page, WM_MOUSEMOVE, {editor->Points()[100].x, y});
  SetFocus(nullptr);
  Repaint(page);
  const QImage shot = page_host::Grab(page.dialog);
  ASSERT_FALSE(shot.isNull());
  const QString path = QStringLiteral(VS_FFT_EQ_TEST_DIR "/fft_eq_page.png");
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    ASSERT_TRUE(shot.save(path));
    return;
  }
  QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
  if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/fft_eq_page_actual.png"));
  EXPECT_LE(diff, 0.01);
}

}  // namespace
