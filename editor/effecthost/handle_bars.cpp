/*
 * Drives the two bars that go with the view's handle modes. SetView attaches a bar to a view and
 * shows its host frame only if that view is in the bar's mode; Enable switches the mode's display
 * on or off. Button clicks pass through the message maps to handlers that act on the attached
 * view, which may be null and is not owned here. Whether a preview is running is asked of the view
 * each time, not stored. The base class also paints the buttons and backgrounds with a brush that
 * it creates before the window and frees in its destructor.
 */
#include "editor/effecthost/handle_bars.h"

#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/kit/skin_images.h"
#include "ui/framework/app.h"

namespace {

constexpr int kImageButton = 123;
constexpr int kImageButtonPressed = 124;
constexpr int kColourText = 16;
constexpr int kColourDisabledText = 18;
constexpr UINT kHelpTopic = 400;

// Gives an empty string while there is no application link or edit host, so a caption becomes
// blank instead of the call failing.
std::string Text(UINT id) {
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  return host ? host->LoadText(id) : std::string();
}

}  // namespace

// ---- the shared base ----

HandleBarBase::HandleBarBase(UINT idTemplate, int mode) : CDialog(idTemplate), mode_(mode) {}

HandleBarBase::~HandleBarBase() {
  if (background_) DeleteObject(background_);
}

BOOL HandleBarBase::CreateIn(CWnd* host) {
  // The brush has to exist before Create, as the dialog can ask for its colours while it is being
  // created. A second call keeps the first brush.
  if (!background_) background_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  return Create(m_nIDTemplate, host);
}

