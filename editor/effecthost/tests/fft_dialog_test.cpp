// The FFT equalizer's dialogs: the "FFT Parameters" label and its overlap limit, the track combo's
// entries with how an entry is read back into a track and channel, and the equalizer's dialog over
// a real document and the equalizer plug-in: its analysis, the page's resets and button messages,
// preview, apply and a new window.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <deque>

#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/fft_eq_dialog.h"
#include "editor/effecthost/fft_settings_dialog.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"
#include "effects/interfaces/fft_eq_params.h"
#include "ui/controls.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

// The fixture's Scripted takes this class as its second argument, so that the script receives the
// dialog by its own type.
class ScriptedFftSettings : public Scripted<FftSettingsDialog, ScriptedFftSettings> {};

std::string TextOf(HWND window) {
  char text[128] = {};
  ::GetWindowText(window, text, sizeof(text));
  return text;
}

TEST(FftSettingsLabel, ShowsTheSizeAndTheOverlapsShareWithThreeDecimals) {
  // The share is overlap / size: 256 / 512 is 50 percent, and 255 / 256 is 99.609375, cut to three
  // decimals. A size of 0 shows 0.000 instead of being divided by. Window index 6, past the last
  // name, gives an empty string.
  EXPECT_EQ(FftSettingsDialog::Label(512, 0), "/512 (0.000%)");
  EXPECT_EQ(FftSettingsDialog::Label(512, 256), "/512 (50.000%)");
  EXPECT_EQ(FftSettingsDialog::Label(256, 255), "/256 (99.609%)");
  EXPECT_EQ(FftSettingsDialog::Label(0, 10), "/0 (0.000%)");
  EXPECT_STREQ(FftSettingsDialog::WindowName(0), "Hanning");
  EXPECT_STREQ(FftSettingsDialog::WindowName(5), "Blackman-Harris");
  EXPECT_STREQ(FftSettingsDialog::WindowName(6), "");
}

using FftSettingsTest = EffectHostTest;

