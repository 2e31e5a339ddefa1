// VsFxParamEq's pages under Qt's offscreen platform, created through the plug-in's class objects
// and connected to a real filter: the band mode each page sets, the arrows' steps, the limits of
// typed text, Enter and Tab, Reset, two pages at once, and the response view beside the
// processor's measured response; one picture per dialog against its reference image.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/parameq/eq_response_view.h"
#include "effects/parameq/param_eq_effect.h"
#include "effects/parameq/param_eq_page.h"
#include "effects/parameq/param_eq_resource.h"
#include "effects/parameq/tests/eq_test_support.h"

// The page classes are linked in here too, for their logic; the plug-in names its help file.
extern const char g_effectHelpFile[];
// The extern declaration above is needed: a const at namespace scope has internal linkage in C++,
// and the page code linked in here could not find the name.
const char g_effectHelpFile[] = "VSPARAEQ.HLP";

namespace {

using effect_harness::PluginLibrary;
using vs::com::ComPtr;

// The order matters: the index is also the band mode the page sets, and 3 + 2 * index is its
// number of bands. Show and the picture test both rely on this.
const CLSID kPages[] = {CLSID_ParamEqPage3, CLSID_ParamEqPage5, CLSID_ParamEqPage7, CLSID_ParamEqPage9};

// Fixture with one filter and its parameter interface. Pages are opened on the same filter that
// params refers to, so a test can change a value from outside the page, or read what the page
// stored, without going through the dialog.
class ParamEqPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use filter and
    // params without checking them.
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_ParamEqFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
  }
  bool Show(page_host::ShownPage& shown, int index) { return shown.Open(plugin, kPages[index], filter.Get(), IDC_PEQ_VIEW); }
  ParamEqSettings Values() {
    ParamEqSettings s{};
    params->GetParams(&s);
    return s;
  }

  // Declared before the two pointers on purpose: members are destroyed in reverse order, so the
  // interfaces are released while the library object still exists.
  PluginLibrary plugin{"VsFxParamEq"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IParametricEqParams> params;
};

TEST_F(ParamEqPageTest, EachPageSetsItsBandCountAndShowsItsColumns) {
  params->SetGain5(60);
  params->SetGain7(-30);
  {
    // The inner scope closes this page before the 3-band page opens on the same filter.
    page_host::ShownPage seven;
    ASSERT_TRUE(Show(seven, 2));
    // Opening the page is enough to set the mode; no control has been touched yet.
    EXPECT_EQ(Values().bandMode, 2);
    // Control ids run on by band, so IDC_PEQ_GAIN1 + 4 is band 5. Its stored 60 is shown in
    // decibels with one decimal.
    EXPECT_EQ(seven.Text(IDC_PEQ_GAIN1 + 4), "6.0");
    EXPECT_EQ(seven.Text(IDC_PEQ_WIDTH1), "1.500");
    // The Q follows from the width: for 1.5 octaves it is 2^0.75 / (2^1.5 - 1) = 1.682 / 1.828 =
    // 0.92.
    EXPECT_EQ(seven.Text(IDC_PEQ_Q1), "(Q:0.92)");
    // Offset 6 is band 7, the last one this page shows. Band 8 is hidden, and its arrows are
    // disabled as well.
    EXPECT_TRUE(IsWindowVisible(seven.Item(IDC_PEQ_GAIN1 + 6)));
    EXPECT_FALSE(IsWindowVisible(seven.Item(IDC_PEQ_GAIN1 + 7)));
    EXPECT_FALSE(IsWindowEnabled(seven.Item(IDC_PEQ_GAIN_SPIN1 + 7)));
  }
  page_host::ShownPage three;
  ASSERT_TRUE(Show(three, 0));
  const ParamEqSettings s = Values();
  EXPECT_EQ(s.bandMode, 0);
  EXPECT_EQ(s.gain[4], 60) << "bands 4 to 7 keep their values";
  EXPECT_EQ(s.gain[6], -30);
  EXPECT_FALSE(IsWindowVisible(three.Item(IDC_PEQ_FREQUENCY1 + 3)));
}

