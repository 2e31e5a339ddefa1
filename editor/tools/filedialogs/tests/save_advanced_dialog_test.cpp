// The advanced settings dialog: its output channel lists, the layout around a page, Cancel, help,
// and a page rebuilt from the real file helper when the mixdown changes.
#include <gtest/gtest.h>

#include <functional>

#include "com/ref_count.h"
#include "common/settings/settings_values.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/tools/filedialogs/save_advanced_dialog.h"
#include "editor/tools/filedialogs/tests/dialog_test_support.h"
#include "ui/tests/ui_test_support.h"

namespace {

using filedialogs_test::Checked;
using filedialogs_test::Enabled;
using filedialogs_test::Press;
using filedialogs_test::Shown;
using vs::com::ComPtr;

// A page of a fixed size in pixels: a plain child window while active.
class SizedPage final : public vs::com::SimpleObject<IPropertyPage> {
 public:
  SizedPage(int cx, int cy) : cx_(cx), cy_(cy) {}
  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
  // Uses the corner of the given rectangle but keeps the page's own size, and records the whole
  // rectangle for inspection.
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    window = CreateWindowEx(0, "STATIC", "page", WS_CHILD | WS_VISIBLE | WS_BORDER, rect->left, rect->top, cx_, cy_,
                            parent, nullptr, nullptr, nullptr);
    activated = *rect;
    return window ? S_OK : E_FAIL;
  }
  // Leaves window null, so a second call destroys nothing, yet it is still counted; a test can
  // thus detect a page that is deactivated twice.
  STDMETHODIMP Deactivate() override {
    if (window) DestroyWindow(window);
    window = nullptr;
    ++deactivated;
    return S_OK;
  }
  // The size reported here, in pixels, is what the dialog has to lay its own controls out around.
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    *info = PROPPAGEINFO{};
    info->size = {cx_, cy_};
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT) override { return S_OK; }
  // Records the rectangle and leaves the window where it is.
  STDMETHODIMP Move(LPCRECT rect) override {
    moved = *rect;
    return S_OK;
  }
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override {
    ++applied;
    return applyResult;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  bool Answers(REFIID riid) const override { return riid == IID_IPropertyPage; }

  HWND window = nullptr;
  RECT activated{}, moved{};
  int deactivated = 0, applied = 0;
  // The answer Apply gives; a test can set a failure code here to play a page that rejects its
  // settings.
  HRESULT applyResult = S_OK;

 private:
  int cx_, cy_;
};

// Runs `script` once the dialog is up.
class ScriptedAdvanced : public SaveAdvancedDialog {
 public:
  using SaveAdvancedDialog::SaveAdvancedDialog;
  std::function<void(ScriptedAdvanced&)> script;

 protected:
  // The script is queued and not called directly, so it runs from the event loop after
  // initialization has finished and can press buttons that close the dialog.
  BOOL OnInitDialog() override {
    const BOOL result = SaveAdvancedDialog::OnInitDialog();
    if (script) QTimer::singleShot(0, [this] { script(*this); });
    return result;
  }
};

// The texts of the channel list from top to bottom, empty when the list holds nothing.
std::vector<std::string> Entries(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_ADVANCED_CHANNELS);
  std::vector<std::string> entries;
  for (LRESULT i = 0; i < SendMessage(list, CB_GETCOUNT, 0, 0); ++i) {
    char text[128] = {};
    SendMessage(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    entries.push_back(text);
  }
  return entries;
}

