/*
 * A COM object that holds a shortcut in memory and writes it as a launcher entry. The setters fill
 * entry_ through Keep, the getters read it back through CopyOut, and Save hands the entry to
 * WriteLauncherEntry, which needs a target to have been set first. Create is registered under the
 * class id during static initialization, so no caller names the class itself.
 */
#include "shell/shell_link.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "com/aggregation.h"
#include "com/builtin_classes.h"
#include "kernel/text.h"
#include "shell/desktop_entry.h"

namespace vs::shell {
namespace {

class ShellLink : public CUnknown, public IShellLinkA, public IPersistFile {
 public:
  explicit ShellLink(IUnknown* outer) : CUnknown("Shell Link", outer) {}
  DECLARE_IUNKNOWN

  static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Under aggregation the outer object must receive the inner, non-delegating IUnknown to
    // control this object's lifetime, so a request for another interface is refused.
    if (outer && riid != IID_IUnknown) return E_INVALIDARG;
    auto* link = new (std::nothrow) ShellLink(outer);
    if (!link) return E_OUTOFMEMORY;
    // The query takes the caller's reference; the object goes if it fails.
    link->NonDelegatingAddRef();
    HRESULT hr = link->NonDelegatingQueryInterface(riid, object);
    link->NonDelegatingRelease();
    return hr;
  }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IShellLinkA) return GetInterface(static_cast<IShellLinkA*>(this), object);
    // IPersistFile derives from IPersist, so one pointer answers for both.
    if (riid == IID_IPersistFile || riid == IID_IPersist) return GetInterface(static_cast<IPersistFile*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP GetPath(LPSTR file, int size, void*, DWORD) override { return CopyOut(entry_.target, file, size); }
  STDMETHODIMP SetPath(LPCSTR file) override { return Keep(file, entry_.target); }
  STDMETHODIMP GetWorkingDirectory(LPSTR folder, int size) override { return CopyOut(entry_.workingFolder, folder, size); }
  STDMETHODIMP SetWorkingDirectory(LPCSTR folder) override { return Keep(folder, entry_.workingFolder); }
  STDMETHODIMP GetIconLocation(LPSTR iconFile, int size, int* iconIndex) override {
    if (!iconIndex) return E_POINTER;
    *iconIndex = iconIndex_;
    return CopyOut(entry_.icon, iconFile, size);
  }
  STDMETHODIMP SetIconLocation(LPCSTR iconFile, int iconIndex) override {
    HRESULT hr = Keep(iconFile, entry_.icon);
    // The index changes only once the path is accepted; a refused call leaves the old pair intact.
    if (SUCCEEDED(hr)) iconIndex_ = iconIndex;
    return hr;
  }

  STDMETHODIMP GetClassID(CLSID* classId) override {
    if (!classId) return E_POINTER;
    *classId = CLSID_ShellLink;
    return S_OK;
  }
  STDMETHODIMP Save(LPCOLESTR fileName, BOOL remember) override {
    // A null name means the file remembered by an earlier successful Save; with none remembered
    // the call ends in E_INVALIDARG.
    std::string file = fileName ? vs::kernel::Utf16ToUtf8(fileName) : file_;
    if (file.empty()) return E_INVALIDARG;
    if (entry_.target.empty()) return E_UNEXPECTED;
    HRESULT hr = WriteLauncherEntry(file, entry_);
    if (SUCCEEDED(hr) && remember) file_ = file;
    return hr;
  }

 private:
  static HRESULT Keep(LPCSTR text, std::string& field) {
    if (!text) return E_INVALIDARG;
    // MAX_PATH includes the terminator, so the longest text kept has MAX_PATH - 1 bytes.
    if (std::strlen(text) >= MAX_PATH) return E_INVALIDARG;
    field = text;
    return S_OK;
  }
  // Cuts the text to fit and reports a cut with S_FALSE. "/opt" with size 4 gives "/op" and
  // S_FALSE; with size 5 it fits whole and gives S_OK.
  static HRESULT CopyOut(const std::string& text, LPSTR out, int size) {
    if (!out || size <= 0) return E_INVALIDARG;
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n == text.size() ? S_OK : S_FALSE;
  }

  LauncherEntry entry_;
  int iconIndex_ = 0;
  std::string file_;
};

// The variable exists for its initializer, whose side effect is the registration.
[[maybe_unused]] const bool registered =
    SUCCEEDED(vs::com::RegisterBuiltinClass(CLSID_ShellLink, "Shell Link", &ShellLink::Create));

}  // namespace
}  // namespace vs::shell
