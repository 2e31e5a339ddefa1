// The AIFF writer's settings page as a dialog in the editor: only the format is offered, nothing is
// stored, the colour messages use the page's colours, and it looks like its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kFormat = 2505, kRates = 2508, kDepths = 2510, kChannels = 2515;

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class AiffPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { SetUpPage("VNAIFW  "); }

  void Store(const WaveFormat& format) {
    ASSERT_EQ(container_->SetAttribute("AIFF_Format", 3, format.Bytes(), static_cast<LONG>(format.GetSize())), S_OK);
  }
  WaveFormat Format() {
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    container_->GetAttribute("AIFF_Format", 3, bytes, &size);
    return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void Open() { OpenAt({10, 4, 300, 200}); }
};

// The test's host is the editor (host kind 400): it chooses rate, depth and channels itself, so the
// page offers only the format and stores nothing.
TEST_F(AiffPageDialogTest, TheEditorsPageOffersOnlyTheFormat) {
  WaveFormat format;
  format.SetPcm(96000, 24, 1);
  Store(format);
  Open();
  EXPECT_EQ(SendDlgItemMessage(dialog_, kFormat, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SelectedText(dialog_, kFormat), "PCM");
  for (int id : {2507, kRates, 2509, kDepths, 2511, kChannels, 2516, 2517, 2518}) {
    EXPECT_FALSE(Visible(dialog_, id)) << id;
  }
  for (int id : {2507, kRates, 2509, kDepths, 2511, kChannels, 2516, 2518}) EXPECT_FALSE(Enabled(dialog_, id)) << id;
  ASSERT_EQ(page_->Exchange(1), S_OK);
  const WaveFormat stored = Format();
  EXPECT_EQ(stored.SamplesPerSec(), 96000u);
  EXPECT_EQ(stored.BitsPerSample(), 24);
  EXPECT_EQ(stored.Channels(), 1);
}

TEST_F(AiffPageDialogTest, ColourMessagesUseThePageColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(page_, "VNATTR  ");
  const DWORD back = RGB(250, 240, 230), text = RGB(90, 0, 90);
  ASSERT_EQ(attributes->SetAttribute("CtrlBackColor", 1, &back, 4), S_OK);
  ASSERT_EQ(attributes->SetAttribute("DlgTextColor", 1, &text, 4), S_OK);
  attributes->Release();
  Open();
  ColourAnswer list = AskColour(dialog_, WM_CTLCOLORLISTBOX, kFormat);
  EXPECT_EQ(BrushColour(list.brush), back);
  EXPECT_EQ(list.text, RGB(1, 2, 3));
  // A dialog text colour without its background: the default handling answers.
  EXPECT_DEFAULT_COLOUR(dialog_, WM_CTLCOLORSTATIC, 2506);
}

TEST_F(AiffPageDialogTest, LooksLikeItsReferenceImage) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  Store(format);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "aiff_page_2514");
}

}  // namespace