TEST_F(FftSettingsTest, ChoosingASizeAtOrBelowTheOverlapPullsTheOverlapBelowItAndOkKeepsTheWindow) {
  ScriptedFftSettings dialog;
  dialog.fftSize = 1024;
  dialog.overlap = 300;
  dialog.window = 2;
  std::string before, after, overlapShown;
  dialog.script = [&](ScriptedFftSettings& d) {
    before = TextOf(d.GetDlgItemHwnd(FftSettingsDialog::kLabel));
    // CB_SETCURSEL sent by a program raises no CBN_SELCHANGE, so the notification is sent by hand;
    // without it the dialog would not hear of the choice.
    HWND sizes = d.GetDlgItemHwnd(FftSettingsDialog::kSize);
    ::SendMessage(sizes, CB_SETCURSEL, 1, 0);  // 256
    ::SendMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(FftSettingsDialog::kSize, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(sizes));
    after = TextOf(d.GetDlgItemHwnd(FftSettingsDialog::kLabel));
    overlapShown = TextOf(d.GetDlgItemHwnd(FftSettingsDialog::kOverlap));
    ::SendMessage(d.GetDlgItemHwnd(FftSettingsDialog::kWindow), CB_SETCURSEL, 4, 0);
    // Posted, not sent, so that OK is handled by the modal loop once the script has returned.
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(before, "/1024 (29.297%)");
  // The overlap may reach at most size - 1, so 300 against the new size of 256 becomes 255.
  EXPECT_EQ(after, "/256 (99.609%)");
  EXPECT_EQ(overlapShown, "255");
  EXPECT_EQ(dialog.fftSize, 256);
  EXPECT_EQ(dialog.overlap, 255);
  EXPECT_EQ(dialog.window, 4);
}

TEST_F(FftSettingsTest, AnOverlapTypedAboveTheSizeIsCutOnOk) {
  ScriptedFftSettings dialog;
  dialog.fftSize = 512;
  dialog.overlap = 0;
  dialog.script = [&](ScriptedFftSettings& d) {
    ::SetWindowText(d.GetDlgItemHwnd(FftSettingsDialog::kOverlap), "9000");
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.fftSize, 512);
  EXPECT_EQ(dialog.overlap, 511);
  EXPECT_EQ(dialog.window, 0);
}

TEST(FftEqTrackEntries, MonoTracksShowOnlyTheNumberAndOthersOneEntryPerChannel) {
  // The pairs are a zero-based track index and a channel count. The number shown is one higher, so
  // {4, 6} gives TRACK 5 with six channels.
  const std::vector<std::string> entries = FftEqDialog::TrackEntries({{0, 1}, {1, 2}, {4, 6}});
  const std::vector<std::string> expected = {"TRACK 1",         "TRACK 2 - L",    "TRACK 2 - R",
                                             "TRACK 5 - L",     "TRACK 5 - R",    "TRACK 5 - C",
                                             "TRACK 5 - LFE",   "TRACK 5 - Ls",   "TRACK 5 - Rs"};
  EXPECT_EQ(entries, expected);
}

TEST(FftEqTrackEntries, AnEntryIsReadBackIntoItsTrackAndChannel) {
  struct Row {
    const char* entry;
    bool named;
    LONG track, channel;
  };
  // Case does not matter, and the channel is the suffix's place in the order L, R, C, LFE, Ls, Rs,
  // so "rs" is 5. An entry without a suffix means channel 0. Track numbers start at 1, so "TRACK
  // 0" is refused.
  const Row rows[] = {
      {"TRACK 1", true, 0, 0},      {"TRACK 2 - R", true, 1, 1}, {"TRACK 5 - LFE", true, 4, 3},
      {"track 3 - rs", true, 2, 5}, {"TRACK 0", false, -1, 0},  {"", false, 0, 0},
      {"TRACK", false, 0, 0},
  };
  for (const Row& row : rows) {
    // 77 is a value that no row expects, so a parse that reports success without filling in its
    // outputs is noticed.
    LONG track = 77, channel = 77;
    EXPECT_EQ(FftEqDialog::ParseTrackEntry(row.entry, &track, &channel), row.named) << row.entry;
    if (row.named) {
      EXPECT_EQ(track, row.track) << row.entry;
      EXPECT_EQ(channel, row.channel) << row.entry;
    }
  }
  // Every entry the combo shows reads back to the track and channel it was made for.
  const std::vector<std::string> entries = FftEqDialog::TrackEntries({{2, 2}});
  LONG track = 0, channel = 0;
  ASSERT_TRUE(FftEqDialog::ParseTrackEntry(entries[1], &track, &channel));
  EXPECT_EQ(track, 2);
  EXPECT_EQ(channel, 1);
}

TEST(FftEqButtons, TheButtonMessageIsRegisteredOnceUnderItsName) {
  const UINT message = FftEqDialog::ButtonMessage();
  EXPECT_NE(message, 0u);
  // RegisterWindowMessage returns the same number for the same string, which lets separate windows
  // agree on the message by its name alone.
  EXPECT_EQ(message, FftEqDialog::ButtonMessage());
  EXPECT_EQ(message, ::RegisterWindowMessage("WM_FFTEQ_BUTTONDOWN"));
}

// ---- the equalizer's dialog ----

constexpr UINT kDriveNested = WM_APP + 80;

// Stands in for the page's windows: hears the button messages and the curve's reset.
struct PageStandIn {
  // Static because a window procedure has no object to store into. The values also outlive the
  // windows, so a test can read them after the dialog has closed.
  static inline std::vector<LPARAM> buttons;
  static inline int resets = 0;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool curve = GetWindowLongPtr(hwnd, GWLP_ID) == FftEqDialog::kCurveControl;
    if (message == FftEqDialog::ButtonMessage() && !curve) buttons.push_back(lParam);
    if (message == WM_LBUTTONDBLCLK && curve) ++resets;
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  static void Make(HWND dialog) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsFftEqPageStandIn";
    // On a second call the class is registered already; this call then fails and the windows use
    // the existing class.
    RegisterClass(&wc);
    HWND page = CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
    CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD, 0, 0, 10, 10, page,
                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(FftEqDialog::kCurveControl)), nullptr, nullptr);
    buttons.clear();
    resets = 0;
  }
};

