#include "ui/input_router.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>

#include "ui/default_processing.h"
#include "ui/input_state.h"
#include "ui/window_peer.h"
#include "user/event_loop_hook.h"

namespace vs::ui {

namespace {

// How far apart, in pixels, the two presses of a double click may be (each way).
constexpr int kDoubleClickSlop = 2;
constexpr size_t kKeyTextLimit = 64;
// The key Windows reports for a character typed without a key of its own.
constexpr int kVkPacket = 0xE7;

LPARAM PackPoint(const QPoint& p) { return MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())); }

int ButtonKey(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return VK_LBUTTON;
    case Qt::RightButton: return VK_RBUTTON;
    case Qt::MiddleButton: return VK_MBUTTON;
    default: return 0;
  }
}

// The client and non-client "button down" messages of a button; up and double click follow them.
UINT ClientDown(int vk) { return vk == VK_LBUTTON ? WM_LBUTTONDOWN : vk == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN; }
UINT NonClientDown(int vk) {
  return vk == VK_LBUTTON ? WM_NCLBUTTONDOWN : vk == VK_RBUTTON ? WM_NCRBUTTONDOWN : WM_NCMBUTTONDOWN;
}

void SyncModifiers(Qt::KeyboardModifiers modifiers) {
  auto& state = InputState::Instance();
  state.SetKey(VK_SHIFT, modifiers & Qt::ShiftModifier);
  state.SetKey(VK_CONTROL, modifiers & Qt::ControlModifier);
  state.SetKey(VK_MENU, modifiers & Qt::AltModifier);
}

bool IsExtendedKey(int vk, bool keypad) {
  switch (vk) {
    case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
      return !keypad;
    case VK_DIVIDE: case VK_RCONTROL: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    case VK_RETURN:
      return keypad;
    default:
      return false;
  }
}

// The characters of a key when Qt gave no text of its own.
QString FallbackText(int vk, const InputState& state) {
  bool ctrl = state.KeyState(VK_CONTROL) & 0x8000;
  bool shift = state.KeyState(VK_SHIFT) & 0x8000;
  bool caps = state.KeyState(VK_CAPITAL) & 0x0001;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return QString(QChar(static_cast<char16_t>(vk - 'A' + 1)));
    return QString(QChar(static_cast<char16_t>((shift != caps) ? vk : vk - 'A' + 'a')));
  }
  if (ctrl) return {};
  if (vk >= '0' && vk <= '9' && !shift) return QString(QChar(static_cast<char16_t>(vk)));
  switch (vk) {
    case VK_SPACE: return QStringLiteral(" ");
    case VK_RETURN: return QStringLiteral("\r");
    case VK_BACK: return QString(QChar(u'\b'));
    case VK_TAB: return QStringLiteral("\t");
    case VK_ESCAPE: return QString(QChar(u'\x1b'));
    default: return {};
  }
}

}  // namespace

HWND WindowAtPoint(const QPoint& screen) {
  QWidget* widget = QApplication::widgetAt(screen);
  WindowPeer* peer = PeerOfWidget(widget);
  // A disabled child lets its parent take the input; a disabled top-level takes none.
  while (peer && !peer->isEnabled()) {
    if (peer->isWindow()) return nullptr;
    peer = ParentPeer(peer);
  }
  return peer ? peer->Handle() : nullptr;
}

void InputRouter::Mouse(WindowPeer* peer, QMouseEvent* event) {
  auto& state = InputState::Instance();
  const QPoint screen = state.Clipped(event->globalPosition().toPoint());
  state.cursor = screen;
  SyncModifiers(event->modifiers());
  const bool move = event->type() == QEvent::MouseMove;
  const bool down = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const int vk = move ? 0 : ButtonKey(event->button());
  if (!move && !vk) return;
  // Qt follows a second press with a double-click event of its own while the button is still
  // down: the press was routed already, and the double click is told from the presses' times.
  if (event->type() == QEvent::MouseButtonDblClick && (state.KeyState(vk) & 0x8000)) return;
  if (vk) state.SetKey(vk, down);

  HWND target = nullptr;
  LRESULT hit = HTCLIENT;
  if (state.capture && PeerTable::Instance().Peek(state.capture)) {
    target = state.capture;
  } else {
    target = WindowAtPoint(screen);
    if (!target && peer->isEnabled() && ScreenGeometry(peer).contains(screen)) target = peer->Handle();
    if (!target) return;
    hit = SendMessage(target, WM_NCHITTEST, 0, PackPoint(screen));
    // A transparent part hands the point to the window underneath, here the parent.
    while (hit == HTTRANSPARENT && IsChildStyle(target)) {
      target = GetParent(target);
      if (!target) return;
      hit = SendMessage(target, WM_NCHITTEST, 0, PackPoint(screen));
    }
  }
  WindowPeer* targetPeer = PeerTable::Instance().Peek(target);
  if (!targetPeer) return;
  const bool client = hit == HTCLIENT || state.capture == target;

  UINT clientMessage = WM_MOUSEMOVE;
  UINT message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
  bool eat = false;
  if (vk) {
    const UINT clientDown = ClientDown(vk);
    const UINT base = client ? clientDown : NonClientDown(vk);
    clientMessage = down ? clientDown : clientDown + 1;
    message = down ? base : base + 1;
    if (down) {
      const auto time = static_cast<DWORD>(event->timestamp());
      const bool classWants = !client || (targetPeer->Traits().style & CS_DBLCLKS);
      const auto& last = state.lastPress;
      if (classWants && last && last->hwnd == target && last->message == base &&
          time - last->time <= GetDoubleClickTime() && std::abs(last->at.x() - screen.x()) <= kDoubleClickSlop &&
          std::abs(last->at.y() - screen.y()) <= kDoubleClickSlop) {
        message = base + 2;
        clientMessage = clientDown + 2;
        state.lastPress.reset();
      } else {
        state.lastPress = InputState::Press{target, base, time, screen};
      }
      // A press on any window but the active one asks it: a child of the active window hears of
      // it too, as a document window inside the main frame activates itself that way.
      WindowPeer* top = TopLevelPeer(targetPeer);
      if (top && state.active != target) {
        const bool topActive = state.active == top->Handle();
        LRESULT how = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->Handle()),
                                  MAKELPARAM(static_cast<WORD>(hit), clientDown));
        if (!topActive && (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) && IsWindow(top->Handle())) {
          ChangeActive(top->Handle(), WA_CLICKACTIVE);
        }
        eat = how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT;
      }
    }
  }
  if (!state.capture && IsWindow(target)) {
    state.cursorWindow = target;
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                MAKELPARAM(static_cast<WORD>(hit), clientMessage));
  }
  if (eat || !(targetPeer = PeerTable::Instance().Peek(target))) return;
  if (client) {
    PostMessage(target, message, state.MouseKeys(), PackPoint(screen - ClientScreenOrigin(targetPeer)));
  } else {
    PostMessage(target, message, static_cast<WPARAM>(hit), PackPoint(screen));
  }
}

