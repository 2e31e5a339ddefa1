// VsFxDcOffset's page offscreen: the manual text and ranges per bit depth, the percent sign, the
// radio buttons' enable states, the up-down steps, the drawing's colours per mode, and the page
// editing the filter while a graph streams through it.
#include <QImage>

#include "effects/dcoffset/dc_offset_resource.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/dc_offset_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Gives each test the loaded plugin and a way to open the page on a new filter. The tests read the
// parameter object through params, so they can compare what the page stored with what it shows.
class DcOffsetPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  }
  bool Open(ShownPage& shown, short bits, int mode) {
    ComPtr<IBaseFilter> filter;
    if (plugin.Create(CLSID_DcOffsetFilter, &filter) != S_OK || filter.As(&params) != S_OK) return false;
    // Set before the page opens, because InitControls picks the range text, the up-down range and
    // the percent sign from the bit depth once.
    params->SetBitsPerSample(bits);
    params->SetMode(mode);
    return shown.Open(plugin, CLSID_DcOffsetPage, filter.Get(), IDC_DC_EDIT);
  }
  int Offset() const {
    int offset = 0;
    params->GetOffset(&offset);
    return offset;
  }
  // A pixel of `window` as the page's dialog shows it.
  static QRgb Pixel(HWND dialog, HWND window, int x, int y) {
    POINT at{x, y};
    ClientToScreen(window, &at);
    ScreenToClient(dialog, &at);
    QWidget* widget = vs::ui::WidgetOfWindow(dialog);
    // The grabbed image covers the whole dialog, hence the change to dialog coordinates. The 0 for
    // a missing widget has no alpha and so matches none of the opaque colours expected.
    return widget ? widget->grab().toImage().pixel(at.x, at.y) : 0;
  }

  PluginLibrary plugin{"VsFxDcOffset"};
  ComPtr<IDcOffsetParams> params;
};

// Follows a typed text into the stored offset and back into the box, then one step up from there.
// At 24 bits "12.345" is stored as 1234 and shown as 12.34, and a step of 100 makes it 1334; at 8
// bits 127 is already the top and stays.
TEST_F(DcOffsetPageTest, TheManualOffsetFollowsTheUnitOfTheBitDepth) {
  struct Case {
    short bits;
    const char* radio;
    bool percent;
    const char* typed;
    int stored;
    const char* shown;
    int afterUp;
    const char* shownUp;
  } cases[] = {
      {8, "Adjust &DC offset by (-128 to 127)", false, "500", 127, "127", 127, "127"},
      {8, "Adjust &DC offset by (-128 to 127)", false, "-3", -3, "-3", -2, "-2"},
      {16, "Adjust &DC offset by (-32768 to 32767)", false, "-40000", -32768, "-32768", -32758, "-32758"},
      {24, "Adjust &DC offset by (-100% to 100%)", true, "12.345", 1234, "12.34", 1334, "13.34"},
      {32, "Adjust &DC offset by (-100% to 100%)", true, "150", 10000, "100.00", 10000, "100.00"},
  };
  for (const auto& c : cases) {
    // A new page for each case, since a page sets up its range for one bit depth.
    ShownPage shown;
    ASSERT_TRUE(Open(shown, c.bits, 1)) << c.bits;
    EXPECT_EQ(shown.Text(IDC_DC_MANUAL), c.radio);
    EXPECT_EQ(IsWindowVisible(shown.Item(IDC_DC_PERCENT)) != FALSE, c.percent) << c.bits;
    EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_DC_MANUAL), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(shown.Item(IDC_DC_EDIT)));
    shown.Type(IDC_DC_EDIT, c.typed);
    EXPECT_EQ(Offset(), c.stored) << c.bits << " " << c.typed;
    EXPECT_EQ(shown.Text(IDC_DC_EDIT), c.shown);
    shown.Spin(IDC_DC_SPIN, 1);
    EXPECT_EQ(Offset(), c.afterUp) << c.bits << " " << c.typed;
    EXPECT_EQ(shown.Text(IDC_DC_EDIT), c.shownUp);
  }
}