// A control's rectangle in the dialog's client coordinates. The 2 is the number of points
// converted, as a RECT is mapped as its two corners.
RECT ControlRect(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class AdvancedDialogTest : public vs::doctest::RoadTest {};

// Bits 0 to 5 of a mask stand for L, R, C, Lfe, Ls and Rs. Mask 19 is 1 + 2 + 16 and reads "L, R,
// Ls"; 51 adds 32 for Rs. The order of the masks is the order of the list's entries, so it is
// compared as well.
TEST(OutputChannels, ListsByFormatWithTheirNames) {
  const BYTE identity[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(OutputChannelMasks(2), (std::vector<DWORD>{1, 3, 7, 19, 15, 23, 27, 51, 31, 55, 59, 63}));
  EXPECT_EQ(OutputChannelMasks(3), (std::vector<DWORD>{1, 3, 7, 15, 31, 63}));
  EXPECT_EQ(OutputChannelMasks(6), (std::vector<DWORD>{1, 3, 63}));
  EXPECT_EQ(OutputChannelMasks(12), (std::vector<DWORD>{63}));
  const std::pair<DWORD, const char*> texts[] = {
      {1, "Mono"}, {3, "L, R"}, {19, "L, R, Ls"}, {51, "L, R, Ls, Rs"}, {63, "L, R, C, Lfe, Ls, Rs"}};
  for (const auto& [mask, text] : texts) EXPECT_EQ(OutputChannelText(mask, identity), text) << mask;
  // The table turns a bit's position into a channel: bit 2 now leads to entry 4, which is Ls, so
  // mask 7 no longer names the center.
  const BYTE swapped[6] = {0, 1, 4, 5, 2, 3};
  EXPECT_EQ(OutputChannelText(7, swapped), "L, R, Ls");
}

// Some formats share a topic, such as 5 and 15 or 12 and 16. Codes without a topic of their own,
// here 0, 20 and -1, get the general topic 103.
TEST(OutputChannels, HelpTopicsByFormat) {
  const std::pair<LONG, DWORD> topics[] = {{2, 104},  {3, 107},  {4, 105},  {5, 106},  {15, 106}, {6, 108},
                                           {7, 110},  {8, 111},  {9, 112},  {12, 114}, {16, 114}, {13, 113},
                                           {17, 115}, {18, 109}, {19, 127}, {21, 124}, {22, 125}, {23, 126},
                                           {0, 103},  {20, 103}, {-1, 103}};
  for (const auto& [code, topic] : topics) EXPECT_EQ(AdvancedHelpTopic(code), topic) << code;
}

TEST_F(AdvancedDialogTest, TheOutputChannelListByDocumentAndFormat) {
  // Puts Ls and Rs before C and Lfe. Among the cases below this changes the texts of format 3,
  // where mask 7 reads "L, R, Ls", while format 6 keeps the usual order.
  BYTE aiffOrder[6] = {0, 1, 4, 5, 2, 3};
  WriteSettingBinary("Settings", "AiffChannelAssign", aiffOrder, 6);
  struct Case {
    LONG code;
    LONG limit;
    DWORD mask;
    bool shown, enabled;
    std::vector<std::string> entries;
    std::string selected;
  };
  // A limit of 2 channels hides the list. Format 12 has a single entry, so its list is shown but
  // disabled. A mask that is not set selects the widest entry, and a set one selects its own.
  const Case cases[] = {
      {2, 2, 3, false, false, {}, ""},
      {12, 6, kChannelMaskNotSet, true, false, {"L, R, C, Lfe, Ls, Rs"}, "L, R, C, Lfe, Ls, Rs"},
      {6, 6, kChannelMaskNotSet, true, true, {"Mono", "L, R", "L, R, C, Lfe, Ls, Rs"}, "L, R, C, Lfe, Ls, Rs"},
      {6, 6, 3, true, true, {"Mono", "L, R", "L, R, C, Lfe, Ls, Rs"}, "L, R"},
      {3, 6, 7, true, true, {"Mono", "L, R", "L, R, Ls", "L, R, Ls, Rs", "L, R, Ls, Rs, C", "L, R, Ls, Rs, C, Lfe"},
       "L, R, Ls"},
  };
  for (const Case& c : cases) {
    ScriptedAdvanced dialog;
    dialog.SetSource("song", c.code, nullptr);
    // The limit and the mask are given before DoModal, so the list can be filled and its selection
    // made while the dialog initializes.
    dialog.channelLimit = c.limit;
    dialog.channelMask = c.mask;
    bool shown = false, enabled = false;
    std::vector<std::string> entries;
    std::string selected;
    dialog.script = [&](ScriptedAdvanced& d) {
      shown = Shown(d.m_hWnd, IDC_ADVANCED_CHANNELS);
      enabled = Enabled(d.m_hWnd, IDC_ADVANCED_CHANNELS);
      if (shown) entries = Entries(d.m_hWnd);
      const LRESULT at = SendDlgItemMessage(d.m_hWnd, IDC_ADVANCED_CHANNELS, CB_GETCURSEL, 0, 0);
      // CB_GETCURSEL answers -1 when nothing is selected, so the position is checked before it is
      // used as an index.
      selected = shown && at >= 0 && at < static_cast<LRESULT>(entries.size()) ? entries[static_cast<size_t>(at)] : "";
      Press(d.m_hWnd, IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, c.shown) << c.code;
    // Whether a hidden list is enabled makes no difference to the user, so it is compared just for
    // the visible ones.
    if (c.shown) EXPECT_EQ(enabled, c.enabled) << c.code;
    EXPECT_EQ(entries, c.entries) << c.code;
    EXPECT_EQ(selected, c.selected) << c.code;
  }
}

TEST_F(AdvancedDialogTest, ThePageWidensToTheControlsOrPushesThemRight) {
  // Measured in the pass with the narrow page and used in the pass with the wide one, so 60 has to
  // come before 500.
  LONG narrowGroupLeft = 0, span = 0;
  for (const int width : {60, 500}) {
    ComPtr<SizedPage> page;
    // Attach takes over the reference the new object starts with. The test keeps it past DoModal,
    // so the page's counters can still be read afterwards.
    page.Attach(new SizedPage(width, 120));
    ScriptedAdvanced dialog;
    dialog.SetPage(page.Get());
    RECT group{}, help{}, window{};
    dialog.script = [&](ScriptedAdvanced& d) {
      group = ControlRect(d.m_hWnd, IDC_ADVANCED_MIX_GROUP);
      help = ControlRect(d.m_hWnd, IDC_FILE_DIALOG_HELP);
      GetWindowRect(d.m_hWnd, &window);
      if (width == 60) {
        filedialogs_test::Pump();
        vs::ui::testing::CompareWithReference(filedialogs_test::Shot(d.m_hWnd),
                                              QString(VS_FILEDIALOGS_TEST_DIR "/advanced_settings.png"),
                                              "advanced_settings_actual.png", 0.02);
      }
      Press(d.m_hWnd, IDCANCEL);
    };
    dialog.DoModal();
    const RECT& rect = dialog.PageRect();
    EXPECT_EQ(rect.left, 15);
    EXPECT_EQ(rect.top, 15);
    // The page's top of 15 plus its height of 120.
    EXPECT_EQ(rect.bottom, 135);
    EXPECT_EQ(group.top, 135) << "the controls move down below the page";
    // The window extends 30 pixels past the right edge of the page, so a page 500 wide gives 15 +
    // 500 + 30 = 545.
    EXPECT_EQ(window.right - window.left, rect.right + 30);
    if (width == 60) {
      EXPECT_EQ(rect.right - rect.left, help.right - group.left) << "a narrow page is widened to the controls";
      narrowGroupLeft = group.left;
      span = help.right - group.left;
    } else {
      EXPECT_EQ(rect.right, 15 + 500);
      // The page area grew from span to 500 pixels, and the controls move right by exactly that
      // difference, which keeps their right edge in line with the page's.
      EXPECT_EQ(group.left, narrowGroupLeft + 500 - span) << "a wide page pushes the controls right";
      EXPECT_EQ(help.right - group.left, span);
    }
    // Closing has to deactivate the page exactly once, even on Cancel.
    EXPECT_EQ(page->deactivated, 1);
  }
}

TEST_F(AdvancedDialogTest, CancelLeavesTheCallersValuesAndHelpFallsBackToTheGeneralTopic) {
  std::vector<DWORD> topics;
  // Refuses topic 104, the one for format 2, so the dialog has to try again with the general topic
  // 103. Both attempts are recorded.
  SetFileDialogHelpOpener([&](DWORD topic) {
    topics.push_back(topic);
    return topic == 104 ? 0 : 1;
  });
  ScriptedAdvanced dialog;
  dialog.SetSource("song.wav", 2, nullptr);
  // More than two channels are needed for the list to be shown.
  dialog.channelLimit = 6;
  dialog.mixAll = 0;
  dialog.channelMask = 3;
  dialog.script = [&](ScriptedAdvanced& d) {
    filedialogs_test::Click(d.m_hWnd, IDC_ADVANCED_MIX_ALL);
    HWND list = GetDlgItem(d.m_hWnd, IDC_ADVANCED_CHANNELS);
    SendMessage(list, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no notification of its own, so the script sends the one a user's choice
    // would cause. Without it the dialog would not learn of the change, and the check after Cancel
    // would prove nothing.
    SendMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ADVANCED_CHANNELS, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Press(d.m_hWnd, IDC_FILE_DIALOG_HELP);
    Press(d.m_hWnd, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  SetFileDialogHelpOpener({});
  // The script ticked Mixdown and picked the first entry, Mono with mask 1, yet the members still
  // hold the 0 and 3 set before the dialog ran.
  EXPECT_EQ(dialog.mixAll, 0);
  EXPECT_EQ(dialog.channelMask, 3u);
  EXPECT_EQ(topics, (std::vector<DWORD>{104, 103}));
}

TEST_F(AdvancedDialogTest, WithTheHelperTheMixdownRebuildsTheWritersPageAndOkTakesItsSettings) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_TRUE(doc);
  AddTrack(doc, 2, 44100);
  helper_->SetMultiTrack(doc->GetMultiTrack());
  const std::string path = vs::testing::TestPath("song.wav");
  // The order matters: document first, then mixdown, then the conversion, and the settings page
  // last, since the page belongs to the writer that the conversion has prepared.
  helper_->SetMixdown(0, 0);
  ASSERT_GE(helper_->PrepareConversion(path.c_str(), kFileKindWave, nullptr, 16), 0);
  ComPtr<IPropertyPage> page;
  ASSERT_GE(helper_->GetSettingsPage(page.ReleaseAndGetAddressOf()), 0);
  ScriptedAdvanced dialog;
  // With the helper at hand the dialog can prepare the conversion again and replace the page when
  // the mixdown is switched.
  dialog.fileHelper = helper_.Get();
  dialog.SetSource(path, kFileKindWave, nullptr);
  dialog.SetPage(page.Get());
  dialog.copyrightOffered = 1;
  // Starts as true, so the check below fails unless the script really found the control hidden.
  bool copyright = true, mixed = false;
  dialog.script = [&](ScriptedAdvanced& d) {
    copyright = Shown(d.m_hWnd, IDC_ADVANCED_COPYRIGHT);
    filedialogs_test::Click(d.m_hWnd, IDC_ADVANCED_MIX_ALL);
    mixed = Checked(d.m_hWnd, IDC_ADVANCED_MIX_ALL);
    Press(d.m_hWnd, IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(copyright) << "without the document's information block there is nothing to edit";
  EXPECT_TRUE(mixed);
  // On OK the new state is written back to the member, in contrast to Cancel.
  EXPECT_EQ(dialog.mixAll, 1);
  ComPtr<ISaveObject> settings;
  EXPECT_GE(dialog.CopySettings(settings.ReleaseAndGetAddressOf()), 0);
  EXPECT_TRUE(settings);
  // A rebuild of the page that failed with a message would leave its text here.
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(AdvancedDialogTest, OggVorbisShowsItsWritersPage) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_TRUE(doc);
  AddTrack(doc, 2, 44100);
  helper_->SetMultiTrack(doc->GetMultiTrack());
  const std::string path = vs::testing::TestPath("song.ogg");
  helper_->SetMixdown(0, 0);
  ASSERT_GE(helper_->PrepareConversion(path.c_str(), kFileKindOgg, nullptr, 16), 0);
  ComPtr<IPropertyPage> page;
  ASSERT_GE(helper_->GetSettingsPage(page.ReleaseAndGetAddressOf()), 0);
  ScriptedAdvanced dialog;
  dialog.fileHelper = helper_.Get();
  dialog.SetSource(path, kFileKindOgg, nullptr);
  dialog.SetPage(page.Get());
  bool found = false;
  dialog.script = [&](ScriptedAdvanced& d) {
    // The quality radio button of the writer's own dialog, somewhere inside the page.
    EnumChildWindows(
        d.m_hWnd,
        [](HWND child, LPARAM flag) {
          // The button is nested in the page's own windows, where GetDlgItem on the dialog would
          // not reach it; EnumChildWindows visits descendants at any depth. The callback cannot
          // capture, so the flag travels through the LPARAM.
          if (GetDlgCtrlID(child) == 2113) *reinterpret_cast<bool*>(flag) = true;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    Press(d.m_hWnd, IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(found);
  ComPtr<ISaveObject> settings;
  // OK on a page nobody touched must still produce a settings object.
  EXPECT_GE(dialog.CopySettings(settings.ReleaseAndGetAddressOf()), 0);
  EXPECT_TRUE(settings);
}

}  // namespace
