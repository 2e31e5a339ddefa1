/*
 * Builds the MDI main frame and answers its messages: creation sets up the tool bar, status bar
 * and docking, and closing writes the layout back. Menus are reworked each time they open, so
 * their items follow the current view, controller and plug-ins. Progress messages sent to the
 * frame are passed on to the application's progress dialog, and the CD read relay turns a cancel
 * there into an event for the extraction. The transport state gates dropped files, closing and the
 * end of the session. A timer, running only while the application is active, blinks the cursor
 * line.
 */
#include "editor/effecthost/handle_bars.h"
#include "editor/shell/controller_dispatch.h"
#include "editor/shell/main_frame.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "common/registry/settings_store.h"
#include "editor/document/command_clipboard.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/progress_dialog.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/single_instance.h"
#include "editor/shell/window_placement.h"
#include "kernel/resources.h"
#include "kernel/sync.h"
#include "ui/controls.h"
#include "ui/drop_files.h"
#include "ui/framework/view.h"
#include "ui/gdi.h"
#include "ui/icons.h"

namespace {

// The number of pictures in a tool bar strip. SetupToolBar divides the strip's width by it to get
// the width of one picture, so a strip with more or fewer pictures needs this value changed with
// it.
constexpr int kToolBarImages = 32;
// Light grey pixels of the strips become transparent; a picture that uses exactly this colour
// shows the bar through it.
constexpr COLORREF kImageMask = RGB(192, 192, 192);

constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_KANA_PANE, ID_INDICATOR_CAPS_PANE, ID_INDICATOR_NUM_PANE,
                                ID_INDICATOR_SCRL_PANE};

// Registered at run time, because Windows gives the same number to every process that registers
// this string; a second process can address the frame without sharing a constant.
const UINT kMsgReopenDocument = RegisterWindowMessage("MsgReopenDocument");

// A hook stays null until the CD dialogs register it, so the commands and their update handlers
// test it first.
const CdDialogHooks& Hooks() { return GetCdDialogHooks(); }

// The vertical flag of TrackPopupMenu.
constexpr UINT kTrackVertical = 0x0040;

// GetKeyState sets the high bit of a short while the key is down, which makes the value negative.
bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

// Looks at the popup's own items only: an entry that opens a submenu reports the id -1 and is not
// searched. An invalid menu has the count -1, so the loop is skipped and the answer is false.
bool MenuHolds(HMENU menu, UINT id) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    if (GetMenuItemID(menu, i) == id) return true;
  }
  return false;
}

}  // namespace

