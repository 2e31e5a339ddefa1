/*
 * Looks up a help page or web address by topic number in a map file and hands it to the desktop's
 * opener, and starts the demonstration program as a child process. Both constructors fix the
 * folders that later calls build their paths from; the help folder keeps a trailing separator so
 * that names can be appended directly. Failures return 0, and a failed start of the opener or the
 * child also shows a message box.
 */
#include "editor/kit/help_launcher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/registry/settings_store.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "kernel/profile.h"
#include "shell/opener.h"
#include "ui/framework/wnd.h"

extern char** environ;

namespace {

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// Strips trailing separators first, so that "/opt/app/" and "/opt/app" give the same parent.
std::string ParentOf(const std::string& programFolder) {
  std::string folder = programFolder;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return vs::kernel::FolderOf(folder);
}

// The canonical path, links and ".." resolved; empty when it doesn't exist.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(vs::kernel::NormalizeSeparators(path).c_str(), resolved)) return {};
  return resolved;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

void ShowNoBrowser() {
  ResourceText text;
  AfxMessageBox(text.Load(IDS_NO_BROWSER), MB_OK, 0);
}

}  // namespace

HelpLauncher::HelpLauncher() : programFolder_(vs::kernel::ProgramFolder()), opener_(vs::shell::kDesktopOpener) {
  std::string setting;
  ReadSettingString("Settings", "HelpPath", "", setting);
  helpFolder_ = setting.empty() ? WithSeparator(vs::kernel::JoinPath(ParentOf(programFolder_), "HELP")) : WithSeparator(setting);
}

HelpLauncher::HelpLauncher(const std::string& helpFolder, const std::string& programFolder)
    : helpFolder_(WithSeparator(helpFolder)), programFolder_(programFolder), opener_(vs::shell::kDesktopOpener) {}

int HelpLauncher::OpenHelpTopic(DWORD topic) {
  const std::string map = helpFolder_ + "VsSound.dat";
  if (map.size() >= MAX_PATH) return 0;
  // Topic 0x80000005 reads key "5" of "URL", and topic 5 reads key "5" of "Help".
  const bool url = (topic & 0x80000000u) != 0;
  const std::string key = std::to_string(topic & 0x7FFFFFFFu);
  // The two spare bytes let an overlong entry come back with a length of MAX_PATH or more, so it
  // is refused below instead of being used cut short.
  char entry[MAX_PATH + 2] = {};
  const DWORD length = GetPrivateProfileStringA(url ? "URL" : "Help", key.c_str(), "", entry, sizeof(entry), map.c_str());
  if (length == 0 || length >= MAX_PATH) return 0;
  std::string target;
  if (url) {
    target = entry;
    if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) return 0;
  } else {
    const std::string page = helpFolder_ + entry;
    if (page.size() > MAX_PATH - 1) return 0;
    // Both paths are resolved before they are compared, so ".." or a link in the entry can't lead
    // out of the help folder. The added "/" keeps a sibling folder "HELP2" from matching "HELP".
    const std::string folder = Canonical(helpFolder_);
    target = Canonical(page);
    if (folder.empty() || target.empty() || target.rfind(folder + "/", 0) != 0) return 0;
    if (!EndsWithNoCase(target, ".htm") && !EndsWithNoCase(target, ".html")) return 0;
  }
  if (!vs::shell::OpenWithDesktop(target, opener_.c_str())) {
    ShowNoBrowser();
    return 0;
  }
  return 1;
}

int HelpLauncher::RunDemo() {
  std::string setting;
  ReadSettingString("Settings", "DemoPath", "", setting);
  const std::string folder =
      setting.empty() ? WithSeparator(vs::kernel::JoinPath(ParentOf(programFolder_), "AutoDemo")) : WithSeparator(setting);
  const std::string program = vs::kernel::NormalizeSeparators(folder + "autodemo");
  struct stat info;
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, vs::kernel::NormalizeSeparators(programFolder_).c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ShowNoBrowser();
    return 0;
  }
  return 1;
}