TEST_F(DcOffsetPageTest, TheRadioButtonsSwitchTheModeAndTheControls) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown, 16, 0));
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_DC_AUTOMATIC), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_DC_EDIT)));
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_DC_SPIN)));
  // The box starts empty, so it gets the stored offset even in automatic mode.
  EXPECT_EQ(shown.Text(IDC_DC_EDIT), "0");
  // The up-down does nothing in automatic mode.
  shown.Spin(IDC_DC_SPIN, 1);
  EXPECT_EQ(Offset(), 0);
  shown.Click(IDC_DC_MANUAL);
  int mode = 0;
  params->GetMode(&mode);
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(IsWindowEnabled(shown.Item(IDC_DC_EDIT)));
  shown.Spin(IDC_DC_SPIN, -1);
  // One step at 16 bits is 10, counted from the 0 that the switch to manual took from the box.
  EXPECT_EQ(Offset(), -10);
  shown.Click(IDC_DC_AUTOMATIC);
  params->GetMode(&mode);
  EXPECT_EQ(mode, 0);
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_DC_EDIT)));
  // A refresh from the parameter object keeps the box's text in automatic mode.
  shown.Notify(100);
  EXPECT_EQ(shown.Text(IDC_DC_EDIT), "-10");
}

TEST_F(DcOffsetPageTest, TheDrawingIsGreyInAutomaticModeAndColouredInManualMode) {
  struct Case {
    int mode;
    QRgb ground, bar;
  } cases[] = {{0, qRgb(238, 238, 238), qRgb(192, 192, 192)}, {1, qRgb(255, 255, 255), qRgb(169, 146, 221)}};
  for (const auto& c : cases) {
    ShownPage shown;
    ASSERT_TRUE(Open(shown, 16, c.mode));
    HWND frame = shown.Item(IDC_DC_DRAWING);
    RECT r;
    GetClientRect(frame, &r);
    EXPECT_EQ(r.bottom % 2, 0) << "an even height";
    // The top and bottom bars are two pixels high, so the first and last rows lie inside them. A
    // quarter of the way down is bare ground: near the left edge the unshifted wave is still close
    // to the middle.
    EXPECT_EQ(Pixel(shown.dialog, frame, 1, 0), c.bar) << c.mode;
    EXPECT_EQ(Pixel(shown.dialog, frame, 1, r.bottom - 1), c.bar) << c.mode;
    EXPECT_EQ(Pixel(shown.dialog, frame, 1, r.bottom / 4), c.ground) << c.mode;
  }
}

TEST_F(DcOffsetPageTest, ThePageEditsTheFilterWhileAGraphStreamsThroughIt) {
  using namespace effect_harness;
  ShownPage shown;
  ASSERT_TRUE(Open(shown, 16, 1));
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  constexpr size_t kBlockFrames = 64;
  constexpr size_t kBlocks = 4000;
  source->format = Pcm16(1);
  // Silence, so each output sample equals the offset that was added to it.
  source->data.assign(kBlockFrames * 2 * kBlocks, 0);
  // One block to a buffer: 64 mono frames of 2 bytes are 128 bytes, so block b starts at sample 64
  // * b in the output.
  source->chunkBytes = source->bufferBytes = kBlockFrames * 2;
  ASSERT_EQ(graph.Chain({source.Filter(), shown.filter.Get(), sink.Filter()}), S_OK);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IGraphBuilder> builder(graph.Graph());
  ASSERT_EQ(builder.As(&control), S_OK);
  ASSERT_EQ(builder.As(&events), S_OK);
  ComPtr<IMediaFilter> media;
  ASSERT_EQ(builder.As(&media), S_OK);
  // Without a reference clock the graph runs as fast as it can instead of in real time.
  media->SetSyncSource(nullptr);
  ASSERT_EQ(control->Run(), S_OK);
  // The user steps the offset up while the samples stream.
  LONG code = 0;
  int presses = 0;
  // A timeout of 0 only polls, so the presses go on between the checks. The limit on presses ends
  // the loop if the stream never completes, and the check of code then fails.
  while (events->WaitForCompletion(0, &code) != S_OK && presses < 100000) {
    shown.Spin(IDC_DC_SPIN, 1);
    ++presses;
  }
  // Stopped before the sink is read, so no more samples arrive during the comparison.
  control->Stop();
  EXPECT_EQ(code, EC_COMPLETE);
  // Each block ran with one offset, and later blocks never with an older one.
  const auto samples = Int16Of(sink->Bytes());
  ASSERT_EQ(samples.size(), kBlockFrames * kBlocks);
  int16_t previous = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    const int16_t value = samples[b * kBlockFrames];
    for (size_t i = 1; i < kBlockFrames; ++i) ASSERT_EQ(samples[b * kBlockFrames + i], value) << "block " << b;
    ASSERT_GE(value, previous) << "block " << b;
    // Steps of 10 from 0 reach 32760, and the next one is cut to 32767, the only value allowed
    // that is not a multiple of 10.
    ASSERT_TRUE(value % 10 == 0 || value == 32767) << "whole up-down steps, up to the range's end: " << value;
    previous = value;
  }
  // A press adds at most 10, so after 50 presses no block may hold more than 500.
  EXPECT_LE(previous, std::min(10 * presses, 32767));
}

}  // namespace
