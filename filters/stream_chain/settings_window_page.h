// The property page of a filter that writes through a stream-manager writer: the writer's own
// settings window takes the place of the page's empty dialog 102 (title string 1).
#pragma once

#include "com/unknown.h"
#include "ui/property_page.h"

class CSettingsWindowPage : public CBasePropertyPage {
 public:
  static constexpr int kDialogId = 102;
  static constexpr int kTitleId = 1;
  // The size when the dialog can't be made.
  static constexpr LONG kDefaultWidth = 340;
  static constexpr LONG kDefaultHeight = 150;

  CSettingsWindowPage(const char* name, IUnknown* outer) : CBasePropertyPage(name, outer, kDialogId, kTitleId) {}

  // The empty dialog is replaced by the settings window at the same place; E_OUTOFMEMORY without
  // one. The page is changed from then on, so that Apply is always offered.
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  // The size of the settings window's controls with a margin of 10 pixels.
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;

 protected:
  // The filter's settings window inside `parent`, or null.
  virtual HWND CreateSettingsWindow(HWND parent, const RECT* rect) = 0;
};

// The page of a filter whose interface `Filter` makes the settings window
// (CreateSettingsWindow(parent, rect, instance, flags)) and takes the page's Apply through `apply`.
template <class Filter>
class CFilterSettingsPage final : public CSettingsWindowPage {
 public:
  using Apply = HRESULT (Filter::*)();

  CFilterSettingsPage(const char* name, IUnknown* outer, Apply apply) : CSettingsWindowPage(name, outer), apply_(apply) {}
  ~CFilterSettingsPage() override { OnDisconnect(); }

  HRESULT OnConnect(IUnknown* object) override {
    if (!object) return E_POINTER;
    return object->QueryInterface(vs::com::InterfaceId<Filter>::Value(), reinterpret_cast<void**>(&filter_));
  }
  HRESULT OnDisconnect() override {
    if (filter_) filter_->Release();
    filter_ = nullptr;
    return S_OK;
  }
  HRESULT OnApplyChanges() override { return filter_ ? (filter_->*apply_)() : E_UNEXPECTED; }

 protected:
  HWND CreateSettingsWindow(HWND parent, const RECT* rect) override {
    return filter_ ? filter_->CreateSettingsWindow(parent, rect, nullptr, 0) : nullptr;
  }

 private:
  Filter* filter_ = nullptr;
  Apply apply_;
};
