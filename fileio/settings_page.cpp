/*
 * Wraps a stream writer's own settings window in a COM property page. CreateSettingsPage asks the
 * writer for its page interface, and the wrapper holds that interface for its whole life while the
 * window exists just between Activate and Deactivate. Choices made in the window reach the
 * writer's container through Apply, so Apply has to come before Deactivate.
 */
#include "fileio/settings_page.h"

#include <new>

#include "common/stream/held.h"
#include "fileio/com_object.h"
#include "fileio/stream_access.h"
#include "user/windows.h"

namespace fileio {

namespace {

class SettingsPage final : public ComObject<IPropertyPage> {
 public:
  explicit SettingsPage(vs::Held<IWriterSettingsPage> page) : page_(std::move(page)) {}
  // The window is destroyed in the body, before the member that holds the writer's page is
  // released.
  ~SettingsPage() override { Deactivate(); }

  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    // A second activation would overwrite the handle of the first window and leave nobody to
    // destroy it.
    if (window_) return E_UNEXPECTED;
    const LONG place[4] = {rect ? rect->left : 0, rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0};
    // Exchange(0) comes before CreatePage here and in GetPageInfo; keep the two places alike.
    page_->Exchange(0);
    window_ = page_->CreatePage(parent, place, 0, 0);
    return window_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    *info = PROPPAGEINFO{};
    info->cb = sizeof(*info);
    RECT rect{};
    if (window_) {
      if (GetWindowRect(window_, &rect)) info->size = {rect.right - rect.left, rect.bottom - rect.top};
      return S_OK;
    }
    // A host asks the size before it makes room for the page: the page is made once under a hidden
    // window and measured.
    HWND probe = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Without a probe window the size stays 0 by 0 and the call still succeeds.
    if (!probe) return S_OK;
    const LONG place[4] = {0, 0, 0, 0};
    page_->Exchange(0);
    if (HWND measured = page_->CreatePage(probe, place, 0, 0)) {
      if (GetWindowRect(measured, &rect)) info->size = {rect.right - rect.left, rect.bottom - rect.top};
      // The measured window never goes into window_, so measuring leaves the page inactive and a
      // later Activate still works.
      DestroyWindow(measured);
    }
    DestroyWindow(probe);
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    // MoveWindow wants a width and height: left 10 and right 310 give 300.
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // Edits inside the writer's window are not tracked, so an active page always reports itself as
  // changed.
  STDMETHODIMP IsPageDirty() override { return window_ ? S_OK : S_FALSE; }
  // The page's choices go into the writer's container, where GetSettings finds them.
  STDMETHODIMP Apply() override { return window_ ? page_->Exchange(1) : S_OK; }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  vs::Held<IWriterSettingsPage> page_;
  HWND window_ = nullptr;
};

}  // namespace

HRESULT CreateSettingsPage(IStreamWriter* writer, IPropertyPage** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto page = Query<IWriterSettingsPage>(writer, kInterfaceSettingsPage);
  if (!page) return E_NOINTERFACE;
  *out = new (std::nothrow) SettingsPage(std::move(page));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace fileio
