// The AIFF reader's settings page as a dialog: the channel counts 3 to 6 with 6 chosen, the speaker
// text following the chosen count, no colours of its own, and its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/testing/reader_support.h"

namespace {

using namespace reader_test;
using namespace dialog_test;

constexpr int kChannels = 2411, kSpeakers = 2414, kConfigure = 2415;
// The "Speaker Assign" dialog's type list.
constexpr int kTypes = 103;

class AiffReaderPageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    const StreamClassInfo* info = streams_.manager->FindClassInfo(StreamId("VNAIFR  ").lo, StreamId("VNAIFR  ").hi);
    ASSERT_NE(info, nullptr);
    void* out = nullptr;
    ASSERT_EQ(info->getSharedObject(&out), S_OK);
    page_ = static_cast<IWriterSettingsPage*>(out);
    host_ = MakeHost();
    const LONG rectangle[4] = {6, 30, 300, 100};
    dialog_ = page_->CreatePage(host_, rectangle, 0, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    Pump(dialog_);
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    if (host_) DestroyWindow(host_);
    vs::ui::StopUi();
  }

  Streams streams_;
  IWriterSettingsPage* page_ = nullptr;
  HWND host_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(AiffReaderPageDialogTest, ShowsTheCountsAndTheSpeakersOfTheChosenOne) {
  ASSERT_EQ(SendDlgItemMessage(dialog_, kChannels, CB_GETCOUNT, 0, 0), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SendDlgItemMessage(dialog_, kChannels, CB_GETITEMDATA, i, 0), 3 + i);
  }
  EXPECT_EQ(SelectedText(dialog_, kChannels), "6ch");
  const std::string six = Text(dialog_, kSpeakers);
  EXPECT_FALSE(six.empty());
  EXPECT_NE(six, "Unknown");
  Choose(dialog_, kChannels, 0);
  const std::string three = Text(dialog_, kSpeakers);
  EXPECT_FALSE(three.empty());
  EXPECT_NE(three, six);
  Choose(dialog_, kChannels, -1);
  EXPECT_EQ(Text(dialog_, kSpeakers), "Unknown");
  // Exchange(0) starts over on 6 channels; Exchange(1) stores nothing.
  EXPECT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(page_->Exchange(0), S_OK);
  EXPECT_EQ(SelectedText(dialog_, kChannels), "6ch");
  EXPECT_EQ(Text(dialog_, kSpeakers), six);
  // The page gives no colours: the messages go to the default handling.
  for (UINT message : {WM_CTLCOLORDLG, WM_CTLCOLORSTATIC, WM_CTLCOLORBTN}) {
    EXPECT_DEFAULT_COLOUR(dialog_, message, message == WM_CTLCOLORDLG ? 0 : kSpeakers);
  }
}

// Configure opens "Speaker Assign" from the page: owned by the page's top-level window, which is
// disabled meanwhile, and active with the focus inside, so the keyboard reaches it.
TEST_F(AiffReaderPageDialogTest, ConfigureOpensSpeakerAssignAsTheActiveDialog) {
  const std::string before = Text(dialog_, kSpeakers);
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    bool ran = false;
    RunModal(
        [&] {
          Click(dialog_, kConfigure);
          return 0L;
        },
        kTypes,
        [&](HWND d) {
          EXPECT_NE(d, host_);
          EXPECT_EQ(GetWindow(d, GW_OWNER), host_);
          EXPECT_FALSE(IsWindowEnabled(host_));
          HWND focus = GetFocus();
          EXPECT_TRUE(focus && IsChild(d, focus));
          Click(d, button);
          if (IsWindowVisible(d)) {
            ADD_FAILURE() << "the button did not take the click";
            EndDialog(d, IDCANCEL);
          }
        },
        &ran);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(IsWindowEnabled(host_));
    EXPECT_EQ(GetActiveWindow(), host_);
    // Nothing was changed in the dialog: the page shows the same assignment.
    EXPECT_EQ(Text(dialog_, kSpeakers), before);
  }
}

TEST_F(AiffReaderPageDialogTest, LooksLikeItsReferenceImage) {
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "aiff_reader_page_2410");
}

}  // namespace
