/*
 * Splits paths at either separator, checks folder names and, with the user's consent, creates a
 * missing folder. EnsureFolder ties these together: it trims the typed path, rejects bad names,
 * accepts a bare drive or an existing folder, and otherwise asks before it creates anything. Its
 * messages go through a FolderPrompt, by default message boxes whose texts come from the string
 * table with built-in fallbacks.
 */
#include "common/format/path_util.h"

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "user/ui_forwarders.h"

#include <strings.h>

#include <cstring>

#include "kernel/files.h"
#include "kernel/paths.h"

namespace {

using vs::kernel::IsPathSeparator;

size_t LastSeparator(const std::string& path) {
  // i runs one above the index it tests, so the unsigned count can stop at 0 without wrapping.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

// Leaves nothing of a path made only of separators, so "/" becomes empty.
void DropTrailingSeparators(std::string& path) {
  while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
}

bool IsDeviceName(const std::string& name) {
  static const char* const kDevices[] = {"PRN", "AUX", "CON", "NUL"};
  for (const char* device : kDevices) {
    if (strcasecmp(name.c_str(), device) == 0) return true;
    // A device name also counts with an extension: "con.txt" is refused because its fourth
    // character is a dot, while "console" passes.
    if (name.size() >= 4 && strncasecmp(name.c_str(), device, 3) == 0 && name[3] == '.') return true;
  }
  return false;
}

bool IsValidComponent(const std::string& name) {
  if (name.find_first_of("\\/:,;*?\"<>|") != std::string::npos) return false;
  // Two dots are refused anywhere in the name, so "a..b" fails too; a single "." passes here and
  // is caught by EnsureFolder when it is the last component.
  if (name.find("..") != std::string::npos) return false;
  return !IsDeviceName(name);
}

bool IsDrive(const std::string& folder) { return folder.size() == 2 && folder[1] == ':'; }

}  // namespace

std::string PathUtil::GetFolder(const std::string& path, bool dropTrailingSeparator) {
  const size_t at = LastSeparator(path);
  // With no separator only a drive prefix counts as the folder: "C:a.wav" gives "C:", and "a.wav"
  // gives an empty string.
  if (at == std::string::npos) return IsDrive(path.substr(0, 2)) ? path.substr(0, 2) : std::string();
  std::string folder = path.substr(0, at + 1);
  // A lone root separator stays: "/a" gives "/" either way, whereas "C:\a\b" gives "C:\a".
  if (dropTrailingSeparator && folder.size() > 1) folder.pop_back();
  return folder;
}

std::string PathUtil::GetFileName(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool PathUtil::IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathUtil::IsValidFolderPath(const std::string& path) {
  std::string rest = path;
  DropTrailingSeparators(rest);
  // Goes from the last component to the first: "C:\a\b" tests "b", then "a", and stops at "C:". An
  // empty path passes, so EnsureFolder has to reject it beforehand.
  while (!rest.empty() && !IsDrive(rest)) {
    const size_t at = LastSeparator(rest);
    const std::string component = at == std::string::npos ? rest : rest.substr(at + 1);
    if (!IsValidComponent(component)) return false;
    if (at == std::string::npos) break;
    rest.resize(at);
    DropTrailingSeparators(rest);
  }
  return true;
}

namespace {

// The texts come from the program's string table; these stand in when it has none.
const char* BuiltinText(UINT id) {
  switch (id) {
    case kTextFolderDoesNotExist: return "The specified folder does not exist. Create a new folder?";
    case kTextCreateFolderFailed: return "Failed to create new folder.";
    case kTextInvalidFolderName: return "Invalid folder name.";
    case kTextFolderNameHasBadCharacters:
      return "Specified folder name is invalid.\nA folder name cannot contain any of the following characters:\n"
             "\\ / : , ; * ? \" < > |\nand cannot be AUX, PRN, CON or NUL.";
    default: return "";
  }
}

std::string ProgramText(UINT id, const char* fallback) {
  char text[1024];
  // LoadStringA returns the length without the terminator, and 0 when the string isn't there,
  // which selects the fallback.
  const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof(text));
  return length > 0 ? std::string(text, length) : std::string(fallback);
}

// The framework's message box: the program's title as caption.
class MessageBoxPrompt : public FolderPrompt {
 public:
  void ShowError(UINT textId) override { Show(textId, MB_OK | MB_ICONEXCLAMATION); }
  bool AskCreate(UINT textId) override { return Show(textId, MB_OKCANCEL | MB_ICONQUESTION) == IDOK; }

 private:
  static int Show(UINT textId, UINT type) {
    constexpr UINT kAppTitle = 0xE000;
    const std::string caption = ProgramText(kAppTitle, "VelnorSound");
    return MessageBoxA(nullptr, ProgramText(textId, BuiltinText(textId)).c_str(), caption.c_str(), type);
  }
};

}  // namespace

bool PathUtil::EnsureFolder(const std::string& path) {
  MessageBoxPrompt prompt;
  return EnsureFolder(path, prompt);
}

bool PathUtil::EnsureFolder(const std::string& path, FolderPrompt& prompt) {
  std::string folder = path;
  DropTrailingSeparators(folder);
  const std::string name = GetFileName(folder);
  if (folder.empty() || name == "." || name == "..") {
    prompt.ShowError(kTextInvalidFolderName);
    return false;
  }
  if (!IsValidFolderPath(folder)) {
    prompt.ShowError(kTextFolderNameHasBadCharacters);
    return false;
  }
  // A bare drive counts as usable as it stands; there is no folder to create.
  if (IsDrive(folder)) return true;
  if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (IsFolder(folder)) return true;
    prompt.ShowError(kTextInvalidFolderName);
    return false;
  }
  if (!prompt.AskCreate(kTextFolderDoesNotExist)) return false;
  // Each pass makes one level, and the loop ends once the full folder exists. With nothing there,
  // "C:\x\y" fails at first, "C:\x" is made, and the next pass makes "C:\x\y".
  while (!IsFolder(folder)) {
    if (CreateDirectoryA(folder.c_str(), nullptr)) continue;
    // Make the outermost missing folder, then try the full one again.
    std::string parent = GetFolder(folder, true);
    for (;;) {
      // Creating a parent that already exists fails as well, so a folder that can't be made drives
      // the climb up to "C:" and ends in this error instead of looping forever.
      if (parent.size() < 3) {
        prompt.ShowError(kTextCreateFolderFailed);
        return false;
      }
      if (CreateDirectoryA(parent.c_str(), nullptr)) break;
      parent = GetFolder(parent, true);
    }
  }
  return true;
}
