// VsFxGraphicEq's two pages under Qt's offscreen platform, created through the plug-in's class
// objects and connected to a real filter: typed values and their limits, the sliders, the mode
// each page sets, Reset, the bands disabled by rate, and one picture per dialog against its
// reference image.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "effects/framework/tests/page_host.h"
#include "effects/graphiceq/graphic_eq_page.h"
#include "effects/graphiceq/graphic_eq_resource.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/graphic_eq_params.h"

// The page classes are linked in here too, for their logic; the plug-in names its help file.
extern const char g_effectHelpFile[];
// A const array at namespace scope has internal linkage by default; the extern declaration just
// before it makes it external, so other objects can link to it.
const char g_effectHelpFile[] = "VSGRAPEQ.HLP";

namespace {

using effect_harness::PluginLibrary;
using vs::com::ComPtr;

// filter and params are two interfaces of one filter object, made anew for each test. They are
// declared after plugin and so are released first, while the library object still exists.
class GraphicEqPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_GraphicEqFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
  }
  // Variant 0 opens the IIR page and 1 the FIR page, both on the fixture's one filter, so a second
  // page sees what the first one stored.
  bool Show(page_host::ShownPage& shown, int variant) {
    return shown.Open(plugin, variant ? CLSID_GraphicEqFirPage : CLSID_GraphicEqIirPage, filter.Get(), IDC_GEQ_RESET);
  }
  // Reads the filter itself and not the page, so a match here proves that an edit arrived there.
  GraphicEqSettings Values() {
    GraphicEqSettings s{};
    params->GetParams(&s);
    return s;
  }

  PluginLibrary plugin{"VsFxGraphicEq"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IGraphicEqParams> params;
};

TEST(GraphicEqPageLogic, TypedTextAndEnabledBands) {
  // The limits are 200 and -600 tenths, so "25" dB becomes 200. "-0.06" is -0.6 tenths, which
  // rounds to -1 where cutting off would give 0, and text that isn't a number counts as 0.
  const struct {
    const char* text;
    int tenths;
    const char* shown;
  } cases[] = {{"25", 200, "20.0"}, {"-70", -600, "-60.0"}, {"0.7", 7, "0.7"}, {"-0.06", -1, "-0.1"}, {"letters", 0, "0.0"}};
  for (const auto& c : cases) {
    const auto e = GraphicEqPage::Parse(c.text);
    EXPECT_EQ(e.tenths, c.tenths) << c.text;
    EXPECT_EQ(e.text, c.shown) << c.text;
  }
  const struct {
    int rate, bands;
  } rates[] = {{44100, 20}, {48000, 20}, {32000, 18}, {22050, 18}, {8000, 14}, {100, 2}};
  for (const auto& r : rates) EXPECT_EQ(GraphicEqPage::EnabledBands(r.rate), r.bands) << r.rate;
}