// Several entries below share one handler, which then tells them apart by the current message
// number or by the command id in CCmdUI.
IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
  ON_WM_CREATE()
  ON_WM_INITMENU()
  ON_WM_INITMENUPOPUP()
  ON_WM_DROPFILES()
  ON_REGISTERED_MESSAGE(kMsgOpenProgress, OnProgressRelay)
  ON_REGISTERED_MESSAGE(kMsgUpdateProgress, OnProgressRelay)
  ON_REGISTERED_MESSAGE(kMsgCloseProgress, OnProgressRelay)
  ON_MESSAGE(kProgressRecordMessage, OnProgressRelay)
  ON_MESSAGE(kCdReadProgressMessage, OnCdReadProgress)
  ON_REGISTERED_MESSAGE(kMsgReopenDocument, OnReopenDocument)
  ON_WM_CLOSE()
  ON_WM_NCLBUTTONDOWN()
  ON_WM_PALETTECHANGED()
  ON_WM_QUERYNEWPALETTE()
  ON_WM_TIMER()
  ON_WM_CONTEXTMENU()
  ON_WM_ACTIVATEAPP()
  ON_WM_QUERYENDSESSION()
  ON_WM_DESTROYCLIPBOARD()
  ON_COMMAND(ID_EXTRACT_AUDIO_CD, OnExtractAudioCd)
  ON_UPDATE_COMMAND_UI(ID_EXTRACT_AUDIO_CD, OnUpdateExtractAudioCd)
  ON_COMMAND(ID_BURN_CD_ACTIVE, OnBurnCdActive)
  ON_COMMAND(ID_BURN_CD_FILES, OnBurnCdFiles)
  ON_UPDATE_COMMAND_UI(ID_BURN_CD_ACTIVE, OnUpdateBurnCd)
  ON_UPDATE_COMMAND_UI(ID_BURN_CD_FILES, OnUpdateBurnCd)
  ON_COMMAND(ID_OPEN_AS_MULTICHANNEL, OnOpenAsMultichannel)
  ON_UPDATE_COMMAND_UI(ID_OPEN_AS_MULTICHANNEL, OnUpdateOpenAsMultichannel)
  ON_COMMAND(ID_SETTINGS, OnSettings)
  ON_COMMAND(ID_RECORDING_CONTROL, OnRecordingControl)
  ON_COMMAND(ID_AUDIO_DEVICE_SETTINGS, OnAudioDeviceSettings)
  ON_UPDATE_COMMAND_UI(ID_AUDIO_DEVICE_SETTINGS, OnUpdateSettings)
  ON_MESSAGE(MM_MIM_DATA, OnMidiData)
  ON_MESSAGE(MM_MOM_DONE, OnMidiOutDone)
  ON_UPDATE_COMMAND_UI(ID_SETTINGS, OnUpdateSettings)
  ON_COMMAND(ID_HELP_INDEX_CMD, OnHelpContents)
  ON_COMMAND(ID_HELP_ONLINE, OnHelpOnline)
  ON_COMMAND(ID_HELP_DEMO, OnHelpDemo)
  ON_UPDATE_COMMAND_UI(ID_HELP_DEMO, OnUpdateHelpDemo)
  ON_UPDATE_COMMAND_UI(ID_SHOW_PAN_LR, OnUpdateNeedsActiveView)
  ON_UPDATE_COMMAND_UI(ID_SHOW_PAN_FR, OnUpdateNeedsActiveView)
  ON_UPDATE_COMMAND_UI(ID_SHOW_VOLUME_ENVELOPES, OnUpdateNeedsActiveView)
  ON_COMMAND(ID_VIEW_VIDEO_PREVIEW, OnViewVideoPreview)
  ON_COMMAND(ID_VIEW_CONTROLLER, OnViewController)
  ON_COMMAND(ID_VIEW_SELECTION_CONTROL, OnViewSelection)
  ON_COMMAND(ID_VIEW_MARKER_LIST, OnViewMarkerList)
  ON_COMMAND(ID_VIEW_FREQUENCY_ANALYSIS, OnViewAnalysis)
  ON_COMMAND(ID_VIEW_MIXER, OnViewMixer)
  ON_COMMAND(ID_VIEW_SURROUND_PANNER, OnViewSurroundPanner)
  ON_COMMAND(ID_VIEW_EFFECT_LAUNCHER, OnViewEffectLauncher)
  ON_UPDATE_COMMAND_UI(ID_VIEW_VIDEO_PREVIEW, OnUpdateViewToolWindow)
  ON_UPDATE_COMMAND_UI(ID_VIEW_CONTROLLER, OnUpdateViewToolWindow)
  ON_UPDATE_COMMAND_UI(ID_VIEW_SELECTION_CONTROL, OnUpdateViewToolWindow)
  ON_UPDATE_COMMAND_UI(ID_VIEW_MARKER_LIST, OnUpdateViewToolWindow)
  ON_UPDATE_COMMAND_UI(ID_VIEW_FREQUENCY_ANALYSIS, OnUpdateViewToolWindow)
  ON_UPDATE_COMMAND_UI(ID_VIEW_MIXER, OnUpdateViewMixer)
  ON_UPDATE_COMMAND_UI(ID_VIEW_SURROUND_PANNER, OnUpdateViewSurroundPanner)
  ON_UPDATE_COMMAND_UI(ID_VIEW_EFFECT_LAUNCHER, OnUpdateViewToolWindow)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
  // ASIO stays off when the setting was never written, since the default is 0.
  SetAsioEnabled(ReadSettingInt(kSettingsSection, "AsioUse", 0) != 0);
  // Signalled when the user cancels a CD read; handed to the extraction dialog.
  cdCancel_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame() {
  // The frame owns this handle; the extraction dialog only borrows it and must be done with it by
  // now.
  if (cdCancel_) CloseHandle(cdCancel_);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  // The static initializer registers the class once per process, however often a frame is created.
  // When registration fails, the frame keeps the class the base chose and still opens.
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CWnd::AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kFrameClassName;
    return RegisterClass(&wc) != 0;
  }();
  if (!CMDIFrameWnd::PreCreateWindow(cs)) return FALSE;
  if (registered) cs.lpszClass = kFrameClassName;
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  // A result of -1 from any step here makes Windows abandon the new window, so a frame without its
  // tool bar or status bar never appears.
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  if (!toolBar_.CreateEx(this, TBSTYLE_FLAT,
                         WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                         CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !toolBar_.LoadToolBar(IDR_MAINFRAME)) {
    return -1;
  }
  SetupToolBar();
  if (!statusBar_.Create(this) || !statusBar_.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators)))) {
    return -1;
  }
  EnableDocking(CBRS_ALIGN_ANY);
  toolBar_.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&toolBar_);
  DragAcceptFiles(m_hWnd, TRUE);
  // Comes after the bars exist and are docked, because the saved state is applied to existing
  // bars. It reads the key SaveLayout writes; the layout is then computed once with the final
  // positions.
  LoadBarState("ToolBars\\State");
  RecalcLayout();
  return 0;
}

