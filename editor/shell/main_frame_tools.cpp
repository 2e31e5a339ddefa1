// The main frame's tool windows: the getters that create them through their hooks, their sizes from
// the skin, saved and default positions, the View commands, and the document's link to them.
#include <algorithm>
#include <memory>
#include <vector>

#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/handle_bars.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/debug_line.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/tool_window_pos.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/window_placement.h"
#include "ui/framework/view.h"

namespace {

// Creates the tool windows on demand, sizes and places them, and passes requests from menus and
// documents on to them. GetToolWindow makes a window through its hook on the first request and
// keeps its host and frame in tools_; ToolHost and ToolFrame merely look there, so most forwarding
// calls near the end do nothing while a window is missing. One table supplies each window's
// command, title, setting and default spot. Windows without a saved place go through
// PlaceToolWindowsDefault, which collects them during CreateToolWindows and places them at once at
// other times.
struct ToolWindowInfo {
  ToolWindow which;
  UINT command;
  UINT title;  // 0: the frame sets its own
  const char* setting;
  int offset;  // default spot from the main window's top-left
  bool shownByDefault;
};

// Info indexes this table by the ToolWindow value, so the rows must stay in the order of that
// enumeration. The setting names are the keys under which places are stored: respelling one would
// lose the saved place.
constexpr ToolWindowInfo kTools[kToolWindowCount] = {
    {ToolWindow::VideoPreview, ID_VIEW_VIDEO_PREVIEW, IDS_VIDEO_PREVIEW, "VideoPreviewPos", 200, false},
    {ToolWindow::Controller, ID_VIEW_CONTROLLER, 0, "ControlerPos", 50, true},
    {ToolWindow::Selection, ID_VIEW_SELECTION_CONTROL, IDS_SELECTION_CONTROL, "SelectionWndPos", 150, true},
    {ToolWindow::MarkerList, ID_VIEW_MARKER_LIST, IDS_MARKER_LIST, "LabelWndPos", 100, false},
    {ToolWindow::Analysis, ID_VIEW_FREQUENCY_ANALYSIS, 0, "AnalizeWndPos", 250, true},
    {ToolWindow::Mixer, ID_VIEW_MIXER, 0, "MixerCtrlWndPos", 50, true},
    {ToolWindow::EffectLauncher, ID_VIEW_EFFECT_LAUNCHER, 0, "EffectWndPos", 50, true},
    {ToolWindow::SurroundPanner, ID_VIEW_SURROUND_PANNER, IDS_SURROUND_PANNER, "SurroundPannerWndPos", 50, true},
};

const ToolWindowInfo& Info(ToolWindow which) { return kTools[static_cast<int>(which)]; }

// The order in which the positions are saved.
constexpr ToolWindow kSaveOrder[] = {ToolWindow::Controller, ToolWindow::MarkerList, ToolWindow::Selection,
                                     ToolWindow::VideoPreview, ToolWindow::Analysis, ToolWindow::Mixer,
                                     ToolWindow::EffectLauncher, ToolWindow::SurroundPanner};

// The frame styles of tool windows: activation follows the owner, and the frame sizes.
constexpr DWORD kToolFrameStyle = WS_POPUP | MFS_SYNCACTIVE | MFS_THICKFRAME;
// Close and roll-up.
constexpr UINT kToolButtons = 33;

ToolWindowHooks& Hooks() { return GetToolWindowHooks(); }

// Null when the frame is of another class, as a hook may supply; callers then skip the skin, track
// size and roll-up steps.
CQnMiniFrame* Mini(CFrameWnd* frame) { return dynamic_cast<CQnMiniFrame*>(frame); }

// A plain skinned mini frame owned by the main frame.
CFrameWnd* CreatePlainFrame(CMainFrame* main, UINT titleId, const RECT& rect) {
  auto* frame = new CQnMiniFrame;
  frame->EnableCaptionSkin(kToolButtons);
  ResourceText title;
  // Fetched before Create, because the frame may no longer exist to be asked afterwards.
  const std::shared_ptr<const bool> alive = frame->Lifetime();
  if (!frame->Create(nullptr, titleId ? title.Load(titleId) : "", kToolFrameStyle, rect, main)) {
    // A window that came and went has deleted its object already.
    if (*alive) delete frame;
    return nullptr;
  }
  return frame;
}

// Makes the frame, by the hook's own function if it has one, then the hosted window inside it. The
// title and rectangle count for the plain frame alone. Without a usable host it returns null and
// leaves frameOut untouched.
template <class Host>
Host* MakeHosted(const ToolWindowHook<Host>& hook, CMainFrame* main, UINT titleId, const RECT& rect,
                 CFrameWnd** frameOut) {
  if (!hook.createHosted) return nullptr;
  CFrameWnd* frame = hook.createFrame ? hook.createFrame(main) : CreatePlainFrame(main, titleId, rect);
  if (!frame || !frame->m_hWnd) return nullptr;
  Host* host = hook.createHosted(frame);
  if (!host || !host->Window() || !host->Window()->m_hWnd) {
    // No delete follows: the frame object goes with its window.
    frame->DestroyWindow();
    return nullptr;
  }
  *frameOut = frame;
  return host;
}

// The outer size that leaves the client area exactly as large as a skin image: side borders of 4
// and an image 300 wide give 308.
SIZE FixedSize(CQnMiniFrame* frame, int image) {
  const RECT b = frame->GetBorders();
  const SIZE size = GetSkinImageSize(image);
  return SIZE{b.left + b.right + size.cx, b.top + b.bottom + size.cy};
}

// Equal minimum and maximum sizes keep the user from resizing the frame.
void SetFixed(CQnMiniFrame* frame, SIZE size) { frame->SetTrackSizes(size.cx, size.cy, size.cx, size.cy); }

void SizeFrame(CFrameWnd* frame, int width, int height) {
  frame->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CFrameWnd* CMainFrame::ToolFrame(ToolWindow which) const { return tools_[static_cast<int>(which)].frame; }

ToolWindowHost* CMainFrame::ToolHost(ToolWindow which) const { return tools_[static_cast<int>(which)].host; }

bool CMainFrame::ToolWindowVisible(ToolWindow which) const {
  CFrameWnd* frame = ToolFrame(which);
  return frame && frame->m_hWnd && frame->IsWindowVisible();
}

VideoPreviewHost* CMainFrame::GetVideoPreviewWnd() {
  return static_cast<VideoPreviewHost*>(GetToolWindow(ToolWindow::VideoPreview));
}
ControllerHost* CMainFrame::GetControlFrame() {
  return static_cast<ControllerHost*>(GetToolWindow(ToolWindow::Controller));
}
SelectionHost* CMainFrame::GetSelectionWnd() { return static_cast<SelectionHost*>(GetToolWindow(ToolWindow::Selection)); }
MarkerListHost* CMainFrame::GetMarkerListWnd() {
  return static_cast<MarkerListHost*>(GetToolWindow(ToolWindow::MarkerList));
}
AnalysisHost* CMainFrame::GetAnalysisFrame() {
  auto* host = static_cast<AnalysisHost*>(GetToolWindow(ToolWindow::Analysis));
  // Paints whatever is pending right away, also when the window existed before; the frame is null
  // if creation failed.
  if (CFrameWnd* frame = ToolFrame(ToolWindow::Analysis)) frame->UpdateWindow();
  return host;
}
MixerHost* CMainFrame::GetMixerView() { return static_cast<MixerHost*>(GetToolWindow(ToolWindow::Mixer)); }
EffectLauncherHost* CMainFrame::GetEffectLauncherView() {
  return static_cast<EffectLauncherHost*>(GetToolWindow(ToolWindow::EffectLauncher));
}
SurroundPannerHost* CMainFrame::GetSurroundPannerWnd() {
  return static_cast<SurroundPannerHost*>(GetToolWindow(ToolWindow::SurroundPanner));
}

// Returns the existing host or makes the window now. A failed attempt stores nothing and clears
// the creating flag, so the next request tries again.
ToolWindowHost* CMainFrame::GetToolWindow(ToolWindow which) {
  ToolSlot& slot = tools_[static_cast<int>(which)];
  if (slot.host) return slot.host;
  // A getter asked again while its window is being made answers none.
  if (slot.creating || !m_hWnd) return nullptr;
  slot.creating = true;
  ToolWindowHost* host = CreateToolWindow(which);
  slot.creating = false;
  return host;
}

// Works in four steps: make frame and host, record them in the slot, give the frame its own sizes,
// then restore the saved place or ask for a default one. Null means that nothing was recorded.
ToolWindowHost* CMainFrame::CreateToolWindow(ToolWindow which) {
  const ToolWindowInfo& info = Info(which);
  ToolWindowHooks& hooks = Hooks();
  CFrameWnd* frame = nullptr;
  ToolWindowHost* host = nullptr;
  const RECT empty{0, 0, 0, 0};
  switch (which) {
    case ToolWindow::VideoPreview: host = MakeHosted(hooks.videoPreview, this, info.title, RECT{0, 0, 320, 240}, &frame); break;
    case ToolWindow::Controller: host = MakeHosted(hooks.controller, this, info.title, empty, &frame); break;
    case ToolWindow::Selection: host = MakeHosted(hooks.selection, this, info.title, empty, &frame); break;
    case ToolWindow::MarkerList: host = MakeHosted(hooks.markerList, this, info.title, empty, &frame); break;
    case ToolWindow::Analysis: host = MakeHosted(hooks.analysis, this, info.title, empty, &frame); break;
    case ToolWindow::Mixer: host = MakeHosted(hooks.mixer, this, info.title, empty, &frame); break;
    case ToolWindow::EffectLauncher: host = MakeHosted(hooks.effectLauncher, this, info.title, empty, &frame); break;
    case ToolWindow::SurroundPanner: host = MakeHosted(hooks.surroundPanner, this, info.title, empty, &frame); break;
  }
  if (!host) return nullptr;
  ToolSlot& slot = tools_[static_cast<int>(which)];
  // Recorded before sizing and placing, because PlaceToolWindows finds the frame through the slot.
  slot.host = host;
  slot.frame = frame;
  CWnd* window = host->Window();
  // The analysis frame is placed as it stands, whatever its class.
  CQnMiniFrame* mini = which == ToolWindow::Analysis ? nullptr : Mini(frame);
  // Lays out the frame first and makes the hosted window its active view if it is a view at all.
  auto activate = [&] {
    frame->RecalcLayout();
    if (auto* view = dynamic_cast<CView*>(window)) frame->SetActiveView(view);
  };

  // The window's own sizes.
  switch (which) {
    case ToolWindow::VideoPreview: {
      frame->RecalcLayout();
      CRect outer, inner;
      frame->GetWindowRect(&outer);
      window->GetClientRect(&inner);
      // Outer minus client size is what the frame itself takes up. With an outer size of 336 by
      // 279 and a client of 320 by 240 that is 16 and 39, so the frame becomes 376 by 295 and the
      // client 360 by 256.
      SizeFrame(frame, outer.Width() - inner.Width() + 360, outer.Height() - inner.Height() + 256);
      if (mini) mini->SetTrackSizes(200, 140, -1, -1);
      break;
    }
    case ToolWindow::Controller:
      activate();
      if (mini) {
        mini->SetClient(window);
        SetFixed(mini, FixedSize(mini, 26));
      }
      window->ShowWindow(SW_SHOW);
      // A second pointer to the host in the slot; DestroyToolWindows has to clear both.
      controller_ = static_cast<ControllerHost*>(host);
      break;
    case ToolWindow::Selection:
      window->ShowWindow(SW_SHOW);
      if (mini) {
        mini->SetClient(window);
        CRect r;
        frame->GetWindowRect(&r);
        // Whatever size the frame has once its content exists becomes its fixed size.
        SetFixed(mini, SIZE{r.Width(), r.Height()});
      }
      break;
    case ToolWindow::MarkerList:
      window->ShowWindow(SW_SHOW);
      if (mini) {
        mini->SetClient(window);
        const SIZE minimum = static_cast<MarkerListHost*>(host)->MinimumClientSize();
        mini->SetTrackSizes(minimum.cx, minimum.cy, -1, -1);
      }
      break;
    case ToolWindow::Analysis: break;
    case ToolWindow::Mixer:
      activate();
      if (mini) {
        mini->SetClient(window);
        const RECT b = mini->GetBorders();
        const bool asio = IsAsioEnabled();
        // With ASIO the minimum width is borders plus image 62; without it, borders plus images 58
        // and 59. The height is fixed by the same choice. ApplyAsioMode repeats this sum when the
        // mode changes, so the two must be kept alike.
        const int width = b.left + b.right + (asio ? 0 : GetSkinImageSize(58).cx) + GetSkinImageSize(asio ? 62 : 59).cx;
        const int height = b.top + b.bottom + GetSkinImageSize(asio ? 62 : 59).cy;
        mini->SetTrackSizes(width, height, -1, height);
      }
      break;
    case ToolWindow::EffectLauncher:
      activate();
      if (mini) {
        mini->SetClient(window);
        SIZE minimum{}, maximum{};
        static_cast<EffectLauncherHost*>(host)->GetTrackSizes(&minimum, &maximum);
        mini->SetTrackSizes(minimum.cx, minimum.cy, maximum.cx, maximum.cy);
      }
      break;
    case ToolWindow::SurroundPanner:
      if (mini) {
        mini->SetClient(window);
        SetFixed(mini, FixedSize(mini, 88));
      }
      break;
  }

  // The saved place, or the default one.
  WINDOWPLACEMENT placement{};
  LONG extra = 0;
  // These two windows pack a mode and the rolled-up flag into the extra number; for the others it
  // is the flag alone.
  const bool carriesMode = which == ToolWindow::Controller || which == ToolWindow::SurroundPanner;
  if (ReadToolWindowPos(info.setting, &placement, &extra)) {
    // A place on no monitor comes onto the nearest one.
    KeepOnMonitor(placement.rcNormalPosition);
    if (mini) {
      if (carriesMode) {
        // The low four bits hold the rolled-up flag and the next four the mode: 0x21 means mode 2,
        // rolled up.
        mini->SetMode((extra >> 4) & 0xF);
        mini->ApplyMode();
      }
      mini->RestorePlacement(placement, (carriesMode ? (extra & 0xF) : extra) != 0);
    } else {
      // SetWindowPlacement rejects a structure whose length is not set.
      placement.length = sizeof(placement);
      ::SetWindowPlacement(frame->m_hWnd, &placement);
    }
    // The panner's View command toggles this flag and not the window's real state, so the flag
    // must follow the restored place.
    if (which == ToolWindow::SurroundPanner) surroundPannerShown_ = frame->IsWindowVisible();
  } else {
    if (mini && (which == ToolWindow::Controller || which == ToolWindow::Mixer || which == ToolWindow::SurroundPanner)) {
      SIZE minimum{}, maximum{};
      mini->GetTrackSizes(&minimum, &maximum);
      int width = minimum.cx;
      if (which == ToolWindow::Mixer) width += 2 * GetSkinImageSize(IsAsioEnabled() ? 63 : 60).cx;
      SizeFrame(frame, width, minimum.cy);
    }
    PlaceToolWindowsDefault(static_cast<int>(info.command));
  }
  window->UpdateWindow();
  return host;
}

void CMainFrame::CreateToolWindows() {
  // The windows without a saved place are placed together once all exist, so that they share out
  // the room instead of taking turns at one spot.
  deferPlacements_ = true;
  GetVideoPreviewWnd();
  ControllerHost* controller = GetControlFrame();
  GetSelectionWnd();
  GetMarkerListWnd();
  GetAnalysisFrame();
  GetEffectLauncherView();
  GetSurroundPannerWnd();
  MixerHost* mixer = GetMixerView();
  // Switched off before the placing below, so that a later request for default places acts at once
  // and is not merely collected.
  deferPlacements_ = false;
  const std::vector<ToolWindow> unplaced = std::move(deferredPlacements_);
  // A moved-from vector has no promised content, so it is emptied explicitly for the next use.
  deferredPlacements_.clear();
  if (!unplaced.empty()) {
    PlaceToolWindows(unplaced);
    // A document window the start-up opened at its default place makes room for them.
    if (m_wndMDIClient.children.size() == 1) {
      CWnd* first = CWnd::FromHandlePermanent(m_wndMDIClient.children.front());
      // A maximised or minimised window has no free rectangle of its own to narrow.
      if (first && !first->IsZoomed() && !first->IsIconic()) {
        CRect r;
        // GetWindowRect answers in screen coordinates, while MoveWindow on an MDI child and
        // FirstDocumentRect take those of the MDI client; hence the mapping that follows.
        first->GetWindowRect(&r);
        ::MapWindowPoints(nullptr, m_hWndMDIClient, reinterpret_cast<POINT*>(&r), 2);
        const CRect fitted = FirstDocumentRect(r);
        if (fitted != r) {
          first->MoveWindow(fitted.left, fitted.top, fitted.Width(), fitted.Height());
          CRect now;
          first->GetWindowRect(&now);
          ShellDebug("first document window: %ld %ld %d %d", static_cast<long>(now.left), static_cast<long>(now.top),
                     now.Width(), now.Height());
        }
      }
    }
  }
  // Has to wait until both windows were asked for; the mixer may be null if it could not be made.
  if (controller) controller->SetMixerView(mixer);
  // A document opened or restored before the windows existed binds them now, as its view does on
  // activation: the Effect Launcher, the Selection Control and the rest follow it from the start.
  if (CMDIChildWnd* child = MDIGetActive()) {
    if (CView* view = child->GetActiveView()) view->OnActivateView(TRUE, view, view);
  }
}

void CMainFrame::PlaceToolWindow(ToolWindow which) { PlaceToolWindows({which}); }

namespace {

// The room of the documents on the screen: the MDI client, or the frame without one.
CRect DocumentRoom(const CMainFrame& frame) {
  CRect room;
  // Both branches answer in screen coordinates, which the popup tool windows are placed in. A
  // client rectangle starts at 0,0 and has to be mapped first.
  if (frame.m_hWndMDIClient) {
    ::GetClientRect(frame.m_hWndMDIClient, &room);
    ::MapWindowPoints(frame.m_hWndMDIClient, nullptr, reinterpret_cast<POINT*>(&room), 2);
  } else {
    frame.GetWindowRect(&room);
  }
  return room;
}

// A stack of windows lined up on a common right edge. left is the furthest any of them reaches,
// and bottom is where the next one goes.
struct Column {
  int right = 0, left = 0, bottom = 0;
};

}  // namespace

// Gathers the requested windows that exist, with a size for each, sorts them and stacks them in
// columns from the right edge of the document room. A window that fits in no column goes to its
// own offset from the main window's corner.
void CMainFrame::PlaceToolWindows(const std::vector<ToolWindow>& which) {
  struct Item {
    const ToolWindowInfo* info;
    CFrameWnd* frame;
    CSize size;
  };
  std::vector<Item> items;
  // Walks the table, not the request, so a window asked for twice is placed once and the result
  // does not depend on the order of the request.
  for (const ToolWindowInfo& info : kTools) {
    if (std::find(which.begin(), which.end(), info.which) == which.end()) continue;
    CFrameWnd* frame = ToolFrame(info.which);
    if (!frame || !frame->m_hWnd) continue;
    CQnMiniFrame* mini = Mini(frame);
    // A rolled-up or minimised window is opened first, since the size set below is that of the
    // full window.
    if (mini && mini->IsRolledUp()) mini->SetRolledUp(false);
    if (frame->IsIconic()) frame->ShowWindow(SW_RESTORE);
    SIZE size{};
    if (info.which == ToolWindow::VideoPreview) {
      size = SIZE{360, 256};
    } else if (info.which == ToolWindow::Analysis) {
      size = SIZE{320, 240};
    } else if (mini) {
      SIZE maximum{};
      // Skinned frames get their smallest allowed size; the video preview and the analysis window
      // have fixed sizes of their own above.
      mini->GetTrackSizes(&size, &maximum);
    } else {
      CRect r;
      frame->GetWindowRect(&r);
      size = r.Size();
    }
    items.push_back({&info, frame, size});
  }
  // The shown windows first, the tallest first, each into the first column with room below its
  // last window; a column that has none opens left of the others. The hidden ones follow.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // Windows equal in both respects keep their table order, because the sort is stable.
    if (a.info->shownByDefault != b.info->shownByDefault) return a.info->shownByDefault;
    return a.size.cy > b.size.cy;
  });
  const CRect room = DocumentRoom(*this);
  CRect main;
  GetWindowRect(&main);
  std::vector<Column> columns;
  for (const Item& item : items) {
    // The spot used if no column takes the window: with the main window at 100,80 and an offset of
    // 150 it is 250,230.
    CPoint at(main.left + item.info->offset, main.top + item.info->offset);
    // Columns keep to the right of the middle of the first document window's default width; a
    // window joins a column it fits in, and only the last column grows to the left.
    const int leftmost = room.left + room.Width() * 3 / 8;
    Column* column = nullptr;
    for (Column& c : columns) {
      const int left = c.right - item.size.cx;
      // An earlier column can't grow past its left edge, because the next column begins there. If
      // a column spans 1300 to 1600, a window 400 wide would start at 1200 and may join just when
      // that column is the last.
      if (c.bottom + item.size.cy <= room.bottom && left >= leftmost && (left >= c.left || &c == &columns.back())) {
        column = &c;
        break;
      }
    }
    if (!column) {
      // A new column's right edge is the left edge of the last one, or the room's right edge for
      // the first. It must also keep clear of the leftmost limit and be tall enough.
      const int right = columns.empty() ? room.right : columns.back().left;
      if (right - item.size.cx >= leftmost && room.top + item.size.cy <= room.bottom) {
        // Starts with no width; the first window put in it moves its left edge out.
        columns.push_back({right, right, room.top});
        column = &columns.back();
      }
    }
    if (column) {
      // Right-aligned in its column.
      at = CPoint(column->right - item.size.cx, column->bottom);
      // In a room with its top at 0 and its right edge at 1600, a window of 300 by 400 goes to
      // 1300,0 and sets left to 1300 and bottom to 400. A second one of 250 by 200 then goes to
      // 1350,400 and leaves left as it is.
      column->bottom += item.size.cy;
      column->left = std::min(column->left, static_cast<int>(at.x));
    }
    ::SetWindowPos(item.frame->m_hWnd, HWND_TOP, at.x, at.y, item.size.cx, item.size.cy,
                   SWP_NOACTIVATE | (item.info->shownByDefault ? SWP_SHOWWINDOW : 0));
    // The panner is among the windows shown by default, so it has just become visible and the flag
    // of its View command must agree. Windows not shown by default are moved without being hidden,
    // so one that was open stays open.
    if (item.info->which == ToolWindow::SurroundPanner) surroundPannerShown_ = TRUE;
  }
}

