// The WAV writer's settings page as a dialog in the editor: the format list, the source's format
// stored, the page's colours, and its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kFormats = 513, kRates = 516, kDepths = 517, kChannels = 518, kCheckBox = 529;

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class WavePageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { SetUpPage("VNWAVW  "); }
  void Store(const WaveFormat& format) {
    ASSERT_EQ(container_->SetAttribute("Wave_Format", 3, format.Bytes(), static_cast<LONG>(format.GetSize())), S_OK);
  }
  WaveFormat Format() {
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    container_->GetAttribute("Wave_Format", 3, bytes, &size);
    return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void Open() { OpenAt({4, 8, 300, 200}); }
  void Pick(int id, const char* text) {
    const auto at = SendDlgItemMessage(dialog_, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text));
    ASSERT_GE(at, 0) << text;
    Choose(dialog_, id, static_cast<int>(at));
  }
};

// The test's host is the editor: rate, depth and channels come from the source, and the page
// offers the format tags with their subtypes.
TEST_F(WavePageDialogTest, ShowsTheFormatsAndStoresTheSource) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  EXPECT_GE(SendDlgItemMessage(dialog_, kFormats, CB_GETCOUNT, 0, 0), 1);
  const bool listed = Visible(dialog_, kFormats);
  // Without codecs a "PCM" text stands in place of the list.
  EXPECT_NE(listed, Visible(dialog_, 527));
  if (listed) EXPECT_GE(Selection(dialog_, kFormats), 0);
  // 16-bit 44100 Hz: no extensible header to offer.
  EXPECT_FALSE(Enabled(dialog_, kCheckBox));
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Format().FormatTag(), 1);
  EXPECT_EQ(Format().SamplesPerSec(), 44100u);
}

TEST_F(WavePageDialogTest, ColourMessagesUseThePageColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(page_, "VNATTR  ");
  const DWORD back = RGB(210, 230, 210);
  ASSERT_EQ(attributes->SetAttribute("DlgBackColor", 1, &back, 4), S_OK);
  attributes->Release();
  Open();
  EXPECT_EQ(BrushColour(AskColour(dialog_, WM_CTLCOLORDLG, 0).brush), back);
  EXPECT_DEFAULT_COLOUR(dialog_, WM_CTLCOLOREDIT, kFormats);
}

TEST_F(WavePageDialogTest, LooksLikeItsReferenceImage) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "wave_page_504");
}

}  // namespace
