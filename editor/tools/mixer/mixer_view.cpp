/*
 * Runs the mixer window as a view that owns a row of windowless strips: an optional input strip,
 * the master strip and one strip per track. BuildStrips recreates the row when another view is
 * attached or a rebuild is asked for; layout, painting and focus then address strips by index,
 * with -2 and -1 for the fixed ones. Messages enter through WindowProc and PreTranslateMessage,
 * the mouse going to the hot strip and keys to the focused one. Replaced strips wait in retired_
 * until the outermost of these calls is finishing. A timer drives the meters and stops itself once
 * they rest and nothing plays or records.
 */
#include "editor/tools/mixer/mixer_view.h"

#include <algorithm>
#include <cstdlib>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/controller_port.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/mixer/master_strips.h"
#include "editor/tools/mixer/track_strips.h"
#include "editor/tools/transport/control_view.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "ui/controls.h"

using vs::com::ComPtr;

namespace {

constexpr int kScrollBarHeight = 16;
constexpr int kCornerImage = 77;
constexpr int kTickWrap = 150;
constexpr UINT kStringMixerTitle = 20355;

ToolFrameLink* MainFrame() { return RunningMainFrame<ToolFrameLink>(); }

}  // namespace

// ---------------------------------------------------------------- the frame

class CQnMixerCtrlFrame : public CQnMiniFrame {
  DECLARE_DYNCREATE(CQnMixerCtrlFrame)
 public:
  BOOL Create(CWnd* parent) {
    EnableCaptionSkin(33);
    ResourceText title;
    const char* text = title.Load(kStringMixerTitle);
    return CQnMiniFrame::Create(nullptr, text && *text ? text : "Mixer", WS_POPUP | MFS_THICKFRAME | MFS_SYNCACTIVE,
                                RECT{0, 0, 0, 0}, parent);
  }
  BOOL PreTranslateMessage(MSG* msg) override { return CQnMiniFrame::PreTranslateMessage(msg); }
};

IMPLEMENT_DYNCREATE(CQnMixerCtrlFrame, CQnMiniFrame)

void InstallMixerWindow() {
  ToolWindowHook<MixerHost>& hook = GetToolWindowHooks().mixer;
  hook.createFrame = [](CFrameWnd* main) -> CFrameWnd* {
    auto* frame = new CQnMixerCtrlFrame;
    // A failed Create may already have destroyed the frame object. The shared flag outlives the
    // frame and tells whether it is still there to delete.
    const std::shared_ptr<const bool> alive = frame->Lifetime();
    if (!frame->Create(main)) {
      if (*alive) delete frame;
      return nullptr;
    }
    return frame;
  };
  hook.createHosted = [](CFrameWnd* frame) -> MixerHost* {
    auto* view = new MixerView;
    if (!view->Create(frame)) {
      delete view;
      return nullptr;
    }
    return view;
  };
}

// ---------------------------------------------------------------- life

MixerView::MixerView() = default;

// The tool tip is destroyed only if its window still exists, and any confinement a drag left on
// the cursor is lifted.
MixerView::~MixerView() {
  if (toolTip_ && ::IsWindow(toolTip_)) ::DestroyWindow(toolTip_);
  ClipCursor(nullptr);
}

BOOL MixerView::Create(CFrameWnd* frame) {
  // CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; without it a double click arrives as
  // two plain presses.
  const char* cls = RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), frame, AFX_IDW_PANE_FIRST);
}

// The scroll bar and tool tip come first because BuildStrips works on both. With no view yet, it
// makes the fixed strips but no track strips.
int MixerView::OnCreate() {
  scrollBar_.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, kScrollBarHeight}, this, kMixerScrollBarId);
  SCROLLINFO info{sizeof(SCROLLINFO)};
  scrollBar_.SetScrollInfo(&info, SIF_ALL);
  scrollBar_.EnableArrows(ESB_DISABLE_BOTH);
  toolTip_ = ::CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
  if (toolTip_) ::SendMessage(toolTip_, TTM_ACTIVATE, TRUE, 0);
  BuildStrips(nullptr);
  return 0;
}

CQnMultiTrackDoc* MixerView::Document() const { return activeView_ ? activeView_->Document() : nullptr; }

CDocument* MixerView::BoundDocument() { return Document(); }

MultiTrackViewLink* MixerView::GetAttachedView() { return activeView_; }

// A null view, or one that is not a CQnMultiTrackView, casts to null and so detaches the mixer.
void MixerView::AttachView(MultiTrackViewLink* view) { SetActiveView(dynamic_cast<CQnMultiTrackView*>(view)); }

ControlEditSession* MixerView::Session() const { return activeView_ ? &activeView_->ScalePane().Session() : nullptr; }

CQnControlView* MixerView::Controller() const {
  ToolFrameLink* main = MainFrame();
  ToolWindowHost* host = main ? main->ToolHost(ToolWindow::Controller) : nullptr;
  CWnd* window = host ? host->Window() : nullptr;
  return window && window->m_hWnd ? dynamic_cast<CQnControlView*>(window) : nullptr;
}

