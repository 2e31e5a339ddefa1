#include "editor/shell/main_frame.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "common/registry/settings_store.h"
#include "editor/shell/app_settings.h"
#include "editor/shell/help_launcher.h"
#include "editor/shell/progress_dialog.h"
#include "editor/shell/progress_request.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/resource.h"
#include "editor/shell/resource_text.h"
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

// Tool bar 401 in order: 32 buttons and 5 separators.
constexpr UINT kToolBarButtons[] = {
    ID_FILE_NEW_CMD, ID_FILE_OPEN_CMD, ID_FILE_SAVE_CMD, ID_FILE_IMPORT, ID_FILE_EXPORT, ID_OPEN_AS_MULTICHANNEL,
    ID_SEPARATOR,
    ID_EDIT_UNDO_CMD, ID_EDIT_REDO_CMD, ID_EDIT_CUT_CMD, ID_EDIT_COPY_CMD, ID_EDIT_PASTE_CMD, ID_EDIT_TRIM,
    ID_ADD_TRACK, ID_DELETE_TRACK,
    ID_SEPARATOR,
    ID_ZOOM_IN, ID_ZOOM_IN_AMPLITUDE, ID_ZOOM_OUT, ID_ZOOM_OUT_AMPLITUDE, ID_FIT_TO_WINDOW,
    ID_SHOW_VOLUME_ENVELOPES, ID_SHOW_PAN_LR, ID_SHOW_PAN_FR, ID_VIEW_CONTROLLER, ID_VIEW_MIXER,
    ID_VIEW_MARKER_LIST, ID_VIEW_SELECTION_CONTROL, ID_VIEW_VIDEO_PREVIEW, ID_VIEW_EFFECT_LAUNCHER,
    ID_VIEW_SURROUND_PANNER,
    ID_SEPARATOR,
    ID_SAMPLE_TYPE,
    ID_SEPARATOR,
    ID_RECORDING_CONTROL,
    ID_SEPARATOR,
    ID_SPLIT_WAVEFORM,
};
constexpr int kToolBarImages = 32;
constexpr SIZE kButtonImage = {21, 22};

constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_KANA_PANE, ID_INDICATOR_CAPS_PANE, ID_INDICATOR_NUM_PANE,
                                ID_INDICATOR_SCRL_PANE};

const UINT kMsgReopenDocument = RegisterWindowMessage("MsgReopenDocument");
const UINT kMsgInstanceCommand = CQnApp::InstanceCommandMessage();

CdDialogHooks& Hooks() {
  static CdDialogHooks hooks;
  return hooks;
}

// The vertical flag of TrackPopupMenu.
constexpr UINT kTrackVertical = 0x0040;

bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

bool MenuHolds(HMENU menu, UINT id) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    if (GetMenuItemID(menu, i) == id) return true;
  }
  return false;
}

}  // namespace

void SetCdDialogHooks(CdDialogHooks hooks) { Hooks() = std::move(hooks); }

