/*
 * Drives the message box, beep, dialog and cursor calls, with no UI implementation installed by
 * the tests, and checks what each gives back. The hooks and the debug output are process-wide, so
 * a test that replaces one keeps the previous function and puts it back, after which calls take
 * the headless path again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/debug.h"
#include "user/message_beep_hook.h"
#include "user/ui_forwarders.h"

namespace {

TEST(UiForwarders, HeadlessMessageBoxAnswersWithItsDefaultButton) {
  // The MB_DEFBUTTON bits pick the answer: MB_YESNOCANCEL with MB_DEFBUTTON3 gives the third of
  // Yes, No and Cancel.
  const struct { UINT type; int answer; } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
  };
  std::string debug;
  // The lambda refers to the local string, so it must be out of the hook before the test returns.
  auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view text) { debug += text; });
  for (const auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << c.type;
  vs::kernel::SetDebugOutputHook(std::move(previous));
  EXPECT_NE(debug.find("caption"), std::string::npos);
}

TEST(UiForwarders, TheHookAnswersInPlaceOfTheUser) {
  std::string seen;
  auto previous = vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
    seen = std::string(caption) + ":" + text;
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Editor", MB_YESNO), IDNO);
  EXPECT_EQ(seen, "Editor:Save?");
  vs::user::SetMessageBoxHook(std::move(previous));
  // The hook would answer IDNO here; IDYES, the first button, shows that it is gone.
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Editor", MB_YESNO), IDYES);
}

TEST(UiForwarders, TheBeepHookSeesEachBeepWithItsType) {
  std::vector<UINT> beeps;
  auto previous = vs::user::SetMessageBeepHook([&](UINT type) { beeps.push_back(type); });
  EXPECT_TRUE(MessageBeep(MB_OK));
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  EXPECT_EQ(beeps, (std::vector<UINT>{MB_OK, MB_ICONEXCLAMATION}));
  vs::user::SetMessageBeepHook(std::move(previous));
  MessageBeep(MB_ICONHAND);
  EXPECT_EQ(beeps.size(), 2u) << "a removed hook sees nothing";
}

TEST(UiForwarders, DialogsFailWithoutTheUserInterface) {
  // Cleared so that the code read below can only come from the dialog call.
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE_DIALOG(101), nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCE_DIALOG(101), nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(vs::user::LoadCursor(nullptr, IDC_WAIT), nullptr) << "no cursors";
  EXPECT_EQ(vs::user::SetCursor(nullptr), nullptr);
}

}  // namespace
