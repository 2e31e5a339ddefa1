#include "editor/tools/filedialogs/file_dialog_services.h"

#include "editor/shell/help_launcher.h"
#include "editor/shell/resource_text.h"
#include "ui/framework/app.h"

namespace {

FileDialogHelpOpener& Opener() {
  static FileDialogHelpOpener opener;
  return opener;
}

}  // namespace

void SetFileDialogHelpOpener(FileDialogHelpOpener opener) { Opener() = std::move(opener); }

int OpenFileDialogHelp(DWORD topic) { return Opener() ? Opener()(topic) : HelpLauncher().OpenHelpTopic(topic); }

std::string FileDialogText(UINT id) { return ResourceText().Load(id); }

std::string FileDialogErrorText(HRESULT code) { return ResourceText().FormatError(code); }

int FileDialogWarning(HWND owner, UINT id, UINT type) { return FileDialogWarningText(owner, FileDialogText(id), type); }

int FileDialogWarningText(HWND owner, const std::string& text, UINT type) {
  CWinApp* app = AfxGetApp();
  const std::string caption = app && !app->m_pszAppName.IsEmpty() ? app->m_pszAppName.GetString() : "VelnorSound";
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}
