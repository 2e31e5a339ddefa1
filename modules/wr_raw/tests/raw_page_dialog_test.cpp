// The RAW writer's settings page as a dialog: it shows the container's layout, only the format,
// data type and byte order are the user's, closing stores them with a fresh format, the colour
// messages use the page's colours, and it looks like its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kRate = 2706, kChannels = 2715, kHeader = 2718, kFooter = 2719;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class RawPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { SetUpPage("VNRAWW  "); }

  void Store(WORD tag, WORD bits, WORD channels, DWORD rate, DWORD header, DWORD footer, DWORD dataType,
             DWORD orderType) {
    WaveFormat format;
    format.SetPcm(rate, bits, channels);
    format.SetFormatTag(tag);
    ASSERT_EQ(container_->SetAttribute("RAW_Format", 3, format.Bytes(), 18), S_OK);
    container_->SetAttribute("RAW_HeaderSize", 1, &header, 4);
    container_->SetAttribute("RAW_FooterSize", 1, &footer, 4);
    container_->SetAttribute("RAW_DataType", 1, &dataType, 4);
    container_->SetAttribute("RAW_OrderType", 1, &orderType, 4);
  }
  DWORD Int(const char* key) {
    DWORD value = 0;
    LONG size = 4;
    container_->GetAttribute(key, 1, &value, &size);
    return value;
  }
  WaveFormat Format() {
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    container_->GetAttribute("RAW_Format", 3, bytes, &size);
    return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void Open() { OpenAt({8, 6, 300, 400}); }
};

TEST_F(RawPageDialogTest, ShowsTheContainerWithOnlyTheFormatChoicesOpen) {
  Store(1, 24, 2, 48000, 12, 34, 1, 1);
  Open();
  EXPECT_TRUE(Checked(dialog_, 2711));
  EXPECT_EQ(Text(dialog_, kRate), "48,000Hz");
  EXPECT_EQ(SelectedText(dialog_, kChannels), "stereo");
  EXPECT_TRUE(Checked(dialog_, 2714));
  EXPECT_TRUE(Checked(dialog_, 2717));
  EXPECT_EQ(Text(dialog_, kHeader), "12");
  EXPECT_EQ(Text(dialog_, kFooter), "34");
  // What only shows the settings is disabled; 24-bit leaves the byte order open, not the data type.
  for (int id : {kRate, kChannels, kHeader, kFooter, 2713, 2714, 2720}) EXPECT_FALSE(Enabled(dialog_, id)) << id;
  for (int id : {2707, 2708, 2709, 2710, 2711, 2712, 2716, 2717, 2721}) EXPECT_TRUE(Enabled(dialog_, id)) << id;
  // The format buttons move the groups' enabling.
  const struct {
    int button;
    bool order, type;
  } cases[] = {{2707, false, true}, {2708, true, true}, {2712, false, false}, {2709, false, false},
               {2710, false, false}, {2711, true, false}};
  for (const auto& c : cases) {
    Click(dialog_, c.button);
    EXPECT_EQ(Enabled(dialog_, 2716), c.order) << c.button;
    EXPECT_EQ(Enabled(dialog_, 2721), c.order) << c.button;
    EXPECT_EQ(Enabled(dialog_, 2713), c.type) << c.button;
  }
}

TEST_F(RawPageDialogTest, ClosingStoresTheChosenLayout) {
  Store(1, 16, 2, 22050, 100, 8, 0, 0);
  Open();
  const struct {
    int button;
    int signedButton, orderButton;
    WORD tag, bits;
    DWORD dataType, orderType;
  } cases[] = {{2707, 2714, 2716, 1, 8, 1, 0}, {2708, 2713, 2717, 1, 16, 0, 1},
               // Both groups disabled: their buttons take no clicks and keep what they show.
               {2709, 2714, 2716, 7, 16, 0, 1}, {2710, 2714, 2716, 6, 16, 0, 1}, {2712, 2714, 2716, 3, 32, 0, 1}};
  for (const auto& c : cases) {
    Click(dialog_, c.button);
    Click(dialog_, c.signedButton);
    Click(dialog_, c.orderButton);
    ASSERT_EQ(page_->Exchange(1), S_OK);
    const WaveFormat format = Format();
    EXPECT_EQ(format.FormatTag(), c.tag) << c.button;
    EXPECT_EQ(format.BitsPerSample(), c.bits) << c.button;
    EXPECT_EQ(format.SamplesPerSec(), 22050u) << c.button;
    EXPECT_EQ(format.Channels(), 2) << c.button;
    EXPECT_EQ(Int("RAW_DataType"), c.dataType) << c.button;
    EXPECT_EQ(Int("RAW_OrderType"), c.orderType) << c.button;
    // The page does not keep header and footer sizes.
    EXPECT_EQ(Int("RAW_HeaderSize"), 0u);
    EXPECT_EQ(Int("RAW_FooterSize"), 0u);
  }
}

TEST_F(RawPageDialogTest, ColourMessagesUseThePageColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(page_, "VNATTR  ");
  const DWORD back = RGB(240, 230, 210), text = RGB(0, 0, 128);
  ASSERT_EQ(attributes->SetAttribute("CtrlBackColor", 1, &back, 4), S_OK);
  ASSERT_EQ(attributes->SetAttribute("CtrlTextColor", 1, &text, 4), S_OK);
  attributes->Release();
  Open();
  ColourAnswer button = AskColour(dialog_, WM_CTLCOLORBTN, 2707);
  EXPECT_EQ(BrushColour(button.brush), back);
  EXPECT_EQ(button.text, text);
  // The dialog's own colours are not set.
  EXPECT_DEFAULT_COLOUR(dialog_, WM_CTLCOLORDLG, 0);
}

TEST_F(RawPageDialogTest, LooksLikeItsReferenceImage) {
  Store(1, 16, 2, 44100, 0, 0, 1, 0);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "raw_page_2704");
}

}  // namespace