TEST_F(ParamEqPageTest, ArrowsStepByTheValuesScale) {
  // The size of a step depends on the value it starts from: 95 goes up by 10, 100 by 20, 4000 by
  // 200, and 10000 goes down by 500. The results stay between 20 and half the sample rate, so
  // 22000 stops at 22050 for a rate of 44100.
  const struct {
    int from;
    bool up;
    int to;
  } steps[] = {{95, true, 105}, {100, true, 120}, {100, false, 80}, {39, true, 40}, {20, false, 20},
               {999, true, 1019}, {4000, true, 4200}, {10000, false, 9500}, {22000, true, 22050}};
  for (const auto& s : steps) EXPECT_EQ(ParamEqPage::StepFrequency(s.from, s.up, 44100), s.to) << s.from << (s.up ? " up" : " down");
  EXPECT_EQ(ParamEqPage::StepWidth(100, false), 25);
  EXPECT_EQ(ParamEqPage::StepWidth(1900, true), 2000);
  // A gain step is 10, or 1 dB; 185 would pass the upper limit, so the result is 180.
  EXPECT_EQ(ParamEqPage::StepGain(175, true), 180);

  // The 9-band page is needed because the width of band 9 is stepped below.
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page, 3));
  // The value is changed through the interface while the page is open, and the arrow must step
  // from this 95 and not from what the page showed when it opened.
  params->SetFrequency2(95);
  page.Spin(IDC_PEQ_FREQUENCY_SPIN1 + 1, 1);
  EXPECT_EQ(Values().frequency[1], 105);
  EXPECT_EQ(page.Text(IDC_PEQ_FREQUENCY1 + 1), "105");
  params->SetWidth9(100);
  page.Spin(IDC_PEQ_WIDTH_SPIN1 + 8, -1);
  EXPECT_EQ(Values().width[8], 25);
  EXPECT_EQ(page.Text(IDC_PEQ_WIDTH1 + 8), "0.025");
  // A width of 0.025 octaves gives a Q of about 57.71, by the same rule as WidthToQ.
  EXPECT_EQ(page.Text(IDC_PEQ_Q1 + 8), "(Q:57.71)");
  page.Spin(IDC_PEQ_LOW_GAIN_SPIN, 1);
  EXPECT_EQ(Values().lowShelfGain, 10);
  EXPECT_EQ(page.Text(IDC_PEQ_LOW_GAIN), "1.0");
}

TEST_F(ParamEqPageTest, TypedTextIsLimitedAndCommitsOnEnterAndTab) {
  // The rate and the frequency are set before the page opens, because the limiting happens while
  // the page fills its controls. Half of 8000 is 4000.
  params->SetSampleRate(8000);
  params->SetFrequency3(16000);
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page, 1));
  EXPECT_EQ(Values().frequency[2], 4000) << "filling the controls limits the frequencies to half the rate";
  EXPECT_EQ(page.Text(IDC_PEQ_FREQUENCY1 + 2), "4000");
  // The shown text and the stored value are separate columns because they can differ: -3.47 is
  // shown rounded as -3.5 but stored as -34, cut toward zero. Where field is null the setting
  // belongs to a band, and the loop finds it from the control id and the band index.
  const struct {
    int id;
    const char* text;
    const char* shown;
    int32_t ParamEqSettings::*field;
    int band;
    int stored;
  } cases[] = {
      {IDC_PEQ_FREQUENCY1, "5000", "4000", nullptr, 0, 4000},
      {IDC_PEQ_FREQUENCY1 + 1, "3", "20", nullptr, 1, 20},
      {IDC_PEQ_GAIN1, "letters", "0.0", nullptr, 0, 0},
      {IDC_PEQ_GAIN1 + 1, "25", "18.0", nullptr, 1, 180},
      {IDC_PEQ_GAIN1 + 2, "-3.47", "-3.5", nullptr, 2, -34},
      {IDC_PEQ_WIDTH1 + 3, "7", "2.000", nullptr, 3, 2000},
      {IDC_PEQ_OUTPUT_GAIN, "-6", "-6.0", &ParamEqSettings::outputGain, 0, -60},
      {IDC_PEQ_HIGH_FREQUENCY, "9000", "4000", &ParamEqSettings::highShelfFrequency, 0, 4000},
  };
  for (const auto& c : cases) {
    page.Type(c.id, c.text);
    EXPECT_EQ(page.Text(c.id), c.shown) << c.text;
    const ParamEqSettings s = Values();
    int32_t stored;
    // The choice by id relies on the resource ids being in the order frequencies, gains, widths.
    // Renumbering them would make this read the wrong array.
    if (c.field) {
      stored = s.*c.field;
    } else if (c.id < IDC_PEQ_GAIN1) {
      stored = s.frequency[c.band];
    } else if (c.id < IDC_PEQ_WIDTH1) {
      stored = s.gain[c.band];
    } else {
      stored = s.width[c.band];
    }
    EXPECT_EQ(stored, c.stored) << c.text;
  }
  // The 7 typed for band 4 was limited to 2 octaves, which gives a Q of 2 / (4 - 1) = 0.67.
  EXPECT_EQ(page.Text(IDC_PEQ_Q1 + 3), "(Q:0.67)");

  // Tab away commits too.
  SetFocus(page.Item(IDC_PEQ_GAIN1 + 4));
  SetDlgItemText(page.dialog, IDC_PEQ_GAIN1 + 4, "4.2");
  // Moving the focus to another edit is what commits the text, since no Enter was sent. Pump then
  // lets the pending messages run before the value is read.
  SetFocus(page.Item(IDC_PEQ_GAIN1));
  page.Pump();
  EXPECT_EQ(Values().gain[4], 42);
  EXPECT_EQ(page.Text(IDC_PEQ_GAIN1 + 4), "4.2");
}

