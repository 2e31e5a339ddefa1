// VsFxTone's page offscreen: the frequency's clamps and steps, the amplitude's clamp with the
// slider, the waveform radios with their pictures, closing without Apply, the preview drawing, and
// the two page helpers of the framework (centred bitmaps, enabling controls inside a rectangle).
#include "com/task_memory.h"
#include "effects/framework/page_support.h"
#include "effects/framework/tests/page_host.h"
#include "effects/generator/tests/page_site.h"
#include "effects/interfaces/tone_generator_params.h"
#include "effects/tone/tone_resource.h"
#include "effects/tone/tone_wave_preview.h"
#include "ui/image_list.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

class TonePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_ToneGenerator, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_TonePropertyPage, filter.Get(), IDC_TONE_FREQUENCY));
    ASSERT_EQ(shown.page->SetPageSite(&site), S_OK);
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  double Frequency() {
    double f = 0;
    params->GetFrequency(&f);
    return f;
  }
  double Amplitude() {
    double a = 0;
    params->GetAmplitude(&a);
    return a;
  }
  int Waveform() {
    int w = -1;
    params->GetWaveform(&w);
    return w;
  }

  PluginLibrary plugin{"VsFxTone"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IToneGeneratorParams> params;
  generator_runs::CountingPageSite site;
  ShownPage shown;
};

TEST_F(TonePageTest, ShowsTheFilterAndReportsItsTopic) {
  EXPECT_EQ(shown.Text(IDC_TONE_FREQUENCY), "440.0");
  EXPECT_EQ(shown.Text(IDC_TONE_AMPLITUDE), "100.00");
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_TONE_SINE), BST_CHECKED);
  PROPPAGEINFO info{};
  ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Simple Tone Generator");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"405");
  EXPECT_EQ(info.dwHelpContext, 0u);
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
}

TEST_F(TonePageTest, TheFrequencyStepsGrowWithTheFrequency) {
  struct Case {
    double from;
    int delta;
    double to;
    const char* text;
  } cases[] = {{39, 1, 40, "40.0"},       {40, 1, 50, "50.0"},       {99, 1, 109, "109.0"},   {100, 1, 120, "120.0"},
               {1000, -1, 950, "950.0"},  {3999, 1, 4049, "4049.0"}, {9990, 1, 10190, "10190.0"},
               {10000, -1, 9500, "9500.0"}, {22000, 1, 22050, "22050.0"}, {0.5, -1, 0.1, "0.1"}};
  for (const Case& c : cases) {
    params->SetFrequency(c.from);
    shown.Spin(IDC_TONE_FREQUENCY_SPIN, c.delta);
    EXPECT_DOUBLE_EQ(Frequency(), c.to) << c.from;
    EXPECT_EQ(shown.Text(IDC_TONE_FREQUENCY), c.text) << c.from;
  }
  EXPECT_EQ(shown.page->IsPageDirty(), S_FALSE) << "the frequency up-down leaves the page clean";
  EXPECT_EQ(site.dirty, 0);
}