// Takes and returns MDI client coordinates, but compares on the screen, where the tool windows are
// measured. Position and height stay as proposed; just the right edge can move in.
CRect CMainFrame::FirstDocumentRect(const CRect& proposed) const {
  const CRect room = DocumentRoom(*this);
  // The proposed rectangle on the screen.
  CRect wanted = proposed;
  wanted.OffsetRect(room.left, room.top);
  // Only windows over its right half narrow it, never to less than half its width: one placed
  // over the left part stays over it.
  const int half = wanted.left + wanted.Width() / 2;
  int right = wanted.right;
  for (const ToolWindowInfo& info : kTools) {
    CFrameWnd* frame = ToolFrame(info.which);
    if (!frame || !frame->m_hWnd || !frame->IsWindowVisible()) continue;
    CRect r;
    frame->GetWindowRect(&r);
    // If the proposal runs from 100 to 1100 on the screen, half is 600. A window starting at 900
    // that overlaps it in height cuts the right edge to 900; one starting at 500 is ignored.
    if (r.left >= half && r.left < wanted.right && r.top < wanted.bottom && wanted.top < r.bottom)
      right = std::min(right, static_cast<int>(r.left));
  }
  CRect fitted = proposed;
  // The remaining width is the same in both coordinate systems, so it is added to the proposal's
  // own left edge.
  fitted.right = fitted.left + (right - wanted.left);
  return fitted;
}

