// The encoder's settings page, offscreen: what it shows for the filter's settings, the limits of
// its fields, how the mode follows the MPEG type, and what it applies.
#include <gtest/gtest.h>

#include "com/task_memory.h"
#include "filters/common/tests/page_site.h"
#include "filters/mpegencoder/mpeg_encoder_page.h"
#include "filters/mpegencoder/tests/mpeg_encoder_test_support.h"
#include "ui/controls.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace mpegenctest {
namespace {

using P = MpegEncoderParams;

using Site = filtertest::PageSite;

// The page of the library, shown for a filter of the library whose video input is connected or not.
class MpegEncoderPageTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_TRUE(vs::ui::StartUi());
    filter = library.Create(CLSID_MpegEncoder);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_EQ(filter.As(&options), S_OK);
  }
  // The page is closed first, as it works on the filter, then the graph and the interface pointers
  // are dropped. Everything is released before the base class tears down and before `library`
  // itself goes.
  void TearDown() override {
    Close();
    graph.reset();
    source = nullptr;
    params = nullptr;
    options = nullptr;
    filter = nullptr;
    FilterTest::TearDown();
  }
  void ConnectVideo() {
    graph = std::make_unique<filtertest::Graph>();
    source = TestPushSource::Create(VideoType(kI420, 352, 288, 333667));
    ASSERT_EQ(graph->Chain({source->Filter(), filter.Get()}), S_OK);
    ASSERT_EQ(params->IsVideoConnected(), 1);
  }
  // Brings the page up in steps that build on each other: site, objects, size, window. The title
  // is copied out since GetPageInfo allocates its strings and the caller frees them.
  void Open() {
    page = library.Create<IPropertyPage>(CLSID_MpegEncoderPage);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    IUnknown* objects[1] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    title = vs::kernel::Utf16ToUtf8(info.pszTitle);
    CoTaskMemFree(info.pszTitle);
    // Created without WS_VISIBLE and never shown, so the page runs offscreen.
    parent = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
    dialog = GetWindow(parent, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
  }
  // Undoes Open in reverse; the early return lets TearDown call it for a test that never opened
  // the page. The site is taken back before the page goes.
  void Close() {
    if (!page) return;
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    if (parent) DestroyWindow(parent);
    parent = dialog = nullptr;
  }
  HWND Item(int id) { return GetDlgItem(dialog, id); }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  bool Checked(int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  UINT Number(int id) { return GetDlgItemInt(dialog, id, nullptr, FALSE); }
  LRESULT Selected(int id) { return SendMessage(Item(id), CB_GETCURSEL, 0, 0); }
  void Click(int id) { SendMessage(Item(id), BM_CLICK, 0, 0); }
  // Types `value` into the edit and moves the focus away.
  void Type(int id, UINT value) {
    SetDlgItemInt(dialog, id, value, FALSE);
    // SetDlgItemInt moves no focus, so the notification that makes the page check the number is
    // sent by hand.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(Item(id)));
  }
  // CB_GETLBTEXT takes no buffer length, so the 64 bytes have to hold the longest entry.
  std::string ListItem(int id, int index) {
    char text[64] = {};
    SendMessage(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }

  // Declared first and so destroyed last: the pointers below refer to objects whose code lives in
  // this module.
  filtertest::FilterLibrary library{"VsMpegEncoder"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IMpegEncoderParams> params;
  ComPtr<IMpegEncoderOptions> options;
  std::unique_ptr<filtertest::Graph> graph;
  ComPtr<TestPushSource> source;
  Site site;
  ComPtr<IPropertyPage> page;
  std::string title;
  HWND parent = nullptr;
  HWND dialog = nullptr;
};

// All settings at their defaults: the page shows the defaults, and applying writes them out.
TEST_F(MpegEncoderPageTest, DefaultsShownAndApplied) {
  ConnectVideo();
  Open();
  EXPECT_EQ(title, "Velnor MPEG Encode Filter");
  // The control ids used in these tests: 1022 average and 1030 maximum rate in kbps, 1010 MPEG-1,
  // 1011 MPEG-2, 1023 constant, 1024 variable, 1020 frame rate, 1025 audio rate, 1005 "No
  // Recompression".
  EXPECT_EQ(Number(1022), 4000u);
  EXPECT_EQ(Number(1030), 8000u);
  EXPECT_FALSE(Enabled(1030));
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1010));
  EXPECT_TRUE(Checked(1023));
  EXPECT_TRUE(Enabled(1023));
  // List positions start at 0 and frame rate codes at 1, so position 3 is applied as code 4. The
  // audio list needs no shift: position 5 is code 5.
  EXPECT_EQ(Selected(1020), 3);
  EXPECT_EQ(ListItem(1020, 3), "29.97");
  EXPECT_EQ(SendMessage(Item(1020), CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(Selected(1025), 5);
  EXPECT_EQ(ListItem(1025, 5), "192");
  EXPECT_EQ(ListItem(1025, 0), " 64");
  EXPECT_EQ(ListItem(1025, 9), "384");
  EXPECT_FALSE(Enabled(1005));  // the filter offers no "No Recompression"

  // The notification alone, with the selection unchanged, makes the page dirty.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1025, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(1025)));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  ASSERT_EQ(page->Apply(), S_OK);
  MpegEncoderParams p{};
  ASSERT_EQ(params->GetParams(&p), S_OK);
  const std::pair<int, int32_t> written[] = {{P::kMpegType, 0},        {P::kFrameRateCode, 4},
                                             {P::kAverageBitRate, 4000000}, {P::kTypeCompanion, 2},
                                             {P::kAudioBitRateCode, 5}, {P::kRateMode, 1},
                                             {P::kMaximumBitRate, 8000000}, {P::kMaximumBitRateAgain, 8000000},
                                             {P::kAverageBitRateShown, 4000000}};
  // Every setting the page does not write must still be -1. The rates shown in kbps are written in
  // bits per second, 4000 as 4000000.
  MpegEncoderParams expected{};
  std::fill(std::begin(expected.value), std::end(expected.value), -1);
  for (const auto& [index, value] : written) expected.value[index] = value;
  for (int i = 0; i < P::kCount; ++i) EXPECT_EQ(p.value[i], expected.value[i]) << i;
}

TEST_F(MpegEncoderPageTest, BitRateFieldsAreLimited) {
  ConnectVideo();
  Open();
  struct Case {
    int id;
    UINT typed, average, shown;
  };
  // An average of 0 leaves the average field alone. The average is held to 500..14000 and the
  // maximum to the average..14000: 3000 typed against an average of 4000 becomes 4000.
  const Case cases[] = {
      {1022, 300, 0, 500}, {1022, 20000, 0, 14000}, {1022, 6000, 0, 6000},
      {1030, 3000, 4000, 4000}, {1030, 20000, 4000, 14000}, {1030, 9000, 4000, 9000},
  };
  for (const Case& c : cases) {
    // Needed since the rows before left 6000 there, which would raise the lower limit to 6000.
    if (c.average) SetDlgItemInt(dialog, 1022, c.average, FALSE);
    Type(c.id, c.typed);
    EXPECT_EQ(Number(c.id), c.shown) << c.id << " " << c.typed;
  }
}

TEST_F(MpegEncoderPageTest, ModeFollowsTheMpegType) {
  ConnectVideo();
  Open();
  Click(1024);
  EXPECT_TRUE(Checked(1024));
  EXPECT_TRUE(Enabled(1030));
  Click(1010);  // MPEG-1: constant only
  EXPECT_TRUE(Checked(1023));
  EXPECT_FALSE(Checked(1024));
  EXPECT_FALSE(Enabled(1023));
  EXPECT_FALSE(Enabled(1030));
  Click(1011);  // MPEG-2 again: the variable mode chosen before
  EXPECT_TRUE(Checked(1024));
  EXPECT_TRUE(Enabled(1024));
  EXPECT_TRUE(Enabled(1030));
  // Deactivation keeps the choice in the page, apply hands it over.
  ASSERT_EQ(page->Deactivate(), S_OK);
  // The page is no longer active, so Apply has to work from what it kept when it was deactivated.
  ASSERT_EQ(page->Apply(), S_OK);
  MpegEncoderParams p{};
  ASSERT_EQ(params->GetParams(&p), S_OK);
  EXPECT_EQ(p.value[P::kRateMode], 2);
  EXPECT_EQ(p.value[P::kMpegType], 0);
  const RECT rect{0, 0, 400, 300};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  // Activation makes a new window, so the old handle is of no use.
  dialog = GetWindow(parent, GW_CHILD);
  EXPECT_TRUE(Checked(1024));
  EXPECT_TRUE(Enabled(1030));
}

TEST_F(MpegEncoderPageTest, WithoutVideoTheVideoGroupIsOff) {
  Open();
  // 1005 would be off in any case, as the filter does not offer the option here.
  for (int id : {1005, 1010, 1011, 1020, 1022, 1023, 1024, 1030}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(1025));
}

// With "No Recompression" offered and checked, every video control is off; applying still writes
// the settings as shown and hands both options over.
TEST_F(MpegEncoderPageTest, NoRecompressionTurnsTheVideoOff) {
  ConnectVideo();
  MpegEncoderParams set{};
  // Both values set below differ from the defaults, 25 fps and variable instead of 29.97 and
  // constant, so finding them after Apply shows that they survive it with the controls off.
  std::fill(std::begin(set.value), std::end(set.value), -1);
  set.value[P::kRateMode] = 2;
  set.value[P::kFrameRateCode] = 3;
  ASSERT_EQ(params->SetParams(&set), S_OK);
  ASSERT_EQ(options->SetOptions(1, 0), S_OK);
  Open();
  EXPECT_TRUE(Enabled(1005));
  EXPECT_TRUE(Checked(1024));
  Click(1005);
  EXPECT_TRUE(Checked(1005));
  for (int id : {1010, 1011, 1020, 1022, 1023, 1024, 1030}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(1025));
  ASSERT_EQ(page->Apply(), S_OK);
  LONG offer = 0, no = 0;
  ASSERT_EQ(options->GetOptions(&offer, &no), S_OK);
  EXPECT_EQ(offer, 1);
  EXPECT_EQ(no, 1);
  MpegEncoderParams p{};
  ASSERT_EQ(params->GetParams(&p), S_OK);
  EXPECT_EQ(p.value[P::kFrameRateCode], 3);
  EXPECT_EQ(p.value[P::kRateMode], 2);
  // Cleared again: the controls come back, the maximum with the variable mode.
  Click(1005);
  EXPECT_TRUE(Enabled(1022));
  EXPECT_TRUE(Enabled(1030));
}

TEST_F(MpegEncoderPageTest, ConnectsOnlyToTheEncoder) {
  // The page is made by hand, since Open expects SetObjects to succeed.
  ComPtr<IPropertyPage> other = library.Create<IPropertyPage>(CLSID_MpegEncoderPage);
  ASSERT_TRUE(other);
  Site s;
  ASSERT_EQ(other->SetPageSite(&s), S_OK);
  auto source = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  IUnknown* objects[1] = {source->Filter()};
  EXPECT_EQ(other->SetObjects(1, objects), E_NOINTERFACE);
  // The same call that Close makes is refused here, as the page took no object before it.
  EXPECT_EQ(other->SetObjects(0, nullptr), E_UNEXPECTED);
  // `s` is destroyed before `other`, so the page has to let go of it first.
  ASSERT_EQ(other->SetPageSite(nullptr), S_OK);
}

}  // namespace
}  // namespace mpegenctest
