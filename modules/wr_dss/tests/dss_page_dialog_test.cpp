// The DSS writer's settings page as a dialog: it checks the stored mode, stores the clicked one,
// and looks like its reference picture.
#include "modules/testing/dialog_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kStandard = 3210;
constexpr int kLong = 3211;

class DssPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpPage("VNDSSW  ")); }
  LONG Form() {
    LONG form = 0;
    LONG size = 0;
    container_->GetAttribute("DSS_Format", 1, &form, &size);
    return form;
  }
};

TEST_F(DssPageDialogTest, ChecksTheStoredModeAndStoresTheClickedOne) {
  const LONG stored = 2;
  ASSERT_EQ(container_->SetAttribute("DSS_Format", 1, &stored, 4), S_OK);
  OpenAt({0, 0, 320, 100});
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kLong), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kStandard), BST_UNCHECKED);
  SendMessage(dialog_, WM_COMMAND, MAKEWPARAM(kStandard, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kStandard)));
  Pump(dialog_);
  EXPECT_EQ(Form(), 1);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kLong), BST_UNCHECKED);
}

TEST_F(DssPageDialogTest, LooksLikeItsReferenceImage) {
  OpenAt({0, 0, 320, 100});
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "dss_page_3201");
}

}  // namespace
