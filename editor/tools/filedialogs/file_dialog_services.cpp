/*
 * Gives the file dialogs their string texts, warning boxes, help and control placement. Texts and
 * error wordings come from the resource loader, and the warning by string id loads its text and
 * passes it to the one that takes text. Help goes to a replaceable opener, shared by the whole
 * process, or to the help launcher when none is set. The layout function measures controls of the
 * standard dialog in the child's coordinates and fits the child's own controls to them.
 */
#include "editor/tools/filedialogs/file_dialog_services.h"

#include <algorithm>

#include "editor/kit/help_launcher.h"
#include "editor/kit/resource_text.h"
#include "ui/file_dialog.h"
#include "ui/framework/app.h"

namespace {

// Empty until a caller sets it, and created on first use, so it does not depend on the order of
// static initialization.
FileDialogHelpOpener& Opener() {
  static FileDialogHelpOpener opener;
  return opener;
}

}  // namespace

void SetFileDialogHelpOpener(FileDialogHelpOpener opener) { Opener() = std::move(opener); }

// Setting an empty function brings the default launcher back.
int OpenFileDialogHelp(DWORD topic) { return Opener() ? Opener()(topic) : HelpLauncher().OpenHelpTopic(topic); }

std::string FileDialogText(UINT id) { return ResourceText().Load(id); }

std::string FileDialogErrorText(HRESULT code) { return ResourceText().FormatError(code); }

int FileDialogWarning(HWND owner, UINT id, UINT type) { return FileDialogWarningText(owner, FileDialogText(id), type); }

int FileDialogWarningText(HWND owner, const std::string& text, UINT type) {
  CWinApp* app = AfxGetApp();
  // The literal stands in when there is no application object or it has no name.
  const std::string caption = app && !app->m_pszAppName.IsEmpty() ? app->m_pszAppName.GetString() : "VelnorSound";
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

RECT RectIn(HWND window, HWND control) {
  // A RECT is laid out as two POINTs, so both corners are mapped in one call, from the screen
  // (null) to `window`.
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void LayOutBelowStandard(HWND child, HWND standard, std::initializer_list<int> stretched,
                         std::initializer_list<int> moved) {
  HWND types = ::GetDlgItem(standard, cmb1);
  HWND ok = ::GetDlgItem(standard, IDOK);
  // Both anchors are needed; without them the template's own positions stay.
  if (!types || !ok) return;
  const RECT typesRect = RectIn(child, types);
  const RECT okRect = RectIn(child, ok);
  for (int id : stretched) {
    HWND control = ::GetDlgItem(child, id);
    // The left edge and height are kept. With the list ending at 400 and a control starting at 90,
    // the width becomes 310; a control starting beyond 400 gets 0 instead of a negative width.
    const RECT r = RectIn(child, control);
    ::SetWindowPos(control, nullptr, 0, 0, std::max<int>(typesRect.right - r.left, 0), r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (int id : moved) {
    HWND control = ::GetDlgItem(child, id);
    const RECT r = RectIn(child, control);
    ::SetWindowPos(control, nullptr, okRect.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}
