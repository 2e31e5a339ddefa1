// Dialog data exchange and validation: a round trip through the controls, and refusals that keep
// the bad control focused and the other values untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "property_test.h"
#include "ui/data_exchange.h"
#include "ui/framework/dialog.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

// The defaults are what a fresh dialog should show. Exchange ties the members to controls, and
// UpdateDialogData moves them: false writes them out, true reads them back. A reading test must
// first put other content in the controls, or a pass that moved nothing would look like success.
struct Values {
  int count = 4;
  double level = -6.5;
  std::string name = "Take";
  int automatic = 1;
  // A zero-based place in the radio group, not a control id: 0 is the mono button, 1 the stereo
  // one.
  int channels = 1;
  std::string rate = "48000";
};

// Serves both directions. Each validator follows the transfer of its own value, and a refusal ends
// the pass there: a bad level leaves name, automatic, channels and rate unread, though count has
// been stored by then.
void Exchange(DataExchange& dx, Values& v) {
  DDX_Text(dx, IDC_DDX_COUNT, v.count);
  DDV_MinMaxInt(dx, v.count, 1, 10);
  DDX_Text(dx, IDC_DDX_LEVEL, v.level);
  DDV_MinMaxDouble(dx, v.level, -96.0, 0.0);
  DDX_Text(dx, IDC_DDX_NAME, v.name);
  DDV_MaxChars(dx, v.name, 8);
  DDX_Check(dx, IDC_DDX_AUTO, v.automatic);
  DDX_Radio(dx, IDC_DDX_MONO, v.channels);
  DDX_CBString(dx, IDC_DDX_RATE, v.rate);
}

// Nonzero for WM_INITDIALOG lets the system place the initial focus; zero leaves the rest to
// default dialog handling.
INT_PTR DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class DataExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    dialog_ = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_DDX), nullptr, &DialogProc, 0);
    ASSERT_TRUE(dialog_);
    for (const char* rate : {"44100", "48000", "96000"})
      SendDlgItemMessage(dialog_, IDC_DDX_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate));
    // Takes the place of the message box, so a refusal is recorded and does not block the test.
    // The hook captures this fixture, so TearDown has to remove it.
    vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT) {
      boxes_.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    vs::user::SetMessageBoxHook({});
    DestroyWindow(dialog_);
  }
  std::string Text(int id) { return Text(dialog_, id); }
  static std::string Text(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }

  HWND dialog_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(DataExchangeTest, ValuesRoundTripThroughTheControls) {
  Values shown;
  ASSERT_TRUE(UpdateDialogData(dialog_, false, [&](DataExchange& dx) { Exchange(dx, shown); }));
  EXPECT_EQ(Text(IDC_DDX_COUNT), "4");
  EXPECT_EQ(Text(IDC_DDX_LEVEL), "-6.5");
  EXPECT_EQ(Text(IDC_DDX_NAME), "Take");
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DDX_AUTO), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DDX_STEREO), 1u);
  EXPECT_EQ(SendDlgItemMessage(dialog_, IDC_DDX_RATE, CB_GETCURSEL, 0, 0), 1);

  // The blanks are there on purpose: the integer parse has to accept them and still give 9.
  SetDlgItemText(dialog_, IDC_DDX_COUNT, " 9 ");
  SetDlgItemText(dialog_, IDC_DDX_LEVEL, "-12.25");
  SetDlgItemText(dialog_, IDC_DDX_NAME, "Voice");
  CheckDlgButton(dialog_, IDC_DDX_AUTO, 0);
  CheckRadioButton(dialog_, IDC_DDX_MONO, IDC_DDX_STEREO, IDC_DDX_MONO);
  SendDlgItemMessage(dialog_, IDC_DDX_RATE, CB_SETCURSEL, 2, 0);
  Values read;
  ASSERT_TRUE(UpdateDialogData(dialog_, true, [&](DataExchange& dx) { Exchange(dx, read); }));
  EXPECT_EQ(read.count, 9);
  EXPECT_DOUBLE_EQ(read.level, -12.25);
  EXPECT_EQ(read.name, "Voice");
  EXPECT_EQ(read.automatic, 0);
  EXPECT_EQ(read.channels, 0);
  EXPECT_EQ(read.rate, "96000");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DataExchangeTest, ADisabledRadioButtonKeepsItsPlaceInTheGroup) {
  // The disabled button must still count as place 0. If it were skipped, stereo would move to 0
  // and channels = 1 would find no button.
  EnableWindow(GetDlgItem(dialog_, IDC_DDX_MONO), FALSE);
  Values shown;
  shown.channels = 1;
  ASSERT_TRUE(UpdateDialogData(dialog_, false, [&](DataExchange& dx) { Exchange(dx, shown); }));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DDX_STEREO), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DDX_MONO), 0u);
  Values read;
  ASSERT_TRUE(UpdateDialogData(dialog_, true, [&](DataExchange& dx) { Exchange(dx, read); }));
  EXPECT_EQ(read.channels, 1);
}

