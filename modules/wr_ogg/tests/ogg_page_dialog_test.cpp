// The Ogg Vorbis writer's settings page as a dialog: the mode decides what is enabled, the bit-rate
// lists keep lower <= standard <= upper, the constant-rate and no-limits boxes exclude each other,
// the encoder's trial guards what is stored, and the page looks like its reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "ui/controls.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kTrack = 2112, kQuality = 2113, kBitrate = 2114, kCbr = 2115, kNoLimits = 2116, kDownmix = 2117,
              kLower = 2118, kStandard = 2119, kUpper = 2120;

class OggPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpPage("VNOGGW  ")); }

  void Set(const char* key, LONG value) { ASSERT_EQ(container_->SetAttribute(key, 1, &value, 4), S_OK); }
  LONG Get(const char* key) {
    LONG value = 0, size = 4;
    container_->GetAttribute(key, 1, &value, &size);
    return value;
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
  int Rate(int id) {
    const auto at = SendDlgItemMessage(dialog_, id, CB_GETCURSEL, 0, 0);
    return at < 0 ? -1 : static_cast<int>(SendDlgItemMessage(dialog_, id, CB_GETITEMDATA, at, 0));
  }
  void ChooseRate(int id, int bitsPerSecond) {
    const int count = static_cast<int>(SendDlgItemMessage(dialog_, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      if (SendDlgItemMessage(dialog_, id, CB_GETITEMDATA, i, 0) == bitsPerSecond) return Choose(dialog_, id, i);
    }
    FAIL() << "no item " << bitsPerSecond;
  }
  void Open() { OpenAt({10, 14, 400, 300}); }
};

TEST_F(OggPageDialogTest, TheModeDecidesWhatIsEnabled) {
  Open();
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kQuality), BST_CHECKED);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kTrack, TBM_GETPOS, 0, 0), 4);
  EXPECT_TRUE(Enabled(kTrack));
  for (int id : {kLower, kStandard, kUpper, kCbr, kNoLimits}) EXPECT_FALSE(Enabled(id)) << id;
  // The editor's host hides the downmix.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, kDownmix)));

  Click(dialog_, kBitrate);
  EXPECT_FALSE(Enabled(kTrack));
  for (int id : {kStandard, kNoLimits}) EXPECT_TRUE(Enabled(id)) << id;
  // The stored settings set no limits: the box is ticked and the limit lists are off.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kNoLimits), BST_CHECKED);
  EXPECT_FALSE(Enabled(kLower));
  EXPECT_FALSE(Enabled(kUpper));
  EXPECT_FALSE(Enabled(kCbr)) << "the two boxes exclude each other";
  // Stereo lists start at 64 kbit/s, in steps of 16 below 500.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kStandard, CB_GETCOUNT, 0, 0), (500 - 64 + 15) / 16);
  EXPECT_EQ(Text(dialog_, kStandard), "128kbps");
}

TEST_F(OggPageDialogTest, TheBitrateListsKeepTheirOrderAndConstantRateTiesThem) {
  Set("ogg_QualityMode", 0);
  Set("ogg_Bitrate", 128000);
  Set("ogg_MinBitrate", 96000);
  Set("ogg_MaxBitrate", 160000);
  Open();
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kBitrate), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kNoLimits), BST_UNCHECKED);
  EXPECT_EQ(Rate(kLower), 96000);
  EXPECT_EQ(Rate(kUpper), 160000);
  ChooseRate(kLower, 192000);
  EXPECT_EQ(Rate(kLower), 128000) << "a lower rate above the standard one goes back to it";
  ChooseRate(kUpper, 64000);
  EXPECT_EQ(Rate(kUpper), 128000);
  ChooseRate(kStandard, 224000);
  EXPECT_EQ(Rate(kLower), 128000);
  EXPECT_EQ(Rate(kUpper), 224000) << "the upper rate follows a standard one above it";
  Click(dialog_, kCbr);
  EXPECT_EQ(Rate(kLower), 224000);
  EXPECT_EQ(Rate(kUpper), 224000);
  EXPECT_FALSE(Enabled(kLower));
  EXPECT_FALSE(Enabled(kNoLimits));
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Get("ogg_QualityMode"), 0);
  EXPECT_EQ(Get("ogg_Bitrate"), 224000);
  EXPECT_EQ(Get("ogg_MinBitrate"), 224000);
  EXPECT_EQ(Get("ogg_MaxBitrate"), 224000);
  Click(dialog_, kCbr);
  Click(dialog_, kNoLimits);
  EXPECT_EQ(Rate(kLower), -1) << "no limits clears both";
  EXPECT_EQ(Rate(kUpper), -1);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Get("ogg_MinBitrate"), -1);
  EXPECT_EQ(Get("ogg_MaxBitrate"), -1);
}

TEST_F(OggPageDialogTest, StoringTriesTheEncoderFirstForTheFormatTheWriterGets) {
  // A 22.05 kHz mono source: the page's settings take its format when the page is asked for again.
  WaveFormat mono;
  mono.SetPcm(22050, 16, 1);
  TestSource feed(streams_, mono);
  IStreamWriter* writer = Query<IStreamWriter>(writer_, "VNWRTE  ");
  ASSERT_EQ(feed.ConnectTo(writer), S_OK);
  Query<IWriterSettingsPage>(writer_, "VNSTNG  ")->Release();
  writer->Release();
  EXPECT_EQ(Get("ogg_Samplerate"), 22050);
  EXPECT_EQ(Get("ogg_Channels"), 1);
  Open();
  Click(dialog_, kBitrate);
  EXPECT_EQ(Text(dialog_, kLower), " 32kbps") << "mono lists start at 32 kbit/s";
  ChooseRate(kStandard, 176000);
  // libvorbisenc has no mode of 176 kbit/s for 22.05 kHz mono.
  EXPECT_EQ(page_->Exchange(1), E_FAIL);
  EXPECT_EQ(Get("ogg_QualityMode"), 1) << "the settings stay as they were";
  ChooseRate(kStandard, 64000);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Get("ogg_Bitrate"), 64000);
  EXPECT_EQ(page_->CanApply(), 1);
  Set("ogg_Bitrate", 176000);
  EXPECT_EQ(page_->CanApply(), 0);
  Click(dialog_, kQuality);
  SendDlgItemMessage(dialog_, kTrack, TBM_SETPOS, TRUE, 7);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  EXPECT_EQ(Get("ogg_Quality"), 700);
  EXPECT_EQ(page_->CanApply(), 1);
}

TEST_F(OggPageDialogTest, LooksLikeItsReferenceImage) {
  Set("ogg_QualityMode", 0);
  Set("ogg_Bitrate", 160000);
  Set("ogg_MinBitrate", 128000);
  Set("ogg_MaxBitrate", 192000);
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "ogg_page_2111");
}

}  // namespace
