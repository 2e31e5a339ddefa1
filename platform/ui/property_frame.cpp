// The property frame: a modal dialog with a tab per COM property page.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/task_memory.h"
#include "kernel/text.h"
#include "ui/dialog_internal.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"

namespace vs::ui {

namespace {

// Layout in dialog units. The tab control sits at (kMargin, kMargin), so a page starts 7 + 3 = 10
// units across and 7 + 14 = 21 down.
constexpr int kMargin = 7;
constexpr int kTabHeader = 14;
constexpr int kTabInset = 3;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;
constexpr UINT kRunHook = WM_USER + 0x7F00;

PropertyFrameHook gHook = nullptr;

struct Frame;

// The site each page reports to; it lives as long as the page keeps it.
class FrameSite : public IPropertyPageSite {
 public:
  explicit FrameSite(Frame* frame) : frame_(frame) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *object = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the reference held by FramePage::site; a page adds its own in
  // SetPageSite. Whichever is released last deletes the site.
  STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The result is kept in a local because count_ is gone once the object has deleted itself.
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP OnStatusChange(DWORD flags) override;
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x0409;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  // Cuts the link to the Frame, a local of OleCreatePropertyFrame. A page that holds its site
  // longer than the frame exists can then still report a status without reaching a dead object.
  void Detach() { frame_ = nullptr; }

 private:
  std::atomic<ULONG> count_{1};
  Frame* frame_;
};

// Owns one reference through each pointer but has no destructor: copying an entry adds no
// reference, and ReleasePages gives them back once, from the entry in Frame::pages.
struct FramePage {
  IPropertyPage* page = nullptr;
  FrameSite* site = nullptr;
  std::string title;
  SIZE size{0, 0};
};

// At most one page is active, the one at current; -1 means none.
struct Frame {
  std::vector<FramePage> pages;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  int current = -1;
  RECT pageRect{};

  void EnableApply() {
    if (HWND apply = GetDlgItem(hwnd, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
  }

  // The old page goes before the new one takes the same rectangle. A repeated index must be
  // ignored, since CBasePropertyPage::Activate fails while its window exists. The range check also
  // drops a tab selection of -1.
  void Show(int index) {
    if (index == current || index < 0 || index >= static_cast<int>(pages.size())) return;
    if (current >= 0) pages[current].page->Deactivate();
    current = index;
    pages[index].page->Activate(hwnd, &pageRect, TRUE);
    pages[index].page->Show(SW_SHOW);
  }

  // Every page with changes applies; false when one refuses.
  bool ApplyAll() {
    for (FramePage& p : pages) {
      // S_FALSE is a success code too, so the test is for S_OK exactly. Inactive pages are asked
      // as well, because their dirty state lives in the page object and not in its window. Pages
      // ahead of the refusing one stay applied.
      if (p.page->IsPageDirty() == S_OK && FAILED(p.page->Apply())) return false;
    }
    if (HWND apply = GetDlgItem(hwnd, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    return true;
  }

  void End(INT_PTR result) {
    // The page takes down its own window while the parent still exists. Resetting current keeps a
    // second call from deactivating it again.
    if (current >= 0) pages[current].page->Deactivate();
    current = -1;
    EndDialog(hwnd, result);
  }

  void Init(HWND dialog) {
    hwnd = dialog;
    tab = GetDlgItem(dialog, IDC_PROPSHEET_TAB);
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
      TCITEM item{};
      item.mask = TCIF_TEXT;
      item.pszText = pages[i].title.data();
      // Tabs are inserted in page order, so the index from TCM_GETCURSEL can be used directly on
      // pages.
      SendMessage(tab, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
    }
    // Only the corner is in dialog units and needs mapping. The page sizes came from GetPageInfo
    // in pixels and are added afterwards.
    RECT origin{kMargin + kTabInset, kMargin + kTabHeader, 0, 0};
    MapDialogRect(dialog, &origin);
    LONG width = 0, height = 0;
    for (const FramePage& p : pages) width = std::max(width, p.size.cx), height = std::max(height, p.size.cy);
    pageRect = {origin.left, origin.top, origin.left + width, origin.top + height};
    if (HWND apply = GetDlgItem(dialog, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    Show(0);
    // Posted rather than called, so the hook runs from the message loop after initialization has
    // finished, and it may end the dialog there.
    PostMessage(dialog, kRunHook, 0, 0);
  }

  INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm->hwndFrom == tab && nm->code == TCN_SELCHANGE) {
          Show(static_cast<int>(SendMessage(tab, TCM_GETCURSEL, 0, 0)));
          return TRUE;
        }
        return FALSE;
      }
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            // A page that refuses keeps the dialog open.
            if (ApplyAll()) End(IDOK);
            return TRUE;
          case IDCANCEL: End(IDCANCEL); return TRUE;
          case ID_APPLY_NOW: ApplyAll(); return TRUE;
        }
        return FALSE;
      case WM_CLOSE: End(IDCANCEL); return TRUE;
      case kRunHook:
        if (gHook) gHook(hwnd);
        return TRUE;
    }
    return FALSE;
  }
};

STDMETHODIMP FrameSite::OnStatusChange(DWORD flags) {
  if (frame_ && (flags & PROPPAGESTATUS_DIRTY)) frame_->EnableApply();
  return S_OK;
}

INT_PTR FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before Init, so that messages sent while Init runs already find the frame. Messages
    // that arrive before WM_INITDIALOG find null and are left to the default handling.
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    reinterpret_cast<Frame*>(lParam)->Init(hwnd);
    return FALSE;
  }
  auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtr(hwnd, DWLP_USER));
  return frame ? frame->Message(message, wParam, lParam) : FALSE;
}