HBITMAP LoadBitmapResource(HINSTANCE instance, const char* name) {
  HRSRC resource = FindResource(instance, name, RT_BITMAP);
  if (!resource) return nullptr;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
  const DWORD size = SizeofResource(instance, resource);
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
  auto word = [&](size_t at) { return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8; };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  const uint32_t bitsAt = dword(10);
  const int32_t width = static_cast<int32_t>(dword(18));
  const int32_t rawHeight = static_cast<int32_t>(dword(22));
  const uint32_t bpp = word(28);
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;
  if (width <= 0 || height <= 0 || (bpp != 24 && bpp != 32) || dword(30) != BI_RGB) return nullptr;
  const size_t stride = ((static_cast<size_t>(width) * bpp / 8) + 3) & ~size_t{3};
  if (bitsAt + stride * static_cast<size_t>(height) > size) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* out = static_cast<uint32_t*>(bits);
  for (int32_t y = 0; y < height; ++y) {
    const BYTE* row = data + bitsAt + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    for (int32_t x = 0; x < width; ++x) {
      const BYTE* p = row + static_cast<size_t>(x) * (bpp / 8);
      out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
  }
  return bitmap;
}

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
  ON_REGISTERED_MESSAGE(kMsgInstanceCommand, OnInstanceCommand)
  ON_WM_CLOSE()
  ON_WM_NCLBUTTONDOWN()
  ON_WM_PALETTECHANGED()
  ON_WM_QUERYNEWPALETTE()
  ON_WM_TIMER()
  ON_WM_CONTEXTMENU()
  ON_WM_ACTIVATEAPP()
  ON_WM_QUERYENDSESSION()
  ON_COMMAND(ID_EXTRACT_AUDIO_CD, OnExtractAudioCd)
  ON_UPDATE_COMMAND_UI(ID_EXTRACT_AUDIO_CD, OnUpdateExtractAudioCd)
  ON_COMMAND(ID_BURN_CD_ACTIVE, OnBurnCdActive)
  ON_COMMAND(ID_BURN_CD_FILES, OnBurnCdFiles)
  ON_UPDATE_COMMAND_UI(ID_BURN_CD_ACTIVE, OnUpdateBurnCd)
  ON_UPDATE_COMMAND_UI(ID_BURN_CD_FILES, OnUpdateBurnCd)
  ON_COMMAND(ID_OPEN_AS_MULTICHANNEL, OnOpenAsMultichannel)
  ON_UPDATE_COMMAND_UI(ID_OPEN_AS_MULTICHANNEL, OnUpdateOpenAsMultichannel)
  ON_COMMAND(ID_HELP_INDEX_CMD, OnHelpContents)
  ON_COMMAND(ID_HELP_ONLINE, OnHelpOnline)
  ON_COMMAND(ID_HELP_DEMO, OnHelpDemo)
  ON_UPDATE_COMMAND_UI(ID_HELP_DEMO, OnUpdateHelpDemo)
  ON_UPDATE_COMMAND_UI(ID_SHOW_PAN_LR, OnUpdateNeedsActiveView)
  ON_UPDATE_COMMAND_UI(ID_SHOW_PAN_FR, OnUpdateNeedsActiveView)
  ON_UPDATE_COMMAND_UI(ID_SHOW_VOLUME_ENVELOPES, OnUpdateNeedsActiveView)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
  SetAsioEnabled(ReadSettingInt(kSettingsSection, "AsioUse", 0) != 0);
  // Signalled when the user cancels a CD read; handed to the extraction dialog.
  cdCancel_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame() {
  if (toolBarImages_) DeleteObject(toolBarImages_);
  if (cdCancel_) CloseHandle(cdCancel_);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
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
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  // Replace with CreateEx(TBSTYLE_FLAT, gripper/tips/fly-by/dynamic) and LoadToolBar(401) once the
  // layer's tool-bar resources land.
  if (!toolBar_.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
      !toolBar_.SetButtons(kToolBarButtons, static_cast<int>(std::size(kToolBarButtons)))) {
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
  LoadBarState("ToolBars\\State");
  RecalcLayout();
  return 0;
}

void CMainFrame::SetupToolBar() {
  toolBarImages_ = LoadBitmapResource(AfxGetInstanceHandle(), "ToolBarExE");
  if (toolBarImages_) toolBar_.SetBitmap(toolBarImages_, kButtonImage);
  ResourceText title;
  toolBar_.SetWindowText(title.Load(IDS_TOOLBAR_TITLE));
}

BOOL CMainFrame::DestroyWindow() {
  return CMDIFrameWnd::DestroyWindow();
}

// ---- Menus ----

void CMainFrame::OnInitMenu(HMENU) {}

void CMainFrame::OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) {
  if (!sysMenu) {
    if (MenuHolds(popup, ID_RECORDING_CONTROL)) BuildControlMenu(popup);
    const UINT first = GetMenuItemCount(popup) > 0 ? GetMenuItemID(popup, 0) : 0;
    if (first == ID_FADE_IN || first == ID_FADE_OUT) UpdateFadePreviewItem(popup);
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
  OnUpdateFrameMenu(menu);
  for (HWND child : m_wndMDIClient.children) {
    if (auto* frame = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child))) frame->m_hMenuShared = menu;
  }
  DrawMenuBar();
}

void CMainFrame::OnContextMenu(CWnd*, CPoint point) {
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_FRAME_CONTEXT));
  if (!menu) return;
  if (point.x == -1 || point.y == -1) {
    point = CPoint(4, 4);
    ClientToScreen(&point);
  }
  CFrameWnd* top = GetTopLevelFrame();
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, point.x, point.y, 0, top ? top->m_hWnd : m_hWnd, nullptr);
  DestroyMenu(menu);
}

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && header->code == TTN_NEEDTEXT) {
    auto* tip = reinterpret_cast<NMTTDISPINFO*>(lParam);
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
  const int height = button.bottom - button.top;
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON | kTrackVertical, button.left + height, button.bottom, 0, m_hWnd,
                 nullptr);
  DestroyMenu(menu);
}

// ---- Frame title and keys ----

void CMainFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  if ((frameStyle_ & FWS_ADDTOTITLE) == 0) return;
  BOOL maximized = FALSE;
  CMDIChildWnd* child = MDIGetActive(&maximized);
  if (addToTitle && child && !maximized && (GetActiveDocument() || child->GetActiveDocument())) return;
  CMDIFrameWnd::OnUpdateFrameTitle(addToTitle);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0) {
    if (CMDIChildWnd* child = MDIGetActive()) {
      HWND focus = ::GetFocus();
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
  const UINT message = GetCurrentMessage().message;
  if (message == kProgressRecordMessage && lParam == 0) return 0;
  return progress->SendMessage(message, wParam, lParam);
}

void CMainFrame::ShowProcessingMessage(WPARAM code) {
  ProgressRecord record{};
  ResourceText text;
  CopyTextField(record.text, sizeof(record.text), text.Load(IDS_PROCESSING));
  SendMessage(kProgressRecordMessage, code, reinterpret_cast<LPARAM>(&record));
}

LRESULT CMainFrame::OnCdReadProgress(WPARAM wParam, LPARAM lParam) {
  if (lParam == 0) return 0;
  ProgressRecord record{};
  record.position = static_cast<int32_t>(std::floor(static_cast<double>(wParam) / static_cast<double>(lParam) * 100.0));
  ResourceText text;
  CopyTextField(record.text, sizeof(record.text), text.Load(IDS_EXTRACT_CD));
  CQnApp* app = QnApp();
  ProgressDialog* progress = app ? app->GetProgressWnd() : nullptr;
  if (progress && progress->m_hWnd) progress->SendMessage(kProgressRecordMessage, 2, reinterpret_cast<LPARAM>(&record));
  if (record.cancelled && cdCancel_) SetEvent(cdCancel_);
  return 0;
}

LRESULT CMainFrame::OnReopenDocument(WPARAM, LPARAM) {
  if (CQnApp* app = QnApp()) app->ReopenDocument();
  return 0;
}

LRESULT CMainFrame::OnInstanceCommand(WPARAM, LPARAM lParam) {
  std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(lParam));
  CQnApp* app = QnApp();
  if (!command || !app) return 0;
  return app->OnDDECommand(command->data());
}

// ---- Dropped files ----

void CMainFrame::OnDropFiles(HANDLE drop) {
  auto handle = static_cast<HDROP>(drop);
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
  EnableWindow(FALSE);
  const UINT count = DragQueryFile(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count && app; ++i) {
    char path[MAX_PATH] = {};
    if (DragQueryFile(handle, i, path, sizeof(path)) == 0) continue;
    app->Pending().splitChannels = split != 0;
    app->Pending().fileTypeIndex = -1;
    app->Pending().documentType = static_cast<LONG>(app->Defaults().documentType);
    app->OpenDocumentFile(path);
  }
  EnableWindow(TRUE);
  if (app) app->CloseProgressDialog();
  DragFinish(handle);
  dropping_ = false;
}

// ---- Transport and closing ----

bool CMainFrame::QueryControllerState() {
  ControllerLink* controller = GetControllerView();
  if (!controller) return false;
  const LONG state = controller->GetSoundCtrlState();
  return state < 0 || state == 2 || state == 3;
}

bool CMainFrame::IsControllerRecording() {
  ControllerLink* controller = GetControllerView();
  return controller && controller->IsRecording();
}

bool CMainFrame::IsTransportBusy() { return QueryControllerState() || IsControllerRecording(); }

bool CMainFrame::CanCloseAll() {
  CQnApp* app = QnApp();
  if (!app || !app->m_pDocManager || app->m_pDocManager->Templates().empty()) return true;
  if (IsTransportBusy()) return false;
  // A multitrack view in its exclusive mode also refuses; the view brings that query.
  return true;
}

void CMainFrame::SavePlacement() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(&placement);
  if (IsZoomed()) placement.flags |= WPF_RESTORETOMAXIMIZED;
  WriteSettingString(kSettingsSection, "Position", FormatPlacement(placement).c_str());
}

void CMainFrame::SaveLayout() {
  SavePlacement();
  SaveBarState("ToolBars\\State");
  // The tool windows save their positions once they exist.
  surroundPannerShown_ = FALSE;
}

void CMainFrame::OnClose() {
  const bool shift = ShiftDown();
  if (!shift && !CanCloseAll()) return;
  SaveLayout();
  if (shift) return;
  if (CQnApp* app = QnApp()) app->SaveOpenFileList();
  CMDIFrameWnd::OnClose();
}

BOOL CMainFrame::OnQueryEndSession() {
  if (!CanCloseAll()) return FALSE;
  if (!CMDIFrameWnd::OnQueryEndSession()) return FALSE;
  return CanCloseAll();
}

void CMainFrame::OnNcLButtonDown(UINT hitTest, CPoint point) {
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
  // The cursor blink of the active view's track pane comes with the view.
  CMDIFrameWnd::OnTimer(id);
}

void CMainFrame::RestartTimer() {
  if (!timerId_) return;
  KillTimer(kFrameTimer);
  timerId_ = SetTimer(kFrameTimer, kFrameTimerPeriod);
}

// ---- Commands ----

void CMainFrame::OnExtractAudioCd() {
  if (!Hooks().extract) return;
  if (CQnApp* app = QnApp(); app && app->GetActiveMultiTrackDoc()) {
    // A document that can't be edited now keeps its hands off the drive; the document says so.
  }
  if (cdCancel_) ResetEvent(cdCancel_);
  Hooks().extract(this, cdCancel_);
}

void CMainFrame::OnUpdateExtractAudioCd(CCmdUI* cmdUI) { cmdUI->Enable(Hooks().extract != nullptr); }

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
  // Nothing in the program turns CD burning on: both items stay grayed.
  constexpr bool kBurningAvailable = false;
  cmdUI->Enable(kBurningAvailable);
}

void CMainFrame::OnOpenAsMultichannel() {
  CQnApp* app = QnApp();
  if (!app) return;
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
  if (!child || !child->GetActiveView()) cmdUI->Enable(FALSE);
}