// Runs `script` once the modal loop runs; `nested` drive the dialogs it opens, in turn.
class ScriptedFftEq : public Scripted<FftEqDialog, ScriptedFftEq> {
 public:
  std::deque<std::function<void(HWND)>> nested;
  // Clicks `id`, whose handler opens a dialog that the next of `nested` works.
  void ClickOpening(UINT id) {
    // Posted before the click, because Click does not return while the opened dialog is up. The
    // message waits in the queue until that dialog's own modal loop takes it out and dispatches it
    // to this window's OnWndMsg.
    PostMessage(kDriveNested, 0, 0);
    Click(id);
  }
  void ChooseTrack(int index) {
    ::SendMessage(GetDlgItemHwnd(kTracks), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(WM_COMMAND, MAKEWPARAM(kTracks, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItemHwnd(kTracks)));
  }
  std::vector<std::string> Tracks() const { return ComboItems(kTracks); }
  FftEqSettings Settings() const {
    // Without a parameter interface the caller gets settings that are zero throughout.
    FftEqSettings settings{};
    if (IFftEqParams* params = Params()) params->GetParams(&settings);
    return settings;
  }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kDriveNested) {
      // When the message arrives, the opened dialog should be the active window. If that is still
      // this dialog, nothing was opened and the entry stays in nested, where the test can find it.
      HWND open = ::GetActiveWindow();
      if (!nested.empty() && open && open != m_hWnd) {
        // Taken off the queue before it runs, since it works the open dialog and further messages
        // may arrive meanwhile.
        auto drive = std::move(nested.front());
        nested.pop_front();
        drive(open);
      }
      *result = 0;
      return TRUE;
    }
    return Scripted::OnWndMsg(message, wParam, lParam, result);
  }
};

// Text set by a program does not count as the user's edit, so the modify flag is raised by hand to
// make it look typed.
void Type(HWND dialog, int id, const char* text) {
  HWND edit = ::GetDlgItem(dialog, id);
  ::SetWindowText(edit, text);
  ::SendMessage(edit, EM_SETMODIFY, TRUE, 0);
}

class FftEqDialogTest : public EffectDialogTest {
 protected:
  // Works on a copy, so the table's own entry keeps its display name.
  static EffectTableEntry Row() {
    EffectTableEntry row = *EffectTable::GetEntry(kEffectRowFftEq);
    std::snprintf(row.displayName, sizeof(row.displayName), "FFT EQ");
    return row;
  }
};