// The number -1 stands for every tool window, another number for the one with that View command. A
// command that is not in the table selects nothing.
void CMainFrame::PlaceToolWindowsDefault(int commandId) {
  std::vector<ToolWindow> which;
  for (const ToolWindowInfo& info : kTools) {
    if (commandId == -1 || static_cast<UINT>(commandId) == info.command) which.push_back(info.which);
  }
  if (deferPlacements_) {
    deferredPlacements_.insert(deferredPlacements_.end(), which.begin(), which.end());
    return;
  }
  PlaceToolWindows(which);
}

// False sends CreateToolWindow to the default place, so text that doesn't parse is treated like a
// window never placed before.
BOOL CMainFrame::ReadToolWindowPos(const char* name, WINDOWPLACEMENT* placement, LONG* extra) {
  std::string text;
  ReadSettingString(kSettingsSection, name, "", text);
  return ParseToolWindowPos(text, placement, extra) ? TRUE : FALSE;
}

void CMainFrame::WriteToolWindowPos(const char* name, const WINDOWPLACEMENT& placement, LONG extra) {
  WriteSettingString(kSettingsSection, name, FormatToolWindowPos(placement, extra).c_str());
}

// Has to run before DestroyToolWindows, which empties the slots. A window that doesn't exist is
// skipped, and its stored place stays as it was.
void CMainFrame::SaveToolWindowPositions() {
  for (ToolWindow which : kSaveOrder) {
    CFrameWnd* frame = ToolFrame(which);
    if (!frame || !frame->m_hWnd) continue;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(frame->m_hWnd, &placement)) continue;
    // Reduces the state to shown or hidden, so a maximised or minimised state is not carried over.
    placement.showCmd = frame->IsWindowVisible() ? 1 : 0;
    CQnMiniFrame* mini = Mini(frame);
    const bool rolledUp = mini && mini->IsRolledUp();
    if (rolledUp) {
      // Stores the full height, so that the window can be unrolled again after the next start. A
      // window rolled up at top 100 with an unrolled height of 300 is saved with its bottom at
      // 400.
      placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + mini->Caption().UnrolledHeight();
    }
    LONG extra = rolledUp ? 1 : 0;
    // The panner reads its mode back as the controller does, so it keeps it the same way.
    if (mini && (which == ToolWindow::Controller || which == ToolWindow::SurroundPanner)) {
      // Must pack the bits the way CreateToolWindow takes them apart.
      extra = PackControllerExtra(mini->Mode(), rolledUp);
    }
    if (which == ToolWindow::Analysis) extra = 0;
    WriteToolWindowPos(Info(which).setting, placement, extra);
  }
}