// Gives the tool bar its normal and disabled pictures, its title and the drop-down arrow of the
// add-track button. A missing strip leaves the pictures out but does not stop the start-up.
void CMainFrame::SetupToolBar() {
  CToolBarCtrl& ctrl = toolBar_.GetToolBarCtrl();
  CImageList* images = ctrl.GetImageList();
  // Bitmap 401 doesn't exist, so the bar starts without a list: the frame gives it one.
  if (!images && normalImages_.Create(21, 22, ILC_COLOR24 | ILC_MASK, kToolBarImages, 0)) {
    ctrl.SetImageList(&normalImages_);
    images = &normalImages_;
  }
  if (images) {
    // Index -1 removes every picture, so the strip's first picture gets index 0 and the buttons'
    // picture numbers match.
    images->Remove(-1);
    CBitmap strip;
    if (strip.LoadBitmap("ToolBarExE")) images->Add(&strip, kImageMask);
    BITMAP info{};
    // The disabled list takes its picture width from the normal strip: a strip 672 pixels wide
    // gives 672 / 32 = 21. If the strip did not load, the width is 0 and no disabled list is made.
    const int width = strip.GetBitmap(&info) ? info.bmWidth : 0;
    if (width > 0 && disabledImages_.Create("ToolBarExD", width / kToolBarImages, 0, kImageMask)) {
      ctrl.SetDisabledImageList(&disabledImages_);
    }
  }
  ResourceText title;
  toolBar_.SetWindowText(title.Load(IDS_TOOLBAR_TITLE));
  ctrl.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  TBBUTTONINFO info{};
  info.cbSize = sizeof(info);
  // Only the style field is applied, so the button keeps its picture, state and command. The
  // drop-down style makes the arrow send TBN_DROPDOWN, which OnNotify answers with the menu.
  info.dwMask = TBIF_STYLE;
  info.fsStyle = BTNS_DROPDOWN;
  ctrl.SetButtonInfo(ID_ADD_TRACK, &info);
}

BOOL CMainFrame::DestroyWindow() {
  // The tool windows go first, while the frame's own window still exists, and the plug-in lists
  // follow once those windows are gone.
  DestroyToolWindows();
  directXList_.reset();
  vstList_.reset();
  dmoList_.reset();
  // The frame deletes itself with its window, and its image lists with it, after the tool bar
  // that draws from them: nothing of it is touched after this.
  return CMDIFrameWnd::DestroyWindow();
}

