// The dialog manager: dialogs from templates, the default dialog procedure, keyboard navigation
// and the dialog item functions.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <unordered_map>

#include "kernel/errors.h"
#include "kernel/resources.h"
#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "ui/dialog_internal.h"
#include "ui/ui_start.h"
#include "ui/gdi_objects.h"
#include "ui/input_state.h"
#include "ui/menus.h"

namespace vs::ui {

namespace {

using kernel::rsrc::DialogControl;
using kernel::rsrc::DialogTemplate;
using kernel::rsrc::NameOrId;

// The pinned dialog face: layouts and screenshots are the same on every machine.
constexpr char kDialogFace[] = "DejaVu Sans";
// Stands in when a template brings no font or a size that is not positive.
constexpr int kDefaultPointSize = 8;

// Entries keep their address when others are added, so a reference to one dialog's state survives
// the creation of another. Erasing the entry ends that.
std::unordered_map<HWND, DialogState>& States() {
  static auto* states = new std::unordered_map<HWND, DialogState>();
  return *states;
}

// The negative height asks for the size of the characters without internal leading. For 8 points
// it is 8 * 96 / 72 = 10.67, rounded to 11, so lfHeight is -11.
LOGFONTA DialogLogFont(int pointSize, int weight, bool italic) {
  LOGFONTA font{};
  // Points at the platform's 96 pixels per inch, whatever the screen says.
  font.lfHeight = -Scale(pointSize > 0 ? pointSize : kDefaultPointSize, 96, 72);
  font.lfWeight = weight > 0 ? weight : 400;
  font.lfItalic = italic ? 1 : 0;
  std::snprintf(font.lfFaceName, sizeof(font.lfFaceName), "%s", kDialogFace);
  return font;
}

// Only windows made by CreateDialogFromTemplate have a state. One created directly with the dialog
// class does not count as a dialog here.
bool IsDialogWindow(HWND hwnd) { return DialogStateOf(hwnd) != nullptr; }

LONG Style(HWND hwnd) { return StyleOf(hwnd); }

// Shown and enabled as far as its own style and its control parents' say (a dialog that is not
// shown yet has navigable controls).
bool Navigable(HWND dialog, HWND hwnd) {
  for (HWND w = hwnd; w && w != dialog; w = GetParent(w)) {
    const LONG style = Style(w);
    // One hidden or disabled page on the way up rules out everything inside it.
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) return false;
  }
  return true;
}

// The dialog's controls in navigation order: children in z-order, with the controls of child
// windows that are control parents (settings pages) in the place of those windows.
void Collect(HWND parent, std::vector<HWND>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The control parent itself is left out of the list, so navigation passes through a page but
    // does not stop on it.
    if (ExStyleOf(child) & WS_EX_CONTROLPARENT) {
      Collect(child, out);
    } else {
      out.push_back(child);
    }
  }
}

// The list is a snapshot, gathered anew on each call, so changes in z-order or added controls
// count from the next call on.
std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> out;
  Collect(dialog, out);
  return out;
}

// The outermost dialog a window belongs to: a settings page hands navigation and the default
// button to the dialog it lies in.
HWND OuterDialog(HWND hwnd) {
  HWND found = nullptr;
  for (HWND w = hwnd; w; w = GetParent(w)) {
    // The climb goes on after a hit and overwrites it, so the outermost dialog wins. It stops at
    // the first window that is not a child, which keeps an owned popup apart from its owner's
    // dialog.
    if (IsDialogWindow(w)) found = w;
    if (!(Style(w) & WS_CHILD)) break;
  }
  return found;
}

// Meaningful only for buttons, as other classes use the same low style bits for other things.
// IsPushButton therefore asks for the dialog code first.
UINT ButtonKind(HWND hwnd) { return static_cast<UINT>(Style(hwnd)) & BS_TYPEMASK; }