TEST_F(ParamEqPageTest, ResetKeepsTheBandModeAndTwoOpenPagesCommitToTheirOwnFilters) {
  page_host::ShownPage nine;
  ASSERT_TRUE(Show(nine, 3));
  params->SetGain9(100);
  params->SetFrequency1(77);
  params->SetHighShelfGain(-50);
  nine.Click(IDC_PEQ_RESET);
  ParamEqSettings s = Values();
  // The filter's own default is mode 0, so Reset must restore every other value without copying
  // that one: the page that is open shows nine bands.
  EXPECT_EQ(s.bandMode, 3);
  EXPECT_EQ(s.gain[8], 0);
  EXPECT_EQ(s.frequency[0], 63);
  EXPECT_EQ(s.highShelfGain, 0);
  EXPECT_EQ(nine.Text(IDC_PEQ_GAIN1 + 8), "0.0");

  ComPtr<IBaseFilter> second;
  ASSERT_EQ(plugin.Create(CLSID_ParamEqFilter, &second), S_OK);
  ComPtr<IParametricEqParams> secondParams;
  ASSERT_EQ(second.As(&secondParams), S_OK);
  page_host::ShownPage other;
  ASSERT_TRUE(other.Open(plugin, kPages[0], second.Get(), IDC_PEQ_VIEW));
  // The first page is typed into after the second has opened, so page state shared between the two
  // instances would send this 3 to the wrong filter.
  nine.Type(IDC_PEQ_GAIN1, "3");
  other.Type(IDC_PEQ_GAIN1, "-9");
  int a = 0, b = 0;
  params->GetGain1(&a);
  secondParams->GetGain1(&b);
  EXPECT_EQ(a, 30);
  EXPECT_EQ(b, -90);
}

// The view's curve, recomputed from the settings, beside the processor's gain measured with sines.
TEST(EqResponseViewCurve, MatchesTheProcessorsMeasuredResponseAtItsColumns) {
  const ParamEqSettings rock{{32, 520, 8200, 20, 100, 60, 80, 610, 700}, {60, -16, 60, -10, 20, 8, 15, 4, -10},
                             {2000, 800, 2000, 800, 1050, 2000, 1000, 100, 400}, -30, 140, 15, 16384, 180, 3};
  EqResponseView view;
  view.sampleRate = 44100;
  view.bandCount = 9;
  for (int k = 0; k < 9; ++k) {
    // The view takes real units, so the stored integers are converted: gains to decibels, widths
    // to octaves and then to Q.
    view.bandFrequency[k] = rock.frequency[k];
    view.bandGain[k] = rock.gain[k] * 0.1;
    view.bandQ[k] = WidthToQ(rock.width[k] * 0.001);
  }
  // These are the shelf and output values of rock converted by hand (-30 is -3 dB, 15 is 1.5 dB).
  // A change to one has to be made in the other.
  view.outputGain = -3;
  view.lowShelfFrequency = 140;
  view.lowShelfGain = 1.5;
  view.highShelfFrequency = 16384;
  view.highShelfGain = 18;
  const int columns = 300;
  const auto curve = view.ComputeCurve(columns);
  ASSERT_EQ(curve.size(), 300u);
  const WaveFormat format = effect_harness::Float32(1);
  for (int j : {0, 40, 90, 150, 200, 250, 290}) {
    const double hz = EqResponseView::ColumnFrequency(j, columns, 22050);
    // A new processor for every column keeps the tail of the previous sine out of the measurement.
    ParamEqProcessor eq;
    eq.SetFormat(&format);
    ParamEqParams::Configure(eq, rock);
    const size_t frames = 88200;
    const auto in = eq_test::Sine(false, 1, 44100, hz, 0.1, frames);
    std::vector<BYTE> out(in.size());
    int written = 0;
    eq.Process(in.data(), static_cast<int>(frames), out.data(), &written);
    // Only the second half of the output is measured, after the filters have settled. Dividing by
    // the input's amplitude of 0.1 turns the result into a gain.
    const double measured = eq_test::Db(eq_test::Amplitude(out, false, 1, 0, 44100, hz, frames / 2, frames / 2) / 0.1);
    EXPECT_NEAR(curve[static_cast<size_t>(j)], measured, 0.1) << "column " << j << ", " << hz << " Hz";
  }
}