// ---- Menus ----

void CMainFrame::OnInitMenu(HMENU) {}

void CMainFrame::OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) {
  // The system menu is left alone. Other popups are changed before the base handler runs, so that
  // it works on the items that will be shown.
  if (!sysMenu) {
    if (MenuHolds(popup, ID_RECORDING_CONTROL)) BuildControlMenu(popup);
    // A popup is recognised by its first item's id, as popups have no id of their own; an empty
    // one gives 0 and matches neither fade command.
    const UINT first = GetMenuItemCount(popup) > 0 ? GetMenuItemID(popup, 0) : 0;
    if (first == ID_FADE_IN || first == ID_FADE_OUT) UpdateFadePreviewItem(popup);
    FillPluginSubmenu(popup);
  }
  CMDIFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
}

void CMainFrame::BuildControlMenu(HMENU popup) {
  ControllerLink* controller = GetControllerView();
  CMDIChildWnd* child = MDIGetActive();
  CView* view = child ? child->GetActiveView() : nullptr;
  while (GetMenuItemCount(popup) > 1) DeleteMenu(popup, 0, MF_BYPOSITION);
  // The view's playback start position comes with the multitrack view.
  const auto items = ControlMenuItems(view != nullptr, TransportOf(controller), false);
  ResourceText text;
  UINT position = 0;
  // The old items were deleted from the top until one was left, and that last item stays. The new
  // ones go in above it from position 0, and the last entry of the list is not inserted. Writing
  // the test as i + 1 < size also keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    const auto& item = items[i];
    if (!item.command) InsertMenu(popup, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    else InsertMenu(popup, position++, MF_BYPOSITION | MF_STRING, item.command, text.Load(item.textId));
  }
}

void CMainFrame::UpdateFadePreviewItem(HMENU popup) {
  // Previewing is the document's envelope preview, which arrives with the document.
  const bool previewing = false;
  ResourceText text;
  ModifyMenu(popup, ID_FADE_PREVIEW, MF_BYCOMMAND | MF_STRING, ID_FADE_PREVIEW,
             text.Load(previewing ? IDS_FADE_STOP : IDS_FADE_PREVIEW));
}

void CMainFrame::SetSharedMenu(HMENU menu) {
  // The frame's update alone is not enough: each child frame holds its own copy of the shared menu
  // handle and would bring the old menu back when activated. Client windows that are not child
  // frames are skipped.
  OnUpdateFrameMenu(menu);
  for (HWND child : m_wndMDIClient.children) {
    if (auto* frame = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child))) frame->m_hMenuShared = menu;
  }
  DrawMenuBar();
}

void CMainFrame::OnContextMenu(CWnd*, CPoint point) {
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_FRAME_CONTEXT));
  if (!menu) return;
  // The keyboard's menu key reports the point (-1, -1) instead of a mouse position; the menu then
  // opens just inside the client area's top left corner.
  if (point.x == -1 || point.y == -1) {
    point = CPoint(4, 4);
    ClientToScreen(&point);
  }
  CFrameWnd* top = GetTopLevelFrame();
  // A loaded menu resource is a menu bar, so its first submenu is the popup to show. The loaded
  // menu belongs to no window, so it has to be destroyed here once tracking ends.
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, point.x, point.y, 0, top ? top->m_hWnd : m_hWnd, nullptr);
  DestroyMenu(menu);
}

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && header->code == TBN_DROPDOWN && header->hwndFrom == toolBar_.m_hWnd) {
    const auto* notice = reinterpret_cast<NMTOOLBAR*>(lParam);
    if (notice->iItem == ID_ADD_TRACK) {
      // A RECT is laid out as two points, left/top and right/bottom, so converting both turns the
      // whole rectangle into the screen coordinates the popup needs.
      RECT button{};
      toolBar_.GetToolBarCtrl().GetRect(ID_ADD_TRACK, &button);
      ::ClientToScreen(toolBar_.m_hWnd, reinterpret_cast<POINT*>(&button.left));
      ::ClientToScreen(toolBar_.m_hWnd, reinterpret_cast<POINT*>(&button.right));
      ShowAddTrackMenu(button);
    }
  }
  if (header && header->code == TTN_NEEDTEXT) {
    auto* tip = reinterpret_cast<NMTTDISPINFO*>(lParam);
    // With the module handle set, the tip's text may be a string resource id, which the tooltip
    // control loads itself. Returning TRUE for the add-track button keeps the base handler from
    // replacing that text.
    tip->hinst = AfxGetInstanceHandle();
    if (header->idFrom == ID_ADD_TRACK) {
      tip->lpszText = MAKEINTRESOURCE(IDR_ADD_TRACK);
      *result = 0;
      return TRUE;
    }
  }
  return CMDIFrameWnd::OnNotify(wParam, lParam, result);
}

