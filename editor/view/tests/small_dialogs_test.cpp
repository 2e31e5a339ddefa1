// The recording timer, pre-gap and track label dialogs, run modally offscreen with the program's
// resources: what they show of their callers' values, what they refuse and what they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "common/registry/settings_store.h"
#include "editor/kit/track_label_dialog.h"
#include "editor/document/dialog_ids.h"
#include "editor/kit/helpers.h"
#include "editor/document/testing/test_document.h"
#include "editor/view/advanced_audio_settings_dialog.h"
#include "editor/document/document_type_dialog.h"
#include "editor/document/journal_recovery.h"
#include "editor/view/pre_gap_dialog.h"
#include "editor/document/recover_files_dialog.h"
#include "editor/view/recording_timer_dialog.h"
#include "editor/document/ruler_units_dialog.h"
#include "editor/document/select_track_dialog.h"
#include "shell_test_support.h"
#include "ui/controls.h"
#include "kernel/user_info.h"
#include "ui/monitors.h"

namespace {

// Runs `script` once the dialog is up, then the dialog's own loop.
template <typename Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  // Runs inside OnInitDialog, after the dialog's own work, so it sees the controls filled.
  // Messages it posts wait for the modal loop, while messages it sends are handled at once. Locals
  // captured by reference stay alive, because DoModal returns before they go.
  std::function<void(Scripted&)> script;
  BOOL OnInitDialog() override {
    // The dialog's own part comes first; before it the controls would not hold the caller's values
    // yet.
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

// Only the second grab is kept. The first makes the widget lay out and paint, and the pump between
// them handles the events that follow. The fixed format drops any alpha channel before the
// comparison.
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

// The recovery dialog's picture restores nothing.
class NoRecoveryHost final : public RecoveryHost {
 public:
  // A null document and a failing resume mean that nothing can be reopened, even if the dialog
  // asks for it.
  EditDocument* ReopenDocument(const JournalDocumentRecord&, const std::string&) override { return nullptr; }
  HRESULT ResumeJournal(EditDocument*, const std::string&, const std::string&) override { return E_FAIL; }
  std::vector<EditDocument*> OpenDocuments() override { return {}; }
  std::string DocumentPathOf(EditDocument*) override { return {}; }
  std::string JournalPathOf(EditDocument*) override { return {}; }
  void RefreshWaveforms(EditDocument*) override {}
  void FinishRestore() override {}
  void ReportError(HRESULT, const std::string&) override {}
  void ReportNothingRestored(const std::string&) override {}
};

class SmallDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests below write settings, so the folder is switched before the UI starts and anything
    // is stored.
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
  // 1 hour and 5 minutes are stored as 65. An empty message asks for one box without comparing its
  // text, and a null one for no box at all. With the timer off the fields are not checked, and the
  // stored minutes stay as they were.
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
    // Stored before the dialog opens, since it shows these values from its initialisation on.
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
      // BM_SETCHECK changes the box without notifying the dialog, so the click is sent as well. It
      // is sent and not posted, so the fields have been switched by the time their state is read
      // below.
      if (c.check >= 0) {
        ::SendMessage(::GetDlgItem(w, IDC_REC_TIMER_ON), BM_SETCHECK, c.check ? BST_CHECKED : BST_UNCHECKED, 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REC_TIMER_ON, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(w, IDC_REC_TIMER_ON)));
      }
      readOnly = (::GetWindowLong(::GetDlgItem(w, IDC_REC_TIMER_HOURS), GWL_STYLE) & ES_READONLY) != 0;
      spinEnabled = ::IsWindowEnabled(::GetDlgItem(w, IDC_REC_TIMER_MINUTES_SPIN)) != FALSE;
      if (c.hours) ::SetWindowText(::GetDlgItem(w, IDC_REC_TIMER_HOURS), c.hours);
      if (c.minutes) ::SetWindowText(::GetDlgItem(w, IDC_REC_TIMER_MINUTES), c.minutes);
      // Cancel is queued behind OK. If OK is accepted the dialog closes with IDOK; if it is
      // refused the dialog stays open and Cancel ends it, so DoModal's result tells the two apart
      // and a refusal cannot hang the test.
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), c.closes ? IDOK : IDCANCEL);
    // 135 minutes are 2 hours and 15 minutes.
    if (c.storedValue == 135) {
      EXPECT_EQ(hours, "2");
      EXPECT_EQ(minutes, "15");
    }
    // The box's final state: what the script set, or else the stored setting. The hours edit and
    // the minutes spin must follow it.
    const bool on = c.check >= 0 ? c.check != 0 : c.storedOn != 0;
    EXPECT_EQ(readOnly, !on);
    EXPECT_EQ(spinEnabled, on);
    if (c.message) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      if (*c.message) EXPECT_EQ(boxes.boxes[0].text, c.message);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
    // Reading with -1 as the default shows a missing setting as a failure. After a refusal both
    // settings must still hold their old values.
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
  // The list has four entries, for 0 to 3 seconds. A given 5 matches none, so nothing is selected,
  // and OK without a pick hands back the 5 unchanged. Picking entry 2 replaces it with 2.
  for (const Case& c : {Case{5, -1, -1, 5}, Case{5, -1, 2, 2}, Case{1, 1, -1, 1}, Case{0, 0, 3, 3}}) {
    SCOPED_TRACE(c.given);
    Scripted<PreGapSettingsDialog> dialog;
    dialog.preGap = c.given;
    // -2 cannot come from the list, which answers -1 for no selection, so a script that did not
    // run would show up.
    LRESULT selected = -2, count = 0;
    std::string third;
    dialog.script = [&](Scripted<PreGapSettingsDialog>& d) {
      HWND list = ::GetDlgItem(d.m_hWnd, IDC_PRE_GAP_LIST);
      selected = ::SendMessage(list, CB_GETCURSEL, 0, 0);
      count = ::SendMessage(list, CB_GETCOUNT, 0, 0);
      char text[64] = {};
      ::SendMessage(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
      third = text;
      // Setting the selection in code raises no notification, so the dialog is told by hand.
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
  // The cursor is placed 3 pixels from the right edge and 40 below the top. The dialog opens at
  // the cursor and does not fit to the right of it, so it is moved left until its right edge meets
  // the work area, while its top stays at the cursor's height.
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
  // Read after the window has gone, so the text must have been taken from the edit when OK was
  // handled.
  EXPECT_EQ(dialog.GetText(), "Backing vocal");
  EXPECT_GE(placed.left, work.left);
  EXPECT_LE(placed.right, work.right);
  EXPECT_EQ(placed.right, work.right) << "pulled in from the right edge";
  EXPECT_EQ(placed.top, work.top + 40);
  EXPECT_LE(placed.bottom, work.bottom);
}

TEST_F(SmallDialogs, RulerUnitsTakesPresetsAndRatesWithinBoundsAndHidesIntegerUnitsForFloatData) {
  struct Case {
    const char* typed;
    bool taken;
  };
  // Both ends of the range are allowed. "NTSC 29.97" passes because it is a preset's exact text;
  // with one more zero it is neither a preset nor a number and is refused.
  for (const Case& c : {Case{"NTSC 29.97", true}, Case{"0.05", true}, Case{"1000", true}, Case{"29.97", true},
                        Case{"0.04", false}, Case{"1000.5", false}, Case{"fast", false}, Case{"", false},
                        Case{"NTSC 29.970", false}}) {
    SCOPED_TRACE(c.typed);
    shell_test::BoxRecorder boxes;
    Scripted<RulerUnitsDialog> dialog;
    // With this time unit the frame rate is in use, so its list is on and OK has to check the
    // entry.
    dialog.timeUnit = 5;
    dialog.amplitudeUnit = 2;
    dialog.frameRateText = "PAL 25";
    LRESULT shownRate = -1;
    bool fpsEnabled = false;
    dialog.script = [&](Scripted<RulerUnitsDialog>& d) {
      shownRate = ::SendMessage(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS), CB_GETCURSEL, 0, 0);
      fpsEnabled = ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS)) != FALSE;
      ::SetWindowText(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS), c.typed);
      // Cancel follows OK in the queue and ends the dialog when the rate is refused.
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), c.taken ? IDOK : IDCANCEL);
    EXPECT_EQ(shownRate, 1) << "PAL 25 is the second preset";
    EXPECT_TRUE(fpsEnabled);
    if (c.taken) {
      EXPECT_TRUE(boxes.boxes.empty());
      // The text is handed back as typed, not turned into a preset's name or reformatted.
      EXPECT_EQ(dialog.frameRateText, c.typed);
      EXPECT_EQ(dialog.timeUnit, 5);
      EXPECT_EQ(dialog.amplitudeUnit, 2);
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, "The entry must be a numeric value between 0.050 and 1000.");
      EXPECT_EQ(boxes.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    }
  }

  struct Lock {
    int floatData;
    WORD locked;
    bool percent, decimal, db, hex;
  };
  // Float data turns off decimal and hex but keeps percent and dB. A locked view turns off all
  // four, whatever the data.
  for (const Lock& l : {Lock{1, 0, true, false, true, false}, Lock{0, 1, false, false, false, false}, Lock{0, 0, true, true, true, true}}) {
    Scripted<RulerUnitsDialog> dialog;
    // Starts on seconds, where the frame rate list is off, so the script can watch it being
    // switched on.
    dialog.timeUnit = 1;
    dialog.floatData = l.floatData;
    dialog.viewLocked = l.locked;
    bool enabled[4] = {}, fps = true;
    int chosen = -1;
    dialog.script = [&](Scripted<RulerUnitsDialog>& d) {
      const UINT ids[] = {IDC_UNITS_PERCENT, IDC_UNITS_DECIMAL, IDC_UNITS_DB, IDC_UNITS_HEX};
      for (int i = 0; i < 4; ++i) enabled[i] = ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, static_cast<int>(ids[i]))) != FALSE;
      fps = ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS)) != FALSE;
      // Frames turns the rate on.
      ::SendMessage(::GetDlgItem(d.m_hWnd, IDC_UNITS_SECONDS), BM_SETCHECK, BST_UNCHECKED, 0);
      ::SendMessage(::GetDlgItem(d.m_hWnd, IDC_UNITS_FRAMES), BM_SETCHECK, BST_CHECKED, 0);
      // Checks set in code neither clear the other radio buttons nor notify the dialog, so both
      // are done by hand. The click makes the dialog turn the rate list on.
      d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UNITS_FRAMES, BN_CLICKED), 0);
      chosen = ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS)) ? 1 : 0;
      ::SetWindowText(::GetDlgItem(d.m_hWnd, IDC_UNITS_FPS), "30");
      // A rate was typed just before, because OK refuses an empty entry while frames are chosen,
      // and frameRateText was not set here. No Cancel is queued, so a refusal would leave the
      // dialog open.
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(enabled[0], l.percent);
    EXPECT_EQ(enabled[1], l.decimal);
    EXPECT_EQ(enabled[2], l.db);
    EXPECT_EQ(enabled[3], l.hex);
    EXPECT_FALSE(fps) << "seconds leave the rate off";
    EXPECT_EQ(chosen, 1);
    // The click on frames must reach the result: the unit went in as 1 and comes out as 4.
    EXPECT_EQ(dialog.timeUnit, 4);
  }
}

