// The FFT equalizer's dialogs: the "FFT Parameters" label and its overlap limit, and the track
// combo's entries with how an entry is read back into a track and channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "editor/effecthost/fft_eq_dialog.h"
#include "editor/effecthost/fft_settings_dialog.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

constexpr UINT kRunScript = WM_APP + 79;

class ScriptedFftSettings : public FftSettingsDialog {
 public:
  std::function<void(ScriptedFftSettings&)> script;

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = FftSettingsDialog::OnInitDialog();
    PostMessage(kRunScript, 0, 0);
    return result;
  }
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kRunScript) {
      if (script) script(*this);
      *result = 0;
      return TRUE;
    }
    return FftSettingsDialog::OnWndMsg(message, wParam, lParam, result);
  }
};

std::string TextOf(HWND window) {
  char text[128] = {};
  ::GetWindowText(window, text, sizeof(text));
  return text;
}

TEST(FftSettingsLabel, ShowsTheSizeAndTheOverlapsShareWithThreeDecimals) {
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
    HWND sizes = d.GetDlgItemHwnd(FftSettingsDialog::kSize);
    ::SendMessage(sizes, CB_SETCURSEL, 1, 0);  // 256
    ::SendMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(FftSettingsDialog::kSize, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(sizes));
    after = TextOf(d.GetDlgItemHwnd(FftSettingsDialog::kLabel));
    overlapShown = TextOf(d.GetDlgItemHwnd(FftSettingsDialog::kOverlap));
    ::SendMessage(d.GetDlgItemHwnd(FftSettingsDialog::kWindow), CB_SETCURSEL, 4, 0);
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(before, "/1024 (29.297%)");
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
  const Row rows[] = {
      {"TRACK 1", true, 0, 0},      {"TRACK 2 - R", true, 1, 1}, {"TRACK 5 - LFE", true, 4, 3},
      {"track 3 - rs", true, 2, 5}, {"TRACK 0", false, -1, 0},  {"", false, 0, 0},
      {"TRACK", false, 0, 0},
  };
  for (const Row& row : rows) {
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
  EXPECT_EQ(message, FftEqDialog::ButtonMessage());
  EXPECT_EQ(message, ::RegisterWindowMessage("WM_FFTEQ_BUTTONDOWN"));
}

}  // namespace
}  // namespace vs::effecthosttest