// Indices that match no strip, kNoStrip among them, fall through to Track and give null, so
// callers can pass hotStrip_ or focusStrip_ unchecked.
MixerStrip* MixerView::Strip(int index) const {
  if (index == kInputStripIndex) return input_.get();
  if (index == kMasterStripIndex) return master_.get();
  return Track(index);
}

TrackStrip* MixerView::Track(int index) const {
  return index >= 0 && index < static_cast<int>(tracks_.size()) ? tracks_[static_cast<size_t>(index)].get() : nullptr;
}

// ---------------------------------------------------------------- building

void MixerView::DeleteStrips() {
  // A strip may be deleted from inside its own handler: it goes when the handler has returned.
  for (auto& strip : tracks_) retired_.push_back(std::move(strip));
  // The moved-from entries are null by now and must go, since other methods use the entries of
  // tracks_ without a null test.
  tracks_.clear();
  if (master_) retired_.push_back(std::move(master_));
  if (input_) retired_.push_back(std::move(input_));
}

// Replaces the whole row for the given view, or leaves just the fixed strips when it is null. The
// new strips read their document through activeView_, so that must already be set to the same
// view. The input strip exists only without ASIO; otherwise inputWidth_ stays 0 and the master
// strip moves to the left edge.
void MixerView::BuildStrips(CQnMultiTrackView* view) {
  CQnMultiTrackDoc* document = view ? view->Document() : nullptr;
  const bool surround = document && document->GetChannelMode() == 1;
  const bool asio = IsAsioEnabled();
  layout_ = asio ? (surround ? MixerLayout::AsioSurround : MixerLayout::AsioStereo)
                 : (surround ? MixerLayout::Surround : MixerLayout::Stereo);
  ClearToolTips();
  DeleteStrips();
  inputWidth_ = 0;
  if (!asio) {
    if (surround) input_ = std::make_unique<SurroundInputStrip>(this);
    else input_ = std::make_unique<StereoInputStrip>(this);
    input_->CreateParts();
    input_->Update();
    const RECT r = input_->GetRect();
    inputWidth_ = r.right - r.left;
  }
  switch (layout_) {
    case MixerLayout::Stereo: master_ = std::make_unique<StereoMasterStrip>(this); break;
    case MixerLayout::Surround: master_ = std::make_unique<SurroundMasterStrip>(this); break;
    case MixerLayout::AsioStereo: master_ = std::make_unique<AsioStereoMasterStrip>(this); break;
    case MixerLayout::AsioSurround: master_ = std::make_unique<AsioSurroundMasterStrip>(this); break;
  }
  master_->CreateParts();
  master_->Update();
  const RECT m = master_->GetRect();
  masterWidth_ = m.right - m.left;
  masterHeight_ = m.bottom - m.top;
  trackCount_ = 0;
  // The old indices may name other tracks in the new row, so neither focus nor hot strip is
  // carried over.
  focusStrip_ = hotStrip_ = kNoStrip;
  if (document) {
    IMultiTrack* multiTrack = document->GetMultiTrack();
    trackCount_ = document->GetTrackCount();
    leadTrack_ = document->GetCurrentTrack();
    // The scroll position survives a rebuild as far as it fits: position 7 with 5 tracks left
    // becomes 4, and with no tracks 0.
    scrollPos_ = std::clamp(scrollPos_, 0, std::max(trackCount_ - 1, 0));
    for (int i = 0; i < trackCount_; ++i) {
      ComPtr<ITrack> track;
      if (multiTrack) multiTrack->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
      std::unique_ptr<TrackStrip> strip;
      switch (layout_) {
        case MixerLayout::Stereo: strip = std::make_unique<StereoTrackStrip>(this, track.Get(), i); break;
        case MixerLayout::Surround: strip = std::make_unique<SurroundTrackStrip>(this, track.Get(), i); break;
        case MixerLayout::AsioStereo: strip = std::make_unique<AsioStereoTrackStrip>(this, track.Get(), i); break;
        case MixerLayout::AsioSurround: strip = std::make_unique<AsioSurroundTrackStrip>(this, track.Get(), i); break;
      }
      strip->CreateParts();
      // The strip is stored before its Update, so a lookup through Track(i) during that call
      // already finds it.
      tracks_.push_back(std::move(strip));
      tracks_.back()->Update();
    }
  } else {
    scrollPos_ = 0;
  }
  // The order matters: the frame gets its size, the scroll bar is placed in it, UpdateScrollBar
  // measures the strips against the bar's new width and may reset scrollPos_, and the strips then
  // take their origins from the result.
  SizeFrame();
  PlaceScrollBar();
  UpdateScrollBar();
  LayoutStrips();
  // Until this is set, no focus is drawn, keys are not handed to strips and the wheel does not act
  // as keys.
  ready_ = true;
  if (m_hWnd) {
    Invalidate(FALSE);
    UpdateWindow();
  }
  SendMidiLights();
}

