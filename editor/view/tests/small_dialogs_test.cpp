// The recording timer, pre-gap and track label dialogs, run modally offscreen with the program's
// resources: what they show of their callers' values, what they refuse and what they write.
#include <gtest/gtest.h>

#include <functional>

#include "common/registry/settings_store.h"
#include "editor/shell/track_label_dialog.h"
#include "editor/view/dialog_ids.h"
#include "editor/view/pre_gap_dialog.h"
#include "editor/view/recording_timer_dialog.h"
#include "shell_test_support.h"
#include "ui/controls.h"
#include "ui/monitors.h"

namespace {

// Runs `script` once the dialog is up, then the dialog's own loop.
template <typename Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  std::function<void(Scripted&)> script;
  BOOL OnInitDialog() override {
    const BOOL result = Dialog::OnInitDialog();
    if (script) script(*this);
    return result;
  }
};

std::string ItemText(HWND dialog, int id) {
  char text[256] = {};
  ::GetWindowText(::GetDlgItem(dialog, id), text, sizeof(text));
  return text;
}

QImage Shot(HWND hwnd) {
  shell_test::Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
  if (!widget) return {};
  widget->grab();
  shell_test::Pump();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void Picture(HWND hwnd, const char* name) {
  ::ShowWindow(hwnd, SW_SHOW);
  vs::ui::testing::CompareWithReference(Shot(hwnd), QString(VS_VIEW_TEST_DIR "/") + name + ".png",
                                        QString(name) + "_actual.png", 0.02);
}

class SmallDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_test::UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
  }
  void TearDown() override { vs::ui::StopUi(); }
};

TEST_F(SmallDialogs, RecordingTimerShowsTheStoredTimeAndWritesWhatOkTakes) {
  struct Case {
    const char* name;
    LONG storedOn, storedValue;
    // Typed before OK: -1 leaves the control alone.
    int check;
    const char* hours;
    const char* minutes;
    bool closes;
    const char* message;  // the one box shown, or none
    LONG on, value;       // the settings afterwards
  };
  const Case cases[] = {
      {"untouched", 1, 135, -1, nullptr, nullptr, true, nullptr, 1, 135},
      {"off keeps the value", 1, 135, 0, nullptr, nullptr, true, nullptr, 0, 135},
      {"on writes minutes", 0, 135, 1, "1", "5", true, nullptr, 1, 65},
      {"zero time refused", 0, 10, 1, "0", "0", false, "No value has been set for the auto stop recording timer.", 0, 10},
      {"hours beyond 99", 1, 10, -1, "100", nullptr, false, "", 1, 10},
      {"minutes beyond 59", 1, 10, -1, nullptr, "60", false, "", 1, 10},
      {"off lets any text go", 0, 10, 0, "100", "99", true, nullptr, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettingInt("Settings", "RecTimerOn", c.storedOn);
    WriteSettingInt("Settings", "RecTimerValue", c.storedValue);
    shell_test::BoxRecorder boxes;
    Scripted<RecordingTimerDialog> dialog;
    std::string hours, minutes;
    bool readOnly = false, spinEnabled = true;
    dialog.script = [&](Scripted<RecordingTimerDialog>& d) {
      HWND w = d.m_hWnd;
      hours = ItemText(w, IDC_REC_TIMER_HOURS);
      minutes = ItemText(w, IDC_REC_TIMER_MINUTES);
      if (c.check >= 0) {
        ::SendMessage(::GetDlgItem(w, IDC_REC_TIMER_ON), BM_SETCHECK, c.check ? BST_CHECKED : BST_UNCHECKED, 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REC_TIMER_ON, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(w, IDC_REC_TIMER_ON)));
      }
      readOnly = (::GetWindowLong(::GetDlgItem(w, IDC_REC_TIMER_HOURS), GWL_STYLE) & ES_READONLY) != 0;
      spinEnabled = ::IsWindowEnabled(::GetDlgItem(w, IDC_REC_TIMER_MINUTES_SPIN)) != FALSE;
      if (c.hours) ::SetWindowText(::GetDlgItem(w, IDC_REC_TIMER_HOURS), c.hours);
      if (c.minutes) ::SetWindowText(::GetDlgItem(w, IDC_REC_TIMER_MINUTES), c.minutes);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), c.closes ? IDOK : IDCANCEL);
    if (c.storedValue == 135) {
      EXPECT_EQ(hours, "2");
      EXPECT_EQ(minutes, "15");
    }
    const bool on = c.check >= 0 ? c.check != 0 : c.storedOn != 0;
    EXPECT_EQ(readOnly, !on);
    EXPECT_EQ(spinEnabled, on);
    if (c.message) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      if (*c.message) EXPECT_EQ(boxes.boxes[0].text, c.message);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(ReadSettingInt("Settings", "RecTimerOn", -1), c.on);
    EXPECT_EQ(ReadSettingInt("Settings", "RecTimerValue", -1), c.value);
  }
}

