// The amplitude range dialog under the offscreen platform: its values in and out, the refusals that
// keep it open, Cancel, Help's fallback topic, and its picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "editor/document/amplitude_dialog.h"
#include "editor/document/document_resource.h"
#include "editor/document/testing/test_document.h"
#include "ui/tests/ui_test_support.h"
#include "user/ui_forwarders.h"

using vs::editortest::TestHost;

namespace {

// Runs the user's part from the dialog's start: `steps` are taken one after the other, the first
// once the dialog is up and each next one when a message box has been answered.
class ScriptedDialog : public EffectAmplitudeDialog {
 public:
  using EffectAmplitudeDialog::EffectAmplitudeDialog;
  // Each step gets the dialog's window. The last one must lead to the dialog closing, because
  // DoModal returns only then.
  std::vector<std::function<void(HWND)>> steps;
  std::string shownMaximum, shownMinimum;

  BOOL OnInitDialog() override {
    // The base class runs first, since the fields are read straight afterwards and must already
    // show `maximum` and `minimum`.
    const BOOL result = EffectAmplitudeDialog::OnInitDialog();
    shownMaximum = Text(IDC_AMPLITUDE_MAX);
    shownMinimum = Text(IDC_AMPLITUDE_MIN);
    Next();
    return result;
  }
  void Next() {
    // The index moves on before the step runs. Once the list is used up, a further message box
    // takes no step.
    if (next_ < steps.size()) steps[next_++](m_hWnd);
  }
  std::string Text(int id) {
    char text[64] = {};
    GetDlgItemText(m_hWnd, id, text, sizeof(text));
    return text;
  }

 private:
  size_t next_ = 0;
};

// Types both values and presses a button.
std::function<void(HWND)> Enter(const char* maximum, const char* minimum, UINT button) {
  // Captures by value, as the step runs after Enter has returned. Only the pointers are copied, so
  // the texts must outlive the dialog, as literals do.
  return [=](HWND dialog) {
    SetDlgItemText(dialog, IDC_AMPLITUDE_MAX, maximum);
    SetDlgItemText(dialog, IDC_AMPLITUDE_MIN, minimum);
    // Posted, not sent: the click waits in the queue until OnInitDialog or the message box hook
    // that ran this step has returned.
    PostMessage(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  };
}

// Ties message boxes to the script: the hook records each box, lets the running dialog take its
// next step and answers OK, so no box waits for a user.
class AmplitudeDialog : public vs::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT type) {
      boxes.push_back({text ? text : "", type});
      if (dialog_) dialog_->Next();
      return IDOK;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it is removed before the fixture goes away.
    vs::user::SetMessageBoxHook({});
    UiTest::TearDown();
  }
  INT_PTR Run(ScriptedDialog& dialog) {
    // Set before DoModal, because the hook needs the dialog while the modal loop runs. It is
    // cleared afterwards, since the dialog is a local of the test.
    dialog_ = &dialog;
    const INT_PTR result = dialog.DoModal();
    dialog_ = nullptr;
    return result;
  }

  struct Box {
    std::string text;
    UINT type;
  };
  std::vector<Box> boxes;
  TestHost host;

 private:
  ScriptedDialog* dialog_ = nullptr;
};

TEST_F(AmplitudeDialog, ShowsTheValuesAndReadsThemBackOnOk) {
  ScriptedDialog dialog(nullptr, &host);
  dialog.maximum = 6;
  dialog.minimum = -48;
  dialog.steps = {Enter("0", "-60", IDOK)};
  EXPECT_EQ(Run(dialog), IDOK);
  EXPECT_EQ(dialog.shownMaximum, "6");
  EXPECT_EQ(dialog.shownMinimum, "-48");
  EXPECT_EQ(dialog.maximum, 0);
  EXPECT_EQ(dialog.minimum, -60);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AmplitudeDialog, RefusalsKeepItOpenAndCancelKeepsTheValues) {
  struct Case {
    const char* name;
    const char* maximum;
    const char* minimum;
    const char* message;  // empty: the framework's own
  };
  const Case cases[] = {
      {"minimum above the maximum", "-60", "0", "Entered value was out of range."},
      {"equal values", "-10", "-10", "Entered value was out of range."},
      {"not a number", "loud", "-60", ""},
      {"an empty field", "0", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture serves all the cases, so the boxes of the previous one are dropped before this
    // one is counted.
    boxes.clear();
    ScriptedDialog dialog(nullptr, &host);
    dialog.maximum = 3;
    dialog.minimum = -30;
    // The refusal's message box triggers the second step. It types 1 and -2 before Cancel, so
    // finding 3 and -30 at the end shows that neither the refused nor the cancelled entries were
    // stored.
    dialog.steps = {Enter(c.maximum, c.minimum, IDOK), Enter("1", "-2", IDCANCEL)};
    EXPECT_EQ(Run(dialog), IDCANCEL) << "the refusal left the dialog open for Cancel";
    ASSERT_EQ(boxes.size(), 1u);
    if (*c.message) {
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    } else {
      EXPECT_NE(boxes[0].text, "Entered value was out of range.");
    }
    EXPECT_EQ(dialog.maximum, 3);
    EXPECT_EQ(dialog.minimum, -30);
  }
}

TEST_F(AmplitudeDialog, HelpFallsBackToTheGeneralTopic) {
  for (bool found : {true, false}) {
    SCOPED_TRACE(found);
    TestHost helpHost;
    // With no topic listed the host refuses 413, and the dialog is expected to ask for 411 next.
    if (found) helpHost.helpTopicsFound = {413};
    ScriptedDialog dialog(nullptr, &helpHost);
    dialog.steps = {[](HWND d) {
      PostMessage(d, WM_COMMAND, MAKEWPARAM(IDC_AMPLITUDE_HELP, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_AMPLITUDE_HELP)));
      // Queued behind the Help click, so Help is handled before the dialog closes.
      PostMessage(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDCANCEL)));
    }};
    EXPECT_EQ(Run(dialog), IDCANCEL);
    EXPECT_EQ(helpHost.helpRequests, found ? std::vector<UINT>{413} : std::vector<UINT>({413, 411}));
  }
}

TEST_F(AmplitudeDialog, LooksLikeItsReferenceImage) {
  EffectAmplitudeDialog dialog(nullptr, &host);
  dialog.maximum = 0;
  dialog.minimum = -60;
  ASSERT_TRUE(dialog.Create(EffectAmplitudeDialog::kTemplate));
  dialog.ShowWindow(SW_SHOW);
  // Takes the focus away from the dialog's controls, so that no caret or focus mark gets into the
  // picture.
  SetFocus(nullptr);
  vs::ui::testing::Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(dialog.m_hWnd);
  ASSERT_TRUE(widget);
  POINT origin{0, 0};
  ClientToScreen(dialog.m_hWnd, &origin);
  RECT window, client;
  GetWindowRect(dialog.m_hWnd, &window);
  GetClientRect(dialog.m_hWnd, &client);
  // The client area relative to the window's corner: a client origin at (108, 130) in a window at
  // (100, 100) gives an offset of (8, 30).
  const QRect area(origin.x - window.left, origin.y - window.top, client.right, client.bottom);
  // This picture is dropped. The one compared is taken after the messages following this first
  // drawing have been handled.
  widget->grab(area);
  vs::ui::testing::Pump();
  const QImage shot = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  vs::ui::testing::CompareWithReference(shot, QStringLiteral(VS_DOCUMENT_TEST_DIR "/amplitude_dialog.png"),
                                        "amplitude_dialog_actual.png", 0.01);
  dialog.DestroyWindow();
}

}  // namespace