// The height is set to exactly the borders plus the master strip, while the width only grows: if
// 340 is needed, a frame 300 wide becomes 340 and one 500 wide stays as it is.
void MixerView::SizeFrame() {
  auto* frame = m_hWnd ? dynamic_cast<CQnMiniFrame*>(GetParent()) : nullptr;
  if (!frame || !frame->m_hWnd) return;
  const RECT b = frame->GetBorders();
  const int width = b.left + b.right + GetSkinImageSize(60).cx + masterWidth_ + inputWidth_;
  const int height = b.top + b.bottom + masterHeight_;
  frame->SetTrackSizes(width, height, -1, height);
  CRect r;
  frame->GetWindowRect(&r);
  frame->SetWindowPos(nullptr, 0, 0, std::max(r.Width(), width), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MixerView::SendMidiLights() {
  auto* main = RunningMainFrame<MainFrameLink>();
  ViewAppLink* app = GetViewAppLink();
  CQnMultiTrackDoc* document = Document();
  if (!main || !app || !main->IsMidiInUse()) return;
  // The lamps go dark before the document test, so closing the last document leaves none lit.
  app->Midi().AllLampsOff();
  if (!document) return;
  WaveEditTool* tool = document->GetEditTool();
  // The three lamp groups lie 16 numbers apart, with muted from 5, selected from 21 and armed from
  // 37, so a seventeenth track would run into the next group. Track 2 uses 7, 23 and 39.
  for (int i = 0; i < trackCount_ && i < 16; ++i) {
    app->Midi().SendControlMessage(static_cast<WORD>(i + 5), document->GetTrackFlag(i, kFlagMuted) ? 1 : 0);
    app->Midi().SendControlMessage(static_cast<WORD>(i + 37), document->GetTrackFlag(i, kFlagArmed) ? 1 : 0);
    app->Midi().SendControlMessage(static_cast<WORD>(i + 21), tool && tool->IsTrackSelected(i) ? 1 : 0);
  }
}

void MixerView::SetActiveView(CQnMultiTrackView* view) {
  if (view == activeView_) return;
  // Drags end while activeView_ still names the old view, so whatever they close goes through
  // Document() and Session() to the right document.
  for (auto& strip : tracks_) strip->EndDrag();
  activeView_ = view;
  BuildStrips(view);
  PointPanner(Document(), view ? 0 : -1, false);
}

// Ends gestures before the strips holding their state are replaced, then makes the panner reload,
// even though its track number is unchanged.
HRESULT MixerView::Rebuild() {
  if (input_) input_->EndDrag();
  if (master_) master_->EndDrag();
  for (auto& strip : tracks_) strip->EndDrag();
  captureButton_ = 0;
  BuildStrips(activeView_);
  ReloadPanner();
  return S_OK;
}

// Re-reads values into the existing strips; a changed number of tracks or another layout needs
// Rebuild instead.
void MixerView::Refresh() {
  if (input_) input_->Update();
  if (master_) master_->Update();
  for (auto& strip : tracks_) strip->Update();
  if (m_hWnd) Invalidate(FALSE);
  ReloadPanner();
}

void MixerView::RefreshStrip(LONG index) {
  // Here -1 means all tracks, not the master strip as in Strip().
  if (index == -1) {
    for (auto& strip : tracks_) strip->RefreshFader();
  } else if (TrackStrip* strip = Track(index)) {
    strip->RefreshFader();
  }
}

// Writes an envelope point for one track, or for all with index -1, skipping tracks without the
// write flag. The point goes to the play position, or to the end of the selection when that is
// negative; if both are negative, nothing is written.
void MixerView::WriteStripValue(int envelope, int index) {
  CQnMultiTrackDoc* document = Document();
  ControlEditSession* session = Session();
  if (!document || !session) return;
  for (int i = 0; i < trackCount_; ++i) {
    if (index != -1 && i != index) continue;
    if (!document->GetTrackFlag(i, kFlagWrites)) continue;
    // The position is fetched again for each track, so a change EditEnvelope makes through the
    // pointer does not carry over to the next one.
    int64_t position = activeView_->GetPlayPosition();
    if (position < 0) position = activeView_->GetSelectionEnd();
    if (position < 0) continue;
    session->EditEnvelope(i, envelope, &position);
  }
}

void MixerView::SetStripPosition(int index) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  const int64_t position = document->GetCursorPosition();
  for (int i = 0; i < trackCount_; ++i) {
    // Indexing by trackCount_ relies on it matching tracks_.size(), which holds once BuildStrips
    // has run through.
    if (index == -1 || i == index) tracks_[static_cast<size_t>(i)]->SetPosition(position);
  }
  ToolFrameLink* main = MainFrame();
  if (SurroundPannerHost* panner = main ? static_cast<SurroundPannerHost*>(main->ToolHost(ToolWindow::SurroundPanner)) : nullptr) {
    // A panner being edited is left alone, so the position update does not pull it away from the
    // user.
    if (!panner->IsEditing() && (index == -1 || panner->ShownTrack() == index)) panner->MoveTo(position);
  }
}

void MixerView::SetStripPositionFrom(LONG index, int64_t position, void* sender) {
  // Ignores changes that this view sent itself. Both addresses are compared because, with several
  // base classes, the MixerHost part of the object can lie at another address than the object.
  if (sender == static_cast<MixerHost*>(this) || sender == this) return;
  if (TrackStrip* strip = Track(index)) strip->SetPosition(position);
}

void MixerView::RedrawMaster() {
  if (master_) master_->ReloadVolume();
}

// May be called at will: a running timer is kept. Resetting the tick count makes the counter draw
// on the first tick of a take.
void MixerView::StartMeterTimer() {
  if (meterTimer_ || !m_hWnd) return;
  meterTimer_ = SetTimer(kMeterTimer, kMeterTimerMs, nullptr);
  tickCount_ = 0;
}

void MixerView::SetInputLevel(int level) {
  if (input_) input_->SetRecordLevel(level);
}

void MixerView::UpdateInputStrip() {
  if (input_) input_->Update();
}

void MixerView::SetStripFader(int strip, float gain) {
  if (TrackStrip* track = Track(strip)) {
    // Faders count in 1/10000, so a gain of 0.5 becomes 5000.
    track->fader.SetValue(static_cast<int>(gain * 10000));
    track->RefreshFader();
  }
}

void MixerView::SetMasterFader(LONG level) {
  if (master_) master_->SetFaderValue(level);
}

void MixerView::UpdateControllerPos(LONG level) { SetInputLevel(static_cast<int>(level)); }

// ---------------------------------------------------------------- the panner

void MixerView::PointPanner(CQnMultiTrackDoc* document, int track, bool force) {
  ToolFrameLink* main = MainFrame();
  if (SurroundPannerHost* panner = main ? static_cast<SurroundPannerHost*>(main->ToolHost(ToolWindow::SurroundPanner)) : nullptr) {
    panner->SetTrack(document, track, force ? TRUE : FALSE);
  }
}

void MixerView::ReloadPanner() {
  ToolFrameLink* main = MainFrame();
  if (SurroundPannerHost* panner = main ? static_cast<SurroundPannerHost*>(main->ToolHost(ToolWindow::SurroundPanner)) : nullptr) {
    // Hands the panner its own document and track again; the final TRUE asks it to take them
    // although they are the same.
    panner->SetTrack(panner->BoundDocument(), panner->ShownTrack(), TRUE);
  }
}

void MixerView::ShowPanner(int track, bool recordShown) {
  ToolFrameLink* main = MainFrame();
  SurroundPannerHost* panner = main ? main->GetSurroundPannerWnd() : nullptr;
  if (!panner) return;
  // The panner gets its track before its frame is shown, so it does not appear with the previous
  // one.
  panner->SetTrack(Document(), track, FALSE);
  CFrameWnd* frame = main->ToolFrame(ToolWindow::SurroundPanner);
  if (frame && frame->m_hWnd && !frame->IsWindowVisible()) frame->ShowWindow(SW_SHOW);
  if (recordShown) main->SetSurroundPannerShown(TRUE);
  if (CWnd* window = panner->Window(); window && window->m_hWnd) window->SetFocus();
}

// ---------------------------------------------------------------- layout and scrolling

int MixerView::ScrollPosition() const { return scrollPos_; }

// Tracks scrolled off to the left share one x beyond the window's left edge. The others follow the
// fixed strips: with input 80, master 90, tracks 70 wide and scrollPos_ 2, track 2 starts at 170
// and track 4 at 310.
POINT MixerView::GetStripOrigin(int index) const {
  if (index == kInputStripIndex) return POINT{0, 0};
  if (index == kMasterStripIndex) return POINT{inputWidth_, 0};
  if (index < scrollPos_) return POINT{-GetSkinImageSize(60).cx, 0};
  int x = inputWidth_ + masterWidth_;
  for (int i = scrollPos_; i < index && i < static_cast<int>(tracks_.size()); ++i) x += tracks_[static_cast<size_t>(i)]->GetSize().cx;
  return POINT{x, 0};
}

bool MixerView::IsStripVisible(int index) const {
  if (index == kInputStripIndex) return input_ != nullptr;
  if (index == kMasterStripIndex) return master_ != nullptr;
  TrackStrip* strip = Track(index);
  // Collapsed and scrolled-off tracks are out. Otherwise a track counts as visible as soon as its
  // left edge is inside the window, even if the rest is cut off.
  if (!strip || strip->IsCollapsed() || index < scrollPos_) return false;
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  return GetStripOrigin(index).x < client.right;
}

void MixerView::LayoutStrips() {
  if (input_) input_->Relayout();
  if (master_) master_->Relayout();
  for (auto& strip : tracks_) strip->Relayout();
  if (!m_hWnd) return;
  RECT client{};
  GetClientRect(&client);
  // The fixed strips do not move when scrolling, so just the area to their right is repainted.
  client.left = inputWidth_ + masterWidth_;
  InvalidateRect(&client, FALSE);
}

void MixerView::PlaceScrollBar() {
  if (!scrollBar_.m_hWnd) return;
  RECT client{};
  GetClientRect(&client);
  const int x = inputWidth_ + masterWidth_;
  // The bar runs from the first track to the corner picture; in a very narrow window the
  // difference turns negative and is held at 0.
  const int width = std::max(0, static_cast<int>(client.right - GetSkinImageSize(kCornerImage).cx - x));
  scrollBar_.SetWindowPos(nullptr, x, client.bottom - kScrollBarHeight, width, kScrollBarHeight,
                          SWP_NOZORDER | SWP_NOACTIVATE);
}

void MixerView::UpdateScrollBar() {
  if (!scrollBar_.m_hWnd) return;
  RECT bar{};
  scrollBar_.GetClientRect(&bar);
  SCROLLINFO current{sizeof(SCROLLINFO)};
  scrollBar_.GetScrollInfo(&current, SIF_ALL);
  // Starting below zero lets the strips use the corner's width as well. With a corner of 20 and a
  // bar of 300, four strips of 80 add up to 300 and fit; a fifth makes 380 and turns scrolling on.
  int sum = -GetSkinImageSize(kCornerImage).cx;
  bool overflows = false;
  for (auto& strip : tracks_) {
    sum += strip->GetSize().cx;
    if (sum > bar.right) {
      overflows = true;
      break;
    }
  }
  if (overflows) {
    SCROLLINFO info{sizeof(SCROLLINFO)};
    // The scroll unit is one track, not a pixel, so the thumb position is the index of the
    // leftmost track.
    info.nMin = 0;
    info.nMax = trackCount_ - 1;
    info.nPage = 1;
    info.nPos = scrollPos_;
    scrollBar_.EnableArrows(ESB_ENABLE_BOTH);
    // The bar is set only when something differs, which spares it a needless redraw while the
    // window is being sized.
    if (current.nMin != info.nMin || current.nMax != info.nMax || current.nPage != info.nPage || current.nPos != info.nPos) {
      scrollBar_.SetScrollInfo(&info, SIF_ALL);
    }
    return;
  }
  // The zeroed range marks the bar as idle, and OnMouseWheel tests for that. As everything fits
  // now, a leftover scroll position must go back to 0 or the first tracks would stay out of reach.
  SCROLLINFO info{sizeof(SCROLLINFO)};
  scrollBar_.SetScrollInfo(&info, SIF_ALL);
  scrollBar_.EnableArrows(ESB_DISABLE_BOTH);
  if (scrollPos_ != 0) {
    scrollPos_ = 0;
    LayoutStrips();
  }
}

void MixerView::OnHScroll(UINT code, int position) {
  int next = scrollPos_;
  switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT: next = scrollPos_ - 1; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: next = scrollPos_ + 1; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = position; break;
    case SB_LEFT: next = 0; break;
    case SB_RIGHT: next = trackCount_ - 1; break;
    default: return;
  }
  // Steps and thumb positions alike are held to valid tracks: a step right from the last of 8
  // tracks gives 8, is cut to 7 and ends at the next test without a redraw.
  next = std::clamp(next, 0, std::max(trackCount_ - 1, 0));
  if (next == scrollPos_) return;
  scrollPos_ = next;
  SCROLLINFO info{sizeof(SCROLLINFO)};
  info.nPos = next;
  scrollBar_.SetScrollInfo(&info, SIF_POS);
  LayoutStrips();
}

