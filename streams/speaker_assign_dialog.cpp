/*
 * Runs a modal dialog that is a thin view over a form object. Opening the dialog opens the form
 * and draws it; each list change is handed to the form, which may alter other rows, so everything
 * is drawn again from it. OK asks the setting to store and closes the dialog only on success. The
 * DialogState on the caller's stack carries the setting and background brush through the window's
 * user data. UI functions are looked up by name first, and without the full set no dialog is
 * tried.
 */
#include "streams/speaker_assign_dialog.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "common/stream/host_info.h"
#include "kernel/resources.h"
#include "streams/channel_assign_setting.h"
#include "streams/stream_functions.h"
#include "streams/streams_library.h"
#include "ui/controls.h"
#include "user/ui_forwarders.h"

namespace {

constexpr int kDialogInput = 101;
constexpr int kDialogOutput = 102;
constexpr int kTypeList = 103;
// Row r uses list 110 + r and label 120 + r, so more than ten rows would make the two ranges
// overlap.
constexpr int kFirstRowList = 110;
constexpr int kFirstRowLabel = 120;
constexpr UINT kTextWrongCount = 130;
constexpr UINT kTextFailed = 131;
// The one failure that gets its own message; any other is reported with the general text.
constexpr HRESULT kWrongChannelCount = static_cast<HRESULT>(0x83EA0072);

// The UI library's functions the procedure calls, found once it has been loaded.
struct UiFunctions {
  HWND (*getDlgItem)(HWND, int) = nullptr;
  BOOL (*enableWindow)(HWND, BOOL) = nullptr;
  BOOL (*endDialog)(HWND, INT_PTR) = nullptr;
  COLORREF (*setTextColor)(HDC, COLORREF) = nullptr;
  COLORREF (*setBkColor)(HDC, COLORREF) = nullptr;
  HBRUSH (*createSolidBrush)(COLORREF) = nullptr;
  BOOL (*deleteObject)(HGDIOBJ) = nullptr;

  // Must hold before the procedure runs, because it calls these pointers without checking them.
  bool Complete() const {
    return getDlgItem && enableWindow && endDialog && setTextColor && setBkColor && createSolidBrush && deleteObject;
  }
};

template <class F>
void Find(F& function, const char* name) {
  // Searches what the process has already loaded and loads nothing; a name not found leaves null.
  function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const UiFunctions& Ui() {
  // The lookup happens once, at the first call, and its result is kept, nulls included. The UI
  // library must therefore be loaded before that call.
  static const UiFunctions functions = [] {
    UiFunctions f;
    Find(f.getDlgItem, "GetDlgItem");
    Find(f.enableWindow, "EnableWindow");
    Find(f.endDialog, "EndDialog");
    Find(f.setTextColor, "SetTextColor");
    Find(f.setBkColor, "SetBkColor");
    Find(f.createSolidBrush, "CreateSolidBrush");
    Find(f.deleteObject, "DeleteObject");
    return f;
  }();
  return functions;
}

HINSTANCE ResourceModule() {
  StreamsLibrary& library = streams::Library();
  // Texts and templates come from the language module when there is one, otherwise from the
  // library itself.
  return library.LanguageModule() ? library.LanguageModule() : library.OwnInstance();
}

// What a dialog keeps while it is open: its object and the brush of its last background colour.
struct DialogState {
  ChannelAssignSetting* setting;
  HBRUSH brush = nullptr;
  bool filling = false;
};

// A message to a control the template lacks is dropped and answers 0.
LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  HWND control = Ui().getDlgItem(dialog, id);
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}

// Selections travel as positions, not item data, so the combo boxes must keep the order in which
// items are added here.
void ShowList(HWND dialog, int id, const FormList& list) {
  Send(dialog, id, CB_RESETCONTENT);
  for (const FormItem& item : list.items) {
    const LRESULT at = Send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    if (at >= 0) Send(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(item.data));
  }
  // A selection of -1 leaves the list with nothing chosen.
  Send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(list.selection));
}

// Every list and label from the form.
void ShowForm(HWND dialog, const SpeakerAssignForm& form) {
  ShowList(dialog, kTypeList, form.Types());
  for (int row = 0; row < kSpeakerRows; ++row) {
    ShowList(dialog, kFirstRowList + row, form.Row(row));
    if (HWND label = Ui().getDlgItem(dialog, kFirstRowLabel + row)) {
      Ui().enableWindow(label, form.LabelEnabled(row) ? TRUE : FALSE);
    }
  }
}

