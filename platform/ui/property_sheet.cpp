/*
 * Builds a tabbed modal dialog in memory from an array of page templates and runs it until OK or
 * Cancel. PropertySheet loads the templates, sizes the dialog around the largest page and hands a
 * local Sheet to SheetProc, which keeps it in the window's user data. Page windows are created on
 * first visit and then only hidden or shown. Sheet and pages talk through messages: the sheet
 * sends WM_NOTIFY codes whose answers can block leaving, entering, applying or cancelling, and
 * pages send PSM_ messages back. Leaving must be agreed before another page is entered.
 */
#include "ui/property_sheet.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "ui/dialog_internal.h"

namespace vs::ui {

namespace {

namespace rsrc = kernel::rsrc;

// Dialog-unit layout of the sheet around its largest page.
constexpr int kMargin = 7;
constexpr int kTabHeader = 14;
// Kept free at the left, right and bottom of the page; the header takes its place at the top. The
// tab control is thus 6 units wider and 17 taller than the largest page.
constexpr int kTabInset = 3;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

// info is the sheet's own copy of the caller's record, and its address goes to the page procedure
// and callbacks. The vector of pages must therefore not grow once the dialog exists.
struct Page {
  PROPSHEETPAGE info{};
  rsrc::DialogTemplate dialog;
  std::string title;
  HWND hwnd = nullptr;
  bool changed = false;
};

struct Sheet {
  PROPSHEETHEADER header{};
  std::vector<Page> pages;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  int current = -1;
  RECT pageRect{};  // pixels, in the sheet's client area

  LRESULT Notify(int index, UINT code, LPARAM lParam) {
    HWND page = pages[index].hwnd;
    // A page never visited has no window and answers 0, which its callers read as consent: it does
    // not block Apply or Cancel.
    if (!page) return 0;
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = hwnd;
    notify.hdr.idFrom = 0;
    notify.hdr.code = code;
    notify.lParam = lParam;
    return SendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  }

  bool Create(int index) {
    Page& page = pages[index];
    if (page.hwnd) return true;
    // Works on a copy, since the stored template is still needed with its original size and style.
    rsrc::DialogTemplate dialog = page.dialog;
    dialog.style = (dialog.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_DISABLED |
                                     WS_VISIBLE)) |
                   WS_CHILD | DS_CONTROL;
    // The page's procedure sees its own record in WM_INITDIALOG, as the page callbacks do.
    page.hwnd = CreateDialogFromTemplate(page.info.hInstance, dialog, hwnd, page.info.pfnDlgProc,
                                         reinterpret_cast<LPARAM>(&page.info), false);
    if (!page.hwnd) return false;
    if ((page.info.dwFlags & PSP_USECALLBACK) && page.info.pfnCallback)
      page.info.pfnCallback(page.hwnd, PSPCB_CREATE, &page.info);
    SetWindowPos(page.hwnd, nullptr, pageRect.left, pageRect.top, pageRect.right - pageRect.left,
                 pageRect.bottom - pageRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }

  // The page shown may refuse to be left; true when it lets go (or there is none).
  bool Leave() { return current < 0 || Notify(current, PSN_KILLACTIVE, 0) == 0; }

  // Makes a page current without asking the old one, so callers run Leave first. The old page is
  // hidden only after the new one has been created and has accepted; a refusal leaves it on
  // screen. Entering the page already shown is allowed and activates it again, which Apply uses
  // for an invalid page.
  bool Enter(int index) {
    if (index < 0 || index >= static_cast<int>(pages.size())) return false;
    if (!Create(index)) return false;
    if (Notify(index, PSN_SETACTIVE, 0) == -1) {
      // The user's click may already have moved the tab, so it is put back to the page still
      // shown.
      SendMessage(tab, TCM_SETCURSEL, current, 0);
      return false;
    }
    if (current >= 0 && current != index) ShowWindow(pages[current].hwnd, SW_HIDE);
    current = index;
    SendMessage(tab, TCM_SETCURSEL, index, 0);
    ShowWindow(pages[index].hwnd, SW_SHOW);
    if (HWND help = GetDlgItem(hwnd, IDHELP)) EnableWindow(help, (pages[index].info.dwFlags & PSP_HASHELP) != 0);
    return true;
  }

  // Choosing the current page succeeds without any notification. Otherwise Enter runs only if
  // Leave succeeded.
  bool Select(int index) {
    if (index == current) return true;
    return Leave() && Enter(index);
  }

  void UpdateApply() {
    HWND apply = GetDlgItem(hwnd, ID_APPLY_NOW);
    // The sheet has no such button under PSH_NOAPPLYNOW.
    if (!apply) return;
    bool any = std::any_of(pages.begin(), pages.end(), [](const Page& p) { return p.changed; });
    EnableWindow(apply, any);
  }

