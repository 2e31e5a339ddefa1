/*
 * Backs the installer's exported helpers. The two rights checks try to open a machine key for full
 * access, file replacement is handed on to vs::setup, and CreateLink wraps SaveLink in a COM start
 * and stop on the calling thread.
 */
#include "setup_tools.h"

#include <string>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "file_replacement.h"
#include "kernel/registry.h"
#include "kernel/system_info.h"
#include "kernel/text.h"
#include "shell/shell_link.h"

namespace {

bool IsNt() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The machine hive opens for all access exactly when this process may write it.
int MayWriteMachineKey(const char* subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

// The smart pointers release their interfaces when this function returns, which is before
// CreateLink calls CoUninitialize. Moving this body into CreateLink would let them outlive COM.
HRESULT SaveLink(const char* linkFile, const char* targetPath, const char* workingFolder, const char* iconFile,
                 int iconIndex) {
  vs::com::ComPtr<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  link->SetPath(targetPath);
  link->SetWorkingDirectory(workingFolder);
  link->SetIconLocation(iconFile, iconIndex);
  vs::com::ComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  // Paths are UTF-8 here; the name is held to the platform's path limit.
  if (!linkFile) return E_INVALIDARG;
  const std::u16string wide = vs::kernel::Utf8ToUtf16(linkFile);
  // The size counts UTF-16 units without the terminator, so at a MAX_PATH of 260 the longest
  // accepted name has 259.
  if (wide.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return file->Save(wide.c_str(), TRUE);
}

}  // namespace

int ConfirmAndReplaceFile(const char* source, const char* target) { return vs::setup::ConfirmAndReplace(source, target); }

// Off the NT platform the answer is 1 without a look at the registry.
int CheckAdminPrivilege() { return IsNt() ? MayWriteMachineKey("Software") : 1; }

int IsAdministrator() { return MayWriteMachineKey("SOFTWARE\\Classes\\CLSID"); }

HRESULT CreateLink(const char* linkFile, const char* targetPath, const char* workingFolder, const char* iconFile,
                   int iconIndex) {
  if (FAILED(CoInitialize(nullptr))) return 0;
  HRESULT hr = SaveLink(linkFile, targetPath, workingFolder, iconFile, iconIndex);
  // CoInitialize also succeeds when the thread had already joined the same kind of apartment, and
  // that success needs its matching CoUninitialize too.
  CoUninitialize();
  return hr;
}