void CMainFrame::DestroyToolWindows() {
  controller_ = nullptr;
  for (ToolSlot& slot : tools_) {
    CFrameWnd* frame = slot.frame;
    // Each slot is cleared before its window is destroyed, so code that runs during the
    // destruction and looks for the window through ToolHost or ToolFrame finds none.
    slot = ToolSlot{};
    if (frame && frame->m_hWnd) frame->DestroyWindow();
  }
  for (CFrameWnd*& frame : fadeBarFrames_) {
    CFrameWnd* going = frame;
    frame = nullptr;
    if (going && going->m_hWnd) going->DestroyWindow();
  }
}

// ---- the fade handle windows ----

CFrameWnd* CMainFrame::FadeHandleFrame(int mode) const {
  // Modes 1 and 2 use elements 0 and 1; any other mode has no frame.
  return mode == 1 || mode == 2 ? fadeBarFrames_[mode - 1] : nullptr;
}

// Returns the bar for mode 1 or 2, making frame and bar if there is no live window. A bar object
// whose window has gone is replaced by a new one.
HandleBarBase* CMainFrame::GetFadeHandleWindow(int mode) {
  if (mode != 1 && mode != 2) return nullptr;
  HandleBarBase* bar = mode == 1 ? static_cast<HandleBarBase*>(fadeBar_.get()) : envelopeBar_.get();
  if (bar && bar->m_hWnd) return bar;
  if (!m_hWnd) return nullptr;
  CFrameWnd* frame = CreatePlainFrame(this, 0, RECT{0, 0, 0, 0});
  if (!frame) return nullptr;
  if (mode == 1) {
    fadeBar_ = std::make_unique<FadeInOutHandleDialog>();
    bar = fadeBar_.get();
  } else {
    envelopeBar_ = std::make_unique<FadeHandleDialog>();
    bar = envelopeBar_.get();
  }
  if (!bar->CreateIn(frame)) {
    // The bar object stays behind without a window; the test at the top then makes the next call
    // start afresh.
    frame->DestroyWindow();
    return nullptr;
  }
  fadeBarFrames_[mode - 1] = frame;
  CRect barRect;
  bar->GetWindowRect(&barRect);
  SIZE size{barRect.Width(), barRect.Height()};
  if (CQnMiniFrame* mini = Mini(frame)) {
    const RECT b = mini->GetBorders();
    // The bar sets the client size, so the borders are added on top, and the frame is fixed at the
    // sum.
    size = SIZE{b.left + b.right + size.cx, b.top + b.bottom + size.cy};
    SetFixed(mini, size);
    mini->SetClient(bar);
  }
  // Under the documents, at the main window's bottom left.
  CRect main;
  GetWindowRect(&main);
  ::SetWindowPos(frame->m_hWnd, nullptr, main.left + 50, main.bottom - size.cy - 50, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  bar->ShowWindow(SW_SHOW);
  return bar;
}

// Gets the bar through GetFadeHandleWindow, so even switching it off creates a missing one.
// Switching off disables the bar but does not hide its frame.
void CMainFrame::ShowFadeHandleWindow(int mode, BOOL on, HandleBarView* operations) {
  HandleBarBase* bar = GetFadeHandleWindow(mode);
  if (!bar) return;
  if (CFrameWnd* controller = ToolFrame(ToolWindow::Controller)) bar->SetControllerWindow(controller->m_hWnd);
  if (on) {
    // The fresh start first, then the document's own choice, so that the bar shows what the spans
    // were shaped with.
    if (mode == 1) {
      fadeBar_->Enable(TRUE);
      fadeBar_->SetView(operations);
    } else {
      envelopeBar_->Enable(TRUE);
      envelopeBar_->SetView(operations);
    }
    bar->SetFocus();
    return;
  }
  if (mode == 1) fadeBar_->Enable(FALSE);
  else envelopeBar_->Enable(FALSE);
  // Another view may have taken over the bar meanwhile; just the view still attached may detach
  // itself.
  if (bar->View() != operations) return;
  if (mode == 1) fadeBar_->SetView(nullptr);
  else envelopeBar_->SetView(nullptr);
}

// Disables the windows bound to this document while it is busy and enables them afterwards;
// windows showing another document are left alone. The result comes from the last window touched,
// or is 0 if there was none.
BOOL CMainFrame::EnableToolWindowsFor(CDocument* document, BOOL busy) {
  BOOL result = 0;
  for (ToolWindow which : {ToolWindow::Selection, ToolWindow::MarkerList}) {
    ToolWindowHost* host = ToolHost(which);
    if (host && host->BoundDocument() == document && host->Window()->m_hWnd) {
      result = host->Window()->EnableWindow(!busy);
    }
  }
  return result;
}

BOOL CMainFrame::EnableTransportFor(CDocument* document, BOOL busy) {
  BOOL result = 0;
  ToolWindowHost* controller = ToolHost(ToolWindow::Controller);
  if (controller && controller->BoundDocument() == document && controller->Window()->m_hWnd) {
    result = controller->Window()->EnableWindow(!busy);
  }
  ToolWindowHost* mixer = ToolHost(ToolWindow::Mixer);
  if (mixer && mixer->BoundDocument() == document && mixer->Window()->m_hWnd) {
    result = mixer->Window()->EnableWindow(!busy);
    // The panner goes along with the mixer's document; its own binding is not asked.
    if (ToolWindowHost* panner = ToolHost(ToolWindow::SurroundPanner); panner && panner->Window()->m_hWnd) {
      result = panner->Window()->EnableWindow(!busy);
    }
  }
  return result;
}

// ---- View commands ----

void CMainFrame::ToggleToolWindow(ToolWindow which) {
  GetToolWindow(which);
  CFrameWnd* frame = ToolFrame(which);
  if (!frame || !frame->m_hWnd) return;
  if (frame->IsWindowVisible()) {
    frame->ShowWindow(SW_HIDE);
  } else {
    frame->ShowWindow(SW_SHOW);
    switch (which) {
      // A hidden window may have missed changes, as SelectionControlRefresh skips it while hidden,
      // so its content is renewed when it is shown.
      case ToolWindow::Selection: static_cast<SelectionHost*>(ToolHost(which))->Refresh(); break;
      case ToolWindow::MarkerList: static_cast<MarkerListHost*>(ToolHost(which))->RefreshList(); break;
      case ToolWindow::Analysis:
        if (CQnApp* app = QnApp()) app->RefreshAnalysisWnd(0);
        break;
      default: break;
    }
  }
  // The main frame takes the focus back, except from the mixer.
  if (which != ToolWindow::Mixer) SetFocus();
}

void CMainFrame::OnViewVideoPreview() { ToggleToolWindow(ToolWindow::VideoPreview); }
void CMainFrame::OnViewController() { ToggleToolWindow(ToolWindow::Controller); }
void CMainFrame::OnViewSelection() { ToggleToolWindow(ToolWindow::Selection); }
void CMainFrame::OnViewMarkerList() { ToggleToolWindow(ToolWindow::MarkerList); }
void CMainFrame::OnViewAnalysis() { ToggleToolWindow(ToolWindow::Analysis); }
void CMainFrame::OnViewMixer() { ToggleToolWindow(ToolWindow::Mixer); }
void CMainFrame::OnViewEffectLauncher() { ToggleToolWindow(ToolWindow::EffectLauncher); }

void CMainFrame::OnViewSurroundPanner() {
  GetSurroundPannerWnd();
  CFrameWnd* frame = ToolFrame(ToolWindow::SurroundPanner);
  // Toggles the remembered flag, which the menu's check mark shows too, and then makes the window
  // follow. Code that shows or places the panner elsewhere must therefore update the flag.
  surroundPannerShown_ = !surroundPannerShown_;
  if (frame && frame->m_hWnd) frame->ShowWindow(surroundPannerShown_ ? SW_SHOW : SW_HIDE);
  SetFocus();
}

void CMainFrame::OnUpdateViewToolWindow(CCmdUI* cmdUI) {
  for (const ToolWindowInfo& info : kTools) {
    // A command outside the table leaves the menu item as it is.
    if (info.command != cmdUI->m_nID) continue;
    cmdUI->Enable(TRUE);
    cmdUI->SetCheck(ToolWindowVisible(info.which) ? 1 : 0);
    return;
  }
}

void CMainFrame::OnUpdateViewMixer(CCmdUI* cmdUI) {
  cmdUI->Enable(TRUE);
  ToolWindowHost* mixer = ToolHost(ToolWindow::Mixer);
  cmdUI->SetCheck(mixer && mixer->Window()->m_hWnd && ToolWindowVisible(ToolWindow::Mixer) ? 1 : 0);
}

void CMainFrame::OnUpdateViewSurroundPanner(CCmdUI* cmdUI) {
  CMDIChildWnd* child = MDIGetActive();
  CDocument* document = child ? child->GetActiveDocument() : nullptr;
  auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
  // Available with no document window open, or when the active one is a multitrack document in
  // channel mode 1. Any other document disables the item and removes its check mark, though the
  // flag itself is kept.
  const bool enabled = !child || (multiTrack && multiTrack->GetChannelMode() == 1);
  cmdUI->Enable(enabled);
  cmdUI->SetCheck(enabled && surroundPannerShown_ ? 1 : 0);
}

// ---- The document's link ----

ToolWindowLink* CMainFrame::FindToolWindow(ViewToolWindow which) {
  // Looks windows up without creating them, so callers must expect null for one not made yet.
  switch (which) {
    case ViewToolWindow::Controller: return ToolHost(ToolWindow::Controller);
    case ViewToolWindow::SelectionControl: return ToolHost(ToolWindow::Selection);
    case ViewToolWindow::MarkerList: return ToolHost(ToolWindow::MarkerList);
    case ViewToolWindow::Analysis: return ToolHost(ToolWindow::Analysis);
    case ViewToolWindow::VideoPreview: return ToolHost(ToolWindow::VideoPreview);
    case ViewToolWindow::Mixer: return ToolHost(ToolWindow::Mixer);
    case ViewToolWindow::EffectLauncher: return ToolHost(ToolWindow::EffectLauncher);
    // The fade handle windows come with the fade editing mode; none exist yet.
    case ViewToolWindow::FadeInHandle:
    case ViewToolWindow::FadeOutHandle: return nullptr;
  }
  return nullptr;
}

// Asks whether the controller exists, not whether it is visible.
BOOL CMainFrame::HasController() { return ToolHost(ToolWindow::Controller) != nullptr; }

namespace {
// An unchecked cast: the host type named must be the one that belongs to the slot. Null passes
// through as null.
template <class Host>
Host* As(ToolWindowHost* host) {
  return static_cast<Host*>(host);
}
}  // namespace

HRESULT CMainFrame::ControllerStop() {
  auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller));
  // With no controller there is nothing to stop, which counts as success.
  return c ? c->Stop() : S_OK;
}
HRESULT CMainFrame::ControllerUpdateDisplay() {
  auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller));
  return c ? c->UpdateDisplay() : S_OK;
}
void CMainFrame::ControllerCheckRecordFormat() {
  if (auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller))) c->CheckRecordFormat();
}
void CMainFrame::ControllerRestartMonitoring() {
  if (auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller))) c->RestartMonitoring();
}
HRESULT CMainFrame::ControllerUpdateMonitoring() {
  auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller));
  return c ? c->UpdateMonitoring() : S_OK;
}
BOOL CMainFrame::ControllerIsMonitoring() {
  auto* c = As<ControllerHost>(ToolHost(ToolWindow::Controller));
  return c ? c->IsMonitoring() : FALSE;
}
void CMainFrame::MixerRefresh() {
  if (auto* m = As<MixerHost>(ToolHost(ToolWindow::Mixer))) m->Refresh();
}
HRESULT CMainFrame::MixerRebuild() {
  auto* m = As<MixerHost>(ToolHost(ToolWindow::Mixer));
  return m ? m->Rebuild() : S_OK;
}
void CMainFrame::MixerRedrawMaster() {
  if (auto* m = As<MixerHost>(ToolHost(ToolWindow::Mixer))) m->RedrawMaster();
}
void CMainFrame::MixerSetStripPositionFrom(LONG track, int64_t position, void* source) {
  if (auto* m = As<MixerHost>(ToolHost(ToolWindow::Mixer))) m->SetStripPositionFrom(track, position, source);
}
void CMainFrame::SurroundPannerFollow(LONG track, int64_t position, void* source) {
  if (auto* p = As<SurroundPannerHost>(ToolHost(ToolWindow::SurroundPanner))) p->Follow(track, position, source);
}
void CMainFrame::SelectionControlRefresh() {
  // Unlike its neighbours, this goes through the getter and so creates the window if need be; the
  // refresh itself is skipped while it is hidden.
  SelectionHost* selection = GetSelectionWnd();
  if (selection && ToolWindowVisible(ToolWindow::Selection)) selection->Refresh();
}
void CMainFrame::MarkerListSelectItem(int row) {
  if (auto* list = As<MarkerListHost>(ToolHost(ToolWindow::MarkerList))) list->SelectItem(row);
}
BOOL CMainFrame::GetAutomationRead() {
  CQnApp* app = QnApp();
  return app && app->Defaults().readAutomation ? TRUE : FALSE;
}
void CMainFrame::MarkerListSetTypeFilter(CDocument* document, UINT unit) {
  auto* list = As<MarkerListHost>(ToolHost(ToolWindow::MarkerList));
  // A filter from a document that the list isn't showing is dropped.
  if (list && list->BoundDocument() == document) list->SetTypeFilter(unit);
}
void CMainFrame::EffectLauncherRecalcLayout() {
  if (auto* launcher = As<EffectLauncherHost>(ToolHost(ToolWindow::EffectLauncher))) launcher->RecalcLayout();
}
// The external controller's port opens with the controller's commands; until then none is in use.
BOOL CMainFrame::IsMidiInUse() {
  CQnApp* app = QnApp();
  return app && app->MidiInUse();
}