void CMainFrame::ShowAddTrackMenu(const RECT& button) {
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_ADD_TRACK));
  if (!menu) return;
  // The left edge is the button's plus the bar's button height.
  const int height = HIWORD(toolBar_.GetToolBarCtrl().GetButtonSize());
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON | kTrackVertical, button.left + height, button.bottom, 0, m_hWnd,
                 nullptr);
  DestroyMenu(menu);
}

// ---- Frame title and keys ----

void CMainFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  if ((frameStyle_ & FWS_ADDTOTITLE) == 0) return;
  BOOL maximized = FALSE;
  CMDIChildWnd* child = MDIGetActive(&maximized);
  if (addToTitle && child && !maximized && (GetActiveDocument() || child->GetActiveDocument())) {
    // The document's name shows in its own caption. The frame keeps its title, but not the name
    // a maximized child lent it, which would name another document now.
    if (showsChildTitle_) UpdateFrameTitleForDocument(nullptr);
    showsChildTitle_ = false;
    return;
  }
  CMDIFrameWnd::OnUpdateFrameTitle(addToTitle);
  // Remembered for the next call: once a maximized child is restored, the branch above clears the
  // borrowed name a single time and then leaves the title alone.
  showsChildTitle_ = addToTitle && child;
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // Stays FALSE for everything except a Tab key press, so other messages go straight to the base
  // class.
  BOOL control = FALSE;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) ::GetKeyMessageModifiers(msg, nullptr, &control, nullptr);
  if (control) {
    if (CMDIChildWnd* child = MDIGetActive()) {
      HWND focus = ::GetFocus();
      // When Ctrl+Tab is pressed while the focus is in a bar or another window outside the active
      // child, the focus moves into that child before the base class handles the key.
      if (focus != child->m_hWnd && !::IsChild(child->m_hWnd, focus)) child->SetFocus();
    }
  }
  return CMDIFrameWnd::PreTranslateMessage(msg);
}

// ---- Progress relays ----

LRESULT CMainFrame::OnProgressRelay(WPARAM wParam, LPARAM lParam) {
  CQnApp* app = QnApp();
  ProgressDialog* progress = app ? app->GetProgressWnd() : nullptr;
  if (!progress || !progress->m_hWnd) return 0;
  // One handler serves four messages, so the number is taken from the message being processed and
  // passed on unchanged. The record message carries a pointer in lParam, and a null one is
  // dropped.
  const UINT message = GetCurrentMessage().message;
  if (message == kProgressRecordMessage && lParam == 0) return 0;
  return progress->SendMessage(message, wParam, lParam);
}

void CMainFrame::FocusProgressWindow() {
  CQnApp* app = QnApp();
  ProgressDialog* progress = app ? app->GetProgressWnd() : nullptr;
  if (progress && progress->m_hWnd) progress->SetFocus();
}

