/*
 * Makes an effect's COM property pages, binds them to the filter and keeps one of them active
 * inside a dialog. LoadPages fills pages_ in the filter's own order, and an index into that list
 * is also the tab number and the value of shown_. Pages report back through the embedded site,
 * whose OnStatusChange applies the shown page at once. The site lives inside the host, so pages
 * must let go of it before the host dies.
 */
#include "editor/effecthost/effect_page_host.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "com/activation.h"
#include "com/class_factory.h"
#include "com/task_memory.h"
#include "editor/document/edit_record.h"
#include "kernel/modules.h"
#include "kernel/text.h"
#include "shell/win_help.h"
#include "ui/controls.h"
#include "ui/framework/wnd.h"

using vs::com::ComPtr;

namespace {

// GetPageInfo hands these strings to the caller, which must free them with the COM task allocator.
// The pointers are nulled, so a second call on the same struct does nothing.
void FreePageInfo(PROPPAGEINFO& info) {
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  info.pszTitle = info.pszDocString = info.pszHelpFile = nullptr;
}

}  // namespace

std::string PageText(const WCHAR* text, size_t limit) {
  if (!text) return {};
  return CutUtf8(vs::kernel::Utf16ToUtf8(text), limit);
}

// Asks the library's own class factory, so the class needs no registry entry. The module must stay
// loaded for as long as the object lives, since its code is there.
HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto entry = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!entry) return E_NOINTERFACE;
  ComPtr<IClassFactory> factory;
  const HRESULT result = entry(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  return factory->CreateInstance(nullptr, iid, object);
}

EffectPageHost::EffectPageHost(CWnd* dialog) : dialog_(dialog) {}

// The page is deactivated while it still has its site and filter; both are withdrawn only
// afterwards. The site's AddRef and Release count nothing, so a page still holding it would point
// into a destroyed host.
EffectPageHost::~EffectPageHost() {
  Deactivate();
  for (auto& page : pages_) {
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
}

HRESULT EffectPageHost::LoadPages(IUnknown* filter, HMODULE module, HWND tab, bool firstOnly) {
  if (!filter) return E_POINTER;
  ComPtr<ISpecifyPropertyPages> specify;
  if (filter->QueryInterface(IID_ISpecifyPropertyPages, specify.ReleaseAndGetVoidAddressOf()) < 0) return S_OK;
  CAUUID ids{};
  HRESULT result = specify->GetPages(&ids);
  if (result < 0) return result;
  const ULONG count = firstOnly ? std::min<ULONG>(ids.cElems, 1) : ids.cElems;
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IPropertyPage> page;
    result = module ? CreateFromModule(module, ids.pElems[i], IID_IPropertyPage, page.ReleaseAndGetVoidAddressOf())
                    : CoCreateInstance(ids.pElems[i], nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                       IID_IPropertyPage, page.ReleaseAndGetVoidAddressOf());
    // A success code with a null page also counts as a failure. Pages made before the failing one
    // stay in pages_ and remain usable.
    if (result < 0 || !page) {
      if (result >= 0) result = E_NOINTERFACE;
      break;
    }
    page->SetPageSite(&site_);
    IUnknown* objects[1] = {filter};
    page->SetObjects(1, objects);
    PROPPAGEINFO info{};
    info.cb = sizeof(info);
    // pages_.size() is still the new page's own index here because the push comes later: the first
    // page asks for tab 0, the second for tab 1.
    if (page->GetPageInfo(&info) >= 0 && tab) {
      const std::string title = PageText(info.pszTitle);
      TCITEM item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<char*>(title.c_str());
      ::SendMessage(tab, TCM_INSERTITEM, pages_.size(), reinterpret_cast<LPARAM>(&item));
    }
    FreePageInfo(info);
    pages_.push_back(std::move(page));
    result = S_OK;
  }
  CoTaskMemFree(ids.pElems);
  if (tab && pages_.size() > 1) {
    ::SetWindowLong(tab, GWL_STYLE, ::GetWindowLong(tab, GWL_STYLE) | WS_TABSTOP);
  }
  return result;
}

