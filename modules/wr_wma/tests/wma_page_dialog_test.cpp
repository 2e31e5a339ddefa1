// The Windows Media writer's settings page as dialog 702, offscreen against the test catalogue:
// the codec offer, the format list, the boxes the codecs force, an unacceptable source, the
// drop-down width and one reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wr_wma/tests/test_codecs.h"

namespace {

using namespace wave_test;
using namespace dialog_test;
using namespace wma_test;

constexpr int kFormatList = 711, kCodecList = 712, kVbr = 713, kTwoPass = 714, kDrm = 715;

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

class WmaPageTest : public WriterPageTest {
 protected:
  // The catalogue is replaced before the page is made, so that writer, container and page all
  // start from the test codecs. The wrapper stops the setup if SetUpPage fails an assertion.
  void SetUp() override {
    vs::media::SetWmCodecsForTest(TestCodecs());
    ASSERT_NO_FATAL_FAILURE(SetUpPage("VNWMAW  "));
  }
  void TearDown() override {
    // The page goes first, while the catalogue it was built on is still in place.
    WriterPageTest::TearDown();
    vs::media::SetWmCodecsForTest({}, false);
  }
  // Connects a source of `format` so that the page learns it.
  void Source(const WaveFormat& format) {
    // Kept in the fixture so that the source outlives this function and stays connected while the
    // test runs.
    source_ = std::make_unique<TestSource>(streams_, format);
    IStreamWriter* writer = Query<IStreamWriter>(writer_, "VNWRTE  ");
    ASSERT_EQ(source_->ConnectTo(writer), S_OK);
    // The pointer is not needed, so the reference is given back at once; the query itself is what
    // matters here.
    Query<IWriterSettingsPage>(writer_, "VNSTNG  ")->Release();
    writer->Release();
  }
  // Reads what the combo box really holds instead of asking the page. Each text must fit into 256
  // characters, which the test catalogue's descriptions do. On an error the count is -1 and the
  // list comes back empty.
  std::vector<std::string> Items(int id) {
    std::vector<std::string> items;
    const int count = static_cast<int>(SendDlgItemMessage(dialog_, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      SendDlgItemMessage(dialog_, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // Looks the codec up by name because its position depends on the source: Test Lossless is third
  // for stereo but second for six channels. A failed assertion leaves this helper only, not the
  // test that called it.
  void ChooseCodec(const std::string& name) {
    const std::vector<std::string> codecs = Items(kCodecList);
    const auto at = std::find(codecs.begin(), codecs.end(), name);
    ASSERT_NE(at, codecs.end()) << name;
    Choose(dialog_, kCodecList, static_cast<int>(at - codecs.begin()));
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
  bool Checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
  void Open() { OpenAt({10, 14, 400, 300}); }
  std::unique_ptr<TestSource> source_;
};

TEST_F(WmaPageTest, TheCodecOfferAndTheFormatsFollowTheSource) {
  Source(Pcm(44100, 16, 2));
  Open();
  EXPECT_EQ(Items(kCodecList),
            (std::vector<std::string>{"Test Standard", "Test Professional", "Test Lossless", "Test Voice"}));
  EXPECT_EQ(SelectedText(dialog_, kCodecList), "Test Standard");
  // The editor lists exactly the source's channel count, one-pass CBR.
  EXPECT_EQ(Items(kFormatList).size(), 4u);
  // Of the seven standard formats two are mono and one is VBR, which leaves 128, 64, 32 and 96
  // kbps. The last two have other sample rates than the source, so the rate does not narrow the
  // list.
  for (const std::string& item : Items(kFormatList)) EXPECT_NE(item.find("2 channels"), std::string::npos) << item;
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, kTwoPass)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, kDrm)));
  EXPECT_TRUE(Enabled(kVbr));
  Click(dialog_, kVbr);
  // The catalogue entry has a bitrate of 0, hence the odd "0 kbps" in the expected text.
  EXPECT_EQ(Items(kFormatList), (std::vector<std::string>{"0 kbps, 44100 Hz, 2 channels, 16 bit VBR"}));
  // Lossless forces VBR on, Voice both boxes off; each disables them.
  ChooseCodec("Test Lossless");
  EXPECT_TRUE(Checked(kVbr));
  EXPECT_FALSE(Enabled(kVbr));
  EXPECT_FALSE(Checked(kTwoPass));
  ChooseCodec("Test Voice");
  EXPECT_FALSE(Checked(kVbr));
  EXPECT_FALSE(Enabled(kVbr));
  EXPECT_TRUE(Items(kFormatList).empty()) << "no stereo voice format";
  EXPECT_FALSE(Enabled(kFormatList));
  EXPECT_EQ(page_->Exchange(1), E_FAIL) << "nothing selected";
  ChooseCodec("Test Standard");
  // Entry 1 is the 64 kbps format, because the list keeps the catalogue's order within one-pass
  // CBR. Its exact rate of 64016 must reach the container.
  Choose(dialog_, kFormatList, 1);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  LONG bitrate = 0, size = 4;
  container_->GetAttribute("wm_Bitrate", kAttributeInt, &bitrate, &size);
  EXPECT_EQ(bitrate, 64016);
  EXPECT_EQ(page_->CanApply(), 1);
}

TEST_F(WmaPageTest, SurroundSourcesGetTheSurroundCodecsAndFormatsOnly) {
  WaveFormat surround;
  // The mask 0x3F has six bits set, one speaker for each of the six channels.
  surround.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  Source(surround);
  // The editor's host chooses again for a source the settings don't fit: Professional, 6 channels.
  LONG channels = 0, size = 4;
  container_->GetAttribute("wm_Channels", kAttributeInt, &channels, &size);
  EXPECT_EQ(channels, 6);
  Open();
  // Test Standard and Test Voice have no six-channel format and drop out of the offer. Of the
  // professional formats the stereo one and the two-pass VBR one are missing from the list.
  EXPECT_EQ(Items(kCodecList), (std::vector<std::string>{"Test Professional", "Test Lossless"}));
  EXPECT_EQ(Items(kFormatList), (std::vector<std::string>{"384 kbps, 48000 Hz, 6 channels, 24 bit",
                                                          "768 kbps, 96000 Hz, 6 channels, 24 bit"}));
  EXPECT_EQ(page_->CanApply(), 1);
}

TEST_F(WmaPageTest, AnUnacceptableSourceDisablesEveryControl) {
  WaveFormat seven;
  // 0x13F has seven bits set to match the seven channels, so the format is well formed. It is
  // refused because no codec in the catalogue has that many channels.
  seven.SetExtensiblePcm(48000, 16, 7, 16, 0x13F);
  Source(seven);
  Open();
  for (int id : {kCodecList, kFormatList, kVbr}) EXPECT_FALSE(Enabled(id)) << id;
  // Storing has to fail as well, since no format can be selected.
  EXPECT_EQ(page_->Exchange(1), E_FAIL);
  EXPECT_EQ(page_->CanApply(), 0);
}

TEST_F(WmaPageTest, TheDropDownIsAsWideAsItsWidestFormat) {
  // A mono source at 8000 Hz matches the one voice format, whose long description is what this
  // test needs.
  Source(Pcm(8000, 16, 1));
  Open();
  ChooseCodec("Test Voice");
  ASSERT_EQ(Items(kFormatList).size(), 1u);
  RECT box{};
  GetWindowRect(GetDlgItem(dialog_, kFormatList), &box);
  // CB_GETDROPPEDWIDTH gives the width of the opened list in pixels, so it can be compared with
  // the closed box measured above.
  EXPECT_GT(SendDlgItemMessage(dialog_, kFormatList, CB_GETDROPPEDWIDTH, 0, 0), box.right - box.left);
}

TEST_F(WmaPageTest, LooksLikeItsReferenceImage) {
  // Source and catalogue are both fixed, so the picture does not depend on the codecs installed on
  // the machine.
  Source(Pcm(44100, 16, 2));
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "wma_page_702");
}

}  // namespace