void CMainFrame::ShowProcessingMessage(WPARAM code) {
  ProgressRecord record{};
  ResourceText text;
  CopyTextField(record.text, sizeof(record.text), text.Load(IDS_PROCESSING));
  // Goes through the frame's own OnProgressRelay. It must be sent, not posted, because the record
  // lives on this stack frame.
  SendMessage(kProgressRecordMessage, code, reinterpret_cast<LPARAM>(&record));
}

LRESULT CMainFrame::OnCdReadProgress(WPARAM wParam, LPARAM lParam) {
  // A total of zero would be a division by zero below.
  if (lParam == 0) return 0;
  ProgressRecord record{};
  // Rounds down to a whole percentage: 1 of 3 gives 33, and 100 appears only when everything is
  // read.
  record.position = static_cast<int32_t>(std::floor(static_cast<double>(wParam) / static_cast<double>(lParam) * 100.0));
  ResourceText text;
  CopyTextField(record.text, sizeof(record.text), text.Load(IDS_EXTRACT_CD));
  CQnApp* app = QnApp();
  ProgressDialog* progress = app ? app->GetProgressWnd() : nullptr;
  if (progress && progress->m_hWnd) progress->SendMessage(kProgressRecordMessage, 2, reinterpret_cast<LPARAM>(&record));
  // SendMessage returns after the dialog has handled the record, so a cancel it noted there can be
  // read back here. The event then tells the extraction to stop.
  if (record.cancelled && cdCancel_) SetEvent(cdCancel_);
  return 0;
}

LRESULT CMainFrame::OnReopenDocument(WPARAM, LPARAM) {
  if (CQnApp* app = QnApp()) app->ReopenDocument();
  return 0;
}

// ---- Dropped files ----

void CMainFrame::OnDropFiles(HANDLE drop) {
  auto handle = static_cast<HDROP>(drop);
  // Opening files can process messages, so a second drop may arrive before the first is finished;
  // dropping_ turns it away. The drop handle has to be released on this path too.
  if (IsTransportBusy() || dropping_) {
    DragFinish(handle);
    return;
  }
  dropping_ = true;
  CQnApp* app = QnApp();
  const LONG split = ReadSettingInt(kSettingsSection, "ChannelSplit", 0);
  SetForegroundWindow();
  SetActiveWindow();
  if (app) app->OpenProgressDialog(this);
  // The disabled frame takes no input while files open. FrameControllerTargets::InModalState reads
  // the same state, so the control surface sees the frame as modal meanwhile.
  EnableWindow(FALSE);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFile(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count && app; ++i) {
    char path[MAX_PATH] = {};
    if (DragQueryFile(handle, i, path, sizeof(path)) == 0) continue;
    // The pending options are filled in again for every file, so each one opens the same way
    // whatever the previous open did to them.
    app->Pending().splitChannels = split != 0;
    app->Pending().fileTypeIndex = -1;
    app->Pending().documentType = static_cast<LONG>(app->Defaults().documentType);
    app->OpenDocumentFile(path);
  }
  // Enabled again before the progress dialog closes, because Windows cannot activate a disabled
  // window and would hand the activation elsewhere.
  EnableWindow(TRUE);
  if (app) app->CloseProgressDialog();
  DragFinish(handle);
  dropping_ = false;
}

// ---- Transport and closing ----

BOOL CMainFrame::QueryControllerState() {
  ControllerLink* controller = GetControllerView();
  if (!controller) return FALSE;
  const LONG state = controller->GetSoundCtrlState();
  // Negative values, 2 and 3 count as busy; 0 and 1 do not. Without a controller nothing can be
  // running, so the answer is FALSE.
  return state < 0 || state == 2 || state == 3;
}

BOOL CMainFrame::IsControllerRecording() {
  ControllerLink* controller = GetControllerView();
  return controller && controller->IsRecording();
}

bool CMainFrame::IsTransportBusy() { return QueryControllerState() || IsControllerRecording(); }

bool CMainFrame::CanCloseAll() {
  CQnApp* app = QnApp();
  // With no document templates there are no documents to protect, so the transport is not asked.
  if (!app || !app->m_pDocManager || app->m_pDocManager->Templates().empty()) return true;
  if (IsTransportBusy()) return false;
  // A multitrack view in its exclusive mode also refuses; the view brings that query.
  return true;
}