HRESULT EffectPageHost::Show(int index, HWND parent, const RECT& rect) {
  IPropertyPage* page = Page(static_cast<size_t>(index));
  if (!page) return E_INVALIDARG;
  // The index is checked before this call, so a bad one leaves the current page up. An index of -1
  // becomes a huge size_t and is refused by Page().
  Deactivate();
  HRESULT result = page->Activate(parent, &rect, TRUE);
  if (result < 0) return result;
  active_ = true;
  shown_ = index;
  page->Move(&rect);
  page->Show(SW_SHOW);
  return S_OK;
}

void EffectPageHost::Deactivate() {
  // shown_ keeps its value after deactivation; only active_ tells whether a page is really up,
  // which makes repeated calls harmless.
  if (active_ && Page(static_cast<size_t>(shown_))) Page(static_cast<size_t>(shown_))->Deactivate();
  active_ = false;
}

void EffectPageHost::Rebind(IUnknown* filter) {
  for (auto& page : pages_) {
    IUnknown* objects[1] = {filter};
    page->SetObjects(1, objects);
  }
}

// Three tabs 60 wide and 20 high give {184, 20}; a control without tabs gives {4, 0}.
SIZE EffectPageHost::TabStripSize(HWND tab) {
  SIZE size{4, 0};
  const LRESULT count = ::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    RECT item{};
    if (!::SendMessage(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) continue;
    size.cx += item.right - item.left;
    size.cy = std::max<LONG>(size.cy, item.bottom - item.top);
  }
  return size;
}

EffectPageHost::HelpKind EffectPageHost::ClassifyHelp(const std::string& text, DWORD* topic) {
  if (text.empty()) return HelpKind::kNone;
  if (text[0] == '4') {
    // Nine digits starting with '4' are at most 499999999, which fits a DWORD. "4120" is a topic,
    // while "4120.hlp" fails the digit test and is looked up as a file.
    bool digits = text.size() <= 9;
    for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
      *topic = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
      return HelpKind::kTopic;
    }
  }
  struct stat info {};
  if (::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return HelpKind::kFile;
  return HelpKind::kNone;
}

bool EffectPageHost::PageHelp(HWND owner, DWORD* topic, bool* opened) {
  if (opened) *opened = false;
  IPropertyPage* page = Page(0);
  if (!page) return false;
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  if (page->GetPageInfo(&info) < 0) return false;
  // The text and the context number are copied out before FreePageInfo releases the strings they
  // came with.
  const std::string file = PageText(info.pszHelpFile);
  const DWORD context = info.dwHelpContext;
  FreePageInfo(info);
  switch (ClassifyHelp(file, topic)) {
    case HelpKind::kTopic:
      return true;
    case HelpKind::kFile: {
      const BOOL shown = WinHelp(owner, file.c_str(), HELP_CONTENTS, context);
      if (opened) *opened = shown != FALSE;
      return false;
    }
    case HelpKind::kNone:
      return false;
  }
  return false;
}

// No reference is counted here, because the host's lifetime alone decides how long the site
// exists.
STDMETHODIMP EffectPageHost::PageSite::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
    *object = static_cast<IPropertyPageSite*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Before the first Show, shown_ is -1 and the change goes to page 0, so a page that reports while
// it is being set up is still applied.
STDMETHODIMP EffectPageHost::PageSite::OnStatusChange(DWORD) {
  // Every change reaches the effect at once, so a running preview plays it.
  if (IPropertyPage* page = host_->Page(static_cast<size_t>(host_->shown_ < 0 ? 0 : host_->shown_))) page->Apply();
  return S_OK;
}

STDMETHODIMP EffectPageHost::PageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = 0x0409;
  return S_OK;
}

STDMETHODIMP EffectPageHost::PageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return E_FAIL;
}

// S_FALSE tells the page that the dialog did not take the key, so the page may handle it itself.
STDMETHODIMP EffectPageHost::PageSite::TranslateAccelerator(MSG* msg) {
  return host_->dialog_ && msg && host_->dialog_->PreTranslateMessage(msg) ? S_OK : S_FALSE;
}