TEST_F(DataExchangeTest, BadValuesAreToldAndStopThePass) {
  struct Case {
    int id;
    const char* text;
    const char* message;
  } cases[] = {
      {IDC_DDX_COUNT, "abc", "Please enter an integer."},
      {IDC_DDX_COUNT, "12", "Please enter an integer between 1 and 10."},
      {IDC_DDX_COUNT, "99999999999", "Please enter an integer."},
      {IDC_DDX_LEVEL, "1e", "Please enter a number."},
      {IDC_DDX_LEVEL, "3", "Please enter a number between -96 and 0."},
  };
  // Each round reloads good values, so the field overwritten here is the one cause of refusal.
  // "12" parses and then fails the range, while "99999999999" does not fit an int and gets the
  // parse message.
  for (const Case& c : cases) {
    Values shown;
    ASSERT_TRUE(UpdateDialogData(dialog_, false, [&](DataExchange& dx) { Exchange(dx, shown); }));
    SetDlgItemText(dialog_, c.id, c.text);
    CheckDlgButton(dialog_, IDC_DDX_AUTO, 0);
    boxes_.clear();
    Values read;
    // The control says 0 and the member 7. The check box comes after count and level in Exchange,
    // so a pass that ran on past the refusal would overwrite the 7.
    read.automatic = 7;
    EXPECT_FALSE(UpdateDialogData(dialog_, true, [&](DataExchange& dx) { Exchange(dx, read); })) << c.text;
    EXPECT_EQ(boxes_, std::vector<std::string>{c.message}) << c.text;
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, c.id)) << c.text;
    EXPECT_EQ(read.automatic, 7) << c.text;  // what follows the bad value is left alone
  }

  // Loading limited the name edit to its eight characters; a dialog never loaded refuses a longer one.
  SetDlgItemText(dialog_, IDC_DDX_NAME, "Much too long");
  EXPECT_EQ(Text(IDC_DDX_NAME), "Much too");
  HWND fresh = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_DDX), nullptr, &DialogProc, 0);
  // Count and level are checked before the name, so they need good text or the pass would stop
  // short of it.
  SetDlgItemText(fresh, IDC_DDX_COUNT, "3");
  SetDlgItemText(fresh, IDC_DDX_LEVEL, "0");
  SetDlgItemText(fresh, IDC_DDX_NAME, "Much too long");
  boxes_.clear();
  Values read;
  EXPECT_FALSE(UpdateDialogData(fresh, true, [&](DataExchange& dx) { Exchange(dx, read); }));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Please enter no more than 8 characters."});
  DestroyWindow(fresh);
}

}  // namespace

namespace {

class CLevelsDialog : public CDialog {
 public:
  CLevelsDialog() : CDialog(IDD_DDX) {}
  // The range check on count stands before name, so a refused count leaves name as it was.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_DDX_COUNT, count);
    DDV_MinMaxInt(dx, count, 1, 10);
    DDX_Text(dx, IDC_DDX_NAME, name);
  }
  int count = 4;
  std::string name = "Take";
};

TEST_F(DataExchangeTest, TheDialogWrapperLoadsOnInitAndChecksOnOk) {
  CLevelsDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_DDX));
  EXPECT_EQ(Text(dialog.m_hWnd, IDC_DDX_COUNT), "4");  // OnInitDialog loaded the members
  // 0 parses but lies below the minimum of 1, so name keeps "Take" although its edit says "Voice".
  SetDlgItemText(dialog.m_hWnd, IDC_DDX_COUNT, "0");
  SetDlgItemText(dialog.m_hWnd, IDC_DDX_NAME, "Voice");
  EXPECT_FALSE(dialog.UpdateData(TRUE));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Please enter an integer between 1 and 10."});
  EXPECT_EQ(dialog.name, "Take");
  SetDlgItemText(dialog.m_hWnd, IDC_DDX_COUNT, "5");
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.count, 5);
  EXPECT_EQ(dialog.name, "Voice");
  dialog.DestroyWindow();
}

}  // namespace
