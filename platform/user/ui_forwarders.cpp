/*
 * Routes message boxes, beeps, dialogs and cursors to an installed UI implementation and gives
 * fixed answers when there is none. One process-wide state holds the implementation and two hooks
 * under a lock. A message box asks its hook, then the implementation, then its default button; a
 * beep tells its hook and still goes on to the implementation.
 */
#include "user/ui_forwarders.h"

#include <mutex>
#include <string>

#include "kernel/debug.h"
#include "user/message_beep_hook.h"

namespace {

struct ForwarderState {
  std::mutex lock;
  // Not owned: the installer must keep it alive while it is set and until calls already using it
  // have returned.
  vs::user::UiForwarders* forwarders = nullptr;
  vs::user::MessageBoxHook hook;
  vs::user::MessageBeepHook beepHook;
};

ForwarderState& State() {
  // Never deleted, so calls made during static destruction still find a usable lock.
  static ForwarderState* state = new ForwarderState();
  return *state;
}

vs::user::UiForwarders* Current() {
  std::lock_guard guard(State().lock);
  return State().forwarders;
}

void Headless(const std::string& what) { OutputDebugStringA(("No user interface: " + what + "\n").c_str()); }

}  // namespace

namespace vs::user {

UiForwarders* SetUiForwarders(UiForwarders* forwarders) {
  std::lock_guard guard(State().lock);
  UiForwarders* previous = State().forwarders;
  State().forwarders = forwarders;
  return previous;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard guard(State().lock);
  // Moved out to the caller, who can pass it back later to restore it.
  MessageBoxHook previous = std::move(State().hook);
  State().hook = std::move(hook);
  return previous;
}

MessageBeepHook SetMessageBeepHook(MessageBeepHook hook) {
  std::lock_guard guard(State().lock);
  MessageBeepHook previous = std::move(State().beepHook);
  State().beepHook = std::move(hook);
  return previous;
}

HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) {
  if (auto* ui = Current()) return ui->LoadCursor(module, name);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  if (auto* ui = Current()) return ui->SetCursor(cursor);
  return nullptr;
}

int DefaultMessageBoxAnswer(UINT type) {
  // Rows follow the numeric order of the box types. Rows with fewer than three buttons repeat the
  // last one, so MB_DEFBUTTON3 on MB_YESNO gives IDNO.
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},                  // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},          // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},        // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},             // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},                 // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL},       // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
  };
  const UINT kind = type & MB_TYPEMASK;
  // The default button is counted from 0 in bits 8 to 11: MB_YESNO | MB_DEFBUTTON2 is 0x104, so
  // kind 4 and button 1 give IDNO.
  const UINT button = (type & MB_DEFMASK) >> 8;
  // Both masks let values up to 15 through, more than the table has rows or columns.
  if (kind >= std::size(kButtons) || button > 2) return IDOK;
  return kButtons[kind][button];
}

}  // namespace vs::user

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const char* shownText = text ? text : "";
  const char* shownCaption = caption ? caption : "Error";
  vs::user::MessageBoxHook hook;
  {
    std::lock_guard guard(State().lock);
    // Copied so that it runs without the lock; a hook that shows a box or replaces itself would
    // otherwise lock the mutex twice.
    hook = State().hook;
  }
  if (hook) return hook(shownText, shownCaption, type);
  if (auto* ui = Current()) return ui->MessageBox(owner, shownText, shownCaption, type);
  Headless(std::string("message box \"") + shownCaption + "\": " + shownText);
  return vs::user::DefaultMessageBoxAnswer(type);
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) { return MessageBoxA(owner, text, caption, type); }

BOOL MessageBeep(UINT type) {
  vs::user::MessageBeepHook hook;
  {
    std::lock_guard guard(State().lock);
    hook = State().beepHook;
  }
  if (hook) hook(type);
  if (auto* ui = Current()) return ui->MessageBeep(type);
  return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  if (auto* ui = Current()) return ui->DialogBoxParam(module, templateName, parent, proc, param);
  Headless("modal dialog refused");
  SetLastError(ERROR_NOT_SUPPORTED);
  // A modal dialog reports failure as -1, the modeless call below as a null window.
  return -1;
}

INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxParamA(module, templateName, parent, proc, param);
}

HWND CreateDialogParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  if (auto* ui = Current()) return ui->CreateDialogParam(module, templateName, parent, proc, param);
  Headless("modeless dialog refused");
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogParamA(module, templateName, parent, proc, param);
}