void MixerView::OnSize() {
  // The bar is hidden while it is moved and measured, and shown again in its final state.
  if (scrollBar_.m_hWnd) scrollBar_.ShowWindow(SW_HIDE);
  PlaceScrollBar();
  UpdateScrollBar();
  if (scrollBar_.m_hWnd) scrollBar_.ShowWindow(SW_SHOW);
}

// ---------------------------------------------------------------- focus

void MixerView::ShowFocus() {
  if (MixerStrip* strip = Strip(focusStrip_)) strip->InvalidateFocus();
}

void MixerView::HideFocus() {
  if (MixerStrip* strip = Strip(focusStrip_)) {
    // Invalidate first: once the strip has no focus part, its focus area is empty and the old
    // frame would stay on the screen.
    strip->InvalidateFocus();
    strip->SetFocusPart(-1);
  }
}

// Walks the ring of input, master and tracks until it meets a visible strip. With 3 tracks and an
// input strip, forward from track 2 wraps to -2, and backward from -2 wraps to track 2. The step
// limit ends the search when no strip qualifies, and the focus then stays where it was.
void MixerView::MoveFocus(bool backward) {
  const int total = trackCount_ + 2;
  int index = focusStrip_;
  for (int step = 0; step < total; ++step) {
    index += backward ? -1 : 1;
    if (backward && index < kInputStripIndex) index = trackCount_ - 1;
    if (!backward && index > trackCount_ - 1) index = input_ ? kInputStripIndex : kMasterStripIndex;
    if (IsStripVisible(index)) break;
  }
  MixerStrip* strip = Strip(index);
  if (!strip || !IsStripVisible(index)) return;
  // The strip that is left loses its focus part, so two strips do not show a focus at once.
  if (index != focusStrip_) {
    if (MixerStrip* old = Strip(focusStrip_)) old->SetFocusPart(-1);
  }
  focusStrip_ = index;
  // Going backward enters the strip at its last tab stop, going forward at its first.
  strip->FocusEdgePart(backward);
  ShowFocus();
}