void CMainFrame::SavePlacement() {
  WINDOWPLACEMENT placement{};
  // GetWindowPlacement requires the length to be set beforehand.
  placement.length = sizeof(placement);
  GetWindowPlacement(&placement);
  // The normal rectangle holds the restored size even while the frame is maximized, so the flag is
  // what carries the maximized state into the saved text.
  if (IsZoomed()) placement.flags |= WPF_RESTORETOMAXIMIZED;
  WriteSettingString(kSettingsSection, "Position", FormatPlacement(placement).c_str());
}

void CMainFrame::SaveLayout() {
  SavePlacement();
  SaveBarState("ToolBars\\State");
  SaveToolWindowPositions();
  surroundPannerShown_ = FALSE;
}

void CMainFrame::OnClose() {
  const bool shift = ShiftDown();
  // Closing with Shift held only saves the layout: it works even while the transport is busy, and
  // the frame stays open. A normal close is refused while busy, and then nothing is saved.
  if (!shift && !CanCloseAll()) return;
  SaveLayout();
  if (shift) return;
  // The list is written before the base handler closes the documents, while they are still open.
  if (CQnApp* app = QnApp()) app->SaveOpenFileList();
  CMDIFrameWnd::OnClose();
}

BOOL CMainFrame::OnQueryEndSession() {
  if (!CanCloseAll()) return FALSE;
  if (!CMDIFrameWnd::OnQueryEndSession()) return FALSE;
  // Asked a second time because the base handler can show save prompts, and playback or recording
  // may have started while they were open.
  return CanCloseAll();
}

void CMainFrame::OnNcLButtonDown(UINT hitTest, CPoint point) {
  // The base handler may stay in the move or size loop until the button is released, so an open
  // in-place edit is closed first.
  if (CQnApp* app = QnApp()) app->CloseInPlaceEdit();
  CMDIFrameWnd::OnNcLButtonDown(hitTest, point);
}

void CMainFrame::OnPaletteChanged(CWnd* focus) {
  CMDIFrameWnd::OnPaletteChanged(focus);
  // Forwarded to every multitrack view once the view exists.
}

BOOL CMainFrame::OnQueryNewPalette() { return CMDIFrameWnd::OnQueryNewPalette(); }

// ---- Frame timer ----

void CMainFrame::OnActivateApp(BOOL active, DWORD threadId) {
  CMDIFrameWnd::OnActivateApp(active, threadId);
  appActive_ = active;
  if (active) {
    // The timer runs only while the application is active, so the cursor line does not blink in
    // the background. A zero timerId_ means it is not running, which RestartTimer relies on.
    timerId_ = SetTimer(kFrameTimer, kFrameTimerPeriod);
    if (!timerId_) {
      ResourceText text;
      AfxMessageBox(text.Load(IDS_TIMER_FAILED), MB_OK);
    }
  } else if (timerId_) {
    KillTimer(kFrameTimer);
    timerId_ = 0;
  }
  // The active view's track pane shows or hides its edit cursor once the view exists.
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == kFrameTimer) {
    // The cursor line of the active document's view blinks.
    CQnApp* app = QnApp();
    auto* document = app ? dynamic_cast<CQnMultiTrackDoc*>(app->GetActiveMultiTrackDoc()) : nullptr;
    if (MultiTrackViewLink* view = document ? document->GetMultiTrackView() : nullptr) view->BlinkCursorLine();
  }
  CMDIFrameWnd::OnTimer(id);
}

void CMainFrame::RestartTimer() {
  // A stopped timer stays stopped, so a restart cannot set it going in an inactive application.
  // With the 500 ms period, a restart 300 ms after a tick puts the next one 500 ms away instead of
  // 200.
  if (!timerId_) return;
  KillTimer(kFrameTimer);
  timerId_ = SetTimer(kFrameTimer, kFrameTimerPeriod);
}

