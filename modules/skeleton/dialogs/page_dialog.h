// What the modules' settings dialogs share: the colours of a page answered to WM_CTLCOLOR*, the
// page's dialog created from the module's resources, and list controls shown from and read into
// the FormList their logic keeps. GUI thread only.
#pragma once

#include "common/stream/form_list.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"

class WriterSettingsPage;

namespace page_dialog {

inline constexpr DWORD kNoColour = 0xFF000000u;

// The four colours a page or a dialog is given: dialog background, dialog text, control
// background, control text (kNoColour: not set).
struct Colours {
  DWORD value[4] = {kNoColour, kNoColour, kNoColour, kNoColour};
};

// The solid brush of the last background colour painted; deleted with its holder.
class KeptBrush {
 public:
  KeptBrush() = default;
  KeptBrush(const KeptBrush&) = delete;
  KeptBrush& operator=(const KeptBrush&) = delete;
  ~KeptBrush() { Reset(); }
  // Deletes the previous brush and keeps a new one of `colour`.
  HBRUSH Make(COLORREF colour);
  void Reset();
  HBRUSH Get() const { return brush_; }

 private:
  HBRUSH brush_ = nullptr;
};

bool IsColourMessage(UINT message);
// The answer to a WM_CTLCOLOR* message: message boxes, edits, list boxes and buttons take the
// control colours, the dialog and statics the dialog colours. A text colour that is set goes on the
// message's device context; without a background colour the answer is 0 (the default handling),
// else a new kept brush of that colour, which also becomes the context's background colour.
INT_PTR AnswerColour(const Colours& colours, KeptBrush& brush, UINT message, WPARAM wParam);

// A writer page's colours as the page keeps them.
Colours ColoursOf(const WriterSettingsPage& page);

// A modeless child dialog from template `id` of the calling module's resources, `param` for its
// WM_INITDIALOG.
HWND CreateModuleDialog(int id, HWND parent, DLGPROC proc, LPARAM param);
// Modal, from the module's resources; the dialog's result, -1 when it can't be made.
INT_PTR RunModuleDialog(int id, HWND parent, DLGPROC proc, LPARAM param);
// Moves a page to the first two values of its rectangle: no size change, activation or Z order.
void PlacePage(HWND page, const LONG* rectangle);

// Combo box `id` gets the list's items with their data, its selection, visibility and enabling.
void ShowCombo(HWND dialog, int id, const FormList& list);
// The combo's selection into the list (-1 for none).
void ReadCombo(HWND dialog, int id, FormList& list);
// Shows or hides and enables or disables control `id`.
void ShowControl(HWND dialog, int id, bool visible, bool enabled);

// The window side of a settings page: its dialog kept with the page in DWLP_USER, placed at the
// page rectangle, filled on WM_INITDIALOG, its colour messages answered, forgotten on WM_DESTROY.
class PageWindow {
 public:
  PageWindow() = default;
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;
  // The window may outlive the page; it no longer reaches it.
  virtual ~PageWindow();

  HWND Window() const { return window_; }

 protected:
  // Creates dialog `id` as a child of `parent`; null when it can't be made.
  HWND CreateWindowPage(int id, HWND parent, const LONG* rectangle);
  // WM_INITDIALOG, after the window was kept and placed: fill the controls.
  virtual void Initialise() = 0;
  // WM_COMMAND from control `id`; TRUE when handled.
  virtual bool Command(int id, int code) { return false; }
  virtual Colours WindowColours() const = 0;

 private:
  static INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  LONG place_[2] = {};
  KeptBrush brush_;
};

}  // namespace page_dialog