// Builds the flat layout the dialog takes: fixed-size items, each a four-byte key followed by its
// text field. The block starts as zeros, so a shorter text is terminated by what is left of its
// field. A text as long as the field has no terminator, which one test needs.
std::vector<BYTE> Items(std::initializer_list<std::pair<const char*, std::string>> items) {
  std::vector<BYTE> block(items.size() * kInfoItemSize, 0);
  size_t at = 0;
  for (const auto& [key, text] : items) {
    std::memcpy(block.data() + at, key, 4);
    std::memcpy(block.data() + at + 4, text.data(), std::min(text.size(), kInfoItemTextSize));
    at += kInfoItemSize;
  }
  return block;
}

// Allocated with GlobalAllocPtr because the block is released with GlobalFreePtr. At least one
// byte is asked for, so an empty list of items still gives a block.
BYTE* CallerBlock(const std::vector<BYTE>& items) {
  auto* block = static_cast<BYTE*>(GlobalAllocPtr(0x42, std::max<size_t>(items.size(), 1)));
  std::memcpy(block, items.data(), items.size());
  return block;
}

TEST_F(SmallDialogs, InfoItemBlockRefusesTooManyItemsAndCutsTexts) {
  InfoItemBlock block;
  // One item more than the limit of 24. The load is refused as a whole; the first 24 are not kept.
  std::vector<BYTE> many(25 * kInfoItemSize, 0);
  EXPECT_FALSE(block.Load(many.data(), 25));
  EXPECT_FALSE(block.Loaded());

  // A text that fills its field without a terminator ends at byte 1023.
  std::vector<BYTE> unterminated = Items({{"ICMT", std::string(1024, 'x')}, {"ZZZZ", "odd key"}});
  ASSERT_TRUE(block.Load(unterminated.data(), 2));
  EXPECT_EQ(block.GetItemText(InfoKey("ICMT")).size(), 1023u);
  // The next item reads correctly, so the text before it, which has no terminator, did not run on
  // into this item's key.
  EXPECT_EQ(block.GetItemText(InfoKey("ZZZZ")), "odd key");
  EXPECT_EQ(block.GetItemText(InfoKey("IART")), "");
  // 1500 characters are cut to 1023, which leaves room for the terminator.
  EXPECT_TRUE(block.SetItemText(InfoKey("IART"), std::string(1500, 'a')));
  EXPECT_EQ(block.GetItemText(InfoKey("IART")).size(), 1023u);
  EXPECT_FALSE(block.SetItemText(InfoKey("IKEY"), "")) << "an empty text for a missing key adds nothing";
  // The two loaded items and IART; the empty text for IKEY has added none.
  EXPECT_EQ(block.Count(), 3);

  // Fills the remaining places with keys that differ by the counter, so each call adds an item and
  // none replaces another.
  for (WORD i = block.Count(); i < kMaxInfoItems; ++i) EXPECT_TRUE(block.SetItemText(0x41414141u + i, "t"));
  EXPECT_EQ(block.Count(), kMaxInfoItems);
  // In a full block a new key is refused, while the replacement below needs no further place.
  EXPECT_FALSE(block.SetItemText(InfoKey("INAM"), "25th"));
  EXPECT_EQ(block.GetItemText(InfoKey("INAM")), "");
  EXPECT_TRUE(block.SetItemText(InfoKey("ICMT"), "replaced")) << "an existing key still takes a text";
}

