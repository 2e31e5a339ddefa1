/*
 * Holds the GUI thread's single record of focus, activation, capture and keys, and moves the first
 * three between windows with the messages that go with a move. A move stores the new window before
 * it sends its own messages, so a handler that asks already sees the new state. SendMessage runs
 * handlers that may destroy windows or move focus and activation again, so the focus and
 * activation code checks the handles and the state once more before it tells the new window.
 * Focusing may activate a top-level window first, and deactivating one takes its focus away.
 */
#include "ui/input_state.h"

#include <QGuiApplication>
#include <algorithm>
#include <vector>

#include "ui/window_peer.h"

namespace vs::ui {

InputState& InputState::Instance() {
  // Never deleted, so code that runs during program exit can still use it.
  static InputState* state = new InputState();
  return *state;
}

void InputState::SetKey(int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  BYTE& key = keys_[static_cast<size_t>(vk)];
  // Must look at the down bit before the next line sets it, or auto-repeat would flip the toggle
  // too. From 0x00, a press gives 0x81, a repeat leaves 0x81, the release gives 0x01 and the next
  // press 0x80.
  if (down && !(key & 0x80)) key ^= 0x01;  // each new press flips the toggle
  key = static_cast<BYTE>(down ? (key | 0x80) : (key & ~0x80));
}

SHORT InputState::KeyState(int vk) const {
  if (vk <= 0 || vk > 255) return 0;
  BYTE key = keys_[static_cast<size_t>(vk)];
  return static_cast<SHORT>(((key & 0x80) ? 0x8000 : 0) | (key & 0x01));
}

WPARAM InputState::MouseKeys() const {
  WPARAM keys = 0;
  auto down = [this](int vk) { return (keys_[static_cast<size_t>(vk)] & 0x80) != 0; };
  if (down(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (down(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (down(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (down(VK_SHIFT)) keys |= MK_SHIFT;
  if (down(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

QPoint InputState::Clipped(const QPoint& point) const {
  if (!clip) return point;
  // QRect's right() and bottom() are the last pixels inside, so a clip with left 10 and width 5
  // keeps x within 10 to 14. The clip must not be empty, as std::clamp needs ordered bounds.
  return QPoint(std::clamp(point.x(), clip->left(), clip->right()), std::clamp(point.y(), clip->top(), clip->bottom()));
}

void InputState::ModifiersOf(const MSG& msg, bool* shift, bool* control, bool* alt) {
  // The time tells two presses apart whose other fields are equal.
  if (lastLookedUp && lastLookedUp->msg.hwnd == msg.hwnd && lastLookedUp->msg.message == msg.message &&
      lastLookedUp->msg.wParam == msg.wParam && lastLookedUp->msg.lParam == msg.lParam &&
      lastLookedUp->msg.time == msg.time) {
    *shift = lastLookedUp->shift;
    *control = lastLookedUp->control;
    *alt = lastLookedUp->alt;
    return;
  }
  for (auto it = keyDowns.begin(); it != keyDowns.end(); ++it) {
    if (it->hwnd != msg.hwnd || it->vk != msg.wParam || it->lParam != msg.lParam) continue;
    *shift = it->shift;
    *control = it->control;
    *alt = it->alt;
    // Older records go as well: their key-downs came earlier in the queue and were not looked up.
    keyDowns.erase(keyDowns.begin(), it + 1);
    lastLookedUp = LookedUp{msg, *shift, *control, *alt};
    return;
  }
  *shift = KeyState(VK_SHIFT) & 0x8000;
  *control = KeyState(VK_CONTROL) & 0x8000;
  *alt = KeyState(VK_MENU) & 0x8000;
}

void InputState::Forget(HWND hwnd) {
  if (focus == hwnd) focus = nullptr;
  if (active == hwnd) active = nullptr;
  if (capture == hwnd) capture = nullptr;
  if (cursorWindow == hwnd) cursorWindow = nullptr;
  lastActivePopup.erase(hwnd);
  // The window may also be the last active pop-up of other owners, where it is the value and not
  // the key.
  std::erase_if(lastActivePopup, [hwnd](const auto& entry) { return entry.second == hwnd; });
  if (lastPress && lastPress->hwnd == hwnd) lastPress.reset();
  std::erase_if(keyTexts, [hwnd](const KeyText& k) { return k.hwnd == hwnd; });
  std::erase_if(keyDowns, [hwnd](const KeyDown& k) { return k.hwnd == hwnd; });
  if (lastLookedUp && lastLookedUp->msg.hwnd == hwnd) lastLookedUp.reset();
}

HWND ChangeFocus(HWND to) {
  auto& state = InputState::Instance();
  HWND old = state.focus;
  if (old == to) return old;
  WindowPeer* peer = nullptr;
  if (to) {
    peer = PeerTable::Instance().Find(to);
    if (!peer) return nullptr;
    WindowPeer* top = TopLevelPeer(peer);
    // Focusing a window of an inactive top-level activates it first, as clicking it would.
    if (top && state.active != top->Handle()) ChangeActive(top->Handle(), WA_ACTIVE);
    // Activation sends messages and may have cleared or moved the focus, so the value read above
    // can be stale; using it could send WM_KILLFOCUS twice.
    old = state.focus;
    if (old == to) return old;
  }
  state.focus = to;
  if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
  if (to && IsWindow(to) && state.focus == to) {
    if ((peer = PeerTable::Instance().Peek(to))) peer->setFocus(Qt::OtherFocusReason);
    SendMessage(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

namespace {

// The program's top-level windows hear first when the activation enters it or leaves it; the
// other side is another program or none, whose thread the layer cannot name.
void SendActivateApp(bool active) {
  // Handles are collected first because a handler may create or destroy windows while the messages
  // go out.
  std::vector<HWND> tops;
  for (WindowPeer* peer : PeerTable::Instance().All()) {
    if (peer->isWindow()) tops.push_back(peer->Handle());
  }
  for (HWND hwnd : tops) {
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
  }
}

}  // namespace

HWND ChangeActive(HWND to, WORD how) {
  auto& state = InputState::Instance();
  HWND old = state.active;
  if (old == to) return old;
  state.active = to;
  // The two differ here, so at most one is null: a null old window means entering, a null new one
  // leaving.
  if (!old || !to) SendActivateApp(to != nullptr);
  if (old && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(to));
    // The focus leaves with its top-level window.
    if (HWND focus = state.focus; focus && (focus == old || IsChild(old, focus))) {
      // Cleared before the message, so a focus set by the handler is not overwritten.
      state.focus = nullptr;
      SendMessage(focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    }
  }
  if (to && IsWindow(to) && state.active == to) {
    // Goes up the whole owner chain: if A owns B and B owns C, activating C records C for both.
    for (HWND owner = GetWindow(to, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER)) state.lastActivePopup[owner] = to;
    SendMessage(to, WM_NCACTIVATE, TRUE, 0);
    SendMessage(to, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(to) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    if (WindowPeer* peer = PeerTable::Instance().Peek(to); peer && peer->isVisible()) peer->activateWindow();
  }
  return old;
}

namespace {

bool CanGrab() {
  // Worked out once, so the first call must come after the QGuiApplication exists.
  static const bool can = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                          QGuiApplication::platformName() != QLatin1String("minimal");
  return can;
}

}  // namespace

HWND ChangeCapture(HWND to) {
  auto& state = InputState::Instance();
  HWND old = state.capture;
  if (old == to) return old;
  state.capture = to;
  if (WindowPeer* peer = old ? PeerTable::Instance().Peek(old) : nullptr; peer && CanGrab()) peer->releaseMouse();
  // Offscreen there is no pointer to grab; the layer routes captured input itself anyway.
  if (WindowPeer* peer = to ? PeerTable::Instance().Peek(to) : nullptr; peer && peer->isVisible() && CanGrab()) {
    peer->grabMouse();
  }
  // Sent last, so a handler that moves the capture again is not undone by the grab above.
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(to));
  return old;
}

}  // namespace vs::ui
