// Hosting an effect's own property pages inside an effect dialog instead of a property sheet: the
// pages are made from the effect's library (or as registered classes for outside plug-ins), bound to
// the filter, shown one at a time (one tab each), and every change a page reports is applied to the
// effect at once. Also the dispatch of a page's help text.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "ui/property_page.h"

class CWnd;

class EffectPageHost {
 public:
  // `dialog` answers the site's TranslateAccelerator through its message pre-translation.
  explicit EffectPageHost(CWnd* dialog);
  ~EffectPageHost();
  EffectPageHost(const EffectPageHost&) = delete;
  EffectPageHost& operator=(const EffectPageHost&) = delete;

  IPropertyPageSite* Site() { return &site_; }

  // Makes the pages `filter` names (the first only when `firstOnly`), each through `module`'s
  // class objects when there is one, else as a registered in-process class; sets the site and the
  // filter; and, with a tab control, inserts a tab per page titled by its page information. S_OK
  // without ISpecifyPropertyPages (no pages); the error of the first page that cannot be made.
  HRESULT LoadPages(IUnknown* filter, HMODULE module, HWND tab, bool firstOnly);
  size_t Count() const { return pages_.size(); }
  IPropertyPage* Page(size_t index) const { return index < pages_.size() ? pages_[index].Get() : nullptr; }
  int Shown() const { return shown_; }

  // Activates page `index` in `parent` at `rect` and shows it; the page shown is deactivated first.
  HRESULT Show(int index, HWND parent, const RECT& rect);
  void Deactivate();
  // Every page gets the one object again, so that it shows values set behind its back.
  void Rebind(IUnknown* filter);
  // The width of the tab strip (the tabs' widths plus 4) and the height of one tab.
  static SIZE TabStripSize(HWND tab);

  // Page 0's help file text: a decimal number with a leading '4' is a help topic (*topic set,
  // true); a text naming an existing regular file is opened with WinHelp's contents; otherwise
  // nothing opens. Answers whether a topic was found; `opened` tells whether a file was opened.
  bool PageHelp(HWND owner, DWORD* topic, bool* opened = nullptr);
  // The help decision alone, for a text already read.
  enum class HelpKind { kNone, kTopic, kFile };
  static HelpKind ClassifyHelp(const std::string& text, DWORD* topic);

 private:
  class PageSite final : public IPropertyPageSite {
   public:
    explicit PageSite(EffectPageHost* host) : host_(host) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* locale) override;
    STDMETHODIMP GetPageContainer(IUnknown** container) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;

   private:
    EffectPageHost* host_;
  };

  CWnd* dialog_;
  PageSite site_{this};
  std::vector<vs::com::ComPtr<IPropertyPage>> pages_;
  int shown_ = -1;
  bool active_ = false;
};

// Text from a page in the layer's "ANSI" form: UTF-8, cut on a character boundary to `limit` bytes.
std::string PageText(const WCHAR* text, size_t limit = 259);
// An object of `module`'s class objects; E_NOINTERFACE without DllGetClassObject.
HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, REFIID iid, void** object);
