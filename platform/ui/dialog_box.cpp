// Modal and modeless dialogs from resources, message boxes and the forwarders through which
// components without a UI of their own reach them.
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <future>
#include <map>
#include <memory>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "ui/cursors.h"
#include "ui/dialog_internal.h"
#include "ui/ui_start.h"
#include "user/window_object.h"
#include "ui/gdi_objects.h"
#include "ui/icons.h"

namespace vs::ui {

namespace {

// Climbs until a window without WS_CHILD is reached, because disabling an owner keeps the user out
// only if it hits the whole top-level window. A null handle gives null.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (StyleOf(hwnd) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

// ---- Message boxes ----

struct BoxButton {
  int id;
  const char* text;
};

// The order of each list is the order on screen from left to right, and the default button is
// counted along it. An unlisted type falls back to a single OK, so the list is never empty;
// RunMessageBox relies on that when it subtracts one from its size.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
    default: return {{IDOK, "OK"}};
  }
}

LPCSTR IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

// Lives on RunMessageBox's stack while the dialog keeps its address in DWLP_USER. That works
// because RunMessageBox returns only after RunModalDialog is done with the window.
struct BoxState {
  UINT type;
  std::vector<BoxButton> buttons;
  int defaultId;
};

INT_PTR MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(hwnd, DWLP_USER, lParam);
      auto* box = reinterpret_cast<BoxState*>(lParam);
      SendMessage(hwnd, DM_SETDEFID, static_cast<WPARAM>(box->defaultId), 0);
      SetFocus(GetDlgItem(hwnd, box->defaultId));
      // FALSE tells CreateDialogFromTemplate that the focus is already placed. TRUE would move it
      // to the first tab stop and undo the choice of default button.
      return FALSE;
    }
    case WM_COMMAND: {
      auto* box = reinterpret_cast<BoxState*>(GetWindowLongPtr(hwnd, DWLP_USER));
      // The pointer is null for a command that arrives before WM_INITDIALOG has stored it. Escape
      // and the close box also arrive as BN_CLICKED, with IDCANCEL as the id.
      if (!box || HIWORD(wParam) != BN_CLICKED) return FALSE;
      const int id = LOWORD(wParam);
      const bool known = std::any_of(box->buttons.begin(), box->buttons.end(), [id](const BoxButton& b) { return b.id == id; });
      if (known) {
        EndDialog(hwnd, id);
      } else if (id == IDCANCEL && box->buttons.size() == 1) {
        // A box with only OK closes with Escape or its close box as OK.
        EndDialog(hwnd, box->buttons.front().id);
      }
      // An IDCANCEL that fits no button, as in a Yes/No box, ends here without effect, so Escape
      // leaves such a box open.
      return TRUE;
    }
    default:
      return FALSE;
  }
}

int RunMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // For whoever reads the program's debug output: what the user was told.
  OutputDebugStringA((std::string("VsPlatformUi: message box \"") + (caption ? caption : "") + "\": " + (text ? text : "") + "\n").c_str());
  BoxState box{type, ButtonsOf(type), 0};
  // The default button is coded in steps of 0x100, so the shift gives an index from 0. One past
  // the end is cut to the last button: MB_DEFBUTTON3 in an OK/Cancel box gives min(2, 1) = 1,
  // which is Cancel.
  const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, box.buttons.size() - 1);
  box.defaultId = box.buttons[defaultIndex].id;

  int baseX = 0, baseY = 0;
  // Size, weight and face used for measuring must agree with the template fields set below and
  // with the face in DialogLogFont. Otherwise the label would be sized for a different font than
  // the one it is drawn in.
  DialogBaseUnits(8, 400, false, &baseX, &baseY);
  LOGFONTA logical{};
  logical.lfHeight = -Scale(8, 96, 72);
  logical.lfWeight = 400;
  std::snprintf(logical.lfFaceName, sizeof(logical.lfFaceName), "DejaVu Sans");
  const QFontMetrics metrics(ToQFont(logical));
  QScreen* screen = QGuiApplication::primaryScreen();
  const int maxWidth = std::max(200, (screen ? screen->availableGeometry().width() : 1024) * 2 / 3);
  // The text wraps at maxWidth, and the height of 100000 is just a generous bound. The returned
  // rectangle is the space the wrapped text really takes.
  const QRect textPixels = metrics.boundingRect(QRect(0, 0, maxWidth, 100000), Qt::TextWordWrap | Qt::TextExpandTabs,
                                                QString::fromUtf8(text));
  // Pixels to dialog units, rounded up so that the way back never yields less than the text needs.
  // With baseX 7, 100 pixels become (400 + 6) / 7 = 58 units, and Scale(58, 7, 4) makes 102 pixels
  // of them.
  auto toX = [&](int px) { return (px * 4 + baseX - 1) / baseX; };
  auto toY = [&](int px) { return (px * 8 + baseY - 1) / baseY; };

  using kernel::rsrc::DialogControl;
  kernel::rsrc::DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE | DS_SETFONT;
  dialog.pointSize = 8;
  dialog.weight = 400;
  dialog.caption = caption;
  // From here on lengths are dialog units, which CreateDialogFromTemplate scales to pixels.
  const int margin = 7, icon = IconOf(type) ? 22 : 0, gap = 7;
  const int textX = margin + (icon ? icon + gap : 0);
  const int textW = toX(textPixels.width()) + 2;
  // The icon is 20 units high, so beside it even a single line of text reserves that much and the
  // buttons stay below the icon.
  const int textH = std::max(toY(textPixels.height()), icon ? 20 : 8);
  const int buttonW = 50, buttonH = 14, buttonGap = 4;
  const int buttonsW = static_cast<int>(box.buttons.size()) * buttonW + (static_cast<int>(box.buttons.size()) - 1) * buttonGap;
  // The wider of the text row and the button row decides. Three buttons take 3 * 50 + 2 * 4 = 158
  // units, so such a box is at least 172 wide.
  const int width = std::max(textX + textW + margin, buttonsW + 2 * margin);
  const int buttonsY = margin + textH + gap + 2;
  dialog.cx = static_cast<int16_t>(width);
  dialog.cy = static_cast<int16_t>(buttonsY + buttonH + margin);
  if (icon) {
    DialogControl item;
    item.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    item.x = margin;
    item.y = margin;
    item.cx = 20;
    item.cy = 20;
    item.id = 20;
    item.windowClass.isOrdinal = true;
    item.windowClass.ordinal = kernel::rsrc::kClassStatic;
    item.title.isOrdinal = true;
    // The IDI_ names are resource numbers carried in a pointer type, so the pointer's value itself
    // is the ordinal.
    item.title.ordinal = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(IconOf(type)));
    dialog.controls.push_back(item);
  }
  {
    DialogControl item;
    item.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    item.x = static_cast<int16_t>(textX);
    item.y = static_cast<int16_t>(margin + (icon && textH < 20 ? (20 - textH) / 2 : 0));
    item.cx = static_cast<int16_t>(textW);
    item.cy = static_cast<int16_t>(textH);
    item.id = 0xFFFF;
    item.windowClass.isOrdinal = true;
    item.windowClass.ordinal = kernel::rsrc::kClassStatic;
    item.title.text = text;
    dialog.controls.push_back(item);
  }
  int x = (width - buttonsW) / 2;
  for (size_t k = 0; k < box.buttons.size(); ++k) {
    DialogControl item;
    // Only the first button opens a group, so the arrow keys cycle through the buttons and do not
    // reach the icon or the label.
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (k == 0 ? WS_GROUP : 0) |
                 (k == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    item.x = static_cast<int16_t>(x);
    item.y = static_cast<int16_t>(buttonsY);
    item.cx = buttonW;
    item.cy = buttonH;
    item.id = static_cast<uint32_t>(box.buttons[k].id);
    item.windowClass.isOrdinal = true;
    item.windowClass.ordinal = kernel::rsrc::kClassButton;
    item.title.text = box.buttons[k].text;
    dialog.controls.push_back(item);
    x += buttonW + buttonGap;
  }
  if (type & MB_ICONMASK) MessageBeep(type & MB_ICONMASK);
  // Creation runs WM_INITDIALOG before it returns, so the button list and the default id in the
  // box must be complete by now.
  HWND hwnd = CreateDialogFromTemplate(nullptr, dialog, owner, &MessageBoxProc, reinterpret_cast<LPARAM>(&box), true);
  // Zero is no button's id, which lets the callers tell this failure from an answer and use the
  // default answer instead.
  if (!hwnd) return 0;
  if (DialogState* state = DialogStateOf(hwnd)) state->messageBox = true;
  return static_cast<int>(RunModalDialog(hwnd, owner));
}

