// A filter's property page over the one settings interface it edits.
#pragma once

#include <new>

#include "com/unknown.h"
#include "ui/property_page.h"

// Holds a counted reference to the connected object's `Settings` from OnConnect until the page is
// disconnected or destroyed, whichever comes first.
template <class Settings>
class SettingsPropertyPage : public CBasePropertyPage {
 public:
  // The class factory's entry for `Page`, whose constructor takes the outer unknown.
  template <class Page>
  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* page = new (std::nothrow) Page(outer);
    if (!page && result) *result = E_OUTOFMEMORY;
    return page;
  }

 protected:
  SettingsPropertyPage(const char* name, IUnknown* outer) : CBasePropertyPage(name, outer, 101, 1) {}
  ~SettingsPropertyPage() override { ReleaseSettings(); }

  // Takes the object's interface in place of any held before: E_POINTER for no object,
  // E_NOINTERFACE when it has none.
  HRESULT ConnectSettings(IUnknown* object) {
    if (!object) return E_POINTER;
    Settings* settings = nullptr;
    if (FAILED(object->QueryInterface(vs::com::InterfaceId<Settings>::Value(), reinterpret_cast<void**>(&settings))) ||
        !settings)
      return E_NOINTERFACE;
    ReleaseSettings();
    settings_ = settings;
    return S_OK;
  }

  void ReleaseSettings() {
    if (settings_) settings_->Release();
    settings_ = nullptr;
  }

  Settings* settings_ = nullptr;
};