void InputRouter::Wheel(WindowPeer* peer, QWheelEvent* event) {
  auto& state = InputState::Instance();
  const QPoint screen = state.Clipped(event->globalPosition().toPoint());
  state.cursor = screen;
  SyncModifiers(event->modifiers());
  // The wheel turns for the focus window, whatever is under the cursor.
  HWND target = state.focus ? state.focus : state.active ? state.active : WindowAtPoint(screen);
  if (!target && peer->isEnabled()) target = peer->Handle();
  if (!target) return;
  const QPoint delta = event->angleDelta();
  const WORD keys = static_cast<WORD>(state.MouseKeys());
  if (delta.y()) PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta.y())), PackPoint(screen));
  // Qt counts a tilt to the right as negative, the platform as positive.
  if (delta.x()) PostMessage(target, WM_MOUSEHWHEEL, MAKEWPARAM(keys, static_cast<WORD>(-delta.x())), PackPoint(screen));
}

void InputRouter::Key(WindowPeer* peer, QKeyEvent* event) {
  auto& state = InputState::Instance();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  int vk = VirtualKeyOf(event->key(), keypad);
  // A key of no virtual key that types a character (a letter of another layout) still types it.
  if (!vk && !event->text().isEmpty() && event->text().at(0).unicode() >= 0x20) vk = kVkPacket;
  if (!vk) return;
  // A modifier released while a menu or another program held the keyboard never came here:
  // the other keys carry the modifiers as they are.
  if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(event->modifiers());
  const bool down = event->type() == QEvent::KeyPress;
  const bool wasDown = (state.KeyState(vk) & 0x8000) != 0;
  state.SetKey(vk, down);
  HWND target = state.focus;
  bool system = !target;  // with no focus, keys go to the active window as system keys
  if (!target) target = state.active;
  if (!target) target = peer->Handle();
  const bool alt = (state.KeyState(VK_MENU) & 0x8000) != 0;
  const bool ctrl = (state.KeyState(VK_CONTROL) & 0x8000) != 0;
  system = system || (alt && !ctrl) || vk == VK_F10 || (vk == VK_MENU && !ctrl);
  const auto scan = static_cast<DWORD>(event->nativeScanCode() & 0xFF);
  DWORD bits = 1u | (scan << 16);
  if (IsExtendedKey(vk, keypad)) bits |= 1u << 24;
  if (alt) bits |= 1u << 29;
  if (wasDown || !down) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  const auto lParam = static_cast<LPARAM>(bits);
  const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  if (!PostMessage(target, message, static_cast<WPARAM>(vk), lParam) || !down) return;
  const bool shift = (state.KeyState(VK_SHIFT) & 0x8000) != 0;
  state.keyDowns.push_back(InputState::KeyDown{target, static_cast<WPARAM>(vk), lParam, shift, ctrl, alt});
  if (state.keyDowns.size() > kKeyTextLimit) state.keyDowns.pop_front();
  QString text = event->text();
  bool control = !text.isEmpty() && text.at(0).unicode() < 0x20;
  if (text.isEmpty() || (ctrl && vk >= 'A' && vk <= 'Z' && !control)) text = FallbackText(vk, state);
  if (text.isEmpty()) return;
  state.keyTexts.push_back(InputState::KeyText{target, static_cast<WPARAM>(vk), lParam, system, text});
  if (state.keyTexts.size() > kKeyTextLimit) state.keyTexts.pop_front();
}

bool TranslateKeyMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  auto& texts = InputState::Instance().keyTexts;
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    if (it->hwnd != msg.hwnd || it->vk != msg.wParam || it->lParam != msg.lParam) continue;
    InputState::KeyText key = *it;
    texts.erase(texts.begin(), it + 1);
    const UINT message = key.system ? WM_SYSCHAR : WM_CHAR;
    // Ahead of later input, last character first, so they arrive in order right after the key.
    for (qsizetype i = key.text.size(); i-- > 0;) {
      user::PostMessageAhead(msg.hwnd, message, key.text.at(i).unicode(), msg.lParam);
    }
    return true;
  }
  return false;
}

int VirtualKeyOf(int key, bool keypad) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : '8';
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    // The shifted marks of the same keys.
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

}  // namespace vs::ui