TEST_F(TonePageTest, TypedValuesAreClampedToTheirRanges) {
  struct Case {
    int edit;
    const char* typed;
    const char* shown;
    double value;
  } cases[] = {{IDC_TONE_FREQUENCY, "0", "0.1", 0.1},        {IDC_TONE_FREQUENCY, "30000", "22050.0", 22050},
               {IDC_TONE_FREQUENCY, "abc", "0.1", 0.1},      {IDC_TONE_FREQUENCY, "1234.5", "1234.5", 1234.5},
               {IDC_TONE_AMPLITUDE, "150", "100.00", 100},   {IDC_TONE_AMPLITUDE, "-5", "0.00", 0},
               {IDC_TONE_AMPLITUDE, "x", "0.00", 0},         {IDC_TONE_AMPLITUDE, "37.5", "37.50", 37.5}};
  for (const Case& c : cases) {
    shown.Type(c.edit, c.typed);
    EXPECT_EQ(shown.Text(c.edit), c.shown) << c.typed;
    EXPECT_DOUBLE_EQ(c.edit == IDC_TONE_FREQUENCY ? Frequency() : Amplitude(), c.value) << c.typed;
  }
  EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
  EXPECT_GT(site.dirty, 0) << "the site hears of it";
  // 150 % leaves the slider at its maximum: one key step down is 99 %.
  shown.Type(IDC_TONE_AMPLITUDE, "150");
  HWND slider = shown.Item(IDC_TONE_AMPLITUDE_SLIDER);
  SetFocus(slider);
  PostMessage(slider, WM_KEYDOWN, VK_DOWN, 1);
  shown.Pump();
  EXPECT_DOUBLE_EQ(Amplitude(), 99.0);
  EXPECT_EQ(shown.Text(IDC_TONE_AMPLITUDE), "99.00");
  // The amplitude up-down steps by one within 0..100.
  shown.Spin(IDC_TONE_AMPLITUDE_SPIN, 1);
  shown.Spin(IDC_TONE_AMPLITUDE_SPIN, 1);
  EXPECT_DOUBLE_EQ(Amplitude(), 100.0);
  EXPECT_EQ(shown.Text(IDC_TONE_AMPLITUDE), "100.00");
}

TEST_F(TonePageTest, RadiosSetTheWaveformAndClosingWithoutApplyRestoresIt) {
  shown.Click(IDC_TONE_TRIANGLE);
  EXPECT_EQ(Waveform(), 2);
  shown.Click(IDC_TONE_SQUARE);
  EXPECT_EQ(Waveform(), 1);
  shown.Type(IDC_TONE_FREQUENCY, "1000");
  shown.Close();
  EXPECT_EQ(Waveform(), 0) << "the value of the connection";
  EXPECT_DOUBLE_EQ(Frequency(), 440.0);
}

TEST_F(TonePageTest, ApplyKeepsTheChanges) {
  shown.Click(IDC_TONE_SQUARE);
  shown.Type(IDC_TONE_AMPLITUDE, "25");
  ASSERT_EQ(shown.page->IsPageDirty(), S_OK);
  ASSERT_EQ(shown.page->Apply(), S_OK);
  shown.Click(IDC_TONE_TRIANGLE);
  shown.Close();
  EXPECT_EQ(Waveform(), 1);
  EXPECT_DOUBLE_EQ(Amplitude(), 25.0);
}

// The pixels of `window` drawn into a white memory picture of its client size by `draw`.
template <typename Draw>
std::vector<std::vector<COLORREF>> Picture(HWND window, int width, int height, Draw draw) {
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  draw(memory);
  std::vector<std::vector<COLORREF>> pixels(static_cast<size_t>(height), std::vector<COLORREF>(static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y][x] = GetPixel(memory, x, y) & 0xFFFFFF;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return pixels;
}

TEST_F(TonePageTest, PicturesBesideTheRadiosAreCentredAndCutWhenTheAreaIsLower) {
  HWND pad = shown.Item(IDC_TONE_SINE_PICTURE);
  auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(pad, GWLP_HINSTANCE));
  HBITMAP sine = LoadBitmap(module, MAKEINTRESOURCE(IDB_TONE_SINE));
  ASSERT_NE(sine, nullptr);
  BITMAP info{};
  GetObject(sine, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 24);
  EXPECT_EQ(info.bmHeight, 17);
  const auto reference = Picture(pad, 24, 17, [&](HDC dc) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, sine);
    BitBlt(dc, 0, 0, 24, 17, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  });
  DeleteObject(sine);
  int black = 0;
  for (const auto& row : reference) black += static_cast<int>(std::count(row.begin(), row.end(), 0u));
  EXPECT_GT(black, 24) << "a black wave on white";
  // A client area 9 pixels high: the bitmap starts 4 rows above it.
  SetWindowPos(pad, nullptr, 0, 0, 30, 9, SWP_NOMOVE | SWP_NOZORDER);
  const auto cut = Picture(pad, 30, 9, [&](HDC dc) { EXPECT_TRUE(DrawBitmapCentered(pad, dc, IDB_TONE_SINE)); });
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(cut[y][x], reference[y + 4][x]) << x << "," << y;
    for (int x = 24; x < 30; ++x) ASSERT_EQ(cut[y][x], 0xFFFFFFu);
  }
  EXPECT_FALSE(DrawBitmapCentered(pad, nullptr, 999));
}

