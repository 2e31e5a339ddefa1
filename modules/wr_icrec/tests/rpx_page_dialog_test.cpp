// The IC recorder writer's settings page as a dialog: it checks the stored recording type, stores
// the clicked one, offers the types by the voice editor's version, and looks like its reference
// picture.
#include "kernel/registry.h"
#include "common/icrec/editor_registry.h"
#include "modules/testing/dialog_support.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

// Button i stands for type i of the next array; the loops below index both together, so the orders
// must stay in step.
constexpr int kButtons[4] = {3310, 3311, 3312, 3313};
constexpr LONG kTypes[4] = {36, 40, 42, 44};

// A null version removes the whole key, which the page sees as having no voice editor.
void SetEditorVersion(const char* version) {
  if (!version) {
    RegDeleteKey(HKEY_LOCAL_MACHINE, kVoiceEditorKey);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVoiceEditorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, hence the added one.
  RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                 static_cast<DWORD>(std::strlen(version) + 1));
  RegCloseKey(key);
}

class RpxPageDialogTest : public WriterPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpPage("VNRPXW  ")); }
  void TearDown() override {
    WriterPageTest::TearDown();
    // The key lives in the registry, outside the fixture, so it would otherwise carry over into
    // the next test.
    SetEditorVersion(nullptr);
  }
  LONG Type() {
    // Zero is none of the four types, so a failed read cannot pass for a stored one.
    LONG type = 0;
    LONG size = 0;
    container_->GetAttribute("rpx_Form", 1, &type, &size);
    return type;
  }
  // The tests change the stored type or the editor version first and then call this, since an open
  // dialog is not expected to follow such changes.
  void Reopen() {
    if (dialog_) DestroyWindow(dialog_);
    dialog_ = nullptr;
    OpenAt({0, 0, 320, 120});
  }
};

TEST_F(RpxPageDialogTest, ChecksTheStoredTypeStoresTheClickedOneAndOffersTypesByTheEditor) {
  SetEditorVersion("3.0");
  const LONG stored = 42;
  ASSERT_EQ(container_->SetAttribute("rpx_Form", 1, &stored, 4), S_OK);
  Reopen();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kButtons[i]), kTypes[i] == 42 ? BST_CHECKED : BST_UNCHECKED) << i;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, kButtons[i]))) << i;
  }
  // The notification is sent straight to the dialog, without a real click on the button. The
  // cleared state of the old button is thus the work of the page's own handling.
  SendMessage(dialog_, WM_COMMAND, MAKEWPARAM(kButtons[0], BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kButtons[0])));
  Pump(dialog_);
  EXPECT_EQ(Type(), 36);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kButtons[2]), BST_UNCHECKED);

  // 2.2.7 leaves out type 40 only; without an editor every type is left out.
  const struct {
    const char* version;
    bool enabled[4];
  } cases[] = {{"2.2.7", {true, false, true, true}}, {nullptr, {false, false, false, false}}};
  for (const auto& c : cases) {
    SetEditorVersion(c.version);
    Reopen();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog_, kButtons[i])) != FALSE, c.enabled[i])
          << (c.version ? c.version : "no editor") << " " << kTypes[i];
    }
  }
}

TEST_F(RpxPageDialogTest, LooksLikeItsReferenceImage) {
  // The version decides which buttons are greyed, so it is fixed here to match the picture.
  SetEditorVersion("3.0");
  const LONG stored = 40;
  ASSERT_EQ(container_->SetAttribute("rpx_Form", 1, &stored, 4), S_OK);
  Reopen();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "rpx_page_3301");
}

}  // namespace
