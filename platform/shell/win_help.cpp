/*
 * Answers WinHelp calls by opening the help file with the desktop's opener. The command is first
 * reduced to a topic number or to none, then the file is checked, and only an existing regular
 * file is passed on. HELP_QUIT succeeds before all this, so it needs no file.
 */
#include "shell/win_help.h"

#include <sys/stat.h>

#include <string>

#include "kernel/errors.h"
#include "shell/opener.h"

namespace {

std::string& Opener() {
  // Allocated once and not deleted, so the string stays usable while other static objects are
  // destroyed at exit.
  static auto* opener = new std::string(vs::shell::kDesktopOpener);
  return *opener;
}

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The topic a {control id, topic} table gives a control, 0 when it lists none.
ULONG_PTR TopicOfControl(HWND window, ULONG_PTR table) {
  const auto* pairs = reinterpret_cast<const DWORD*>(table);
  if (!pairs || !window) return 0;
  const auto id = static_cast<DWORD>(GetWindowLongPtr(window, GWLP_ID));
  // The caller's table must end with a zero id; nothing else stops the search.
  for (; pairs[0] != 0; pairs += 2) {
    if (pairs[0] == id) return pairs[1];
  }
  return 0;
}

}  // namespace

BOOL WinHelp(HWND window, LPCSTR file, UINT command, ULONG_PTR data) {
  if (command == HELP_QUIT) return TRUE;
  std::string topic;
  switch (command) {
    case HELP_CONTEXT:
      topic = std::to_string(data);
      break;
    case HELP_WM_HELP:
    case HELP_CONTEXTMENU:
      // Topic 0 counts as not listed: the topic stays empty and the file opens at its start.
      if (ULONG_PTR found = TopicOfControl(window, data)) topic = std::to_string(found);
      break;
    case HELP_CONTENTS:
    case HELP_FINDER:
      break;
    default:
      return vs::kernel::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!file || !*file) return vs::kernel::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::string path = file;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!IsRegularFile(path)) return vs::kernel::Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
  return vs::shell::OpenHelpTopic(path, topic, Opener().c_str()) ? TRUE : FALSE;
}

BOOL WinHelpA(HWND window, LPCSTR file, UINT command, ULONG_PTR data) { return WinHelp(window, file, command, data); }

namespace vs::shell {

void SetHelpOpener(const char* program) { Opener() = program ? program : kDesktopOpener; }

}  // namespace vs::shell
