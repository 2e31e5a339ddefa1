// The GUI thread's input state: focus, activation, capture, the cursor and the keyboard.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>

#include "ui/window_functions.h"

namespace vs::ui {

class InputState {
 public:
  static InputState& Instance();

  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  // The window that last got WM_SETCURSOR: SetCursor shows the cursor over it.
  HWND cursorWindow = nullptr;
  // For each owner window, its owned pop-up that was active last.
  std::unordered_map<HWND, HWND> lastActivePopup;
  QPoint cursor;
  std::optional<QRect> clip;

  // GetKeyState's bits per virtual key.
  void SetKey(int vk, bool down);
  SHORT KeyState(int vk) const;
  const std::array<BYTE, 256>& Keys() const { return keys_; }
  // MK_* flags of the current key state.
  WPARAM MouseKeys() const;
  // Keeps `point` inside the clip rectangle.
  QPoint Clipped(const QPoint& point) const;

  // The last button press, to tell a double click.
  struct Press {
    HWND hwnd = nullptr;
    UINT message = 0;
    DWORD time = 0;
    QPoint at;
  };
  std::optional<Press> lastPress;

  // Text of posted key messages, for TranslateMessage.
  struct KeyText {
    HWND hwnd;
    WPARAM vk;
    LPARAM lParam;
    bool system;
    QString text;
  };
  std::deque<KeyText> keyTexts;

  // The modifiers held when each posted key-down happened: the key state of the message, for
  // TranslateAccelerator, which runs after later input may have released them.
  struct KeyDown {
    HWND hwnd;
    WPARAM vk;
    LPARAM lParam;
    bool shift, control, alt;
  };
  std::deque<KeyDown> keyDowns;
  // The modifiers of `msg` (a key-down taken from the queue), else the current ones. The record
  // of the message goes with its first look-up (a later press of the key has its own); looking the
  // same message up again, as each accelerator table on its way does, gives the same answer.
  void ModifiersOf(const MSG& msg, bool* shift, bool* control, bool* alt);
  struct LookedUp {
    MSG msg{};
    bool shift = false, control = false, alt = false;
  };
  std::optional<LookedUp> lastLookedUp;

  // A window stops existing: nothing refers to it any more.
  void Forget(HWND hwnd);

 private:
  std::array<BYTE, 256> keys_{};
};

// Moves the focus, sending WM_KILLFOCUS and WM_SETFOCUS; answers the previous focus.
HWND ChangeFocus(HWND to);
// Activates a top-level window (null deactivates), sending WM_NCACTIVATE and WM_ACTIVATE, and
// WM_ACTIVATEAPP first when the activation enters or leaves the program.
HWND ChangeActive(HWND to, WORD how);
// Moves the capture, sending WM_CAPTURECHANGED to the window that loses it.
HWND ChangeCapture(HWND to);

}  // namespace vs::ui
