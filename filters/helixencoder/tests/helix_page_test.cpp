// The RealMedia encoder's page under Qt's offscreen platform, on a filter of the library whose video
// pin takes 720x480 frames: the sizes kept in the input's aspect and within their range, the
// audience list under VBR and its clicks, the refused apply, the selection put back when the page
// closes without an apply, and the page's look.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "com/task_memory.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/common/tests/page_site.h"
#include "filters/helixencoder/helix_encoder_interface.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/list_view_images.h"
#include "ui/property_page.h"
#include "ui/tests/ui_test_support.h"
#include "user/ui_forwarders.h"

namespace {

using filtertest::FilterLibrary;
using filtertest::Graph;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// Control ids of the page's dialog. kWidth and kHeight are the two edits tied together by the
// aspect, and kAudiences is the list that Items reads and ClickStateImage clicks.
enum : int { kAudiences = 1010, kWidth = 1023, kHeight = 1025, kKeepAspect = 1027, kResize = 1022, kVbr = 1030 };

// A row of the audience list as Items reads it. The audience is the row's lParam, the index that
// IsAudienceSelected takes, and differs from the row number once the list is filtered.
struct Item {
  int audience;
  bool checked;
};

// SetUp connects the filter but opens no page, so each test calls Open itself. TearDown closes a
// page the test left open.
class HelixPageTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_TRUE(vs::ui::StartUi());
    filter = library.Create(CLSID_HelixEncoder);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter.As(&settings), S_OK);
    graph = std::make_unique<Graph>();
    // The page shows this size while the settings block holds none, so the sizes and the 3:2
    // aspect expected below come from here.
    video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, 720, 480, 400000));
    ASSERT_EQ(graph->Add(filter.Get(), u"encoder"), S_OK);
    ASSERT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IPin> audioPin, videoPin;
    // The enumerator gives the audio pin first. It is fetched only to step past it to the video
    // pin.
    ASSERT_EQ(pins->Next(1, audioPin.ReleaseAndGetAddressOf(), nullptr), S_OK);
    ASSERT_EQ(pins->Next(1, videoPin.ReleaseAndGetAddressOf(), nullptr), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(video->Pin(), videoPin.Get(), nullptr), S_OK);
  }
  void TearDown() override {
    // The page goes first, while its filter, its parent window and the UI still exist. StopUi
    // waits until the fixture has dropped its references.
    if (page) Close();
    graph.reset();
    video = nullptr;
    settings = nullptr;
    filter = nullptr;
    vs::ui::StopUi();
    FilterTest::TearDown();
  }
  // Follows the property page protocol: the site and the objects are set before Activate creates
  // the window, since the page fills its controls from the filter.
  void Open() {
    page = library.Create<IPropertyPage>(CLSID_HelixEncoderPage);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    IUnknown* objects[1] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"RealMedia");
    // The page allocated the title with the task allocator, and the caller owns it.
    CoTaskMemFree(info.pszTitle);
    parent = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, info.size.cx, info.size.cy, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(parent, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    ShowWindow(parent, SW_SHOW);
    // The page's window is the parent's child. The control ids are looked up in it, not in the
    // parent.
    dialog = GetWindow(parent, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
    vs::ui::testing::Pump();
  }
  // Closes without an Apply, so edits not yet applied are dropped. The parent is destroyed only
  // after the page has let go of it, and the null page tells TearDown that nothing is left to
  // close.
  void Close() {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    DestroyWindow(parent);
  }
  // Reads the edit as unsigned. Text that is no number gives 0, as no success flag is asked for.
  int Number(int id) { return static_cast<int>(GetDlgItemInt(dialog, id, nullptr, FALSE)); }
  // Setting the text does not move the focus, so leaving the edit is played by sending
  // EN_KILLFOCUS by hand. Without it, whatever the page does must come from the text change alone.
  void Type(int id, int value, bool leave) {
    SetDlgItemInt(dialog, id, static_cast<UINT>(value), FALSE);
    if (leave) SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  // The message goes straight to the dialog, past the button, so the check mark has to be flipped
  // here first for the page to find the new state.
  void Click(int id) {
    CheckDlgButton(dialog, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  std::vector<Item> Items() {
    HWND list = GetDlgItem(dialog, kAudiences);
    std::vector<Item> items;
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      LVITEM item{};
      // State image 2 is the checked box, stored as 2 << 12 = 0x2000. The state mask keeps the
      // selected and focused bits out of the answer, so the comparison with that one value holds
      // for a selected row too.
      item.mask = LVIF_PARAM | LVIF_STATE;
      item.iItem = i;
      item.stateMask = LVIS_STATEIMAGEMASK;
      SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
      items.push_back({static_cast<int>(item.lParam), item.state == INDEXTOSTATEIMAGEMASK(2)});
    }
    return items;
  }
  // A mouse click on the state image of the list's row `row`, as the user makes it.
  void ClickStateImage(int row) {
    HWND list = GetDlgItem(dialog, kAudiences);
    auto* tree = qobject_cast<QTreeWidget*>(vs::ui::WidgetOfWindow(list));
    ASSERT_NE(tree, nullptr);
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    QPoint at(rect.left() + 1, rect.center().y());
    LVHITTESTINFO hit{{at.x(), at.y()}, 0, -1, 0};
    // Walks right one pixel at a time from the row's left edge until the list's own hit test
    // reports this row's state image, so no indent or icon width is assumed here. If 40 pixels
    // bring no hit, the check below fails.
    for (; at.x() < rect.left() + 40; at.rx()++) {
      hit = LVHITTESTINFO{{at.x(), at.y()}, 0, -1, 0};
      if (SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row && hit.flags == LVHT_ONITEMSTATEICON) {
        break;
      }
    }
    ASSERT_EQ(hit.flags, UINT(LVHT_ONITEMSTATEICON));
    // The loop stops on the first pixel of the image, so the click is moved a little inside it.
    at.rx() += 4;
    QWidget* viewport = tree->viewport();
    // The pointer is put where the click lands, so code that asks for the cursor position and code
    // that reads the event agree.
    QCursor::setPos(viewport->mapToGlobal(at));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    vs::ui::testing::Pump();
  }

  // Declared first and so destroyed last: the code of the filter and of the page lives in this
  // library.
  FilterLibrary library{"VsHelixEncoder"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IHelixEncoderSettings> settings;
  std::unique_ptr<Graph> graph;
  ComPtr<TestPushSource> video;
  ComPtr<IPropertyPage> page;
  filtertest::PageSite site;
  HWND parent = nullptr;
  HWND dialog = nullptr;
};

TEST_F(HelixPageTest, OpensWithTheInputSizeAndKeepsItsAspect) {
  Open();
  // A block never saved has size 0: the input's is shown, resizing off.
  EXPECT_EQ(Number(kWidth), 720);
  EXPECT_EQ(Number(kHeight), 480);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kResize), UINT(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, kKeepAspect), UINT(BST_CHECKED));
  // Taken before any edit, so the reference shows the page as it opens. The 32-bit format without
  // alpha leaves only colours to compare.
  vs::ui::testing::CompareWithReference(
      vs::ui::WidgetOfWindow(dialog)->grab().toImage().convertToFormat(QImage::Format_RGB32),
      VS_HELIX_TEST_DIR "/helix_page_101.png", "helix_page_101_actual.png", 0.01);
  Click(kResize);
  // The typed side is held to its range when the edit is left: 20 becomes 32 and 5000 becomes
  // 2048. The derived side goes down to a multiple of 4 but is not held to the range: 32 * 480 /
  // 720 = 21.3 gives 20, and 2048 gives 3072. The aspect is the input's, not that of the shown
  // pair: 240 gives 360, where the 32 by 20 before it would give 384.
  const struct {
    int edit, typed;
    bool leave;
    int shown, other;
  } cases[] = {
      {kWidth, 639, true, 639, 424},  // 426.5 truncated, then to a multiple of 4
      {kWidth, 20, true, 32, 20},     // the least side, the other from it
      {kHeight, 240, false, 240, 360},
      {kHeight, 5000, true, 2048, 3072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.edit, c.typed, c.leave);
    EXPECT_EQ(Number(c.edit), c.shown);
    EXPECT_EQ(Number(c.edit == kWidth ? kHeight : kWidth), c.other);
  }
  Type(kWidth, 639, true);
  EXPECT_EQ(page->Apply(), S_OK);
  int width = 0, height = 0;
  settings->GetOutputSize(&width, &height);
  EXPECT_EQ(width, 639);
  EXPECT_EQ(height, 424);
}

TEST_F(HelixPageTest, UnderVbrOneAudienceIsCheckedAndAClickMovesIt) {
  Open();
  // Of the default selection 0, 4, 6, 8 and 13, the VBR audiences are 8 and 13.
  Click(kVbr);
  std::vector<Item> items = Items();
  ASSERT_EQ(items.size(), 8u);
  int checked = 0, row13 = -1;
  for (size_t row = 0; row < items.size(); ++row) {
    checked += items[row].checked;
    if (items[row].audience == 8) {
      EXPECT_TRUE(items[row].checked);
    }
    if (items[row].audience == 13) row13 = static_cast<int>(row);
  }
  // Audiences 8 and 13 are both selected, yet just the first of them stays checked.
  EXPECT_EQ(checked, 1);
  ASSERT_GE(row13, 0);
  EXPECT_FALSE(items[size_t(row13)].checked);
  ClickStateImage(row13);
  items = Items();
  // The click reaches the filter at once, before any Apply, so the list and the settings must
  // agree here.
  for (const Item& item : items) {
    EXPECT_EQ(item.checked, item.audience == 13) << item.audience;
    EXPECT_EQ(settings->IsAudienceSelected(item.audience), item.audience == 13) << item.audience;
  }
  EXPECT_EQ(settings->IsAudienceSelected(0), 1) << "the CBR audiences stay";
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(settings->GetVbr(), 1);
}

TEST_F(HelixPageTest, AnApplyWithoutAudiencesIsRefusedAfterTheModes) {
  Open();
  std::vector<std::string> boxes;
  // The hook answers in place of the modal box, which would otherwise wait for a user. It keeps
  // the text, the caption and the icon bits.
  vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
    boxes.push_back(std::string(text) + "|" + caption + "|" + std::to_string(type & MB_ICONMASK));
    return IDOK;
  });
  const std::vector<Item> shown = Items();
  // A click toggles, so only checked rows are clicked. The rows are read again afterwards.
  for (size_t row = 0; row < shown.size(); ++row) {
    if (shown[row].checked) ClickStateImage(static_cast<int>(row));
  }
  for (const Item& item : Items()) EXPECT_FALSE(item.checked) << item.audience;
  // CB_SETCURSEL sends no selection notice, so the page has to read both lists when it applies.
  SendDlgItemMessage(dialog, 1017, CB_SETCURSEL, 1, 0);
  SendDlgItemMessage(dialog, 1019, CB_SETCURSEL, 3, 0);
  SetDlgItemText(dialog, 1011, "A title");
  EXPECT_EQ(page->Apply(), E_ABORT);
  // The hook refers to the local vector and must be gone before the test returns.
  vs::user::SetMessageBoxHook({});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Please specify the target audience.|RealMedia|" + std::to_string(MB_ICONWARNING));
  EXPECT_EQ(settings->GetAudioMode(), 1);
  EXPECT_EQ(settings->GetVideoMode(), 3);
  EXPECT_STREQ(settings->GetSettingsBlock()->title, "") << "the texts only after the audiences";
}

TEST_F(HelixPageTest, ClosingWithoutAnApplyPutsTheBlocksSelectionBack) {
  Open();
  Click(kVbr);
  ClickStateImage(0);
  EXPECT_GT(settings->CountSelectedAudiences(), 0);
  Close();
  // A new filter's block holds no audience until it is saved.
  EXPECT_EQ(settings->CountSelectedAudiences(), 0);
}

}  // namespace