TEST(EqResponseViewCurve, LabelsFlatLinesAndNarrowPlots) {
  EqResponseView view;
  view.SetClient(RECT{0, 0, 333, 200});
  const struct {
    double rate;
    std::vector<std::string> labels;
  } cases[] = {{44100, {"10", "100", "1k", "10k"}}, {8000, {"10", "100", "1k"}}, {48000, {"10", "100", "1k", "10k"}}};
  for (const auto& c : cases) {
    // At a rate of 8000 the axis ends at 4000 Hz, which is why the 10k label is missing from that
    // row.
    view.sampleRate = c.rate;
    std::vector<std::string> texts;
    int last = -1;
    for (const auto& l : view.FrequencyLabels()) {
      texts.push_back(l.text);
      EXPECT_GT(l.x, last);
      last = l.x;
    }
    EXPECT_EQ(texts, c.labels) << c.rate;
  }
  EXPECT_EQ(view.FrequencyLabels().front().x, view.Plot().left);

  view.sampleRate = 44100;
  view.bandCount = 9;
  // Only frequencies and Qs are set and the band gains are left alone, so the whole curve must lie
  // at the output gain.
  for (int k = 0; k < 9; ++k) {
    view.bandFrequency[k] = 100.0 * (k + 1);
    view.bandQ[k] = 1.4;
  }
  view.lowShelfFrequency = 20;  // 0 dB shelves add nothing, even at the ends
  view.highShelfFrequency = 20000;
  for (double output : {0.0, -6.0}) {
    view.outputGain = output;
    const auto curve = view.ComputeCurve(293);
    ASSERT_EQ(curve.size(), 293u);
    for (double v : curve) ASSERT_NEAR(v, output, 1e-9);
    // The tiny rounding errors allowed above must not move the line to a neighbouring pixel row.
    EXPECT_EQ(view.LevelRow(curve[100]), view.LevelRow(output));
  }
  EXPECT_TRUE(view.ComputeCurve(0).empty());
  // A wide plot (high DPI) keeps a value for every column.
  EXPECT_EQ(view.ComputeCurve(2500).size(), 2500u);
}

// ---- Pictures ----

// A deliberate change of the look is taken into the references by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(ParamEqPageTest, EachDialogLooksLikeItsReferenceImage) {
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  ASSERT_EQ(presets->ApplyPreset(1), S_OK);
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    page_host::ShownPage page;
    ASSERT_TRUE(Show(page, index));
    // The whole dialog, not the host's default page rectangle.
    SetWindowPos(page.host, nullptr, 0, 0, 860, 460, SWP_NOMOVE | SWP_NOZORDER);
    RECT whole{4, 4, 4 + 800, 4 + 400};
    page.page->Move(&whole);
    // With no control focused, neither a caret nor a focus mark can end up in the picture.
    SetFocus(nullptr);
    page.Pump();
    const QImage shot = page_host::Grab(page.dialog);
    ASSERT_FALSE(shot.isNull());
    const QString path = QStringLiteral(VS_PARAM_EQ_TEST_DIR "/param_eq_page_%1.png").arg(3 + 2 * index);
    // On a platform other than offscreen the variable has no effect and the comparison runs as
    // usual, so references are not overwritten with another platform's rendering.
    if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
      ASSERT_TRUE(shot.save(path));
      continue;
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
    // The picture is kept only when it differs too much, in the current directory, so that it can
    // be compared by eye with the reference.
    if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/param_eq_page_%1_actual.png").arg(3 + 2 * index));
    EXPECT_LE(diff, 0.01);
  }
}

}  // namespace
