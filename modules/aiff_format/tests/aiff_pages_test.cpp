/*
 * Drives the writer and reader pages without windows: tests set list selections, call the page
 * methods and look at the lists, the speaker text and the tables stored in the profile. A fake
 * dialog takes the place of the real one; its edit runs when the page fetches the tables, so a
 * test decides what the user changed and whether OK was chosen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/reg_profile.h"
#include "common/stream/host_info.h"
#include "modules/aiff_format/aiff_channel_tables.h"
#include "modules/aiff_format/aiff_settings_pages.h"

namespace {

// Stands in for the channel-assign dialog: records the tables it was given and answers OK with
// an edit of its own.
class FakeAssignDialog final : public IChannelAssignSetting {
 public:
  // The fake lives on the stack of a test, so reference counts have no effect on its lifetime.
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return 0; }
  void Destroy(DWORD) override {}
  HRESULT SetTables(const ChannelTable* a, const ChannelTable* b) override {
    givenA = *a;
    givenB = *b;
    return S_OK;
  }
  HRESULT GetTables(ChannelTable* a, ChannelTable* b) override {
    *a = givenA;
    *b = givenB;
    // The edit goes to the table its page would store: the first for the reader page, where input
    // is true, and the second for the writer page.
    edit(input ? *a : *b);
    return S_OK;
  }
  LONG ShowDialog(HWND__*) override { return answer; }
  LONG Exchange(LONG) override { return 0; }

  bool input = false;
  // Zero is OK; another value acts as Cancel.
  LONG answer = 0;
  void (*edit)(ChannelTable&) = [](ChannelTable&) {};
  ChannelTable givenA;
  ChannelTable givenB;
};

class AiffPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegProfile::Create("Software\\Test\\Streams", &profile), S_OK); }
  void TearDown() override { profile->Release(); }
  IStreamProfile* profile = nullptr;
};

std::vector<int> Data(const FormList& list) {
  std::vector<int> data;
  for (const FormItem& item : list.items) data.push_back(item.data);
  return data;
}

TEST_F(AiffPagesTest, Descriptions) {
  WaveFormat f;
  f.SetPcm(48000, 24, 5);
  char text[128];
  // The count is passed on to the string, which reads the buffer only after DescribeAiff has
  // filled it.
  std::string s(text, DescribeAiff(f, profile, {}, text, sizeof(text)));
  EXPECT_EQ(s, "AIFF PCM 48000Hz 24bit 5ch (LRCLsRs)");
  f.SetPcm(44100, 16, 2);
  EXPECT_EQ(std::string(text, DescribeAiff(f, profile, {"one", "two"}, text, sizeof(text))), "AIFF PCM 44100Hz 16bit two");
  f.SetPcm(44100, 16, 8);
  // Past six channels there is no table to name the speakers.
  EXPECT_EQ(std::string(text, DescribeAiff(f, profile, {}, text, sizeof(text))), "AIFF PCM 44100Hz 16bit 8ch (Unknown)");
  WaveFormat flt;
  flt.SetFloat32(44100, 2);
  EXPECT_TRUE(AiffCountsAsFloat(flt));
  EXPECT_FALSE(AiffCountsAsFloat(f));
}

TEST_F(AiffPagesTest, TheEditorChoosesTheFormatItself) {
  WaveFormat f;
  f.SetPcm(22050, 16, 2);
  WaveFormat source;
  source.SetPcm(44100, 16, 2);
  // Host kind 400 outweighs the flags: the lists stay hidden whatever the host could write.
  AiffWriterPage page(&f, source, 400, 0xFFF, profile);
  page.Open();
  EXPECT_FALSE(page.rates.visible);
  EXPECT_FALSE(page.channels.enabled);
  EXPECT_EQ(page.format.items.size(), 1u);
  // Saving succeeds but does nothing, so the 22050 Hz set beforehand must remain.
  EXPECT_EQ(page.Exchange(1), S_OK);
  EXPECT_EQ(f.SamplesPerSec(), 22050u);
}

TEST_F(AiffPagesTest, WriterPageListsWhatTheHostAllows) {
  WaveFormat f;
  f.SetPcm(96000, 24, 2);
  WaveFormat source;
  source.SetPcm(44100, 16, 2);
  // No flags, so the host takes neither rates above 48000 nor depths above 16.
  AiffWriterPage narrow(&f, source, 0, 0, profile);
  narrow.Open();
  EXPECT_EQ(Data(narrow.rates), (std::vector<int>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
  EXPECT_EQ(Data(narrow.depths), (std::vector<int>{8, 16}));
  EXPECT_EQ(narrow.rates.selection, 0);       // 96000 is not offered
  EXPECT_EQ(narrow.depths.SelectedData(0), 16);  // nor 24 bits
  EXPECT_EQ(Data(narrow.channels), (std::vector<int>{1, 2}));
  EXPECT_FALSE(narrow.configureShown);

  AiffWriterPage wide(&f, source, 0, VLS_HOST_WRITE_DEEP | VLS_HOST_WRITE_FAST, profile);
  wide.Open();
  EXPECT_EQ(wide.rates.items.size(), 15u);
  EXPECT_EQ(wide.depths.items.back().text, "32bit (float)");
  // Choosing 32 makes Exchange write a float format, while the untouched rate list still holds the
  // 96000 loaded by Open.
  wide.depths.SelectData(32);
  wide.channels.SelectData(1);
  ASSERT_EQ(wide.Exchange(1), S_OK);
  EXPECT_EQ(f.FormatTag(), kWaveFormatIeeeFloat);
  EXPECT_EQ(f.SamplesPerSec(), 96000u);
  EXPECT_EQ(f.Channels(), 1);
  // One list without a selection is enough to refuse the save.
  wide.rates.selection = -1;
  EXPECT_EQ(wide.Exchange(1), E_FAIL);
}

TEST_F(AiffPagesTest, WriterPageEditsTheSpeakerTableOfTheChosenCount) {
  WaveFormat f;
  f.SetPcm(48000, 16, 6);
  WaveFormat source;
  source.SetPcm(48000, 16, 4);
  AiffWriterPage page(&f, source, 0, 0x2FF, profile);
  page.Open();
  EXPECT_TRUE(page.configureShown);
  EXPECT_TRUE(page.configureEnabled);
  // The list runs from the source's four channels up to six, and the format's own count of 6 is
  // selected.
  EXPECT_EQ(Data(page.channels), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(page.channels.SelectedData(0), 6);
  EXPECT_EQ(page.speakerText, "LRCLfeLsRs");

  FakeAssignDialog dialog;
  dialog.edit = [](ChannelTable& t) {
    const uint8_t order[6] = {0, 1, 4, 5, 2, 3};
    std::copy(order, order + 6, t.order);
  };
  page.Configure(dialog, nullptr);
  EXPECT_EQ(dialog.givenA.count, 4u);  // the source's speakers: L R C Lfe for four channels
  EXPECT_EQ(LoadAiffTable(profile, kAiffWriterSection, 6).order[2], 4);

  // A table that is no mapping is not stored; Cancel stores nothing.
  dialog.edit = [](ChannelTable& t) { t.order[0] = 7; };
  // Channel 7 does not exist among six, so the table from the first edit stays stored.
  page.Configure(dialog, nullptr);
  EXPECT_EQ(LoadAiffTable(profile, kAiffWriterSection, 6).order[0], 0);
  dialog.answer = 1;
  // Applied to the stored order this gives 0 1 2 5 4 3, a valid mapping, so Cancel is the only
  // thing that keeps it from being saved.
  dialog.edit = [](ChannelTable& t) { t.order[2] = 2; t.order[4] = 4; };
  page.Configure(dialog, nullptr);
  EXPECT_EQ(LoadAiffTable(profile, kAiffWriterSection, 6).order[2], 4);

  // Index 0 is the count 4, which has no stored table and shows the built-in speakers.
  page.ChannelChosen(0);
  EXPECT_EQ(page.speakerText, "LRLsRs");
}

TEST_F(AiffPagesTest, ReaderPage) {
  AiffReaderPage page(profile);
  page.Open();
  EXPECT_EQ(Data(page.channels), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(page.speakerText, "LRCLfeLsRs");
  FakeAssignDialog dialog;
  dialog.input = true;
  dialog.edit = [](ChannelTable& t) {
    const uint8_t order[6] = {0, 1, 4, 5, 2, 3};
    std::copy(order, order + 6, t.order);
  };
  page.Configure(dialog, nullptr);
  // The second table is the default one for six channels, offered next to the table being edited.
  EXPECT_EQ(dialog.givenB.speakerCount, 6u);
  EXPECT_EQ(LoadAiffTable(profile, kAiffReaderSection, 6).order[4], 2);
  // Index 1 is the count 4, since the reader's list starts at 3.
  page.ChannelChosen(1);
  EXPECT_EQ(page.speakerText, "LRLsRs");
  // With no count chosen, Configure returns before it uses the dialog.
  page.channels.selection = -1;
  page.Configure(dialog, nullptr);
  EXPECT_EQ(page.speakerText, "Unknown");
}

}  // namespace
