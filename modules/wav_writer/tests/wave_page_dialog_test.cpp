// The WAV writer's settings page as a dialog: the stored PCM format in its lists, choices stored
// as they are made, the extensible-header box following rate and depth, the page's colours, and
// its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kFormats = 513, kRates = 516, kDepths = 517, kChannels = 518, kCheckBox = 529;

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class WavePageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    writer_ = streams_.Create<IStreamObject>("VNWAVW  ");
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
    ASSERT_EQ(container_->SetAttribute("Wave_Format", 3, format.Bytes(), static_cast<LONG>(format.GetSize())), S_OK);
  }
  WaveFormat Format() {
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    container_->GetAttribute("Wave_Format", 3, bytes, &size);
    return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void Open() {
    const LONG rectangle[4] = {4, 8, 300, 200};
    dialog_ = page_->CreatePage(host_, rectangle, 0, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    Pump(dialog_);
  }
  void Pick(int id, const char* text) {
    const auto at = SendDlgItemMessage(dialog_, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text));
    ASSERT_GE(at, 0) << text;
    Choose(dialog_, id, static_cast<int>(at));
  }

  Streams streams_;
  IStreamObject* writer_ = nullptr;
  IWriterSettingsPage* page_ = nullptr;
  IStreamAttributes* container_ = nullptr;
  HWND host_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(WavePageDialogTest, ShowsTheStoredFormatAndStoresEachChoice) {
  WaveFormat format;
  format.SetPcm(22050, 8, 1);
  Store(format);
  Open();
  EXPECT_EQ(SelectedText(dialog_, kRates), "22050Hz");
  EXPECT_EQ(SelectedText(dialog_, kDepths), "8bit");
  EXPECT_EQ(SelectedText(dialog_, kChannels), "mono");
  for (int id : {kRates, kDepths, kChannels}) EXPECT_TRUE(Visible(dialog_, id)) << id;
  // A low rate and depth: the extensible box is there but not open.
  EXPECT_FALSE(Enabled(dialog_, kCheckBox));
  // Each choice is stored as it is made.
  Pick(kRates, "96000Hz");
  EXPECT_EQ(Format().SamplesPerSec(), 96000u);
  EXPECT_TRUE(Enabled(dialog_, kCheckBox));
  Pick(kDepths, "24bit");
  EXPECT_EQ(Format().BitsPerSample(), 24);
  // The box asks for the extensible header.
  Click(dialog_, kCheckBox);
  Pump(dialog_);
  EXPECT_EQ(Format().FormatTag(), 0xFFFE);
  EXPECT_EQ(Format().SamplesPerSec(), 96000u);
  Click(dialog_, kCheckBox);
  Pump(dialog_);
  EXPECT_EQ(Format().FormatTag(), 1);
  // Back at 44100 Hz 16 bits the box closes.
  Pick(kRates, "44100Hz");
  Pick(kDepths, "16bit");
  EXPECT_FALSE(Enabled(dialog_, kCheckBox));
  EXPECT_EQ(Format().BitsPerSample(), 16);
  // Exchange(1) from the host stores what the controls say.
  SendDlgItemMessage(dialog_, kChannels, CB_SETCURSEL, 1, 0);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Format().Channels(), 2);
  EXPECT_GE(SendDlgItemMessage(dialog_, kFormats, CB_GETCOUNT, 0, 0), 1);
}

TEST_F(WavePageDialogTest, ColourMessagesUseThePageColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(page_, "VNATTR  ");
  const DWORD back = RGB(210, 230, 210);
  ASSERT_EQ(attributes->SetAttribute("DlgBackColor", 1, &back, 4), S_OK);
  attributes->Release();
  Open();
  EXPECT_EQ(BrushColour(AskColour(dialog_, WM_CTLCOLORDLG, 0).brush), back);
  EXPECT_EQ(AskColour(dialog_, WM_CTLCOLOREDIT, kRates).brush, nullptr);
}

TEST_F(WavePageDialogTest, LooksLikeItsReferenceImage) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "wave_page_504");
}

}  // namespace
