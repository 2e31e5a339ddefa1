/*
 * Reads the voice editor's version and folder from the registry, and derives the plug-in folder
 * and the enabled recording types from such texts. ReadEditorRegistry fills buffers in the form
 * the other two functions take.
 */
#include "common/icrec/editor_registry.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "common/format/version_text.h"
#include "kernel/errors.h"
#include "kernel/registry.h"

namespace {

// Clears the buffer first and fills it only from a text value, so an early return leaves it empty;
// a value larger than size makes RegQueryValueExA fail with ERROR_MORE_DATA.
void ReadText(HKEY key, const char* name, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  std::vector<char> value(size, '\0');
  DWORD bytes = static_cast<DWORD>(size);
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return;
  }
  // A value stored without its terminator still ends inside the buffer.
  const size_t length = strnlen(value.data(), std::min<size_t>(bytes, size - 1));
  std::memcpy(buffer, value.data(), length);
}


// Looks at no more than 32 characters, the size of the version buffer, and gives 0 past the end of
// the text.
int DigitAt(const char* text, size_t position) {
  const size_t length = strnlen(text, 32);
  if (position >= length) return 0;
  const unsigned char c = static_cast<unsigned char>(text[position]);
  return std::isdigit(c) ? c - '0' : 0;
}

}  // namespace

HRESULT ReadEditorRegistry(char appDir[kAppDirSize], char version[kVersionSize]) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVoiceEditorKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return E_FAIL;
  ReadText(key, "Version", version, kVersionSize);
  ReadText(key, "AppDir", appDir, kAppDirSize);
  RegCloseKey(key);
  // The buffers are already filled here, so a version that is too old fails with its text still in
  // them.
  if (version[0] == '\0' || CompareVersions(version, "2.2") < 0) return E_FAIL;
  return S_OK;
}

std::string PlugInFolder(const char* appDir) {
  const std::string folder = std::string(appDir ? appDir : "") + "\\krus";
  // The suffix takes 5 characters, so an appDir of 254 gives 259 and fits, while one of 255 gives
  // 260 and doesn't.
  return folder.size() < kAppDirSize ? folder : std::string();
}

std::array<bool, 4> RecordingTypesEnabled(const char* version) {
  const char* text = version ? version : "";
  // "2.2.7" reads as 2, 2 and 7 and turns off entry 1; "2.2" has nothing at position 4, so patch
  // is 0 and the result is the same.
  const int major = DigitAt(text, 0), minor = DigitAt(text, 2), patch = DigitAt(text, 4);
  std::array<bool, 4> enabled = {true, true, true, true};
  if (major < 2) {
    enabled.fill(false);
  } else if (major == 2 && (minor == 1 || (minor == 2 && patch < 8))) {
    enabled[1] = false;
  }
  return enabled;
}