// The result is what ShowWindow returns, nonzero if the frame was visible before, so FALSE does
// not mean failure. It is also FALSE when there is no parent.
BOOL HandleBarBase::ShowHost(BOOL show) {
  CWnd* host = GetParent();
  if (!host) return FALSE;
  return host->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void HandleBarBase::StopPreviewOfMode() {
  // OnPreview is a toggle, so it may be called here only while a preview is running; otherwise it
  // would start one. IsInMode has already ruled out a null view.
  if (IsInMode() && view_->IsPreviewRunning()) OnPreview();
}

void HandleBarBase::EnableMode(BOOL on) {
  // The transport window and the bar are opposites: switching the bar on disables the transport,
  // and switching it off enables it again.
  if (controller_) ::EnableWindow(controller_, !on);
  ShowHost(on);
}

void HandleBarBase::EnableChoiceControls(BOOL enable) {
  for (int id : {IDOK, IDCANCEL, IDC_HANDLE_RESET, IDC_TOOL_HELP}) {
    // The loop serves both dialog templates; an id that a template does not contain has no window
    // and is passed over.
    if (HWND item = GetDlgItemHwnd(id)) ::EnableWindow(item, enable);
  }
}

void HandleBarBase::OnPreview() {
  if (!view_) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // The same button starts and stops. While the preview runs it reads Stop and stays enabled, and
  // the other controls are locked so that the choice cannot change under the running preview.
  if (view_->IsPreviewRunning()) {
    view_->StopPreview();
    SetDlgItemText(m_hWnd, IDC_HANDLE_PREVIEW, Text(IDS_PREVIEW).c_str());
    EnableChoiceControls(TRUE);
  } else {
    view_->StartPreview();
    SetDlgItemText(m_hWnd, IDC_HANDLE_PREVIEW, Text(IDS_STOP).c_str());
    EnableChoiceControls(FALSE);
  }
  SetCursor(old);
}

void HandleBarBase::OnHelp() {
  DocumentAppLink* app = GetDocumentAppLink();
  if (EditHost* host = app ? app->GetEditHost() : nullptr) host->ShowHelpTopic(kHelpTopic);
}

BOOL HandleBarBase::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM:
      *result = OnDrawItem(wParam, lParam);
      // Zero means that the item is not a button; the message then goes on to CDialog.
      if (*result) return TRUE;
      break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      *result = OnControlColour(wParam, lParam);
      return TRUE;
    default:
      break;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

LRESULT HandleBarBase::OnControlColour(WPARAM wParam, LPARAM) {
  SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
  // The dialog only borrows the returned brush. background_ stays with this class, and the system
  // brush used before it exists must not be deleted.
  return reinterpret_cast<LRESULT>(background_ ? background_ : GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT HandleBarBase::OnDrawItem(WPARAM, LPARAM lParam) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (!item || item->CtlType != ODT_BUTTON) return FALSE;
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  // The whole button is repainted each time. DrawFocusRect inverts pixels, so drawing it over an
  // old focus frame would erase the frame instead of showing it.
  FillRect(dc, &rect, background_ ? background_ : GetSysColorBrush(COLOR_BTNFACE));
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  DrawSkinImageStretched(dc, pressed ? kImageButtonPressed : kImageButton, rect.left, rect.top, rect.right, rect.bottom);
  char text[64] = {};
  ::GetWindowText(item->hwndItem, text, sizeof(text));
  SetBkMode(dc, TRANSPARENT);
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  SetTextColor(dc, GetSkinColor(disabled ? kColourDisabledText : kColourText));
  DrawText(dc, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if ((item->itemAction & ODA_FOCUS) || (item->itemState & ODS_FOCUS)) {
    RECT focus = rect;
    // The focus frame sits inside the button face: for a button of 100 by 30 at the origin it runs
    // from 4, 4 to 94, 24.
    focus.right -= 2;
    focus.bottom -= 2;
    InflateRect(&focus, -4, -4);
    const bool focused = (item->itemState & ODS_FOCUS) != 0;
    if (focused) DrawFocusRect(dc, &focus);
    // The focused button answers Enter; without focus OK does, or Cancel while OK is disabled.
    WPARAM id = item->CtlID;
    if (!focused) {
      HWND ok = GetDlgItemHwnd(IDOK);
      id = ok && ::IsWindowEnabled(ok) ? IDOK : IDCANCEL;
    }
    ::SendMessage(m_hWnd, DM_SETDEFID, id, 0);
  }
  return TRUE;
}

// ---- the fade bar ----

BEGIN_MESSAGE_MAP(FadeInOutHandleDialog, CDialog)
ON_BN_CLICKED(IDC_FADE_IN, OnFadeIn)
ON_BN_CLICKED(IDC_FADE_OUT, OnFadeOut)
ON_BN_CLICKED(IDC_CURVE_SINE, OnSine)
ON_BN_CLICKED(IDC_CURVE_LINEAR, OnLinear)
ON_BN_CLICKED(IDC_HANDLE_RESET, OnReset)
ON_BN_CLICKED(IDC_HANDLE_PREVIEW, OnPreview)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
END_MESSAGE_MAP()

FadeInOutHandleDialog::FadeInOutHandleDialog() : HandleBarBase(IDD_FADE_HANDLE_BAR, kHandleModeFade) {}

void FadeInOutHandleDialog::CheckChoice() {
  if (!m_hWnd) return;
  // CheckRadioButton clears all ids from the first to the last before it checks one, so the two
  // ids of each group must stay next to each other: 5139 and 5140, 5124 and 5125.
  CheckRadioButton(m_hWnd, IDC_FADE_IN, IDC_FADE_OUT, static_cast<int>(direction_));
  CheckRadioButton(m_hWnd, IDC_CURVE_SINE, IDC_CURVE_LINEAR, static_cast<int>(curve_));
}

BOOL FadeInOutHandleDialog::SetView(HandleBarView* view) {
  if (view_) {
    // The old view is dealt with first: its preview is stopped and it gets the current choice back
    // while view_ still points to it.
    StopPreviewOfMode();
    view_->SetHandleCommands(DirectionCommand(), CurveCommand());
  }
  view_ = view;
  if (view_) {
    // The defaults hold if the view leaves the values as they are. Any curve other than linear is
    // shown as sine, and any direction other than fade in as fade out.
    UINT direction = kHandleFadeIn, curve = kHandleLinear;
    view_->GetHandleCommands(&direction, &curve);
    curve_ = curve == kHandleLinear ? IDC_CURVE_LINEAR : IDC_CURVE_SINE;
    direction_ = direction == kHandleFadeIn ? IDC_FADE_IN : IDC_FADE_OUT;
  }
  CheckChoice();
  return ShowHost(IsInMode());
}

void FadeInOutHandleDialog::Enable(BOOL on) {
  // Switching on starts from fade in and linear, whatever was chosen before; switching off keeps
  // the choice.
  if (on) {
    curve_ = IDC_CURVE_LINEAR;
    direction_ = IDC_FADE_IN;
    CheckChoice();
  }
  EnableMode(on);
}

void FadeInOutHandleDialog::Choose(UINT id) {
  // An id that is not one of the two directions is taken as a curve, so 5124 changes the curve to
  // sine and leaves the direction alone. The handles are then reset to the new pair.
  if (id == IDC_FADE_IN || id == IDC_FADE_OUT) direction_ = id;
  else curve_ = id;
  CheckChoice();
  OnReset();
}

void FadeInOutHandleDialog::OnReset() {
  if (view_) view_->ResetHandles(DirectionCommand(), CurveCommand());
}

// Reached through the virtual call in OnPreview, so the four radio buttons are locked along with
// the controls of the base class.
void FadeInOutHandleDialog::EnableChoiceControls(BOOL enable) {
  HandleBarBase::EnableChoiceControls(enable);
  for (int id : {IDC_FADE_IN, IDC_FADE_OUT, IDC_CURVE_SINE, IDC_CURVE_LINEAR}) {
    if (HWND item = GetDlgItemHwnd(id)) ::EnableWindow(item, enable);
  }
}

// ---- the envelope bar ----

BEGIN_MESSAGE_MAP(FadeHandleDialog, CDialog)
ON_BN_CLICKED(IDC_HANDLE_RESET, OnReset)
ON_BN_CLICKED(IDC_HANDLE_PREVIEW, OnPreview)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
END_MESSAGE_MAP()

FadeHandleDialog::FadeHandleDialog() : HandleBarBase(IDD_ENVELOPE_HANDLE_BAR, kHandleModeEnvelope) {}

BOOL FadeHandleDialog::SetView(HandleBarView* view) {
  // Must come before view_ changes, as it acts on the old view. A null view is fine here, since
  // IsInMode checks for it.
  StopPreviewOfMode();
  view_ = view;
  return ShowHost(IsInMode());
}

void FadeHandleDialog::Enable(BOOL on) { EnableMode(on); }

void FadeHandleDialog::OnReset() {
  if (!view_) return;
  UINT direction = kHandleFadeIn, curve = kHandleLinear;
  // This bar has no choice of its own, so it reads the view's current direction and curve and
  // hands the same pair back for the reset.
  view_->GetHandleCommands(&direction, &curve);
  view_->ResetHandles(direction, curve);
}