TEST_F(FftEqDialogTest, EveryAnalysisSettingResetsThePageAndTheButtonsAreToldInOrder) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> stereo = Sox("sine 440 gain -12", 2, 44100, 1.0);
  AddClipTrack(doc, 2, stereo);
  AddClipTrack(doc, 1, Sox("sine 1000 gain -12", 1, 44100, 1.0));
  Select(doc, {0, 1}, 0, 0);
  ScriptedFftEq dialog;
  dialog.script = [&](ScriptedFftEq& d) {
    EXPECT_EQ(d.Tracks(), (std::vector<std::string>{"TRACK 1 - L", "TRACK 1 - R", "TRACK 2"}));
    EXPECT_EQ(::SendMessage(d.GetDlgItemHwnd(FftEqDialog::kTracks), CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(d.Enabled(FftEqDialog::kPreview));
    PageStandIn::Make(d.m_hWnd);

    d.Click(FftEqDialog::kLinear);
    EXPECT_EQ(d.Settings().linearScale, 1);
    d.Click(FftEqDialog::kLog);
    EXPECT_EQ(d.Settings().linearScale, 0);
    d.Click(FftEqDialog::kReset);
    // One reset for linear, one for log and one for the reset button. Below, the count goes up by
    // one for the settings, the range and the track.
    EXPECT_EQ(PageStandIn::resets, 3);

    d.nested.push_back([](HWND settings) {
      ::SendMessage(::GetDlgItem(settings, 182), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("256"));
      ::SendMessage(settings, WM_COMMAND, MAKEWPARAM(182, CBN_SELCHANGE), 0);
      Type(settings, 183, "100");
      ::SendMessage(settings, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // Returns once the nested dialog has closed, so the new settings can be read on the next line.
    d.ClickOpening(FftEqDialog::kSettings);
    EXPECT_EQ(d.Settings().fftSize, 256);
    EXPECT_EQ(d.Settings().overlapSize, 100);
    EXPECT_EQ(PageStandIn::resets, 4);

    d.nested.push_back([](HWND range) {
      Type(range, 185, "10");
      Type(range, 5075, "-80");
      ::SendMessage(range, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    d.ClickOpening(FftEqDialog::kRange);
    EXPECT_EQ(d.Settings().levelMax, 10);
    EXPECT_EQ(d.Settings().levelMin, -80);
    EXPECT_EQ(PageStandIn::resets, 5);

    d.ChooseTrack(1);
    EXPECT_EQ(d.Settings().channel, 1);
    EXPECT_EQ(PageStandIn::resets, 6);

    d.Click(FftEqDialog::kPreview);
    EXPECT_TRUE(d.Enabled(IDOK)) << "the preview ended and gave the buttons back";
    d.Click(FftEqDialog::kHelp);
    d.Click(IDOK);
  };
  EXPECT_EQ(dialog.Run(Row(), doc, progress_->hwnd), S_OK);
  EXPECT_TRUE(dialog.nested.empty());
  // The preview's start and end come before the processing that OK starts; the changes of settings
  // and Help add no button message.
  EXPECT_EQ(PageStandIn::buttons, (std::vector<LPARAM>{FftEqDialog::kPreviewStarts, FftEqDialog::kPreviewEnded,
                                                       FftEqDialog::kProcessing}));
  EXPECT_EQ(services->topics, std::vector<DWORD>{411});
  EXPECT_TRUE(services->errors.empty());
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  EXPECT_TRUE(doc->IsModified());
  // The settings come back the next time, from "(UnTitled)".
  ScriptedFftEq again;
  again.script = [](ScriptedFftEq& d) {
    EXPECT_EQ(d.Settings().fftSize, 256);
    EXPECT_EQ(d.Settings().levelMin, -80);
    PageStandIn::Make(d.m_hWnd);
    d.Click(IDCANCEL);
  };
  // Cancel gives S_OK just as OK did, so the result does not tell whether the effect was applied;
  // the undo list does.
  EXPECT_EQ(again.Run(Row(), doc, progress_->hwnd), S_OK);
  EXPECT_EQ(PageStandIn::buttons, std::vector<LPARAM>{FftEqDialog::kCancelPressed});
  EXPECT_EQ(UndoClasses(doc).size(), 1u);
}

TEST_F(FftEqDialogTest, ASurroundDocumentOpensWithoutPreviewAndNewWindowRendersElsewhere) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> mono = Sox("sine 440 gain -12", 1, 44100, 0.5);
  AddClipTrack(doc, 1, mono);
  // Half a second at 44100 is 22050 frames, so the selection covers the whole track.
  Select(doc, {0}, 0, 22050);
  const size_t before = winApp_->m_pDocManager->Templates().front()->Documents().size();
  ScriptedFftEq rendered;
  rendered.script = [](ScriptedFftEq& d) {
    EXPECT_EQ(d.Tracks(), std::vector<std::string>{"TRACK 1"});
    d.Click(FftEqDialog::kNewWindow);
  };
  EXPECT_EQ(rendered.Run(Row(), doc, progress_->hwnd), S_OK);
  // The result goes into a document of its own: one more is open, while the source keeps an empty
  // undo list and its original bytes.
  EXPECT_EQ(winApp_->m_pDocManager->Templates().front()->Documents().size(), before + 1);
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_TRUE(TrackBytes(doc, 0) == mono);

  ASSERT_TRUE(doc->SetOutputChannelMode(1));
  ASSERT_EQ(doc->GetSurroundFlag(), 1);
  ScriptedFftEq surround;
  surround.script = [](ScriptedFftEq& d) {
    // Surround output rules out the preview but not applying the effect.
    EXPECT_FALSE(d.Enabled(FftEqDialog::kPreview));
    EXPECT_TRUE(d.Enabled(IDOK));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(surround.Run(Row(), doc, progress_->hwnd), S_OK);
}

}  // namespace
}  // namespace vs::effecthosttest