// A box asked for by another thread: the GUI thread shows it and the asking thread waits for the
// answer. The GUI thread must be pumping messages meanwhile, as a host does while it waits for its
// worker.
int AskGuiThread(HWND owner, const char* text, const char* caption, UINT type) {
  // A promise cannot be copied, so the queued closure shares it with this function through a
  // pointer.
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> future = answer->get_future();
  const bool queued = qApp && QMetaObject::invokeMethod(
                                  qApp,
                                  [answer, owner, text = std::string(text), caption = std::string(caption), type] {
                                    const int shown = RunMessageBox(owner, text.c_str(), caption.c_str(), type);
                                    // The asking thread is blocked on this value, so it must be
                                    // set even when no box could be created.
                                    answer->set_value(shown ? shown : user::DefaultMessageBoxAnswer(type));
                                  },
                                  Qt::QueuedConnection);
  if (!queued) {
    OutputDebugStringA((std::string("VsPlatformUi: no GUI thread for the message box \"") + caption + "\": " + text + "\n").c_str());
    return user::DefaultMessageBoxAnswer(type);
  }
  return future.get();
}

// Only MessageBox crosses over to the GUI thread. The dialog functions called from another thread
// fail, because CreateDialogFromTemplate refuses them.
class Forwarders : public user::UiForwarders {
 public:
  int MessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
    if (!IsGuiThread()) return AskGuiThread(owner, text, caption, type);
    const int answer = RunMessageBox(owner, text, caption, type);
    return answer ? answer : user::DefaultMessageBoxAnswer(type);
  }

  // The kind of sound is ignored, and without an application object the call is silent but still
  // succeeds.
  BOOL MessageBeep(UINT) override {
    if (qApp) QApplication::beep();
    return TRUE;
  }

  INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) override {
    kernel::rsrc::DialogTemplate dialog;
    if (!LoadDialogTemplate(module, templateName, dialog)) return -1;
    HWND hwnd = CreateDialogFromTemplate(module, dialog, parent, proc, param, true);
    if (!hwnd) return -1;
    return RunModalDialog(hwnd, parent);
  }

  // The caller's own message loop serves a modeless dialog and has to pass messages through
  // IsDialogMessage for keyboard navigation.
  HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) override {
    kernel::rsrc::DialogTemplate dialog;
    if (!LoadDialogTemplate(module, templateName, dialog)) return nullptr;
    return CreateDialogFromTemplate(module, dialog, parent, proc, param, false);
  }

  // The leading :: is needed, as the plain name would find this member and recurse.
  HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) override { return ::LoadCursor(module, name); }
  HCURSOR SetCursor(HCURSOR cursor) override { return ::SetCursor(cursor); }
};

// The scroll bars of windows that are not scroll bar controls: their settings, per window, with
// the mark the window carried when they were made (a window property, gone with the window), so
// that a later window with the same handle starts afresh.
struct WindowBarState {
  // Null in a new entry. Marks start at 1, so a new entry differs from the window's mark and
  // WindowBar fills in the defaults.
  HANDLE mark = nullptr;
  SCROLLINFO info{};
};

// Allocated once and not destroyed, so it can still be used while other static objects are torn
// down at exit.
std::map<std::pair<HWND, int>, WindowBarState>& WindowBars() {
  static auto* bars = new std::map<std::pair<HWND, int>, WindowBarState>();
  return *bars;
}

constexpr char kBarMark[] = "VsScrollBarsMark";

// Its constructor runs during static initialization. The forwarders object is a local static
// because user code keeps using its address after the constructor returns.
struct Installer {
  Installer() {
    RegisterControlClasses();
    static Forwarders forwarders;
    user::SetUiForwarders(&forwarders);
  }
};
const Installer gInstaller;

}  // namespace

