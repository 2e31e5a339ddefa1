// The view's small dialogs, run modally offscreen with the program's resources.
#include <gtest/gtest.h>

#include <functional>

#include "editor/document/dialog_ids.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/document_type_dialog.h"
#include "editor/document/select_track_dialog.h"
#include "shell_test_support.h"

namespace {

// Runs `script` once the dialog is up, then the dialog's own loop.
template <typename Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  // Has to be set before DoModal; it runs after the dialog's own OnInitDialog, so the script sees
  // the controls as that left them.
  std::function<void(Scripted&)> script;
  BOOL OnInitDialog() override {
    const BOOL result = Dialog::OnInitDialog();
    if (script) script(*this);
    return result;
  }
};

// Text beyond 511 characters is cut off by the buffer.
std::string TextOf(HWND hwnd) {
  char text[512] = {};
  ::GetWindowText(hwnd, text, sizeof(text));
  return text;
}

// Each test gets its own UI start and stop. The data folder is switched before the UI starts, and
// a failed start skips the test body.
class ViewDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_test::UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
  }
  void TearDown() override { vs::ui::StopUi(); }
};

TEST_F(ViewDialogs, DocumentTypeSelectsTheCallersTypeOrStereoAndAnswersTheChoice) {
  struct Case {
    long given;
    const char* shown;
    int pick;  // list row to pick before OK, -1 to keep
    UINT button;
    long answer;
  };
  // Type 7 is not in the list and comes back as 0 after OK. The last row picks Stereo but cancels,
  // so the caller's 1 must survive.
  const Case cases[] = {
      {7, "Stereo", -1, IDOK, 0},
      {1, "Multichannel", -1, IDOK, 1},
      {0, "Stereo", 1, IDOK, 1},
      {1, "Multichannel", 0, IDCANCEL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Scripted<DocumentTypeDialog> dialog;
    dialog.documentType = c.given;
    std::string selected, description;
    dialog.script = [&](Scripted<DocumentTypeDialog>& d) {
      HWND list = d.GetDlgItemHwnd(IDC_DOCUMENT_TYPE_LIST);
      EXPECT_EQ(::SendMessage(list, LB_GETCOUNT, 0, 0), 2);
      char text[64] = {};
      ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(::SendMessage(list, LB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(text));
      // Both texts are read before the pick, so they describe the type the dialog opened with.
      selected = text;
      description = TextOf(d.GetDlgItemHwnd(IDC_DOCUMENT_TYPE_DESCRIPTION));
      if (c.pick >= 0) {
        ::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(c.pick), 0);
        // LB_SETCURSEL sends no notification to the parent, so the LBN_SELCHANGE a user's click
        // would cause is sent by hand.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DOCUMENT_TYPE_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      }
      // Posted, not sent: the click is handled once OnInitDialog has returned and the modal loop
      // runs.
      d.PostMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), static_cast<INT_PTR>(c.button));
    EXPECT_EQ(selected, c.shown);
    const std::string expected = selected == "Stereo" ? "Create a new stereo" : "Create new multichannel";
    // rfind with position 0 matches at the start alone, so this is a prefix test.
    EXPECT_EQ(description.rfind(expected, 0), 0u) << description;
    EXPECT_EQ(dialog.documentType, c.answer);
  }
}

TEST_F(ViewDialogs, SelectTrackListsEveryTrackByNumberAndAnswersTheChosenIndex) {
  vs::editortest::TestDocument doc;
  // Twelve tracks take the numbering from "Track01" into plain two-digit numbers.
  for (int i = 0; i < 12; ++i) {
    vs::com::ComPtr<ITrack> track;
    ASSERT_GE(doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  }
  // -1 keeps the row the dialog selected itself; 11 is the last of the twelve.
  for (const int pick : {-1, 11}) {
    Scripted<SelectTrackDialog> dialog(doc.GetMultiTrack());
    std::vector<std::string> texts;
    LRESULT first = -1;
    dialog.script = [&](Scripted<SelectTrackDialog>& d) {
      HWND list = d.GetDlgItemHwnd(IDC_SELECT_TRACK_LIST);
      for (LRESULT i = 0; i < ::SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
        char text[64] = {};
        ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
      }
      first = ::SendMessage(list, LB_GETCURSEL, 0, 0);
      // No LBN_SELCHANGE is sent here, so the dialog has to find the picked row without that
      // notification.
      if (pick >= 0) ::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(pick), 0);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Fatal on a mismatch, because front and back need a list that is not empty.
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts.front(), "Track01");
    EXPECT_EQ(texts.back(), "Track12");
    EXPECT_EQ(first, 0) << "the first track starts selected";
    // The answer is the zero-based index, not the number in the text: picking "Track12" gives 11.
    EXPECT_EQ(dialog.chosen, std::vector<LONG>{pick < 0 ? 0 : pick});
  }
}

}  // namespace
