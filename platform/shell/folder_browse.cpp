/*
 * Asks the user for a folder until the choice exists on disk or the user cancels. BrowseForFolder
 * settles where to start, AskOnce gets one answer from the installed hook or else from a Qt
 * dialog, and IsFolder decides whether that answer ends the loop. The hook is a single
 * process-wide object, so setting it changes later browses everywhere.
 */
#include "shell/folder_browse.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QString>

#include "shell/known_folders.h"
#include "ui/controls.h"
#include "user/ui_forwarders.h"

namespace vs::shell {

namespace {

FolderBrowseHook& Hook() {
  static FolderBrowseHook hook;
  return hook;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> AskOnce(HWND owner, const FolderBrowse& request, const std::string& start) {
  if (Hook()) return Hook()(request);
  QFileDialog dialog(owner ? vs::ui::WidgetOfWindow(owner) : nullptr, QString::fromStdString(request.title),
                     QString::fromStdString(start));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace

FolderBrowseHook SetFolderBrowseHook(FolderBrowseHook hook) {
  FolderBrowseHook previous = std::move(Hook());
  // The moved-from hook has an unspecified value, so this assignment must follow even when the new
  // hook is empty.
  Hook() = std::move(hook);
  return previous;
}

std::optional<std::string> BrowseForFolder(HWND owner, const FolderBrowse& request) {
  std::string start = request.initial;
  for (char& c : start)
    if (c == '\\') c = '/';
  if (!IsFolder(start)) start = KnownFolderPath(KnownFolder::Documents);
  for (;;) {
    std::optional<std::string> choice = AskOnce(owner, request, start);
    if (!choice) return std::nullopt;
    for (char& c : *choice)
      if (c == '\\') c = '/';
    // Hook answers pass the same test; after a rejected one the next round opens at `start` again.
    if (IsFolder(*choice)) return choice;
    MessageBoxA(owner, request.invalidMessage.empty() ? "Invalid folder name." : request.invalidMessage.c_str(),
                request.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
}

}  // namespace vs::shell