bool IsPushButton(HWND hwnd) {
  if (!hwnd) return false;
  const LRESULT code = SendMessage(hwnd, WM_GETDLGCODE, 0, 0);
  if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return false;
  const UINT kind = ButtonKind(hwnd);
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// The control with `id` anywhere in the dialog, pages included.
HWND FindItem(HWND dialog, int id) {
  // A direct child wins over a control with the same id on a page.
  if (HWND direct = GetDlgItem(dialog, id)) return direct;
  for (HWND hwnd : Controls(dialog)) {
    if (GetDlgCtrlID(hwnd) == id) return hwnd;
  }
  return nullptr;
}

// Shows `button` as the default push button (null: the dialog's default id), and every other
// push button as a plain one.
void ShowDefault(HWND dialog, HWND button) {
  DialogState* state = DialogStateOf(dialog);
  if (!state) return;
  // If no control has the default id, button stays null and every push button becomes plain.
  if (!button) button = FindItem(dialog, state->defId);
  for (HWND hwnd : Controls(dialog)) {
    if (!IsPushButton(hwnd)) continue;
    const bool isDefault = hwnd == button;
    // Only buttons whose look really changes get the message, which spares the others a redraw.
    if ((ButtonKind(hwnd) == BS_DEFPUSHBUTTON) != isDefault) {
      SendMessage(hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
  }
}

void FocusControl(HWND control) {
  if (!control) return;
  // Controls that report DLGC_HASSETSEL, such as edit fields, get their whole text selected, so
  // typing replaces it.
  if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, -1);
  SetFocus(control);
}

// A null control is not in the list, so the forward search begins at index 0. The result is null
// if nothing can take the tab.
HWND FirstTabItem(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

// Text beyond the buffer is cut off, so a mnemonic further along is not found.
QString TextOf(HWND hwnd) {
  char buffer[512];
  GetWindowText(hwnd, buffer, sizeof(buffer));
  return QString::fromUtf8(buffer);
}

// Alt+letter, or a letter where the focus takes no characters: the control whose text marks it.
bool Mnemonic(HWND dialog, QChar ch) {
  // The mark is compared with this lower-case letter, so WithoutMnemonic has to deliver it in
  // lower case too.
  ch = ch.toLower();
  const std::vector<HWND> controls = Controls(dialog);
  HWND focus = GetFocus();
  auto start = std::find(controls.begin(), controls.end(), focus);
  const size_t n = controls.size();
  // The search begins after the focused control and wraps round, so pressing a shared letter again
  // moves to the next match. With five controls and the focus at index 1 the order is 2, 3, 4, 0,
  // 1.
  const size_t first = start == controls.end() ? 0 : static_cast<size_t>(start - controls.begin()) + 1;
  for (size_t k = 0; k < n; ++k) {
    HWND hwnd = controls[(first + k) % n];
    if (!Navigable(dialog, hwnd)) continue;
    const LRESULT code = SendMessage(hwnd, WM_GETDLGCODE, 0, 0);
    // A label with SS_NOPREFIX shows its ampersand as plain text, so it marks no letter.
    if ((code & DLGC_STATIC) && (Style(hwnd) & SS_NOPREFIX) && !(code & DLGC_BUTTON)) continue;
    QChar mark;
    WithoutMnemonic(TextOf(hwnd), &mark);
    if (mark.isNull() || mark != ch) continue;
    if (code & DLGC_STATIC) {
      // A label gives the focus to the control after it.
      auto it = std::find(controls.begin(), controls.end(), hwnd);
      for (++it; it != controls.end(); ++it) {
        if (Navigable(dialog, *it) && !(SendMessage(*it, WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
          FocusControl(*it);
          break;
        }
      }
      return true;
    }
    if (code & DLGC_BUTTON || code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      // Push buttons are clicked without moving the focus to them; check boxes and radio buttons
      // take the focus first.
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) FocusControl(hwnd);
      SendMessage(hwnd, BM_CLICK, 0, 0);
      return true;
    }
    FocusControl(hwnd);
    return true;
  }
  return false;
}

// GetNextDlgGroupItem hands back the starting control when the group has no other usable one, and
// then nothing must be clicked.
void MoveInGroup(HWND dialog, HWND from, bool previous) {
  HWND next = GetNextDlgGroupItem(dialog, from, previous);
  if (!next || next == from) return;
  FocusControl(next);
  const LRESULT code = SendMessage(next, WM_GETDLGCODE, 0, 0);
  // Arrowing onto an automatic radio button checks it.
  if ((code & DLGC_RADIOBUTTON) && ButtonKind(next) == BS_AUTORADIOBUTTON) SendMessage(next, BM_CLICK, 0, 0);
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush.
// For others it says only whether the message was handled, and the answer lies in DWLP_MSGRESULT.
bool SpecialResult(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_INITDIALOG:
    case 0x002E /* WM_VKEYTOITEM */:
    case 0x002F /* WM_CHARTOITEM */:
    case 0x0037 /* WM_QUERYDRAGICON */:
      return true;
    default:
      return false;
  }
}

// Handles what the dialog procedure left alone. The state is null while CreateWindowEx is still
// running, because CreateDialogFromTemplate adds it afterwards; messages that need it then fall
// through to DefWindowProc.
LRESULT DefaultDialogProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = DialogStateOf(hwnd);
  switch (message) {
    case WM_ERASEBKGND: {
      auto dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself through SendMessage, so its own procedure gets the chance to choose
      // another background brush.
      auto brush = reinterpret_cast<HBRUSH>(SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      RECT client;
      if (brush && GetClientRect(hwnd, &client)) FillRect(dc, &client, brush);
      return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      auto dc = reinterpret_cast<HDC>(wParam);
      // Edit fields and list boxes take the window colours, everything else the button face. The
      // brush belongs to the system, so the control must not delete it.
      const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, GetSysColor(field ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    // Closing becomes a Cancel command, so the dialog procedure decides what it means. The command
    // goes out even if there is no Cancel control, with a null handle; a disabled one blocks
    // closing with a beep.
    case WM_CLOSE: {
      HWND cancel = FindItem(hwnd, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (!state) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Remembered only if it lies inside the dialog, as the focus may already be elsewhere.
        if (focus && IsChild(hwnd, focus)) state->lastFocus = focus;
      } else if (!HIWORD(wParam)) {
        // The remembered control may have been destroyed or moved to another window since, so both
        // are checked before it gets the focus back. A nonzero high word means the dialog is
        // minimized and skips this.
        HWND target = state->lastFocus && IsWindow(state->lastFocus) && IsChild(hwnd, state->lastFocus)
                          ? state->lastFocus
                          : FirstTabItem(hwnd);
        if (target) {
          FocusControl(target);
        } else {
          SetFocus(hwnd);
        }
      }
      return 0;
    // The dialog window passes the focus on to a control. If there is none it keeps the focus, so
    // the SetFocus in WM_ACTIVATE does not start a loop.
    case WM_SETFOCUS: {
      if (!state) break;
      HWND target = state->lastFocus && IsWindow(state->lastFocus) && IsChild(hwnd, state->lastFocus)
                        ? state->lastFocus
                        : FirstTabItem(hwnd);
      if (target) FocusControl(target);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target = nullptr;
      // The low word of lParam selects the meaning of wParam: a window handle if nonzero,
      // otherwise a direction in which nonzero means backwards.
      if (LOWORD(lParam)) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        HWND focus = GetFocus();
        target = GetNextDlgTabItem(hwnd, focus && IsChild(hwnd, focus) ? focus : nullptr, wParam != 0);
      }
      if (target) FocusControl(target);
      return 0;
    }
    case DM_GETDEFID:
      if (!state) break;
      // Without a default id the answer is 0, and the missing DC_HASDEFID makes the Enter key fall
      // back to IDOK.
      return state->defId ? MAKELONG(state->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (!state) break;
      state->defId = static_cast<WORD>(wParam);
      // A push button with the focus keeps the default look.
      ShowDefault(hwnd, IsPushButton(GetFocus()) && IsChild(hwnd, GetFocus()) ? GetFocus() : nullptr);
      return TRUE;
    case DM_REPOSITION:
      return 0;
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_NCDESTROY:
      if (state) {
        if (state->ownFont && state->font) DeleteObject(state->font);
        // From here on DialogStateOf answers null for this handle, which also ends a modal loop
        // still running for it.
        States().erase(hwnd);
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The pointer may lead into storage, so storage must outlive its use. An ordinal outside the six
// standard classes gives null, and the caller treats that as a control it cannot create.
const char* ClassName(const NameOrId& cls, std::string& storage) {
  if (!cls.isOrdinal) {
    storage = cls.text;
    return storage.c_str();
  }
  switch (cls.ordinal) {
    case kernel::rsrc::kClassButton: return WC_BUTTON;
    case kernel::rsrc::kClassEdit: return WC_EDIT;
    case kernel::rsrc::kClassStatic: return WC_STATIC;
    case kernel::rsrc::kClassListBox: return WC_LISTBOX;
    case kernel::rsrc::kClassScrollBar: return WC_SCROLLBAR;
    case kernel::rsrc::kClassComboBox: return WC_COMBOBOX;
    default: return nullptr;
  }
}

// An ordinal is packed into the pointer; a name points into storage, which must outlive the
// result.
LPCSTR ResourceName(const NameOrId& name, std::string& storage) {
  if (name.isOrdinal) return MAKEINTRESOURCE(name.ordinal);
  storage = name.text;
  return storage.c_str();
}

// Turns the template's client area into a window rectangle. If the frame adds 3 pixels at the
// sides and bottom and 23 on top, a 200 by 100 client gives r = (-3, -23, 203, 103) and a 206 by
// 126 window. Placed at (40, 30), the window starts at (37, 7), so its client area lands on (40,
// 30).
QRect DialogRect(const DialogTemplate& dialog, HWND parent, const QSize& client, LONG style, DWORD exStyle, bool menu,
                 int baseX, int baseY) {
  RECT r{0, 0, client.width(), client.height()};
  if (!(style & WS_CHILD)) AdjustWindowRectEx(&r, static_cast<DWORD>(style), menu, exStyle);
  const QSize size(r.right - r.left, r.bottom - r.top);
  QPoint origin(Scale(dialog.x, baseX, 4), Scale(dialog.y, baseY, 8));
  // A child's position is already relative to its parent's client area, and no frame is added for
  // it.
  if (style & WS_CHILD) return QRect(origin, size);
  // The dialog is centred on its owner's window if it has one, otherwise on the usable area of the
  // primary screen.
  if (style & DS_CENTER) {
    QRect area;
    if (parent) {
      RECT owner;
      GetWindowRect(parent, &owner);
      area = QRect(owner.left, owner.top, owner.right - owner.left, owner.bottom - owner.top);
    } else {
      QScreen* screen = QGuiApplication::primaryScreen();
      area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
  }
  // Template positions count from the owner's client area unless DS_ABSALIGN makes them screen
  // coordinates.
  if (parent && !(style & DS_ABSALIGN)) {
    POINT p{0, 0};
    ClientToScreen(parent, &p);
    origin += QPoint(p.x, p.y);
  }
  // The frame lies around the client area the template places.
  return QRect(origin + QPoint(r.left, r.top), size);
}

}  // namespace

// The pointer is good only until WM_NCDESTROY erases the entry, so look it up again after sending
// anything that could destroy the dialog.
DialogState* DialogStateOf(HWND hwnd) {
  auto it = States().find(hwnd);
  return it == States().end() ? nullptr : &it->second;
}

// The horizontal unit is the average width of the 52 letters, rounded: a total of 390 pixels gives
// 390 / 26 = 15, then (15 + 1) / 2 = 8. Four horizontal or eight vertical dialog units make one
// base unit.
void DialogBaseUnits(int pointSize, int weight, bool italic, int* x, int* y) {
  const LOGFONTA logical = DialogLogFont(pointSize, weight, italic);
  const QFontMetrics metrics(ToQFont(logical));
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  *x = (width / 26 + 1) / 2;
  *y = metrics.height();
}

bool LoadDialogTemplate(HINSTANCE module, LPCSTR name, DialogTemplate& dialog) {
  std::span<const BYTE> data;
  // Here the last error is the one FindResourceData leaves; only a template that cannot be read
  // sets its own below.
  if (!kernel::FindResourceData(module, RT_DIALOG, name, 0, data)) return false;
  if (!kernel::rsrc::ReadDialogTemplate(data, dialog)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

// Messages sent along the way run the dialog procedure, which may destroy the window. That is why
// IsWindow is asked again after such steps before going on.
HWND CreateDialogFromTemplate(HINSTANCE module, const DialogTemplate& dialog, HWND parent, DLGPROC proc, LPARAM param,
                              bool modal) {
  if (!IsGuiThread()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return nullptr;
  }
  RegisterControlClasses();
  const bool setFont = dialog.style & DS_SETFONT;
  const int pointSize = setFont ? dialog.pointSize : kDefaultPointSize;
  const LOGFONTA logical = DialogLogFont(pointSize, setFont ? dialog.weight : 400, setFont && dialog.italic);
  HFONT font = CreateFontIndirectA(&logical);
  int baseX = 0, baseY = 0;
  DialogBaseUnits(pointSize, logical.lfWeight, logical.lfItalic, &baseX, &baseY);

  LONG style = static_cast<LONG>(dialog.style);
  DWORD exStyle = dialog.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTROL) {
    // A page inside another dialog: its controls join the outer dialog's navigation.
    style &= ~static_cast<LONG>(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // Remembered here and stripped from the creation style, so that the dialog appears only when its
  // controls exist and WM_INITDIALOG has run.
  const bool visible = style & WS_VISIBLE;
  std::string classStorage, menuStorage;
  const char* cls = dialog.windowClass.Empty() ? reinterpret_cast<const char*>(WC_DIALOG)
                                               : ClassName(dialog.windowClass, classStorage);
  if (dialog.windowClass.Empty()) {
    RegisterDialogClass();
    cls = "#32770";
  }
  HMENU menu = nullptr;
  // For a child window the menu argument of CreateWindowEx is the control id, so a menu is loaded
  // only for other dialogs.
  if (!dialog.menu.Empty() && !(style & WS_CHILD)) menu = LoadMenu(module, ResourceName(dialog.menu, menuStorage));
  const QSize client(Scale(dialog.cx, baseX, 4), Scale(dialog.cy, baseY, 8));
  const QRect place = DialogRect(dialog, parent, client, style, exStyle, menu != nullptr, baseX, baseY);

  HWND hwnd = CreateWindowEx(exStyle, cls, dialog.caption.c_str(), static_cast<DWORD>(style & ~WS_VISIBLE), place.x(),
                             place.y(), place.width(), place.height(), parent, menu, module, nullptr);
  // No state owns the font yet, so it has to be deleted here.
  if (!hwnd) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  DialogState& state = States()[hwnd];
  state.font = font;
  state.ownFont = true;
  state.baseX = baseX;
  state.baseY = baseY;
  state.modal = modal;
  // Set only after creation, so the dialog procedure does not see WM_CREATE and its kin;
  // DefDlgProc finds a null pointer until now. A class named by the template needs DLGWINDOWEXTRA
  // bytes for this slot.
  SetWindowLongPtr(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The dialog procedure hears of the font only if the template names one, while each control gets
  // the font in either case.
  if (setFont) SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!IsWindow(hwnd)) return nullptr;

  for (const DialogControl& item : dialog.controls) {
    std::string storage, titleStorage;
    const char* controlClass = ClassName(item.windowClass, storage);
    // An ordinal title is the number of an image, not text, so the control starts with an empty
    // title and the image is loaded further down.
    const bool imageTitle = item.title.isOrdinal;
    const char* title = imageTitle ? "" : item.title.text.c_str();
    HWND control = controlClass ? CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, controlClass, title,
                                                 item.style | WS_CHILD, Scale(item.x, baseX, 4), Scale(item.y, baseY, 8),
                                                 Scale(item.cx, baseX, 4), Scale(item.cy, baseY, 8), hwnd,
                                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), module, nullptr)
                                : nullptr;
    if (!control) {
      // With DS_NOFAILCREATE a control that cannot be created is skipped; without it the whole
      // dialog is given up.
      if (dialog.style & DS_NOFAILCREATE) continue;
      // Saved first, because destroying the dialog can change the last error. It may be zero when
      // the class was unknown and no creation was tried, hence the fallback.
      DWORD error = GetLastError();
      DestroyWindow(hwnd);
      SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Each control goes below the ones before it: template order is the children's order.
    SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const UINT kind = item.style & SS_TYPEMASK;
    // The std::string makes this a comparison of characters and not of pointers.
    if (controlClass == std::string(WC_STATIC) && (kind == SS_ICON || kind == SS_BITMAP)) {
      LoadStaticImage(control, module, ResourceName(item.title, titleStorage));
    }
    // The template's default button provides the id for Enter. With several, the last one counts;
    // with none, IDOK stays.
    if (controlClass == std::string(WC_BUTTON) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      state.defId = static_cast<WORD>(item.id);
    }
  }
  if (!IsWindow(hwnd)) return nullptr;
  HWND first = FirstTabItem(hwnd);
  const LRESULT focus = SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(hwnd)) return nullptr;
  // TRUE from WM_INITDIALOG asks for the standard focus, FALSE means that the procedure has set
  // its own. A page inside another dialog does not pull the focus to itself.
  if (focus && first && !(style & DS_CONTROL)) FocusControl(first);
  DialogState* after = DialogStateOf(hwnd);
  // A modal dialog that ended itself during WM_INITDIALOG is not shown, which avoids a flash
  // before RunModalDialog destroys it.
  if (visible && !(modal && after && after->ended)) ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

// Makes the control the one to return to after reactivation and moves the default look to it if it
// is a push button. Both are kept in the outermost dialog, so a page's controls and the main
// buttons share one default.
void NoteDialogFocus(HWND control) {
  HWND dialog = OuterDialog(GetParent(control));
  if (!dialog) return;
  ShowDefault(dialog, IsPushButton(control) ? control : nullptr);
  if (DialogState* state = DialogStateOf(dialog)) state->lastFocus = control;
}

void RegisterDialogClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = &DefDlgProc;
  // Reserves the DWLP_ slots in each window, which DefDlgProc reads and writes.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "#32770";
  RegisterClass(&wc);
}

std::string WindowTextOf(HWND hwnd) {
  // DefWindowProc answers from the window's own record, never from a control's procedure.
  const auto length = static_cast<size_t>(DefWindowProc(hwnd, WM_GETTEXTLENGTH, 0, 0));
  // The extra byte takes the terminator that WM_GETTEXT writes, and the resize below drops it
  // again.
  std::string text(length + 1, '\0');
  const auto copied = static_cast<size_t>(DefWindowProc(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

}  // namespace vs::ui

using namespace vs::ui;

// The dialog procedure goes first, and what it declines goes to the default processing. A message
// sent to the same dialog from inside the procedure clears DWLP_MSGRESULT again, so a procedure
// must set it last, just before returning TRUE.
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWLP_DLGPROC));
  if (proc) {
    // Cleared so that a handled message without an explicit result answers 0 and not the result of
    // an earlier one.
    SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(hwnd, message, wParam, lParam);
    // The window's slots are gone if the procedure destroyed it, so DWLP_MSGRESULT can no longer
    // be read.
    if (!IsWindow(hwnd)) return handled;
    if (handled) return SpecialResult(message) ? handled : GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
  }
  return DefaultDialogProcessing(hwnd, message, wParam, lParam);
}

LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProc(hwnd, message, wParam, lParam);
}

// Marks the dialog as ended and hides it, but does not destroy it: RunModalDialog reads the result
// first. It may therefore be called from inside the dialog procedure, even during WM_INITDIALOG. A
// modeless dialog is merely hidden by it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* state = DialogStateOf(dialog);
  if (!state) return vs::kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  state->ended = true;
  state->result = result;
  ShowWindow(dialog, SW_HIDE);
  // Wakes the modal loop, which looks at the flag after each message.
  PostMessage(dialog, WM_NULL, 0, 0);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = Controls(dialog);
  const size_t n = controls.size();
  if (n == 0) return nullptr;
  auto at = std::find(controls.begin(), controls.end(), control);
  size_t start;
  if (at == controls.end()) {
    // Chosen so that the first step lands on the last control going backwards and on the first
    // going forwards.
    start = previous ? 0 : n - 1;
  } else {
    start = static_cast<size_t>(at - controls.begin());
  }
  for (size_t k = 1; k <= n; ++k) {
    // Adding n before subtracting keeps the unsigned value from wrapping below zero. With n = 4
    // and start = 1 the order is 2, 3, 0, 1 forwards and 0, 3, 2, 1 backwards, so the starting
    // control itself is tried last.
    const size_t i = previous ? (start + n - k) % n : (start + k) % n;
    HWND hwnd = controls[i];
    if ((Style(hwnd) & WS_TABSTOP) && Navigable(dialog, hwnd)) return hwnd;
  }
  return control;
}

// A group runs from a control with WS_GROUP up to the one before the next. With WS_GROUP at 0, 2
// and 5, control 3 lies in the group 2 to 4: next is 2 + (1 + 1) % 3 = 4, previous is 2 + (1 + 3 -
// 1) % 3 = 2.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = Controls(dialog);
  auto at = std::find(controls.begin(), controls.end(), control);
  if (at == controls.end()) return controls.empty() ? nullptr : controls.front();
  size_t index = static_cast<size_t>(at - controls.begin());
  size_t first = index;
  while (first > 0 && !(Style(controls[first]) & WS_GROUP)) --first;
  size_t last = index + 1;
  while (last < controls.size() && !(Style(controls[last]) & WS_GROUP)) ++last;
  const size_t n = last - first;
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = first + (previous ? (index - first + n - k) % n : (index - first + k) % n);
    if (Navigable(dialog, controls[i])) return controls[i];
  }
  return control;
}

// FALSE means only that the message belongs to some other window. For the dialog's own messages it
// either uses them up or dispatches them itself, so a caller must not dispatch again after TRUE.
BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND target = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      // The message goes along, so a control can make its answer depend on the key.
      const LRESULT code = SendMessage(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) break;
          bool back = false, control = false, alt = false;
          // Shift is taken from what is recorded for this very message if there is such a record,
          // and otherwise from the current key state.
          if (!KeyMessageModifiers(msg->hwnd, msg->wParam, msg->lParam, &back, &control, &alt)) {
            back = GetKeyState(VK_SHIFT) & 0x8000;
          }
          HWND focus = GetFocus();
          HWND next = GetNextDlgTabItem(dialog, focus && IsChild(dialog, focus) ? focus : nullptr, back);
          if (next) FocusControl(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          // Leaves the key to the control, for instance an edit field that moves its caret with
          // it.
          if (code & DLGC_WANTARROWS) break;
          HWND focus = GetFocus();
          if (focus && IsChild(dialog, focus)) MoveInGroup(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = GetFocus();
          HWND button = nullptr;
          int id = IDOK;
          // A focused push button beats the default id, so Enter presses the button the user has
          // moved to.
          if (focus && IsChild(dialog, focus) && IsPushButton(focus)) {
            button = focus;
            id = GetDlgCtrlID(focus);
          } else {
            const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
            // The button may be null. The command is then still sent, so a dialog without an OK
            // button hears IDOK from Enter.
            button = FindItem(dialog, id);
          }
          if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
          } else {
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
          }
          return TRUE;
        }
        // Sent even if the dialog has no Cancel control, with a null handle; MessageBoxProc counts
        // on that to close a box with only OK.
        case VK_ESCAPE:
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                      reinterpret_cast<LPARAM>(FindItem(dialog, IDCANCEL)));
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_CHAR: {
      const LRESULT code = SendMessage(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      // VK_TAB does the moving, so the character itself is dropped unless the control asks for
      // tabs.
      if (msg->wParam == '\t' && !(code & DLGC_WANTTAB)) return TRUE;
      if (Mnemonic(dialog, QChar(static_cast<char16_t>(msg->wParam)))) return TRUE;
      break;
    }
    // With Alt held the focused control's wish for characters is not asked, so mnemonics work from
    // an edit field too.
    case WM_SYSCHAR:
      if (Mnemonic(dialog, QChar(static_cast<char16_t>(msg->wParam)))) return TRUE;
      break;
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) { return IsDialogMessage(dialog, msg); }

// Looks at direct children only, in z-order, so the first of several equal ids wins. Controls on
// pages are reached through FindItem.
HWND GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) return vs::kernel::Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return vs::kernel::Fail<HWND>(ERROR_CONTROL_ID_NOT_FOUND, nullptr);
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtr(control, GWLP_ID)); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control also gives 0, which cannot be told from a control that answers 0.
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessage(dialog, id, message, wParam, lParam);
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowText(control, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetDlgItemText(dialog, id, text); }

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount) {
  // Emptied first, so the caller reads an empty string even if the control does not exist.
  if (buffer && maxCount > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(GetWindowText(control, buffer, maxCount)) : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount) { return GetDlgItemText(dialog, id, buffer, maxCount); }

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char text[32];
  // The same bits read differently: 0xFFFFFFFF becomes -1 when signed and 4294967295 otherwise.
  if (isSigned) {
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof(text), "%u", value);
  }
  return SetDlgItemText(dialog, id, text);
}

// Accepts blanks, one sign, digits and blanks, and nothing else. Since 0 is also a valid number,
// only the translated flag tells a failure. Signed " -12 " gives 0xFFFFFFF4 with the flag set,
// while "12a" gives 0 with it clear.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char text[64];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemText(dialog, id, text, sizeof(text));
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // In unsigned mode a minus is not skipped and then fails the digit test.
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Stopping at the first value over 32 bits keeps the 64-bit sum from overflowing, however many
    // digits follow.
    if (value > 0xFFFFFFFFull) return 0;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (isSigned) {
    // The negative side reaches one further: 2147483648 is accepted only with a minus.
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(negative ? -static_cast<long long>(value) : static_cast<long long>(value));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessage(control, BM_SETCHECK, check, 0);
  // TRUE says that the control exists, not that its check state changed.
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(SendMessage(control, BM_GETCHECK, 0, 0)) : 0;
}

// Works on the numeric range of ids, not on WS_GROUP, and skips gaps in it. If check lies outside
// the range, all the buttons found are unchecked.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  BOOL found = FALSE;
  for (int id = first; id <= last; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) continue;
    found = TRUE;
    SendMessage(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return found;
}

// Uses the base units stored at creation, so the result matches how the controls were placed. With
// units 7 and 13, the rectangle (4, 8, 54, 22) becomes (7, 13, 95, 36).
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  DialogState* state = DialogStateOf(dialog);
  if (!state || !rect) return vs::kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  rect->left = Scale(rect->left, state->baseX, 4);
  rect->right = Scale(rect->right, state->baseX, 4);
  rect->top = Scale(rect->top, state->baseY, 8);
  rect->bottom = Scale(rect->bottom, state->baseY, 8);
  return TRUE;
}

// Units of the default font, horizontal in the low word and vertical in the high word. A dialog
// with another font has different ones, which MapDialogRect uses.
LONG GetDialogBaseUnits() {
  int x = 0, y = 0;
  DialogBaseUnits(kDefaultPointSize, 400, false, &x, &y);
  return MAKELONG(x, y);
}