TEST_F(GraphicEqPageTest, TypedValuesAndSlidersStoreTenthsAndEachPageSetsItsMode) {
  // FIR is set first so that the 0 read after opening comes from the page and not from a default.
  params->SetFirMode(1);
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page, 0));
  EXPECT_EQ(Values().firMode, 0) << "the IIR page sets IIR";
  // Columns 0 to 19 are the bands and 20 is the master, whose second row replaces the 0 from "abc"
  // with -33.
  const struct {
    int column;
    const char* text;
    int tenths;
    const char* shown;
  } cases[] = {{3, "25", 200, "20.0"}, {4, "-70", -600, "-60.0"}, {5, "0.7", 7, "0.7"}, {20, "abc", 0, "0.0"}, {20, "-3.3", -33, "-3.3"}};
  for (const auto& c : cases) {
    page.Type(IDC_GEQ_EDIT0 + c.column, c.text);
    const GraphicEqSettings s = Values();
    EXPECT_EQ(c.column == 20 ? s.masterGain : s.bandGain[c.column], c.tenths) << c.text;
    EXPECT_EQ(page.Text(IDC_GEQ_EDIT0 + c.column), c.shown) << c.text;
  }
  // Arrow keys on band 9's slider: what it stores, in tenths, is what its edit shows.
  HWND slider = page.Item(IDC_GEQ_SLIDER0 + 9);
  SetFocus(slider);
  // PostMessage only queues the key, so each press is pumped before the next. The size of a step
  // is left open: the test asks for a rise and for matching text.
  for (int i = 0; i < 7; ++i) {
    PostMessage(slider, WM_KEYDOWN, VK_UP, 1);
    page.Pump();
  }
  const int moved = Values().bandGain[9];
  EXPECT_GT(moved, 0);
  EXPECT_EQ(page.Text(IDC_GEQ_EDIT0 + 9), GraphicEqPage::TextOf(moved));
  // The slider put at 7 stores 7 tenths and shows "0.7".
  auto* skin = reinterpret_cast<vs::fx::SkinSlider*>(GetWindowLongPtr(slider, GWLP_USERDATA));
  ASSERT_NE(skin, nullptr);
  skin->SetValue(7);
  // The message is sent by hand, with the slider's window in lParam to say which slider moved.
  SendMessage(page.dialog, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(slider));
  EXPECT_EQ(Values().bandGain[9], 7);
  EXPECT_EQ(page.Text(IDC_GEQ_EDIT0 + 9), "0.7");
  EXPECT_EQ(Values().firMode, 0);
  page.Close();

  page_host::ShownPage fir;
  ASSERT_TRUE(Show(fir, 1));
  EXPECT_EQ(Values().firMode, 1) << "the FIR page sets FIR";
  // Band 3 was typed on the IIR page, so "20.0" shows that a new page loads what the filter holds.
  EXPECT_EQ(fir.Text(IDC_GEQ_EDIT0 + 3), "20.0");
  fir.Type(IDC_GEQ_EDIT0, "4");
  EXPECT_EQ(Values().firMode, 1);
  fir.Click(IDC_GEQ_RESET);
  const GraphicEqSettings reset = Values();
  EXPECT_EQ(reset.firMode, 1) << "Reset on the FIR page keeps FIR";
  for (int32_t g : reset.bandGain) EXPECT_EQ(g, 0);
  EXPECT_EQ(fir.Text(IDC_GEQ_EDIT0 + 3), "0.0");
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  presets->ApplyPreset(1);
  EXPECT_EQ(Values().firMode, 0) << "a preset from the host puts it in IIR mode";
  fir.Notify(100);
  EXPECT_EQ(fir.Text(IDC_GEQ_EDIT0), "0.0") << "the filter's notifications change nothing on the page";
}

TEST_F(GraphicEqPageTest, BandsAtOrAboveHalfTheRateAreDisabled) {
  // The rate is stored before the page opens. 22050 Hz leaves 18 bands, so index 17 is the last
  // one enabled, while the master doesn't depend on the rate.
  params->SetSampleRate(22050);
  page_host::ShownPage page;
  ASSERT_TRUE(Show(page, 0));
  EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_GEQ_EDIT0 + 17)));
  EXPECT_FALSE(IsWindowEnabled(page.Item(IDC_GEQ_EDIT0 + 18)));
  EXPECT_FALSE(IsWindowEnabled(page.Item(IDC_GEQ_SLIDER0 + 19)));
  EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_GEQ_MASTER_EDIT)));
  EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_GEQ_MASTER_SLIDER)));
}

// A deliberate change of the look is taken into the references by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(GraphicEqPageTest, EachDialogLooksLikeItsReferenceImage) {
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  ASSERT_EQ(presets->ApplyPreset(1), S_OK);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    page_host::ShownPage page;
    ASSERT_TRUE(Show(page, variant));
    // The host is made larger than the page's rectangle, whose far corner lies at 944, 334.
    SetWindowPos(page.host, nullptr, 0, 0, 1000, 420, SWP_NOMOVE | SWP_NOZORDER);
    RECT whole{4, 4, 4 + 940, 4 + 330};
    page.page->Move(&whole);
    // Without focus no caret or focus mark gets into the picture, and the pump lets pending paints
    // finish before the grab.
    SetFocus(nullptr);
    page.Pump();
    const QImage shot = page_host::Grab(page.dialog);
    ASSERT_FALSE(shot.isNull());
    const QString path = QStringLiteral(VS_GRAPHIC_EQ_TEST_DIR "/graphic_eq_page_%1.png").arg(variant ? "fir" : "iir");
    if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
      ASSERT_TRUE(shot.save(path));
      continue;
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
    if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/graphic_eq_page_%1_actual.png").arg(variant ? "fir" : "iir"));
    EXPECT_LE(diff, 0.01);
  }
}

}  // namespace