INT_PTR RunModalDialog(HWND dialog, HWND owner) {
  HWND top = TopLevelOf(owner);
  // An owner that was already disabled, say by an outer modal dialog, is left alone here and so is
  // not enabled by mistake at the end.
  const bool disable = top && top != dialog && IsWindowEnabled(top);
  if (disable) EnableWindow(top, FALSE);
  DialogState* state = DialogStateOf(dialog);
  // WM_INITDIALOG may already have called EndDialog, and then the dialog must not appear.
  if (state && !state->ended) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetActiveWindow(dialog);
  }
  INT_PTR result = -1;
  while (IsWindow(dialog)) {
    // Looked up anew on each turn, since a dispatched message may have destroyed the dialog and
    // its state with it.
    state = DialogStateOf(dialog);
    if (!state) break;
    if (state->ended) {
      result = state->result;
      break;
    }
    MSG msg;
    // The null filter takes messages for every window of the thread, so the others keep painting
    // and working while the dialog is open.
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog and goes on to the loop outside it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The owner is enabled and activated before the dialog is destroyed, so that the activation has
  // an enabled window to go to.
  if (disable && IsWindow(top)) EnableWindow(top, TRUE);
  if (top && IsWindow(top)) SetActiveWindow(top);
  // EndDialog only hides the window; its destruction happens here, after the result has been read.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

void RegisterControlClasses() {
  // Called both at static initialization and for each dialog, so repeats must do nothing.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterButtonClass();
  RegisterStaticClass();
  RegisterEditClass();
  RegisterComboBoxClass();
  RegisterListBoxClass();
  RegisterScrollBarClass();
  RegisterUpDownClass();
  RegisterProgressClass();
  RegisterTrackBarClass();
  RegisterListViewClass();
  RegisterTabClass();
  RegisterToolTipClass();
  RegisterToolBarClass();
  RegisterStatusBarClass();
  RegisterDialogClass();
}

}  // namespace vs::ui

using namespace vs::ui;

namespace {

// Finds or creates the settings of one bar. If a window with mark 1 is destroyed and its handle
// comes back, the new window has no property and gets mark 2; the entry still holds 1, so it is
// reset to the range 0 to 100 at position 0. Map entries do not move, so the pointer stays valid
// when others are added.
SCROLLINFO* WindowBar(HWND hwnd, int bar) {
  static uintptr_t marks = 0;
  HANDLE mark = GetProp(hwnd, kBarMark);
  if (!mark) {
    mark = reinterpret_cast<HANDLE>(++marks);
    SetProp(hwnd, kBarMark, mark);
  }
  WindowBarState& state = WindowBars()[{hwnd, bar}];
  if (state.mark != mark) {
    state.mark = mark;
    state.info = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
  }
  return &state.info;
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info || !IsWindow(hwnd)) return vs::kernel::Fail<int>(ERROR_INVALID_PARAMETER, 0);
  // With SB_CTL the handle is the scroll bar control itself, which keeps its own settings.
  if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  SCROLLINFO* now = WindowBar(hwnd, bar);
  if (info->fMask & SIF_RANGE) {
    now->nMin = info->nMin;
    now->nMax = info->nMax;
  }
  if (info->fMask & SIF_PAGE) now->nPage = info->nPage;
  if (info->fMask & SIF_POS) now->nPos = info->nPos;
  // The last position still shows a full page: range 0 to 100 with page 10 gives 91, so 95 is
  // pulled back to 91. The outer max keeps the limit from falling below nMin, which std::clamp
  // requires.
  const int top = std::max(now->nMin, now->nMax - std::max(static_cast<int>(now->nPage) - 1, 0));
  now->nPos = std::clamp(now->nPos, now->nMin, top);
  return now->nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info || !IsWindow(hwnd)) return vs::kernel::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  SCROLLINFO* now = WindowBar(hwnd, bar);
  if (info->fMask & SIF_RANGE) {
    info->nMin = now->nMin;
    info->nMax = now->nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = now->nPage;
  if (info->fMask & SIF_POS) info->nPos = now->nPos;
  // No separate drag position is kept for these bars, so the current position stands in.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = now->nPos;
  return TRUE;
}

// Returns the position from before the change, or 0 when the window is invalid.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &old);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &info, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
  // SetScrollInfo also pulls the position into the new range.
  SetScrollInfo(hwnd, bar, &info, redraw);
  return IsWindow(hwnd);
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (!IsWindow(hwnd)) return vs::kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Arrows can be switched only on scroll bar controls; for a window's own bars the answer is
  // FALSE.
  if (bar != SB_CTL) return FALSE;
  return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
  if (minPos) *minPos = info.nMin;
  if (maxPos) *maxPos = info.nMax;
  return TRUE;
}