TEST_F(TonePageTest, ThePreviewDrawsTheGridAndTheWaveInLogicalUnits) {
  // 100 x 80 pixels: logical y +100 at the top row, 0 at row 40, -100 at the bottom edge.
  constexpr int w = 100, h = 80;
  struct Case {
    int waveform;
    double amplitude;
    int topRow;  // the highest row the curve reaches
  } cases[] = {{0, 100, 0}, {0, 50, 20}, {1, 50, 20}, {2, 25, 30}};
  for (const Case& c : cases) {
    ToneWavePreview preview([&](int* waveform, double* amplitude) {
      *waveform = c.waveform;
      *amplitude = c.amplitude;
    });
    const auto pixels = Picture(shown.dialog, w, h, [&](HDC dc) { preview.Draw(dc, w, h); });
    auto count = [&](int y, COLORREF colour) { return std::count(pixels[y].begin(), pixels[y].end(), colour); };
    const COLORREF grid = RGB(169, 145, 221), curve = RGB(45, 45, 45);
    // The guide lines are three units thick, flat-ended across the whole width.
    EXPECT_GE(count(0, grid) + count(0, curve), w - 1) << "top";
    EXPECT_GE(count(40, grid) + count(40, curve), w - 2) << "middle";
    // The bottom line lies on the lower edge (logical -100 is device row h), mostly outside.
    EXPECT_EQ(count(h / 4 + 5, grid), 0) << "nothing between the lines but the curve";
    int top = h;
    for (int y = 0; y < h; ++y) {
      if (count(y, curve) > 0) top = std::min(top, y);
    }
    EXPECT_NEAR(top, c.topRow, 1) << c.waveform << " at " << c.amplitude;
  }
}

TEST_F(TonePageTest, ControlsInsideARectangleAreEnabledOrDisabled) {
  HWND parent = shown.dialog;
  RECT frame{};
  GetWindowRect(shown.Item(IDC_TONE_FREQUENCY), &frame);
  // The edit itself lies inside; the up-down beside it does not; the preview far away neither.
  EXPECT_TRUE(EnableControlsInRect(parent, FALSE, frame.left, frame.top, frame.right, frame.bottom));
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_TONE_FREQUENCY)));
  EXPECT_TRUE(IsWindowEnabled(shown.Item(IDC_TONE_PREVIEW)));
  // One pixel of slack on every side: a rectangle one pixel smaller still takes the edit; two do not.
  EnableControlsInRect(parent, TRUE, frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_TONE_FREQUENCY)));
  EnableControlsInRect(parent, TRUE, frame.left + 1, frame.top + 1, frame.right, frame.bottom);
  EXPECT_TRUE(IsWindowEnabled(shown.Item(IDC_TONE_FREQUENCY)));
  // An empty rectangle stands for the parent's own: every control inside it, but not one that
  // sticks out of it.
  RECT page{};
  GetWindowRect(parent, &page);
  HWND outside = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, -10, 10, 40, 10, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(outside, nullptr);
  EnableControlsInRect(parent, FALSE, 0, 0, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_TONE_FREQUENCY)));
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_TONE_SINE)));
  EXPECT_TRUE(IsWindowEnabled(outside));
  EnableControlsInRect(parent, TRUE, 0, 0, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(shown.Item(IDC_TONE_SINE)));
  DestroyWindow(outside);
}

}  // namespace