void MixerView::ToggleTrackCollapsed(int track) {
  CQnMultiTrackDoc* document = Document();
  TrackStrip* strip = Track(track);
  if (!document || !strip) return;
  document->SetTrackFlag(track, kFlagCollapsed, strip->IsCollapsed() ? 0 : 1);
  // The state is asked again after the flag has changed. A focused strip that has just collapsed
  // passes the focus on, before the new layout moves the strips.
  if (focusStrip_ == track && strip->IsCollapsed()) {
    HideFocus();
    MoveFocus(false);
  }
  LayoutStrips();
  UpdateScrollBar();
  if (activeView_) activeView_->UpdateVertScrollBar();
}

void MixerView::OnKillFocus(HWND next) {
  // Focus going to a child window, such as the scroll bar, does not end a drag or drop the strip
  // focus.
  if (next && ::IsChild(m_hWnd, next)) return;
  RECT clip{};
  GetClipCursor(&clip);
  // A drag in progress ends where it is: its edit is closed, the cursor freed.
  if (captureButton_ != 0) {
    if (MixerStrip* strip = Strip(hotStrip_)) strip->EndDrag();
    captureButton_ = 0;
    ReleaseCapture();
  }
  ClipCursor(nullptr);
  HideFocus();
  // These are reset last because ending the drag needs hotStrip_ and hiding the focus needs
  // focusStrip_.
  focusStrip_ = hotStrip_ = kNoStrip;
}

