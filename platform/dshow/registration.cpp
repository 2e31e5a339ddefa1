/*
 * Walks an array of class templates and registers or removes each one: a CLSID key in the registry
 * names the library as in-process server, and a template with setup data also gets a filter entry
 * through the system filter mapper. Registering writes the class key before the filter entry;
 * removing goes the other way round. Registry statuses are turned into HRESULTs, and the walk ends
 * at the first failure.
 */
#include "dshow/registration.h"

#include "com/activation.h"
#include "com/com_ptr.h"
#include "com/guid.h"
#include "dshow/filter_mapper.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/text.h"

using vs::com::GuidFromBytes;
using vs::com::GuidToBytes;
using vs::com::GuidToString;
using vs::com::ParseGuid;

namespace vs::dshow {
namespace {

// Creates the key or opens an existing one; a null `name` sets the key's default value. The size
// counts the terminating zero, so "Both" is stored as 5 bytes.
LSTATUS SetText(const std::string& key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  LSTATUS status =
      RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return status;
}

HRESULT Result(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

HRESULT RegisterServer(const CFactoryTemplate& t, const std::string& path) {
  const std::string key = "CLSID\\" + GuidToString(*t.m_ClsID);
  LSTATUS status = SetText(key, nullptr, t.m_Name ? vs::kernel::Utf16ToUtf8(t.m_Name) : std::string());
  if (status == ERROR_SUCCESS) status = SetText(key + "\\InprocServer32", nullptr, path);
  if (status == ERROR_SUCCESS) status = SetText(key + "\\InprocServer32", "ThreadingModel", "Both");
  return Result(status);
}

// A key that is already gone counts as removed, so removal can be repeated.
HRESULT UnregisterServer(const CFactoryTemplate& t) {
  const LSTATUS status = RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(*t.m_ClsID)).c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : Result(status);
}

}  // namespace

HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, HMODULE module, BOOL reg) {
  if (!templates || count < 0) return E_INVALIDARG;
  char path[MAX_PATH * 4] = "";
  // Only registration needs the library's path; removal works from the class ids alone.
  if (reg && !GetModuleFileName(module, path, sizeof path)) return HRESULT_FROM_WIN32(GetLastError());

  vs::com::ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& t = templates[i];
    const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
    if (reg) {
      hr = RegisterServer(t, path);
      if (SUCCEEDED(hr) && setup) {
        REGFILTER2 data{};
        // Version 1 selects the form of REGFILTER2 that carries cPins and rgPins.
        data.dwVersion = 1;
        data.dwMerit = setup->dwMerit;
        data.cPins = setup->nPins;
        data.rgPins = setup->lpPin;
        hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &data);
      }
    } else {
      if (setup) {
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
      }
      if (SUCCEEDED(hr)) hr = UnregisterServer(t);
    }
    // Templates handled before the failure stay as they are; nothing is rolled back.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace vs::dshow
