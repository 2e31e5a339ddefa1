/*
 * Ties a dialog without settings to the filter and supplies its help topic. OnConnect takes a
 * reference to the filter's parameter interface, which OnDisconnect, another OnConnect or the
 * destructor gives back. OnActivate and OnDeactivate switch the flag that decides whether
 * OnReceiveMessage answers commands itself.
 */
#include "effects/silence/silence_page.h"

#include <cstring>

#include "com/task_memory.h"

SilencePropertyPage::SilencePropertyPage(IUnknown* outer, HRESULT*)
    : CBasePropertyPage("Silence Property Page", outer, 101, 1) {}

SilencePropertyPage::~SilencePropertyPage() {
  if (params_) params_->Release();
}

STDMETHODIMP SilencePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const HRESULT hr = CBasePropertyPage::GetPageInfo(info);
  if (FAILED(hr)) return hr;
  static constexpr char16_t kTopic[] = u"406";
  // The size includes the terminator: four 2-byte units, 8 bytes.
  auto* help = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kTopic));
  if (!help) {
    // A caller does not free the fields of a failed call, so the title from the base class is
    // released here.
    CoTaskMemFree(info->pszTitle);
    info->pszTitle = nullptr;
    return E_OUTOFMEMORY;
  }
  std::memcpy(help, kTopic, sizeof kTopic);
  info->pszDocString = nullptr;
  info->pszHelpFile = help;
  info->dwHelpContext = 1;
  return S_OK;
}

HRESULT SilencePropertyPage::OnConnect(IUnknown* filter) {
  if (!filter) return E_POINTER;
  if (params_) params_->Release();
  params_ = nullptr;
  return filter->QueryInterface(IID_ISilenceGeneratorParams, reinterpret_cast<void**>(&params_));
}

HRESULT SilencePropertyPage::OnDisconnect() {
  if (!params_) return E_UNEXPECTED;
  params_->Release();
  params_ = nullptr;
  return S_OK;
}

HRESULT SilencePropertyPage::OnActivate() {
  active_ = true;
  return S_OK;
}

HRESULT SilencePropertyPage::OnDeactivate() {
  active_ = false;
  return S_OK;
}

INT_PTR SilencePropertyPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (active_ && (message == WM_DESTROY || message == WM_COMMAND)) return 1;
  return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