// ---------------------------------------------------------------- tool tips

void MixerView::ClearToolTips() {
  if (!toolTip_) return;
  for (LRESULT n = ::SendMessage(toolTip_, TTM_GETTOOLCOUNT, 0, 0); n > 0; --n) {
    TOOLINFO tool{sizeof(TOOLINFO), 0, m_hWnd, static_cast<UINT_PTR>(n - 1), {}, nullptr, nullptr, 0};
    ::SendMessage(toolTip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  }
  ::SendMessage(toolTip_, TTM_POP, 0, 0);
  tipText_.clear();
}

void MixerView::AddToolTip(const RECT& rect, UINT stringId) {
  if (!toolTip_) return;
  ResourceText text;
  tipText_ = text.Load(stringId);
  // The tool is registered under id 0 each time, so callers must clear the old one before adding
  // another, as MixerStrip::OnMouseMove does.
  TOOLINFO tool{sizeof(TOOLINFO), 0, m_hWnd, 0, rect, nullptr, tipText_.data(), 0};
  ::SendMessage(toolTip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---------------------------------------------------------------- painting

void MixerView::OnPaint() {
  PAINTSTRUCT ps{};
  HDC screen = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  GetClientRect(&client);
  const RECT update = ps.rcPaint;
  OffscreenDC offscreen;
  // Everything is composed off screen and copied in one BitBlt, so the background fill does not
  // flicker; WM_ERASEBKGND is answered without erasing for the same reason.
  HDC dc = offscreen.Create(screen, client);
  if (dc) {
    HBRUSH brush = CreateSolidBrush(GetSkinColor(17));
    FillRect(dc, &update, brush);
    DeleteObject(brush);
    RECT common{}, r{};
    if (input_ && (r = input_->GetRect(), IntersectRect(&common, &r, &update))) input_->DrawStrip(dc, update);
    if (master_ && (r = master_->GetRect(), IntersectRect(&common, &r, &update))) master_->DrawStrip(dc, update);
    for (int i = scrollPos_; i < trackCount_; ++i) {
      TrackStrip* strip = tracks_[static_cast<size_t>(i)].get();
      r = strip->GetRect();
      // Tracks lie from left to right, so once one starts beyond the update area the later ones do
      // too.
      if (r.left >= update.right) break;
      if (IntersectRect(&common, &r, &update)) strip->DrawStrip(dc, update);
    }
    const SIZE corner = GetSkinImageSize(kCornerImage);
    DrawSkinImage(dc, kCornerImage, client.right - corner.cx, client.bottom - corner.cy);
    BitBlt(screen, update.left, update.top, update.right - update.left, update.bottom - update.top, dc, update.left,
           update.top, SRCCOPY);
  }
  // The focus frame goes straight to the screen after the copy. DrawFocusRect inverts pixels, so
  // it has to meet a fresh picture: drawn over its own old frame it would erase it.
  if (ready_) {
    if (input_ && focusStrip_ == kInputStripIndex) input_->DrawFocus(screen);
    else if (master_ && focusStrip_ == kMasterStripIndex) master_->DrawFocus(screen);
    else if (TrackStrip* strip = Track(focusStrip_); strip && IsStripVisible(focusStrip_)) strip->DrawFocus(screen);
  }
  ::EndPaint(m_hWnd, &ps);
}

// ---------------------------------------------------------------- meters

bool MixerView::DrawMeters(HDC dc, CQnControlView* controller) {
  const LONG playing = controller ? controller->GetPlaybackState() : 0;
  const LONG recording = controller ? controller->GetRecordingState() : 0;
  bool rest = true;
  // The update stands left of && so that it runs even when an earlier strip is still moving; the
  // other way round, one busy meter would freeze those after it.
  if (input_) rest = input_->UpdateMeters(dc, controller, recording != 0) && rest;
  if (master_) rest = master_->UpdateMeters(dc, controller, playing != 0) && rest;
  CQnMultiTrackDoc* document = Document();
  for (auto& strip : tracks_) {
    const bool armed = document && document->GetTrackFlag(strip->TrackIndex(), kFlagArmed);
    rest = strip->UpdateMeters(dc, armed ? playing != 0 : recording != 0) && rest;
  }
  // The meters may be at rest in a silent passage, so the timer is let go only when playback and
  // recording have stopped too.
  return rest && playing == 0 && recording == 0;
}

void MixerView::OnMeterTick() {
  CQnControlView* controller = Controller();
  if (!controller || !m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  const bool rest = DrawMeters(dc, controller);
  ::ReleaseDC(m_hWnd, dc);
  const LONG recording = controller->GetRecordingState();
  if (recording >= 1 && recording <= 3 && controller->IsTakeStarted()) {
    if (!controller->IsRecordWhilePlaying()) controller->UpdatePosition(false);
    // The counter is drawn here on tick 0 and then once every 150 ticks.
    if (tickCount_ == 0) {
      HDC counter = ::GetDC(controller->m_hWnd);
      controller->DrawCounter(counter);
      ::ReleaseDC(controller->m_hWnd, counter);
    }
    tickCount_ = (tickCount_ + 1) % kTickWrap;
  }
  // StartMeterTimer must be called again to wake the meters after this.
  if (rest && meterTimer_) {
    KillTimer(meterTimer_);
    meterTimer_ = 0;
  }
}

// ---------------------------------------------------------------- input

int MixerView::StripFromPoint(int x, int y) const {
  const POINT p{x, y};
  RECT r{};
  if (input_ && (r = input_->GetRect(), PtInRect(&r, p))) return kInputStripIndex;
  if (master_ && (r = master_->GetRect(), PtInRect(&r, p))) return kMasterStripIndex;
  // Starts at the scroll position because the earlier tracks lie outside the window.
  for (int i = scrollPos_; i < trackCount_; ++i) {
    r = tracks_[static_cast<size_t>(i)]->GetRect();
    if (PtInRect(&r, p)) return i;
  }
  return kNoStrip;
}

void MixerView::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts to short keep the sign: while the mouse is captured, a position left of or above the
  // window is negative, and unsigned it would be around 65000.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  const UINT flags = static_cast<UINT>(wParam);
  switch (message) {
    case WM_MOUSEMOVE: {
      const int under = StripFromPoint(x, y);
      // Without a button down the strip under the mouse gets the move. During a drag the pressed
      // strip keeps getting it, even when the mouse is over another strip or outside the window.
      if (captureButton_ == 0) {
        hotStrip_ = under;
        if (MixerStrip* strip = Strip(under)) strip->OnMouseMove(flags, x, y);
      } else if (MixerStrip* strip = Strip(hotStrip_)) {
        strip->OnMouseMove(flags, x, y);
      }
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A second button pressed during a drag is ignored, and the test on release lets only the
      // button that began the drag end it.
      if (captureButton_ != 0) return;
      captureButton_ = message == WM_LBUTTONDOWN ? 1 : 2;
      hotStrip_ = StripFromPoint(x, y);
      if (::GetFocus() != m_hWnd) SetFocus();
      if (hotStrip_ != focusStrip_) {
        HideFocus();
        focusStrip_ = hotStrip_;
        ShowFocus();
      }
      SetCapture();
      if (MixerStrip* strip = Strip(hotStrip_)) {
        if (message == WM_LBUTTONDOWN) strip->OnLButtonDown(flags, x, y);
        else strip->OnRButtonDown(flags, x, y);
      }
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (captureButton_ != (message == WM_LBUTTONUP ? 1 : 2)) return;
      captureButton_ = 0;
      ReleaseCapture();
      if (MixerStrip* strip = Strip(hotStrip_)) {
        if (message == WM_LBUTTONUP) strip->OnLButtonUp(flags, x, y);
        else strip->OnRButtonUp(flags, x, y);
      }
      return;
    }
    case WM_LBUTTONDBLCLK:
      // A double click replaces the second press, so it goes to the strip found at the first one.
      // captureButton_ stays 0, and the release that follows is therefore ignored.
      if (MixerStrip* strip = Strip(hotStrip_)) strip->OnLButtonDblClk(flags, x, y);
      return;
    default: return;
  }
}

bool MixerView::ScrollBarContains(POINT screen) const {
  if (!scrollBar_.m_hWnd) return false;
  RECT r{};
  ::GetWindowRect(scrollBar_.m_hWnd, &r);
  return PtInRect(&r, screen) != FALSE;
}

BOOL MixerView::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
  const short delta = static_cast<short>(HIWORD(wParam));
  const POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (ScrollBarContains(screen)) {
    SCROLLINFO info{sizeof(SCROLLINFO)};
    scrollBar_.GetScrollInfo(&info, SIF_RANGE);
    // An empty range means that all strips fit, so there is nothing to scroll.
    if (info.nMax <= info.nMin) return TRUE;
    HideFocus();
    ShowFocus();
    SendMessage(WM_HSCROLL, delta < 0 ? SB_LINERIGHT : SB_LINELEFT, 0);
    return TRUE;
  }
  POINT client = screen;
  ScreenToClient(&client);
  // Wheel messages carry screen coordinates, hence the conversion above. The strip under the mouse
  // is asked first, and only if it declines does the focused strip get the turn.
  if (MixerStrip* hot = Strip(hotStrip_); hot && hot->OnMouseWheel(LOWORD(wParam), delta, client.x, client.y)) return TRUE;
  MixerStrip* focused = Strip(focusStrip_);
  if (!focused || !ready_) return TRUE;
  const UINT key = delta < 0 ? VK_DOWN : VK_UP;
  // The wheel acts as arrow keys on the focused part: a delta of -240 is VK_DOWN repeated twice.
  // Less than a full notch of 120 gives 0 and does nothing.
  const UINT repeat = static_cast<UINT>(std::abs(delta) / 120);
  if (repeat == 0) return TRUE;
  focused->OnKeyDown(key, repeat, 0);
  // The strip is looked up again because the key may have rebuilt the row. 0xC000 holds the two
  // top bits that a real WM_KEYUP carries in its flags.
  if (MixerStrip* still = Strip(focusStrip_)) still->OnKeyUp(key, repeat, 0xC000);
  return TRUE;
}

BOOL MixerView::PreTranslateMessage(MSG* msg) {
  // Counts nested calls together with WindowProc, since a key handler can open a menu or send
  // messages that come back in here.
  ++depth_;
  BOOL handled = FALSE;
  if (toolTip_ && msg->hwnd == m_hWnd) {
    MSG relay = *msg;
    ::SendMessage(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  // Only keys meant for this window go to the strip, not those of its children. A result of 0
  // passes the key on to the base class.
  if (msg->hwnd == m_hWnd && ready_ && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)) {
    if (MixerStrip* strip = Strip(focusStrip_)) {
      const UINT key = static_cast<UINT>(msg->wParam);
      const UINT repeat = LOWORD(msg->lParam), flags = HIWORD(msg->lParam);
      handled = (msg->message == WM_KEYDOWN ? strip->OnKeyDown(key, repeat, flags) : strip->OnKeyUp(key, repeat, flags)) != 0;
    }
  }
  if (--depth_ == 0) retired_.clear();
  return handled ? TRUE : CView::PreTranslateMessage(msg);
}

BOOL MixerView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // Output commands belong to the strip in menuStrip_. They count as handled even if that strip no
  // longer exists, so they do not reach another command target.
  if (id >= kOutputCommandFirst && id <= kOutputCommandLast && menuStrip_ != -1) {
    TrackStrip* strip = Track(menuStrip_);
    if (code == CN_UPDATE_COMMAND_UI && extra) {
      if (strip) strip->OnUpdateOutputCommand(static_cast<CCmdUI*>(extra));
      return TRUE;
    }
    if (code == CN_COMMAND) {
      if (strip) strip->OnOutputCommand(id);
      return TRUE;
    }
  }
  return CView::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT MixerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  ++depth_;
  LRESULT result = 0;
  bool handled = true;
  switch (message) {
    case WM_CREATE:
      result = CView::WindowProc(message, wParam, lParam);
      // The base class must create the view first; if it refuses with -1, no strips are built.
      if (result != -1) result = OnCreate();
      break;
    case WM_SIZE:
      CView::WindowProc(message, wParam, lParam);
      OnSize();
      break;
    case WM_PAINT: OnPaint(); break;
    case WM_ERASEBKGND: result = 1; break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: OnMouse(message, wParam, lParam); break;
    case WM_MOUSEWHEEL: result = OnMouseWheel(wParam, lParam); break;
    case WM_SETCURSOR: {
      MixerStrip* strip = LOWORD(lParam) == HTCLIENT ? Strip(hotStrip_) : nullptr;
      // A strip that sets no cursor leaves it to the default handling, which shows the class
      // arrow.
      if (strip && strip->OnSetCursor(LOWORD(lParam))) result = TRUE;
      else handled = false;
      break;
    }
    case WM_HSCROLL: OnHScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam))); break;
    case WM_KILLFOCUS:
      OnKillFocus(reinterpret_cast<HWND>(wParam));
      // The base class still sees the focus loss after the mixer's own cleanup.
      handled = false;
      break;
    case WM_TIMER:
      if (wParam == kMeterTimer) OnMeterTick();
      else handled = false;
      break;
    case WM_DESTROY:
      // The timer ends with the window, and the cleared id lets StartMeterTimer set a new one.
      if (meterTimer_) KillTimer(meterTimer_);
      meterTimer_ = 0;
      handled = false;
      break;
    default: handled = false; break;
  }
  if (!handled) result = CView::WindowProc(message, wParam, lParam);
  // Retired strips are freed only when the outermost call returns. In a nested message, a handler
  // further up the stack may still be running inside one of them.
  if (--depth_ == 0) retired_.clear();
  return result;
}