TEST_F(SmallDialogs, PreGapSelectsTheCallersSecondsAndAnswersTheChosenEntry) {
  struct Case {
    int given;
    int shown;  // selected entry
    int pick;   // -1 none
    int answer;
  };
  for (const Case& c : {Case{5, -1, -1, 5}, Case{5, -1, 2, 2}, Case{1, 1, -1, 1}, Case{0, 0, 3, 3}}) {
    SCOPED_TRACE(c.given);
    Scripted<PreGapSettingsDialog> dialog;
    dialog.preGap = c.given;
    LRESULT selected = -2, count = 0;
    std::string third;
    dialog.script = [&](Scripted<PreGapSettingsDialog>& d) {
      HWND list = ::GetDlgItem(d.m_hWnd, IDC_PRE_GAP_LIST);
      selected = ::SendMessage(list, CB_GETCURSEL, 0, 0);
      count = ::SendMessage(list, CB_GETCOUNT, 0, 0);
      char text[64] = {};
      ::SendMessage(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
      third = text;
      if (c.pick >= 0) {
        ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(c.pick), 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRE_GAP_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      }
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(third, " 2(Seconds)");
    EXPECT_EQ(selected, c.shown);
    EXPECT_EQ(dialog.GetPreGap(), c.answer);
  }
}

TEST_F(SmallDialogs, TrackLabelOpenedNearTheRightEdgeLiesInsideTheWorkArea) {
  RECT work{};
  ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  ::SetCursorPos(work.right - 3, work.top + 40);
  Scripted<TrackLabelDialog> dialog;
  dialog.SetText("Lead vocal");
  RECT placed{};
  std::string shown;
  dialog.script = [&](Scripted<TrackLabelDialog>& d) {
    ::GetWindowRect(d.m_hWnd, &placed);
    shown = ItemText(d.m_hWnd, 5072);
    ::SetWindowText(::GetDlgItem(d.m_hWnd, 5072), "Backing vocal");
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, "Lead vocal");
  EXPECT_EQ(dialog.GetText(), "Backing vocal");
  EXPECT_GE(placed.left, work.left);
  EXPECT_LE(placed.right, work.right);
  EXPECT_EQ(placed.right, work.right) << "pulled in from the right edge";
  EXPECT_EQ(placed.top, work.top + 40);
  EXPECT_LE(placed.bottom, work.bottom);
}

TEST_F(SmallDialogs, Pictures) {
  WriteSettingInt("Settings", "RecTimerOn", 1);
  WriteSettingInt("Settings", "RecTimerValue", 135);
  {
    RecordingTimerDialog d;
    ASSERT_TRUE(d.Create(RecordingTimerDialog::kTemplate));
    Picture(d.m_hWnd, "recording_timer");
    d.DestroyWindow();
  }
  {
    PreGapSettingsDialog d;
    d.preGap = 2;
    ASSERT_TRUE(d.Create(PreGapSettingsDialog::kTemplate));
    Picture(d.m_hWnd, "pre_gap");
    d.DestroyWindow();
  }
  TrackLabelDialog d;
  d.SetText("Lead vocal");
  ASSERT_TRUE(d.Create(151));
  Picture(d.m_hWnd, "track_label");
  d.DestroyWindow();
}

}  // namespace