TEST_F(SmallDialogs, AdvancedAudioSettingsHandsBackTheKeptItemsOnOkOnly) {
  const std::vector<BYTE> given = Items({{"ICOP", "(c) us"}, {"DISP", "Song"}, {"IART", "Band"}, {"ISFT", "Tool"}, {"IENG", "Me"}});
  struct Case {
    const char* name;
    UINT button;
    const char* title;  // typed into Title
    int pick;           // list row whose description is typed, -1 none
    std::string description;
  };
  const Case cases[] = {
      {"clearing the title drops DISP", IDOK, "", -1, ""},
      {"a long description is cut", IDOK, nullptr, 0, std::string(1500, 'd')},
      {"cancel keeps the caller's block", IDCANCEL, "", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Count and block are passed by address, because OK may change the number of items and replace
    // the block itself.
    WORD count = 5;
    BYTE* block = CallerBlock(given);
    Scripted<AdvancedAudioSettingsDialog> dialog;
    ASSERT_EQ(dialog.SetInfoBlock(&count, &block), 1);
    std::string copyright, title;
    LRESULT listed = 0;
    DWORD pickedKey = 0;
    dialog.script = [&](Scripted<AdvancedAudioSettingsDialog>& d) {
      copyright = ItemText(d.m_hWnd, IDC_INFO_COPYRIGHT);
      title = ItemText(d.m_hWnd, IDC_INFO_TITLE);
      HWND list = ::GetDlgItem(d.m_hWnd, IDC_INFO_LIST);
      listed = ::SendMessage(list, LB_GETCOUNT, 0, 0);
      if (c.title) ::SetWindowText(::GetDlgItem(d.m_hWnd, IDC_INFO_TITLE), c.title);
      // LB_SETCURSEL raises no notification, so the dialog is told by hand and loads the row's
      // description before it is overwritten.
      if (c.pick >= 0) {
        ::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(c.pick), 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_INFO_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        // The row's item data is the key of its name, kept to look up the text afterwards.
        pickedKey = static_cast<DWORD>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(c.pick), 0));
        // A limit of 0 lifts the edit's length limit, so all 1500 characters reach it and the cut
        // has to happen in the dialog. Setting a window text clears the edit's modified flag, so
        // it is set again to make the text count as typed.
        HWND description = ::GetDlgItem(d.m_hWnd, IDC_INFO_DESCRIPTION);
        ::SendMessage(description, EM_LIMITTEXT, 0, 0);
        ::SetWindowText(description, c.description.c_str());
        ::SendMessage(description, EM_SETMODIFY, TRUE, 0);
      }
      d.PostMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), static_cast<INT_PTR>(c.button));
    EXPECT_EQ(copyright, "(c) us");
    EXPECT_EQ(title, "Song");
    EXPECT_EQ(listed, 22);
    if (c.button == IDCANCEL) {
      // Cancel leaves the number of items and the bytes exactly as they were given.
      EXPECT_EQ(count, 5);
      EXPECT_EQ(std::memcmp(block, given.data(), given.size()), 0);
    } else {
      // The returned block is loaded again and read by key, so the test does not depend on the
      // order of the items.
      InfoItemBlock back;
      ASSERT_TRUE(back.Load(block, count));
      EXPECT_EQ(back.GetItemText(InfoKey("DISP")), c.title ? "" : "Song");
      // The first listed name (Archival Location) had no item: its description adds one.
      EXPECT_EQ(count, (c.title ? 4 : 5) + (c.pick >= 0 ? 1 : 0));
      EXPECT_EQ(back.GetItemText(InfoKey("IART")), "Band");
      EXPECT_EQ(back.GetItemText(InfoKey("ISFT")), "Tool") << "a given Software text stays";
      if (c.pick >= 0) EXPECT_EQ(back.GetItemText(pickedKey).size(), 1023u);
    }
    // The test frees the block in both cases: after Cancel its own, after OK the one the dialog
    // handed back.
    if (block) GlobalFreePtr(block);
  }
}