int Selection(HWND dialog, int id) { return static_cast<int>(Send(dialog, id, CB_GETCURSEL)); }

// Returns the background brush for the control about to be painted, or 0 for default handling. An
// edit field, for instance, takes colours 2 and 3, a static text 0 and 1.
INT_PTR Colour(DialogState& state, UINT message, WPARAM wParam) {
  const bool dialogColours = message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC;
  // The object's colours: dialog back, dialog text, control back, control text.
  const DWORD back = state.setting->Colour(dialogColours ? 0 : 2);
  const DWORD text = state.setting->Colour(dialogColours ? 1 : 3);
  auto dc = reinterpret_cast<HDC>(wParam);
  // Set before the background is looked at, so a custom text colour works with a system background
  // too.
  if (text != ChannelAssignSetting::kSystemColour) Ui().setTextColor(dc, text);
  if (back == ChannelAssignSetting::kSystemColour) return 0;
  // The system paints with the returned brush after this call, so it has to outlive it; it is
  // deleted when the next one replaces it or the dialog has ended.
  if (state.brush) Ui().deleteObject(state.brush);
  state.brush = Ui().createSolidBrush(back);
  Ui().setBkColor(dc, back);
  return reinterpret_cast<INT_PTR>(state.brush);
}

void ReportFailure(HWND dialog, HRESULT failure) {
  HostInfo host{};
  StreamFunctions::Instance().GetHostInfo(&host);
  char text[512] = {};
  const UINT id = failure == kWrongChannelCount ? kTextWrongCount : kTextFailed;
  // Built-in English text stands in when the resource string can't be loaded.
  if (LoadString(ResourceModule(), id, text, sizeof(text)) <= 0) {
    std::snprintf(text, sizeof(text), "%s",
                  failure == kWrongChannelCount ? "The number of assigned channels is wrong."
                                                : "The speakers could not be assigned.");
  }
  MessageBox(dialog, text, host.productName, MB_OK | MB_ICONERROR);
}

INT_PTR SpeakerAssignProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<DialogState*>(lParam);
    // Kept for later messages, which do not carry the pointer.
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    ShowForm(dialog, state->setting->OpenForm());
    return TRUE;
  }
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
  // Messages arriving before WM_INITDIALOG or after WM_DESTROY find no state and get default
  // handling.
  if (!state) return 0;
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return Colour(*state, message, wParam);
    case WM_DESTROY:
      state->setting->CloseForm();
      // Cleared so that a late message cannot reach the closed form.
      SetWindowLongPtr(dialog, DWLP_USER, 0);
      return 0;
    case WM_COMMAND:
      break;
    default:
      return 0;
  }
  SpeakerAssignForm* form = state->setting->Form();
  if (!form) return 0;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kTypeList && code == CBN_SELCHANGE) {
    form->SelectType(Selection(dialog, kTypeList));
    ShowForm(dialog, *form);
    return TRUE;
  }
  // The list's id gives the row: 113 is row 3.
  if (id >= kFirstRowList && id < kFirstRowList + kSpeakerRows && code == CBN_SELCHANGE) {
    form->SelectRowItem(id - kFirstRowList, Selection(dialog, id));
    ShowForm(dialog, *form);
    return TRUE;
  }
  if (id == IDOK && code == BN_CLICKED) {
    const LONG stored = state->setting->Exchange(1);
    if (FAILED(stored)) {
      ReportFailure(dialog, stored);
      // The dialog stays open after a failed store, with the choices still in place to be
      // corrected.
      return TRUE;
    }
    Ui().endDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL && code == BN_CLICKED) {
    Ui().endDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return 0;
}

}  // namespace

LONG RunSpeakerAssignDialog(ChannelAssignSetting& setting, bool input, HWND owner) {
  if (!Ui().Complete()) return 1;
  // May live on the stack because DialogBoxParam returns only after the dialog has ended.
  DialogState state{&setting};
  const INT_PTR result = DialogBoxParam(ResourceModule(), MAKEINTRESOURCE_DIALOG(input ? kDialogInput : kDialogOutput),
                                        owner, &SpeakerAssignProc, reinterpret_cast<LPARAM>(&state));
  if (state.brush) Ui().deleteObject(state.brush);
  // Covers a dialog that never got as far as WM_DESTROY. After an ordinary run this is the second
  // call, which CloseForm must accept.
  setting.CloseForm();
  // Cancel and a dialog that couldn't be created both give 1.
  return result == IDOK ? 0 : 1;
}