void CMainFrame::MidiSendControlMessage(int element, BOOL on) {
  CQnApp* app = QnApp();
  // Negative elements are dropped before the cast, which would turn -1 into 65535.
  if (app && element >= 0) app->Midi().SendControlMessage(static_cast<WORD>(element), on);
}

void CMainFrame::ApplyAsioMode(LONG mode) {
  // Set even without a mixer window, since CreateToolWindow asks for the mode when it sizes one
  // later.
  SetAsioEnabled(mode != 0);
  CQnMiniFrame* mini = Mini(ToolFrame(ToolWindow::Mixer));
  if (mini && mini->m_hWnd) {
    const bool asio = mode != 0;
    const LONG a = asio ? 0 : GetSkinImageSize(58).cx;
    const SIZE b = GetSkinImageSize(asio ? 62 : 59);
    const RECT borders = mini->GetBorders();
    const int height = borders.top + borders.bottom + b.cy;
    // With side borders of 4 each, image 58 at 100 wide and image 59 at 300, the minimum is 408;
    // with ASIO and image 62 at 350 it is 358.
    const int width = borders.left + borders.right + a + b.cx;
    mini->SetTrackSizes(width, height, -1, height);
    CRect frame;
    mini->GetWindowRect(&frame);
    // Keeps the width the user chose and changes the height alone, which both track sizes fix for
    // the new mode.
    mini->SetWindowPos(nullptr, 0, 0, frame.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (auto* mixer = static_cast<MixerHost*>(ToolHost(ToolWindow::Mixer))) mixer->Rebuild();
}

void CMainFrame::AnalysisSetView(CView* view) {
  if (auto* analysis = As<AnalysisHost>(ToolHost(ToolWindow::Analysis))) analysis->SetView(view);
}

void CMainFrame::AnalysisViewGone(CView* view) {
  auto* analysis = As<AnalysisHost>(ToolHost(ToolWindow::Analysis));
  // Views report their end without knowing whether they are attached, so one that isn't must not
  // clear another's analysis.
  if (!analysis || !view || analysis->AttachedView() != view) return;
  analysis->SetView(nullptr);
  CWnd* window = analysis->Window();
  // Repaints at once, so that the departed view's picture does not linger; this is skipped while
  // the main frame is hidden.
  if (m_hWnd && IsWindowVisible() && window && window->m_hWnd) {
    window->Invalidate(TRUE);
    window->UpdateWindow();
  }
}

void CMainFrame::AnalysisFollow(CView* view, int64_t position) {
  auto* analysis = As<AnalysisHost>(ToolHost(ToolWindow::Analysis));
  // Spends the analysis just on a visible window that is attached to the reporting view.
  if (analysis && view && ToolWindowVisible(ToolWindow::Analysis) && analysis->AttachedView() == view) {
    analysis->Analyze(position);
  }
}