TEST_F(SmallDialogs, AdvancedAudioSettingsFillsSoftwareAndEngineerWhenEmpty) {
  // A caller without items passes 0 and null, which is accepted. OK then has to create the block
  // and return it through the pointer.
  WORD count = 0;
  BYTE* block = nullptr;
  Scripted<AdvancedAudioSettingsDialog> dialog;
  ASSERT_EQ(dialog.SetInfoBlock(&count, &block), 1);
  dialog.script = [&](Scripted<AdvancedAudioSettingsDialog>& d) { d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  InfoItemBlock back;
  ASSERT_TRUE(back.Load(block, count));
  EXPECT_EQ(back.GetItemText(InfoKey("ISFT")), "VelnorSound5");
  char user[256] = {};
  DWORD size = sizeof(user);
  // Compared only when the system gives a user name; without one there is nothing to expect.
  if (GetUserNameA(user, &size) && user[0]) EXPECT_EQ(back.GetItemText(InfoKey("IENG")), user);
  if (block) GlobalFreePtr(block);

  // A caller's block of more than 24 items is refused, and OK without a block hands back nothing.
  std::vector<BYTE> many(25 * kInfoItemSize, 0);
  BYTE* tooMany = CallerBlock(many);
  WORD manyCount = 25;
  Scripted<AdvancedAudioSettingsDialog> refused;
  // The refusal has to be remembered: the dialog still opens, but its OK ends with IDCANCEL and
  // the caller's count stays 25.
  EXPECT_EQ(refused.SetInfoBlock(&manyCount, &tooMany), 0);
  refused.script = [&](Scripted<AdvancedAudioSettingsDialog>& d) { d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); };
  EXPECT_EQ(refused.DoModal(), IDCANCEL);
  EXPECT_EQ(manyCount, 25);
  // A refused block still belongs to the caller.
  GlobalFreePtr(tooMany);
}

