// The AU writer's settings page as a dialog: it shows the stored encoding, stores the chosen one
// with the format it needs, answers the colour messages with the page's colours, and looks like its
// reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kList = 2305;

class AuPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpPage("VNAUW   "));
    pageAttributes_ = Query<IStreamAttributes>(page_, "VNATTR  ");
  }
  void TearDown() override {
    if (pageAttributes_) pageAttributes_->Release();
    WriterPageTest::TearDown();
  }

  void SetType(DWORD type) { ASSERT_EQ(container_->SetAttribute("Au_FileType", 1, &type, 4), S_OK); }
  DWORD Type() {
    DWORD type = 0;
    LONG size = 0;
    container_->GetAttribute("Au_FileType", 1, &type, &size);
    return type;
  }
  WaveFormat Format() {
    WaveFormat format;
    BYTE bytes[64] = {};
    LONG size = sizeof(bytes);
    if (container_->GetAttribute("Au_Format", 3, bytes, &size) == S_OK) format = WaveFormat::FromBytes(bytes, size);
    return format;
  }
  void SetColour(const char* key, DWORD colour) {
    ASSERT_EQ(pageAttributes_->SetAttribute(key, 1, &colour, 4), S_OK);
  }
  HWND Open() {
    OpenAt({12, 20, 300, 100});
    return dialog_;
  }

  IStreamAttributes* pageAttributes_ = nullptr;
};

TEST_F(AuPageDialogTest, OpensOnTheStoredEncodingAtThePageRectangle) {
  // The six encodings in list order; 3, 4 and 5 show as linear.
  const struct {
    DWORD stored;
    const char* shown;
  } cases[] = {{27, "A-Law"}, {23, "ADPCM(G.721)"}, {4, "Au(Linear)"}, {7, "64bitIEEEfloatingPoint"}};
  for (const auto& c : cases) {
    SetType(c.stored);
    Open();
    EXPECT_EQ(SendDlgItemMessage(dialog_, kList, CB_GETCOUNT, 0, 0), 6) << c.stored;
    EXPECT_EQ(SelectedText(dialog_, kList), c.shown) << c.stored;
    RECT place;
    GetWindowRect(dialog_, &place);
    POINT corner{place.left, place.top};
    ScreenToClient(host_, &corner);
    EXPECT_EQ(corner.x, 12);
    EXPECT_EQ(corner.y, 20);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(AuPageDialogTest, ClosingStoresTheChosenEncodingWithItsFormat) {
  SetType(2);
  Open();
  // The items' data are the codes; the format follows the code at the source's rate and channels.
  const struct {
    const char* name;
    DWORD type;
    WORD tag, bits;
  } cases[] = {{"mu-Law", 1, 1, 16}, {"Au(Linear)", 2, 1, 8}, {"32bitIEEEfloatingPoint", 6, 3, 32},
               {"ADPCM(G.721)", 23, 1, 16}, {"64bitIEEEfloatingPoint", 7, 3, 32}};
  for (const auto& c : cases) {
    const auto at = SendDlgItemMessage(dialog_, kList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(c.name));
    ASSERT_GE(at, 0) << c.name;
    EXPECT_EQ(static_cast<DWORD>(SendDlgItemMessage(dialog_, kList, CB_GETITEMDATA, at, 0)), c.type);
    Choose(dialog_, kList, static_cast<int>(at));
    // A selection change alone stores nothing.
    EXPECT_NE(Type(), c.type == 2 ? 0u : c.type);
    ASSERT_EQ(page_->Exchange(1), S_OK);
    EXPECT_EQ(Type(), c.type) << c.name;
    const WaveFormat format = Format();
    EXPECT_EQ(format.FormatTag(), c.tag) << c.name;
    EXPECT_EQ(format.BitsPerSample(), c.bits) << c.name;
    EXPECT_EQ(format.SamplesPerSec(), 44100u);
    EXPECT_EQ(format.Channels(), 2);
  }
  // Exchange(0) shows what is stored again.
  SetType(27);
  ASSERT_EQ(page_->Exchange(0), S_OK);
  EXPECT_EQ(SelectedText(dialog_, kList), "A-Law");
}

TEST_F(AuPageDialogTest, ColourMessagesUseThePageColours) {
  Open();
  // Unset colours leave the messages to the default handling.
  EXPECT_DEFAULT_COLOUR(dialog_, WM_CTLCOLORSTATIC, 2306);

  SetColour("DlgBackColor", RGB(200, 220, 240));
  SetColour("DlgTextColor", RGB(128, 0, 0));
  SetColour("CtrlBackColor", RGB(255, 255, 200));
  SetColour("CtrlTextColor", RGB(0, 0, 160));
  for (UINT message : {WM_CTLCOLORDLG, WM_CTLCOLORSTATIC}) {
    ColourAnswer answer = AskColour(dialog_, message, message == WM_CTLCOLORDLG ? 0 : 2306);
    ASSERT_NE(answer.brush, nullptr) << message;
    EXPECT_EQ(BrushColour(answer.brush), RGB(200, 220, 240)) << message;
    EXPECT_EQ(answer.text, RGB(128, 0, 0)) << message;
  }
  for (UINT message : {WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN, WM_CTLCOLORMSGBOX}) {
    ColourAnswer answer = AskColour(dialog_, message, kList);
    ASSERT_NE(answer.brush, nullptr) << message;
    EXPECT_EQ(BrushColour(answer.brush), RGB(255, 255, 200)) << message;
    EXPECT_EQ(answer.text, RGB(0, 0, 160)) << message;
  }
  // Without a background colour the default handling answers, as with none set.
  SetColour("DlgBackColor", 0xFF000000u);
  EXPECT_DEFAULT_COLOUR(dialog_, WM_CTLCOLORSTATIC, 2306);
}

TEST_F(AuPageDialogTest, LooksLikeItsReferenceImage) {
  SetType(27);
  SetColour("DlgBackColor", RGB(200, 220, 240));
  SetColour("DlgTextColor", RGB(128, 0, 0));
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "au_page_2304");
}

}  // namespace
