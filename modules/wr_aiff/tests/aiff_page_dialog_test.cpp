// The AIFF writer's settings page as a dialog: it shows the container's format in the lists the
// host allows, closing stores the chosen rate, depth and channels (32 bits as float), a page with
// a list left empty refuses, the colour messages use the page's colours, and it looks like its
// reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kFormat = 2505, kRates = 2508, kDepths = 2510, kChannels = 2515;

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class AiffPageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    writer_ = streams_.Create<IStreamObject>("VNAIFW  ");
    ASSERT_NE(writer_, nullptr);
    page_ = Query<IWriterSettingsPage>(writer_, "VNSTNG  ");
    ASSERT_NE(page_, nullptr);
    IStreamObject* settings = nullptr;
    ASSERT_EQ(page_->GetSettings(&settings), S_OK);
    container_ = Query<IStreamAttributes>(settings, "VNATTR  ");
    settings->Release();
    host_ = MakeHost();
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    if (host_) DestroyWindow(host_);
    if (container_) container_->Release();
    if (page_) page_->Release();
    if (writer_) writer_->Release();
    vs::ui::StopUi();
  }

  void Store(const WaveFormat& format) {
    ASSERT_EQ(container_->SetAttribute("AIFF_Format", 3, format.Bytes(), static_cast<LONG>(format.GetSize())), S_OK);
  }
  WaveFormat Format() {
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    container_->GetAttribute("AIFF_Format", 3, bytes, &size);
    return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void Open() {
    const LONG rectangle[4] = {10, 4, 300, 200};
    dialog_ = page_->CreatePage(host_, rectangle, 0, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    Pump(dialog_);
  }

  Streams streams_;
  IStreamObject* writer_ = nullptr;
  IWriterSettingsPage* page_ = nullptr;
  IStreamAttributes* container_ = nullptr;
  HWND host_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(AiffPageDialogTest, ShowsTheStoredFormat) {
  WaveFormat format;
  format.SetPcm(96000, 24, 1);
  Store(format);
  Open();
  EXPECT_EQ(SelectedText(dialog_, kFormat), "PCM");
  // The host allows every rate and depth: all 15 rates and 5 depths.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kRates, CB_GETCOUNT, 0, 0), 15);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kDepths, CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SelectedText(dialog_, kRates), "96000Hz");
  EXPECT_EQ(SelectedText(dialog_, kDepths), "24bit");
  EXPECT_EQ(SelectedText(dialog_, kChannels), "mono");
  for (int id : {2507, kRates, 2509, kDepths, 2511, kChannels}) {
    EXPECT_TRUE(Visible(dialog_, id)) << id;
    EXPECT_TRUE(Enabled(dialog_, id)) << id;
  }
  // Stereo sound: no speaker assignment to configure.
  for (int id : {2516, 2517, 2518}) EXPECT_FALSE(Visible(dialog_, id)) << id;
}

TEST_F(AiffPageDialogTest, ClosingStoresTheChosenFormat) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  const struct {
    const char* rate;
    const char* depth;
    const char* channels;
    WORD tag, bits, count;
    DWORD samplesPerSec;
  } cases[] = {{"8000Hz", "8bit", "mono", 1, 8, 1, 8000},
               {"192000Hz", "32bit (float)", "stereo", 3, 32, 2, 192000},
               {"48000Hz", "20bit", "stereo", 1, 20, 2, 48000}};
  for (const auto& c : cases) {
    for (auto [id, text] : {std::pair{kRates, c.rate}, {kDepths, c.depth}, {kChannels, c.channels}}) {
      const auto at = SendDlgItemMessage(dialog_, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text));
      ASSERT_GE(at, 0) << text;
      Choose(dialog_, id, static_cast<int>(at));
    }
    ASSERT_EQ(page_->Exchange(1), S_OK);
    const WaveFormat stored = Format();
    EXPECT_EQ(stored.FormatTag(), c.tag) << c.depth;
    EXPECT_EQ(stored.BitsPerSample(), c.bits) << c.depth;
    EXPECT_EQ(stored.Channels(), c.count) << c.channels;
    EXPECT_EQ(stored.SamplesPerSec(), c.samplesPerSec) << c.rate;
  }
  // A list without a selection refuses; the container keeps what it had.
  SendDlgItemMessage(dialog_, kDepths, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(page_->Exchange(1), E_FAIL);
  EXPECT_EQ(Format().BitsPerSample(), 20);
  // Exchange(0) shows the container again.
  ASSERT_EQ(page_->Exchange(0), S_OK);
  EXPECT_EQ(SelectedText(dialog_, kDepths), "20bit");
}

TEST_F(AiffPageDialogTest, ColourMessagesUseThePageColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(page_, "VNATTR  ");
  const DWORD back = RGB(250, 240, 230), text = RGB(90, 0, 90);
  ASSERT_EQ(attributes->SetAttribute("CtrlBackColor", 1, &back, 4), S_OK);
  ASSERT_EQ(attributes->SetAttribute("DlgTextColor", 1, &text, 4), S_OK);
  attributes->Release();
  Open();
  ColourAnswer list = AskColour(dialog_, WM_CTLCOLORLISTBOX, kRates);
  EXPECT_EQ(BrushColour(list.brush), back);
  EXPECT_EQ(list.text, RGB(1, 2, 3));
  ColourAnswer label = AskColour(dialog_, WM_CTLCOLORSTATIC, 2506);
  EXPECT_EQ(label.brush, nullptr);
  EXPECT_EQ(label.text, text);
}

TEST_F(AiffPageDialogTest, LooksLikeItsReferenceImage) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "aiff_page_2514");
}

}  // namespace