TEST_F(SmallDialogs, Pictures) {
  // Written before Create, so the picture shows the timer on with 2 hours and 15 minutes.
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
  {
    RulerUnitsDialog d;
    // Frames are chosen, so the rate list is drawn enabled; float data draws the decimal and hex
    // choices disabled.
    d.timeUnit = 4;
    d.amplitudeUnit = 2;
    d.floatData = 1;
    d.frameRateText = "NTSC 29.97";
    ASSERT_TRUE(d.Create(RulerUnitsDialog::kTemplate));
    Picture(d.m_hWnd, "ruler_units");
    d.DestroyWindow();
  }
  {
    const std::vector<BYTE> items = Items({{"ICOP", "(c) 2026"}, {"DISP", "Evening"}});
    WORD count = 2;
    // Freed only after DestroyWindow, since the dialog holds the address of this pointer. Without
    // an OK the block is still the one allocated here.
    BYTE* block = CallerBlock(items);
    AdvancedAudioSettingsDialog d;
    ASSERT_EQ(d.SetInfoBlock(&count, &block), 1);
    ASSERT_TRUE(d.Create(AdvancedAudioSettingsDialog::kTemplate));
    Picture(d.m_hWnd, "advanced_audio_settings");
    d.DestroyWindow();
    GlobalFreePtr(block);
  }
  {
    DocumentTypeDialog d;
    d.documentType = 1;
    ASSERT_TRUE(d.Create(DocumentTypeDialog::kTemplate));
    Picture(d.m_hWnd, "document_type");
    d.DestroyWindow();
  }
  {
    // The document is declared before the dialog, which gets its multitrack, and so outlives it.
    // The three tracks fill the list.
    vs::editortest::TestDocument doc;
    for (int i = 0; i < 3; ++i) {
      vs::com::ComPtr<ITrack> track;
      ASSERT_GE(doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
    }
    SelectTrackDialog d(doc.GetMultiTrack());
    ASSERT_TRUE(d.Create(SelectTrackDialog::kTemplate));
    Picture(d.m_hWnd, "select_track");
    d.DestroyWindow();
  }
  {
    // Two entries with one command each, the first with a file's title and the second with that of
    // an unsaved document.
    std::vector<JournalScanEntry> entries(2);
    entries[0].kind = entries[1].kind = JournalScanEntry::kEditJournal;
    entries[0].record.title = "Interview.wav";
    entries[1].record.title = "Untitled2";
    entries[0].commands = entries[1].commands = 1;
    // The entries are moved in and must not be used afterwards. The recovery and the host are
    // handed to the dialog, so both are declared before it and destroyed after it.
    JournalRecovery recovery(std::move(entries));
    NoRecoveryHost host;
    RecoverFilesDialog d(recovery, host);
    ASSERT_TRUE(d.Create(RecoverFilesDialog::kTemplate));
    Picture(d.m_hWnd, "recover_files");
    d.DestroyWindow();
  }
  TrackLabelDialog d;
  d.SetText("Lead vocal");
  ASSERT_TRUE(d.Create(151));
  Picture(d.m_hWnd, "track_label");
  d.DestroyWindow();
}

}  // namespace