  // OK (closing) and Apply: the page shown must let go, then every page made so far applies.
  bool Apply(bool closing) {
    if (!Leave()) return false;
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
      // The notification's lParam is 1 for OK and 0 for Apply, so a page can tell whether the
      // sheet is about to close.
      LRESULT result = Notify(i, PSN_APPLY, closing);
      if (result == PSNRET_INVALID) {
        // Brings the page with the bad input forward so the user can correct it. Pages before it
        // have already applied, but every changed flag is kept, since the flags are cleared only
        // after all have accepted.
        Enter(i);
        return false;
      }
      if (result == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    for (Page& page : pages) page.changed = false;
    UpdateApply();
    // Leave sent PSN_KILLACTIVE to the page shown. After Apply that page stays up, so it is made
    // active again; when closing it is not.
    if (!closing && current >= 0) Notify(current, PSN_SETACTIVE, 0);
    return true;
  }

  void Cancel() {
    // Any answer but 0 keeps the sheet open. Otherwise each page with a window gets PSN_RESET
    // before the dialog ends.
    if (current >= 0 && Notify(current, PSN_QUERYCANCEL, 0) != 0) return;
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) Notify(i, PSN_RESET, 0);
    EndDialog(hwnd, 0);
  }

  int IndexOf(HWND page) const {
    for (int i = 0; i < static_cast<int>(pages.size()); ++i)
      if (pages[i].hwnd == page) return i;
    return -1;
  }

  void Init(HWND dialog) {
    hwnd = dialog;
    tab = GetDlgItem(dialog, IDC_PROPSHEET_TAB);
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
      TCITEM item{};
      item.mask = TCIF_TEXT;
      item.pszText = pages[i].title.data();
      SendMessage(tab, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
    }
    int widest = 0, tallest = 0;
    for (const Page& p : pages) widest = std::max<int>(widest, p.dialog.cx), tallest = std::max<int>(tallest, p.dialog.cy);
    // A largest page of 200 by 100 gives (10, 21, 210, 121) in dialog units. Both corners are
    // mapped to pixels together, as the template sizes are in units too.
    pageRect = {kMargin + kTabInset, kMargin + kTabHeader, kMargin + kTabInset + widest,
                kMargin + kTabHeader + tallest};
    MapDialogRect(dialog, &pageRect);
    if (HWND apply = GetDlgItem(dialog, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    // The sheet's callback runs when the tabs exist but no page has been created yet.
    if ((header.dwFlags & PSH_USECALLBACK) && header.pfnCallback) header.pfnCallback(dialog, PSCB_INITIALIZED, 0);
    // A start page out of range falls back to the first.
    int start = header.nStartPage < pages.size() ? static_cast<int>(header.nStartPage) : 0;
    Enter(start);
  }

  INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam) {
    // A dialog procedure's return value only says whether the message was handled; the sender's
    // result has to go through DWLP_MSGRESULT.
    auto answer = [&](LONG_PTR value) {
      SetWindowLongPtr(hwnd, DWLP_MSGRESULT, value);
      return TRUE;
    };
    switch (message) {
      case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm->hwndFrom != tab) return FALSE;
        // The tab control reads TRUE as a veto, so the answer is the reverse of Leave.
        if (nm->code == TCN_SELCHANGING) return answer(Leave() ? FALSE : TRUE);
        if (nm->code == TCN_SELCHANGE) {
          int previous = current;
          // Enter puts the tab back itself when a page refuses, but not when its window cannot be
          // created. This restores it in that case too.
          if (!Enter(static_cast<int>(SendMessage(tab, TCM_GETCURSEL, 0, 0))) && previous >= 0)
            SendMessage(tab, TCM_SETCURSEL, previous, 0);
          return TRUE;
        }
        return FALSE;
      }
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            if (Apply(true)) EndDialog(hwnd, 1);
            return TRUE;
          case IDCANCEL: Cancel(); return TRUE;
          case ID_APPLY_NOW: Apply(false); return TRUE;
          case IDHELP:
            if (current >= 0) Notify(current, PSN_HELP, 0);
            return TRUE;
        }
        return FALSE;
      case WM_CLOSE: Cancel(); return TRUE;
      case PSM_CHANGED:
      case PSM_UNCHANGED: {
        int index = IndexOf(reinterpret_cast<HWND>(wParam));
        // A window that is not one of the pages changes no flag.
        if (index >= 0) pages[index].changed = message == PSM_CHANGED;
        UpdateApply();
        return TRUE;
      }
      case PSM_SETCURSEL: {
        // A window in lParam takes precedence over the index in wParam.
        int index = lParam ? IndexOf(reinterpret_cast<HWND>(lParam)) : static_cast<int>(wParam);
        return answer(Select(index) ? TRUE : FALSE);
      }
      case PSM_APPLY: return answer(Apply(false) ? TRUE : FALSE);
      case PSM_SETTITLE: SetWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
      case PSM_PRESSBUTTON: {
        static const int kIds[] = {0, IDOK, ID_APPLY_NOW, IDCANCEL, IDHELP};
        // Sent as a button click, so it takes the same path as the user's and is finished when
        // this returns: 2 sends ID_APPLY_NOW and ends in Apply(false). Values outside 1 to 4 are
        // ignored.
        if (wParam >= 1 && wParam <= 4) SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(kIds[wParam], BN_CLICKED), 0);
        return TRUE;
      }
      case PSM_GETCURRENTPAGEHWND: return answer(reinterpret_cast<LONG_PTR>(current >= 0 ? pages[current].hwnd : nullptr));
      case PSM_GETTABCONTROL: return answer(reinterpret_cast<LONG_PTR>(tab));
      case PSM_HWNDTOINDEX: return answer(IndexOf(reinterpret_cast<HWND>(wParam)));
      case PSM_INDEXTOHWND:
        // A valid index whose page has not been visited yet also gives 0.
        return answer(wParam < pages.size() ? reinterpret_cast<LONG_PTR>(pages[wParam].hwnd) : 0);
    }
    return FALSE;
  }
};

