// COM property pages: the page and its site, and the filter layer's base page, which shows one
// dialog template of its module and binds to the object it is given.
#pragma once

#include "com/aggregation.h"
#include "com/guid.h"
#include "dshow/interfaces.h"
#include "ui/dialogs.h"

using LCID = DWORD;

struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // task memory; the caller frees it
  SIZE size;          // pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};
using LPPROPPAGEINFO = PROPPAGEINFO*;

#define PROPPAGESTATUS_DIRTY 0x01
#define PROPPAGESTATUS_VALIDATE 0x02
#define PROPPAGESTATUS_CLEAN 0x04

struct IPropertyPageSite : IUnknown {
  STDMETHOD(OnStatusChange)(DWORD flags) = 0;
  STDMETHOD(GetLocaleID)(LCID* locale) = 0;
  STDMETHOD(GetPageContainer)(IUnknown** container) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* msg) = 0;
};

struct IPropertyPage : IUnknown {
  STDMETHOD(SetPageSite)(IPropertyPageSite* site) = 0;
  STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) = 0;
  STDMETHOD(Deactivate)() = 0;
  STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) = 0;
  STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) = 0;
  STDMETHOD(Show)(UINT command) = 0;
  STDMETHOD(Move)(LPCRECT rect) = 0;
  STDMETHOD(IsPageDirty)() = 0;
  STDMETHOD(Apply)() = 0;
  STDMETHOD(Help)(LPCOLESTR helpFolder) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* msg) = 0;
};

inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
VS_INTERFACE_IID(IPropertyPage, IID_IPropertyPage);
VS_INTERFACE_IID(IPropertyPageSite, IID_IPropertyPageSite);

// The base of a filter's property page. The derived page names its dialog template and title
// string (resources of the module that holds the derived class) and overrides the On* hooks; the
// base keeps the site, the dialog and the dirty flag.
class VS_PLATFORM_API CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  CBasePropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // E_UNEXPECTED for a second site; a null site lets go of the current one.
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  // Creates the dialog in `parent`, moves it to `rect` and shows it. E_UNEXPECTED when already
  // active, E_OUTOFMEMORY when the dialog cannot be made.
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  // The title string (wide, in task memory) and the template's size in pixels.
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  // One object connects the page (OnConnect), none disconnects it; more are E_UNEXPECTED.
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  // SW_SHOW, SW_SHOWNORMAL and SW_HIDE only.
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  // OnApplyChanges when dirty; needs an object and a site.
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // The dialog's messages; TRUE when handled (WM_INITDIALOG: TRUE lets the dialog set the focus).
  virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Marks the page dirty and tells the site.
  void SetDirty();
  // The module whose resources hold the dialog and title: the one holding the derived class.
  HINSTANCE ResourceModule() const;

  HWND m_hwnd = nullptr;
  HWND m_Dlg = nullptr;
  IPropertyPageSite* m_pPageSite = nullptr;
  bool m_bObjectSet = false;
  bool m_bDirty = false;

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int m_DialogId;
  int m_TitleId;
};

// The system's property frame: a modal sheet with a tab per page class, created for `objects` and
// shown over `owner` with OK, Cancel and Apply. S_OK when it ran (whatever the user chose), or the
// error of creating a page.
VS_API HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                      IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale,
                                      DWORD reserved, void* reserved2);

namespace vs::ui {

// Shows the pages `filter` names through ISpecifyPropertyPages in the property frame. S_OK when it
// ran, E_NOINTERFACE when the filter has no pages, or the error of asking for them.
VS_PLATFORM_API HRESULT ShowFilterPropertyPages(HWND owner, IUnknown* filter, const char* caption);

// Tests stand in for the user of the property frame: called once the frame is up (its first page
// active) with the frame's window; it ends the frame with EndDialog or a button. Returns the
// previous hook.
using PropertyFrameHook = void (*)(HWND frame);
VS_PLATFORM_API PropertyFrameHook SetPropertyFrameHook(PropertyFrameHook hook);

}  // namespace vs::ui