kernel::rsrc::DialogControl Control(const char* windowClass, const char* title, uint32_t id, uint32_t style, int x,
                                    int y, int cx, int cy) {
  kernel::rsrc::DialogControl control;
  control.windowClass.text = windowClass;
  control.title.text = title;
  control.id = id;
  control.style = WS_CHILD | WS_VISIBLE | style;
  control.x = static_cast<int16_t>(x);
  control.y = static_cast<int16_t>(y);
  control.cx = static_cast<int16_t>(cx);
  control.cy = static_cast<int16_t>(cy);
  return control;
}

void ReleasePages(Frame& frame) {
  for (FramePage& p : frame.pages) {
    if (p.page) {
      // Objects go first, while the page still has its site; then the page drops its reference to
      // the site, and the frame drops the page. The results are ignored, so this also works for a
      // page whose setup stopped halfway.
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
      p.page->Release();
    }
    if (p.site) {
      p.site->Detach();
      p.site->Release();
    }
  }
  frame.pages.clear();
}

}  // namespace

PropertyFrameHook SetPropertyFrameHook(PropertyFrameHook hook) {
  PropertyFrameHook previous = gHook;
  gHook = hook;
  return previous;
}

HRESULT ShowFilterPropertyPages(HWND owner, IUnknown* filter, const char* caption) {
  if (!filter) return E_POINTER;
  ISpecifyPropertyPages* specify = nullptr;
  HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
  if (FAILED(hr) || !specify) return E_NOINTERFACE;
  CAUUID pages{0, nullptr};
  hr = specify->GetPages(&pages);
  specify->Release();
  if (FAILED(hr)) return hr;
  std::u16string title = kernel::Utf8ToUtf16(caption ? caption : "");
  // The filter is passed as an array of one object, hence its address.
  hr = OleCreatePropertyFrame(owner, 0, 0, reinterpret_cast<LPCOLESTR>(title.c_str()), 1, &filter, pages.cElems,
                              pages.pElems, 0, 0, nullptr);
  // The class array belongs to this function after GetPages and is read by the call above, so it
  // is freed only afterwards.
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace vs::ui

HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID, DWORD, void*) {
  using namespace vs::ui;
  if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
  // Nothing to show counts as success, and no dialog appears.
  if (pageCount == 0) return S_OK;
  Frame frame;
  for (ULONG i = 0; i < pageCount; ++i) {
    FramePage entry;
    HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void**>(&entry.page));
    if (FAILED(hr) || !entry.page) {
      // The page that failed is not in the vector yet; this releases the ones made before it.
      ReleasePages(frame);
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    // The site points to the Frame, whose address is fixed, and not to the FramePage, which moves
    // when the vector grows.
    entry.site = new FrameSite(&frame);
    frame.pages.push_back(entry);
    FramePage& p = frame.pages.back();
    // The site comes before the objects, so a page that reports a change while connecting has
    // someone to tell.
    p.page->SetPageSite(p.site);
    hr = p.page->SetObjects(objectCount, objects);
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(hr)) hr = p.page->GetPageInfo(&info);
    if (FAILED(hr)) {
      ReleasePages(frame);
      return hr;
    }
    if (info.pszTitle) {
      std::u16string wide(reinterpret_cast<const char16_t*>(info.pszTitle));
      p.title = vs::kernel::Utf16ToUtf8(wide);
    }
    p.size = info.size;
    // The strings are task memory handed over by the page. CoTaskMemFree accepts null, so absent
    // ones need no test.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }

  // Laid out in dialog units of the frame's font around the largest page.
  int baseX = 0, baseY = 0;
  // The same 8-point font settings as the template below, so the units match those the dialog is
  // laid out in.
  DialogBaseUnits(8, 0, false, &baseX, &baseY);
  LONG width = 0, height = 0;
  for (const FramePage& p : frame.pages) width = std::max(width, p.size.cx), height = std::max(height, p.size.cy);
  // Pixels back to dialog units, rounded up so the page is not cut off: 301 pixels at a base of 6
  // give (1204 + 5) / 6 = 201, where plain division would give 200. The constants apply when no
  // base units were found.
  const int pageCx = baseX > 0 ? static_cast<int>((width * 4 + baseX - 1) / baseX) : 200;
  const int pageCy = baseY > 0 ? static_cast<int>((height * 8 + baseY - 1) / baseY) : 150;
  vs::kernel::rsrc::DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  dialog.pointSize = 8;
  dialog.fontFace = "MS Shell Dlg";
  if (caption) {
    std::u16string wide(reinterpret_cast<const char16_t*>(caption));
    dialog.caption = vs::kernel::Utf16ToUtf8(wide) + " Properties";
  }
  const int tabWidth = pageCx + 2 * kTabInset;
  const int tabHeight = pageCy + kTabHeader + kTabInset;
  dialog.cx = static_cast<int16_t>(tabWidth + 2 * kMargin);
  const int buttonsY = kMargin + tabHeight + kMargin;
  dialog.cy = static_cast<int16_t>(buttonsY + kButtonHeight + kMargin);
  dialog.controls.push_back(Control(WC_TABCONTROL, "", IDC_PROPSHEET_TAB, WS_TABSTOP | WS_GROUP, kMargin, kMargin,
                                    tabWidth, tabHeight));
  const struct {
    const char* text;
    int id;
  } buttons[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}, {"&Apply", ID_APPLY_NOW}};
  // Right-aligns three buttons with the tab control. For pageCx 201 the dialog is 221 wide, x is
  // 221 - 7 - 162 + 4 = 56, and the last button ends at 164 + 50 = 214, one margin from the edge.
  int x = dialog.cx - kMargin - 3 * (kButtonWidth + kButtonGap) + kButtonGap;
  for (const auto& b : buttons) {
    dialog.controls.push_back(Control("Button", b.text, b.id,
                                      WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON), x,
                                      buttonsY, kButtonWidth, kButtonHeight));
    x += kButtonWidth + kButtonGap;
  }
  HWND hwnd = CreateDialogFromTemplate(nullptr, dialog, owner, FrameProc, reinterpret_cast<LPARAM>(&frame), true);
  if (!hwnd) {
    ReleasePages(frame);
    return E_OUTOFMEMORY;
  }
  // Blocks until the dialog ends, which keeps the local Frame valid for the window and the sites.
  // OK and Cancel both lead to S_OK.
  RunModalDialog(hwnd, owner);
  ReleasePages(frame);
  return S_OK;
}