INT_PTR SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* sheet = reinterpret_cast<Sheet*>(lParam);
    // Stored before Init, because Init already activates a page, and that page may send messages
    // to the sheet.
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    sheet->Init(hwnd);
    return FALSE;  // the page took the focus it wants
  }
  auto* sheet = reinterpret_cast<Sheet*>(GetWindowLongPtr(hwnd, DWLP_USER));
  return sheet ? sheet->Message(message, wParam, lParam) : FALSE;
}

rsrc::DialogControl Control(const char* windowClass, const char* title, uint32_t id, uint32_t style, int x, int y,
                            int cx, int cy) {
  rsrc::DialogControl control;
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

}  // namespace

}  // namespace vs::ui

INT_PTR PropertySheet(LPCPROPSHEETHEADER header) {
  using namespace vs::ui;
  if (!header || !(header->dwFlags & PSH_PROPSHEETPAGE) || !header->ppsp || header->nPages == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Sheet sheet;
  // A shallow copy: strings and the callback still belong to the caller and must stay valid until
  // the sheet closes, which holds because this call blocks.
  sheet.header = *header;
  int widest = 0, tallest = 0;
  for (UINT i = 0; i < header->nPages; ++i) {
    Page page;
    page.info = header->ppsp[i];
    if (!LoadDialogTemplate(page.info.hInstance, page.info.pszTemplate, page.dialog)) return -1;
    // The page's own title counts only with PSP_USETITLE and a non-null pointer; otherwise the
    // template's caption labels the tab.
    page.title = (page.info.dwFlags & PSP_USETITLE) && page.info.pszTitle ? page.info.pszTitle : page.dialog.caption;
    widest = std::max<int>(widest, page.dialog.cx);
    tallest = std::max<int>(tallest, page.dialog.cy);
    sheet.pages.push_back(std::move(page));
  }

  vs::kernel::rsrc::DialogTemplate frame;
  frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  frame.pointSize = 8;
  frame.fontFace = "MS Shell Dlg";
  frame.caption = header->pszCaption ? header->pszCaption : "";
  if ((header->dwFlags & PSH_PROPTITLE) && !frame.caption.empty()) frame.caption = "Properties for " + frame.caption;
  const int tabWidth = widest + 2 * kTabInset;
  const int tabHeight = tallest + kTabHeader + kTabInset;
  frame.cx = static_cast<int16_t>(tabWidth + 2 * kMargin);
  const int buttonsY = kMargin + tabHeight + kMargin;
  frame.cy = static_cast<int16_t>(buttonsY + kButtonHeight + kMargin);
  frame.controls.push_back(Control(WC_TABCONTROL, "", IDC_PROPSHEET_TAB, WS_TABSTOP | WS_GROUP, kMargin, kMargin,
                                   tabWidth, tabHeight));
  struct ButtonEntry {
    const char* text;
    int id;
  };
  std::vector<ButtonEntry> buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
  if (!(header->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({"&Apply", ID_APPLY_NOW});
  if (header->dwFlags & PSH_HASHELP) buttons.push_back({"Help", IDHELP});
  // Right-aligns however many buttons there are. In a sheet 250 wide, four start at 250 - 7 - 216
  // + 4 = 31 and two at 139; either way the last one ends at 243, one margin from the edge.
  int x = frame.cx - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) + kButtonGap;
  for (const ButtonEntry& b : buttons) {
    frame.controls.push_back(Control("Button", b.text, b.id,
                                     WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                                         (b.id == IDOK ? WS_GROUP : 0),
                                     x, buttonsY, kButtonWidth, kButtonHeight));
    x += kButtonWidth + kButtonGap;
  }

  HWND hwnd = CreateDialogFromTemplate(header->hInstance, frame, header->hwndParent, SheetProc,
                                       reinterpret_cast<LPARAM>(&sheet), true);
  if (!hwnd) return -1;
  INT_PTR result = RunModalDialog(hwnd, header->hwndParent);
  // Runs for every page with a callback, visited or not, and passes no window because the dialog
  // has ended.
  for (Page& page : sheet.pages)
    if ((page.info.dwFlags & PSP_USECALLBACK) && page.info.pfnCallback)
      page.info.pfnCallback(nullptr, PSPCB_RELEASE, &page.info);
  return result;
}

INT_PTR PropertySheetA(LPCPROPSHEETHEADER header) { return PropertySheet(header); }