// ---- Commands ----

namespace {

// The active multitrack document, none when no document window is active.
CQnMultiTrackDoc* ActiveMultiTrackDoc() {
  CQnApp* app = QnApp();
  return app ? dynamic_cast<CQnMultiTrackDoc*>(app->GetActiveMultiTrackDoc()) : nullptr;
}

// An active document that cannot be edited now keeps its hands off the drive.
bool ActiveDocumentBusy() {
  CQnMultiTrackDoc* document = ActiveMultiTrackDoc();
  // No document means not busy, so the CD commands stay available with no document window open.
  return document && !document->CanEditNow();
}

}  // namespace

void CMainFrame::OnExtractAudioCd() {
  if (!Hooks().extract || ActiveDocumentBusy()) return;
  // The event is manual-reset and stays signalled after a cancelled read; without this the next
  // extraction would start out cancelled.
  if (cdCancel_) ResetEvent(cdCancel_);
  Hooks().extract(this, cdCancel_);
}

void CMainFrame::OnUpdateExtractAudioCd(CCmdUI* cmdUI) {
  cmdUI->Enable(Hooks().extract != nullptr && !ActiveDocumentBusy());
}

void CMainFrame::OnBurnCdActive() {
  if (!Hooks().burn) return;
  CMDIChildWnd* child = MDIGetActive();
  Hooks().burn(this, child ? child->GetActiveView() : nullptr);
  if (CQnApp* app = QnApp()) app->CloseProgressDialog();
}

void CMainFrame::OnBurnCdFiles() {
  if (!Hooks().burn) return;
  Hooks().burn(this, nullptr);
  if (CQnApp* app = QnApp()) app->CloseProgressDialog();
}

void CMainFrame::OnUpdateBurnCd(CCmdUI* cmdUI) {
  // Burning is there once the CD dialogs registered their burn hook.
  if (!Hooks().burn || ActiveDocumentBusy()) {
    cmdUI->Enable(FALSE);
    return;
  }
  CQnMultiTrackDoc* document = ActiveMultiTrackDoc();
  // Burning files needs no document, while burning the active one needs a document of non-zero
  // length.
  cmdUI->Enable(cmdUI->m_nID == ID_BURN_CD_FILES || (document && document->GetTotalLength() != 0));
}

void CMainFrame::OnOpenAsMultichannel() {
  CQnApp* app = QnApp();
  if (!app) return;
  // Switches between 0 and 1, and any other non-zero type also goes back to 0. OnDropFiles reads
  // this default for each dropped file, so the change applies at once, and the setting keeps it
  // for the next start.
  app->Defaults().documentType = app->Defaults().documentType ? 0 : 1;
  WriteSettingInt(kSettingsSection, "DefaultDocumentType", static_cast<LONG>(app->Defaults().documentType));
}

void CMainFrame::OnUpdateOpenAsMultichannel(CCmdUI* cmdUI) {
  CQnApp* app = QnApp();
  cmdUI->SetCheck(app && app->Defaults().documentType ? 1 : 0);
}

void CMainFrame::OnHelpContents() {
  HelpLauncher help;
  help.OpenHelpTopic(1);
}

void CMainFrame::OnHelpOnline() {
  HelpLauncher help;
  help.OpenHelpTopic(0x80000001u);
}

void CMainFrame::OnHelpDemo() {
  HelpLauncher help;
  help.RunDemo();
}

void CMainFrame::OnUpdateHelpDemo(CCmdUI* cmdUI) { cmdUI->Enable(FALSE); }

void CMainFrame::OnUpdateNeedsActiveView(CCmdUI* cmdUI) {
  CMDIChildWnd* child = MDIGetActive();
  // This handler only disables; with an active view it leaves the item's state as it is.
  if (!child || !child->GetActiveView()) cmdUI->Enable(FALSE);
}

// The clipboard let go of the copied clips' block: the list behind it goes too.
void CMainFrame::OnDestroyClipboard() { ClearCommandClipboardData(); }
