/*
 * Runs the surround panner: a hideable frame and a child window that lays out, draws and operates
 * its own windowless parts. SetTrack binds the window to a document and track, and loads the
 * controls from them. Mouse, wheel and key input is turned into gestures on the pressed or focused
 * part: the handle writes through the multitrack view's control edit session, sliders and value
 * fields through PannerLevelEdit, and switches directly to the track. Failures in level and switch
 * edits travel as CQnException to the message entry points, which take an open level edit back and
 * report the code. An open edit belongs to the bound track, so it has to be closed before the
 * binding changes.
 */
#include "editor/tools/panner/surround_panner_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/document/edit_host.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/qn_exception.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/skin_text_edit.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/view/control_edit_session.h"
#include "editor/document/select_track_dialog.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "engine/core/track_interfaces.h"
#include "ui/controls.h"
#include "ui/menus.h"

namespace {

constexpr int kBackground = 88;
constexpr int kFieldImage = 89;
constexpr int kHandleImage = 90;
constexpr int kSwitchImage = 92;
constexpr int kLfeImage = 93;
constexpr UINT kStringTitle = 20474;
constexpr UINT kStringConstraintFirst = 20475;
constexpr UINT kStringTrackItem = 61293;
constexpr UINT kMenuConstraint = 420, kMenuTrack = 421, kMenuField = 422;
constexpr UINT kFormatCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Switch parts in id order with their bits and picture bases.
struct SwitchInfo {
  int part;
  uint32_t bit;
  int base;
  POINT at;
  UINT tip;
};
// An index in this table is also the index into switches_, so the two orders must stay the same.
// Create gives index 5 the LFE picture, which is why the LFE entry has to remain last.
constexpr SwitchInfo kSwitches[6] = {{kPannerFrontLeft, 1, 0, {22, 39}, 22028},   {kPannerCentre, 4, 4, {105, 39}, 22030},
                                     {kPannerFrontRight, 2, 8, {186, 39}, 22029}, {kPannerSurroundLeft, 16, 12, {22, 237}, 22032},
                                     {kPannerSurroundRight, 32, 16, {186, 237}, 22033}, {kPannerLfe, 8, 0, {13, 319}, 22031}};

int SwitchIndex(int part) {
  for (int i = 0; i < 6; ++i) {
    if (kSwitches[i].part == part) return i;
  }
  return -1;
}

bool IsArrow(UINT key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }

ToolFrameLink* MainFrame() { return RunningMainFrame<ToolFrameLink>(); }

std::string Text(UINT id) {
  ResourceText text;
  return text.Load(id);
}

// Falls back to the system arrow when the named cursor is not in the resources.
HCURSOR Cursor(const char* name) {
  HCURSOR cursor = LoadCursor(AfxGetInstanceHandle(), name);
  return cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
}

}  // namespace

// ---------------------------------------------------------------- value fields

int PannerValuePart::ValidateEdit() {
  SkinTextEdit* edit = Edit();
  if (!edit || !edit->m_hWnd) return 1;
  char text[256] = {};
  ::GetWindowText(edit->m_hWnd, text, sizeof(text));
  // A maximum of 0 marks the cutoff field, which follows other rules than the levels. "250" in a
  // field with maximum 200 becomes "200"; "70" in the cutoff field becomes "OFF". The edit
  // control's text is replaced only when validation changed it.
  const std::string valid = maximum > 0 ? ValidateLevelText(text, maximum) : ValidateCutoffText(text);
  if (valid != text) ::SetWindowText(edit->m_hWnd, valid.c_str());
  return 1;
}

// ---------------------------------------------------------------- frame

IMPLEMENT_DYNCREATE(CQnSurroundPannerFrame, CQnMiniFrame)

BOOL CQnSurroundPannerFrame::Create(CWnd* parent) {
  EnableCaptionSkin(33);
  const std::string title = Text(kStringTitle);
  return CQnMiniFrame::Create(nullptr, title.empty() ? "Surround Panner" : title.c_str(),
                              WS_POPUP | MFS_THICKFRAME | MFS_SYNCACTIVE, RECT{0, 0, 0, 0}, parent);
}

LRESULT CQnSurroundPannerFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Closing only hides the frame, so the panner keeps its state and can be shown again. The main
    // frame is told as well, because EnableParts asks it whether the panner should be visible.
    // Returning here keeps the default handling from destroying the window.
    if (ToolFrameLink* main = MainFrame()) main->SetSurroundPannerShown(FALSE);
    ShowWindow(SW_HIDE);
    return 0;
  }
  return CQnMiniFrame::WindowProc(message, wParam, lParam);
}

void InstallSurroundPanner() {
  ToolWindowHook<SurroundPannerHost>& hook = GetToolWindowHooks().surroundPanner;
  hook.createFrame = [](CFrameWnd* main) -> CFrameWnd* {
    auto* frame = new CQnSurroundPannerFrame;
    // A failed Create can already have destroyed the frame object, as MFC frames delete themselves
    // with their window. The lifetime flag is therefore fetched beforehand and outlives the frame,
    // so the delete below runs only if the object still exists.
    const std::shared_ptr<const bool> alive = frame->Lifetime();
    if (!frame->Create(main)) {
      if (*alive) delete frame;
      return nullptr;
    }
    return frame;
  };
  hook.createHosted = [](CFrameWnd* frame) -> SurroundPannerHost* {
    auto* wnd = new CQnSurroundPannerWnd;
    if (!wnd->Create(frame)) {
      delete wnd;
      return nullptr;
    }
    return wnd;
  };
}

// ---------------------------------------------------------------- window

IMPLEMENT_DYNCREATE(CQnSurroundPannerWnd, CView)

CQnSurroundPannerWnd::CQnSurroundPannerWnd() = default;

CQnSurroundPannerWnd::~CQnSurroundPannerWnd() {
  if (toolTip_ && ::IsWindow(toolTip_)) ::DestroyWindow(toolTip_);
  // Releases the pointer in case a handle drag had confined it; the confinement would otherwise
  // outlast the window.
  ClipCursor(nullptr);
}

BOOL CQnSurroundPannerWnd::Create(CFrameWnd* frame) {
  const char* cls = RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  // The background picture sets the window's size, and the part positions below are fixed pixels
  // on that picture.
  const SIZE size = GetSkinImageSize(kBackground);
  if (!CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, size.cx, size.cy), frame, AFX_IDW_PANE_FIRST)) return FALSE;
  const HWND owner = m_hWnd;
  auto text = [&](SkinTextPart& part, RECT r, int font, int colour) {
    part.Layout(owner, 0, 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
    CFont* f = GetStaticGdiObject(font);
    part.SetFont(f ? static_cast<HFONT>(f->GetSafeHandle()) : nullptr);
    part.SetTextColor(GetSkinColor(colour));
    part.SetFormat(kFormatCentred);
    part.SetBackground(kBackground);
  };
  text(trackLabel_, RECT{9, 11, 91, 27}, 4, 15);
  trackLabel_.SetReadOnly(1);
  text(constraintLabel_, RECT{116, 11, 214, 27}, 0, 16);
  constraintLabel_.SetReadOnly(1);
  for (int i = 0; i < 6; ++i) {
    SkinButtonPart& s = switches_[static_cast<size_t>(i)];
    s.SetImage(i == 5 ? kLfeImage : kSwitchImage, i == 5 ? 4 : 10);
    s.Layout(owner, 0, 0, kSwitches[i].at.x, kSwitches[i].at.y);
  }
  handle_.SetImage(kHandleImage, 1);
  // The geometry depends on the handle's cell size, so the image has to be set before the geometry
  // is built, and the handle is laid out only after that, at the centre the geometry computed.
  const SIZE cell = handle_.CellSize();
  geometry_ = SurroundPanGeometry(cell.cx, cell.cy);
  handle_.Layout(owner, 0, 0, geometry_.Handle().x, geometry_.Handle().y);
  auto slider = [&](SkinSliderPart& s, int y, int low, int high, int def) {
    s.Layout(owner, 0, 0, 7, y, 136, 15);
    s.SetOrientation(1);
    s.SetBackground(kBackground);
    s.SetMargins(94, 10, 0, 116);
    s.SetRange(low, high, def);
    s.SetValue(def);
  };
  slider(centreSlider_, 279, 0, 100, 100);
  // The range starts one below the lowest frequency: position 79 is "off", and 80 to 120 are the
  // cutoff itself.
  slider(cutoffSlider_, 364, kCutoffOffSlider, kCutoffHigh, kCutoffOffSlider);
  slider(lfeSlider_, 402, 0, 200, 100);
  text(centreValue_, RECT{153, 279, 204, 293}, 0, 16);
  text(cutoffValue_, RECT{153, 364, 204, 378}, 0, 16);
  text(lfeValue_, RECT{153, 404, 204, 418}, 0, 16);
  // These limits choose the validation rules: a positive one means a level field, and 0 means the
  // cutoff field.
  centreValue_.maximum = 100;
  lfeValue_.maximum = 200;
  cutoffValue_.maximum = 0;
  // The numbers are the fields' part ids, which OnValueEdited expects to tell them apart.
  centreValue_.SetNotify(this, 9);
  cutoffValue_.SetNotify(this, 12);
  lfeValue_.SetNotify(this, 14);
  for (PannerValuePart* v : {&centreValue_, &cutoffValue_, &lfeValue_}) v->SetEditMode(0);
  trackLabel_.tabStop = constraintLabel_.tabStop = 1;
  // The position in this list is the part's id: the centre slider is at 8, its value at 9, the LFE
  // value at 14. Tab order and hit testing walk the ids in the same order, so inserting a part
  // shifts the numbers used throughout this window.
  parts_ = {&trackLabel_,   &constraintLabel_, &switches_[0], &switches_[1], &switches_[2], &handle_,     &switches_[3],
            &switches_[4],  &centreSlider_,    &centreValue_, &switches_[5], &cutoffSlider_, &cutoffValue_, &lfeSlider_,
            &lfeValue_};
  constraintLabel_.SetText(Text(kStringConstraintFirst));
  toolTip_ = ::CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
  if (toolTip_) ::SendMessage(toolTip_, TTM_ACTIVATE, TRUE, 0);
  // Nothing is bound yet, so the controls start disabled until SetTrack supplies a document.
  EnableParts(0);
  return TRUE;
}

CDocument* CQnSurroundPannerWnd::BoundDocument() { return document_; }

bool CQnSurroundPannerWnd::FrameVisible() const {
  CWnd* frame = m_hWnd ? GetParent() : nullptr;
  return frame && frame->m_hWnd && frame->IsWindowVisible();
}

int64_t CQnSurroundPannerWnd::CursorPosition() const { return document_ ? document_->GetCursorPosition() : 0; }

CQnMultiTrackView* CQnSurroundPannerWnd::MultiTrackView() const {
  return document_ ? dynamic_cast<CQnMultiTrackView*>(document_->GetMultiTrackView()) : nullptr;
}

// Answers null without a document or without its multitrack view; OpenPanEdit then opens nothing,
// and the handle stays where it is.
ControlEditSession* CQnSurroundPannerWnd::ViewSession() const {
  CQnMultiTrackView* view = MultiTrackView();
  return view ? &view->ScalePane().Session() : nullptr;
}

// Ids other than 8 and 11 end up at the LFE slider, so callers check IsSlider first or pass fixed
// slider ids.
SkinSliderPart& CQnSurroundPannerWnd::Slider(int id) {
  return id == 8 ? centreSlider_ : id == 11 ? cutoffSlider_ : lfeSlider_;
}

PannerValuePart& CQnSurroundPannerWnd::Value(int id) {
  return id == 9 ? centreValue_ : id == 12 ? cutoffValue_ : lfeValue_;
}

bool CQnSurroundPannerWnd::IsSwitch(int id) const { return SwitchIndex(id) >= 0; }

uint32_t CQnSurroundPannerWnd::SwitchBit(int id) const {
  const int i = SwitchIndex(id);
  return i >= 0 ? kSwitches[i].bit : 0;
}

RECT CQnSurroundPannerWnd::PartRect(int id) const {
  RECT r{};
  Part(id)->GetRect(&r);
  return r;
}

void CQnSurroundPannerWnd::Report(HRESULT code) {
  if (ViewAppLink* app = GetViewAppLink()) app->GetAppHost()->ReportError(code, MB_ICONWARNING);
}

// ---------------------------------------------------------------- binding

void CQnSurroundPannerWnd::SetTrack(CDocument* document, LONG track, BOOL force) {
  // A document of another kind becomes null through the cast and is treated as having no document
  // at all.
  SetTrack(dynamic_cast<CQnMultiTrackDoc*>(document), track, force);
}

void CQnSurroundPannerWnd::SetTrack(CQnMultiTrackDoc* document, LONG track, BOOL force) {
  if (!force && document == document_ && track == track_) return;
  // Open edits are settled while track_ still names their track, because ClosePanEdit passes it to
  // the session. A pan edit is ended, whereas a level edit is taken back.
  if (panSession_) ClosePanEdit();
  if (levelEdit_ && levelEdit_->IsOpen()) CancelLevelEdit();
  document_ = document;
  track_ = track;
  speakers_ = 0;
  if (document && document->GetSurroundFlag()) {
    const LONG count = document->GetTrackCount();
    // The track is brought into the document's range: with 4 tracks, 7 becomes 3 and -1 becomes 0.
    // Without tracks it becomes -1, and EnableParts, which reads track_, then leaves only the
    // labels active.
    if (count < 1) track_ = -1;
    else if (track_ < 0) track_ = 0;
    else if (track_ >= count) track_ = count - 1;
    EnableParts(1);
    char label[16] = "";
    if (track_ >= 0) std::snprintf(label, sizeof label, "%d", static_cast<int>(track_) + 1);
    trackLabel_.SetText(label);
    // A PannerLevelEdit is fixed to one document and track, so each binding gets a new one; the
    // three updates below read their values through it.
    levelEdit_ = std::make_unique<PannerLevelEdit>(document, track_);
    SetPosition(CursorPosition());
    UpdateCenterLevel();
    UpdateLfeLevel();
    UpdateLfeCutoff();
    if (track_ >= 0) ReadSpeakers(document, track_, &speakers_);
  } else {
    trackLabel_.SetText("");
    levelEdit_.reset();
    EnableParts(0);
  }
  if (FrameVisible()) Invalidate(FALSE);
}

void CQnSurroundPannerWnd::EnableParts(int flag) {
  enabled_.fill(flag != 0);
  // A document without tracks still leaves the track label usable. The constraint label stays
  // active in all cases, since a constraint belongs to the window and not to a track.
  if (flag && document_ && track_ < 0) {
    enabled_.fill(false);
    enabled_[kPannerTrackLabel] = true;
  }
  enabled_[kPannerConstraintLabel] = true;
  for (int id : {8, 11, 13}) Slider(id).SetMargins(enabled_[static_cast<size_t>(id)] ? 94 : 96, -1, -1, -1);
  CWnd* frame = m_hWnd ? GetParent() : nullptr;
  if (!frame || !frame->m_hWnd) return;
  ToolFrameLink* main = MainFrame();
  // A document that is not surround hides the whole frame. Otherwise the main frame's setting
  // decides, and SW_SHOWNA brings the panner up without taking the activation from the window in
  // use.
  if (document_ && !document_->GetSurroundFlag()) frame->ShowWindow(SW_HIDE);
  else if (main && main->IsSurroundPannerShown()) frame->ShowWindow(SW_SHOWNA);
  else frame->ShowWindow(SW_HIDE);
}

void CQnSurroundPannerWnd::SetPosition(int64_t position) {
  if (!document_ || track_ < 0) return;
  const float x = document_->GetEnvelopeValue(track_, kParamPan, position);
  const float y = document_->GetEnvelopeValue(track_, kParamFrontRear, position);
  if (geometry_.MoveFromValues(x, y)) {
    const POINT h = geometry_.Handle();
    handle_.Layout(m_hWnd, 0, 0, h.x, h.y);
  }
  // The field is redrawn even when the handle did not move, so a change in the parts' state shows
  // as well.
  RedrawRegion(kPanField);
}

void CQnSurroundPannerWnd::Follow(LONG track, int64_t position, void* source) {
  // Drops notifications that this window sent itself, and those arriving during a pan edit, which
  // would pull the handle away from the user. Both pointer forms are compared because the host
  // base may lie at another address than the window object. Track -1 stands for any track.
  if (source == this || source == static_cast<SurroundPannerHost*>(this) || panSession_) return;
  if (track != -1 && track != track_) return;
  SetPosition(position);
}

// ---------------------------------------------------------------- pan edits

void CQnSurroundPannerWnd::OpenPanEdit() {
  // Does nothing while an edit is open, so repeated calls within one gesture stay in one undo
  // step. The transport's idle state at the start is kept for ApplyHandle, which ends the gesture
  // when that state changes.
  if (panSession_ || track_ < 0) return;
  ControlEditSession* session = ViewSession();
  if (!session) return;
  session->BeginPanEdit(track_);
  panSession_ = session;
  panIdle_ = session->TransportWasIdle();
}

void CQnSurroundPannerWnd::ClosePanEdit() {
  // The session remembered at the opening is the one closed, not whichever the view would answer
  // now.
  if (panSession_) panSession_->EndPanEdit(track_);
  panSession_ = nullptr;
}

void CQnSurroundPannerWnd::MoveHandle(POINT wanted) {
  if (geometry_.MoveByUser(wanted)) {
    const POINT h = geometry_.Handle();
    handle_.Layout(m_hWnd, 0, 0, h.x, h.y);
  }
  RedrawRegion(kPanField);
}

void CQnSurroundPannerWnd::ApplyHandle() {
  if (!panSession_ || !document_) return;
  CQnMultiTrackView* view = MultiTrackView();
  // Without a view the transport counts as idle.
  const bool idle = !view || view->IsTransportIdle();
  if (idle != (panIdle_ != FALSE)) {
    // The transport started or stopped: the drag ends here.
    ClosePanEdit();
    // The part gets a button-up of its own, because the real one will find pressedPart_ cleared
    // and do nothing. In a keyboard gesture no part is pressed, and this step is skipped.
    if (pressedPart_ >= 0) {
      POINT at{};
      GetCursorPos(&at);
      ScreenToClient(&at);
      Part(pressedPart_)->OnLButtonUp(0, at.x, at.y);
    }
    ClipCursor(nullptr);
    pressedPart_ = hoverPart_ = -1;
    // The pointer may be resting, so a cursor message is posted to bring its shape up to date
    // without waiting for a movement.
    PostMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // A null source passes the sender test in Follow, so the panner may take up the new state too;
    // the normal step below names itself as the source and is ignored there.
    document_->NotifyMixingChanged(track_, CursorPosition(), nullptr);
    return;
  }
  float x = 0, y = 0;
  // y comes out in screen sense, -1 at the top, and is passed on that way. SetPosition reads the
  // opposite sense, where +1 is the top, and ValuesToHandle negates it.
  geometry_.HandleToValues(geometry_.Handle(), &x, &y);
  panSession_->SetSurroundPan(track_, x, y);
  if (view) view->OnControllerStateChanged(1);
  document_->NotifyMixingChanged(track_, CursorPosition(), static_cast<SurroundPannerHost*>(this));
}

void CQnSurroundPannerWnd::ResetPan() {
  if (!document_ || track_ < 0) return;
  // Opening and closing an edit around the one write makes the reset a gesture of its own. If an
  // edit is already open it is used and closed here.
  OpenPanEdit();
  if (!panSession_) return;
  panSession_->SetSurroundPan(track_, 0, 0);
  ClosePanEdit();
  document_->NotifyMixingChanged(track_, CursorPosition(), nullptr);
  SetPosition(CursorPosition());
}

bool CQnSurroundPannerWnd::CanReset() {
  if (!document_ || track_ < 0) return false;
  const int64_t at = CursorPosition();
  return document_->GetEnvelopeValue(track_, kParamPan, at) != 0 || -document_->GetEnvelopeValue(track_, kParamFrontRear, at) != 0;
}

void CQnSurroundPannerWnd::SetConstraint(int constraint) {
  geometry_.SetConstraint(constraint);
  // The label is taken from what the geometry accepted, since an out-of-range constraint becomes
  // none. The strings are numbered in constraint order: constraint 3 shows string 20478.
  constraintLabel_.SetText(Text(kStringConstraintFirst + static_cast<UINT>(geometry_.Constraint())));
  InvalidatePart(kPannerConstraintLabel);
}

// ---------------------------------------------------------------- levels

void CQnSurroundPannerWnd::UpdateCenterLevel() {
  if (!levelEdit_) return;
  // The value is read back from the track, not from the slider, so after a cancelled or failed
  // edit the controls return to what the track really holds.
  const int v = levelEdit_->CentreSlider();
  centreSlider_.SetValue(v);
  centreValue_.SetText(std::to_string(v));
  if (FrameVisible()) InvalidatePart(8), InvalidatePart(9);
}

void CQnSurroundPannerWnd::UpdateLfeLevel() {
  if (!levelEdit_) return;
  const int v = levelEdit_->LfeSlider();
  lfeSlider_.SetValue(v);
  lfeValue_.SetText(std::to_string(v));
  if (FrameVisible()) InvalidatePart(13), InvalidatePart(14);
}

void CQnSurroundPannerWnd::UpdateLfeCutoff() {
  if (!levelEdit_) return;
  const LfeCutoff cutoff = levelEdit_->Cutoff();
  cutoffSlider_.SetValue(CutoffToSlider(cutoff));
  cutoffValue_.SetText(CutoffText(cutoff));
  if (FrameVisible()) InvalidatePart(11), InvalidatePart(12);
}

void CQnSurroundPannerWnd::BeginLevelEdit(int id) {
  if (!levelEdit_ || track_ < 0) return;
  const HRESULT hr = levelEdit_->Begin(id);
  // The callers catch this in WindowProc, PreTranslateMessage or OnValueEdited; a new caller needs
  // such a handler too.
  if (hr < 0) throw CQnException(hr);
}

void CQnSurroundPannerWnd::PreviewLevel(int id) {
  if (!levelEdit_ || !levelEdit_->IsOpen()) return;
  const int v = Slider(id).Value();
  const HRESULT hr = levelEdit_->Preview(id, v);
  if (hr < 0) throw CQnException(hr);
  // A slider's value field has the next id, so 11 writes to 12. Cutoff position 79 shows as "OFF",
  // 95 as "95".
  Value(id + 1).SetText(id == 11 ? CutoffText(CutoffFromSlider(v)) : std::to_string(v));
  InvalidatePart(id + 1);
}

void CQnSurroundPannerWnd::FinishLevel(int id) {
  if (!levelEdit_ || !levelEdit_->IsOpen()) return;
  // Released away from any slider: the edit is taken back.
  const int at = IsSlider(id) ? id : -1;
  // The id is the slider under the pointer, which need not be the one the edit began on; Finish
  // compares the two and cancels when they differ. The controls are refreshed before a failure is
  // thrown, so they are right in either case.
  const HRESULT hr = at >= 0 ? levelEdit_->Finish(at, Slider(at).Value()) : levelEdit_->Cancel();
  UpdateCenterLevel();
  UpdateLfeLevel();
  UpdateLfeCutoff();
  if (hr < 0) throw CQnException(hr);
}

void CQnSurroundPannerWnd::CancelLevelEdit() {
  if (!levelEdit_) return;
  const HRESULT hr = levelEdit_->Cancel();
  UpdateCenterLevel();
  UpdateLfeLevel();
  UpdateLfeCutoff();
  if (hr < 0) throw CQnException(hr);
}

void CQnSurroundPannerWnd::OnValueEdited(int id) {
  if (id != 9 && id != 12 && id != 14) return;
  if (!levelEdit_ || track_ < 0) return;
  // A typed value has no preview steps: the edit is begun and finished in one go, under the
  // field's own id. "42.7" in a level field becomes slider 42 and is written as 0.42. Failures are
  // caught here, because the call comes from the field's notification.
  try {
    BeginLevelEdit(id);
    const std::string text = Value(id).Text();
    const int slider = id == 12 ? CutoffToSlider(CutoffFromText(text)) : LevelTextToSlider(text);
    const HRESULT hr = levelEdit_->Finish(id, slider);
    UpdateCenterLevel();
    UpdateLfeLevel();
    UpdateLfeCutoff();
    if (hr < 0) throw CQnException(hr);
  } catch (const CQnException& e) {
    // Harmless after a failed Finish, which has already dropped the group: Cancel then only
    // answers S_FALSE.
    if (levelEdit_) levelEdit_->Cancel();
    Report(e.Code());
  }
}

// ---------------------------------------------------------------- switches

void CQnSurroundPannerWnd::FlipSwitch(int part) {
  if (!document_ || track_ < 0 || !IsSwitch(part)) return;
  // On failure speakers_ is unchanged, so the repaint below shows the switch in its former state
  // before the error is thrown.
  const HRESULT hr = FlipSpeaker(document_, track_, SwitchBit(part), &speakers_);
  InvalidatePart(part);
  if (hr < 0) throw CQnException(hr);
}

// ---------------------------------------------------------------- menus

std::vector<std::pair<std::string, UINT>> CQnSurroundPannerWnd::TrackMenuItems() const {
  std::vector<std::pair<std::string, UINT>> items;
  const LONG count = document_ ? std::min<LONG>(document_->GetTrackCount(), kMenuTracksShown) : 0;
  const std::string format = Text(kStringTrackItem);
  for (LONG i = 1; i <= count; ++i) {
    char text[64];
    // The number is passed twice, for the menu key and the name: with the built-in format, track 3
    // reads "&3. Track03".
    std::snprintf(text, sizeof text, format.empty() ? "&%d. Track%02d" : format.c_str(), static_cast<int>(i), static_cast<int>(i));
    // Counting starts at 1 because kCommandTrackList itself is the command that opens the track
    // selection dialog.
    items.emplace_back(text, kCommandTrackList + static_cast<UINT>(i));
  }
  return items;
}

void CQnSurroundPannerWnd::DropClickOn(int label) {
  MSG msg{};
  const RECT r = PartRect(label);
  // The click that dismisses a popup menu can still be waiting in the queue; if it fell on the
  // label it would open the menu again at once. The message is first only looked at, and removed
  // only when it lies inside the label, so clicks elsewhere keep their effect.
  if (PeekMessage(&msg, m_hWnd, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
    const POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    if (PtInRect(&r, p)) PeekMessage(&msg, m_hWnd, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
  }
}

void CQnSurroundPannerWnd::ShowTrackMenu() {
  HMENU resource = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMenuTrack));
  if (!resource) return;
  HMENU popup = GetSubMenu(resource, 0);
  // The resource's first item is replaced by the track list; the running position keeps the tracks
  // in order above whatever follows.
  DeleteMenu(popup, 0, MF_BYPOSITION);
  UINT position = 0;
  for (const auto& [text, id] : TrackMenuItems()) InsertMenu(popup, position++, MF_BYPOSITION | MF_STRING, id, text.c_str());
  const RECT r = PartRect(kPannerTrackLabel);
  POINT at{r.left, r.bottom};
  ClientToScreen(&at);
  CWnd* frame = GetParent();
  // The frame owns the popup, since MFC's frame windows send the update calls for their menus;
  // these reach OnCmdMsg, which sets the check marks and enabled states.
  TrackPopupMenu(popup, TPM_LEFTALIGN, at.x, at.y, 0, frame ? frame->m_hWnd : m_hWnd, nullptr);
  // Destroying the loaded menu also destroys its submenu, so the popup needs no call of its own.
  DestroyMenu(resource);
  DropClickOn(kPannerTrackLabel);
}

void CQnSurroundPannerWnd::ShowConstraintMenu() {
  HMENU resource = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMenuConstraint));
  if (!resource) return;
  const RECT r = PartRect(kPannerConstraintLabel);
  POINT at{r.left, r.bottom};
  ClientToScreen(&at);
  CWnd* frame = GetParent();
  TrackPopupMenu(GetSubMenu(resource, 0), TPM_LEFTALIGN, at.x, at.y, 0, frame ? frame->m_hWnd : m_hWnd, nullptr);
  DestroyMenu(resource);
  DropClickOn(kPannerConstraintLabel);
}

BOOL CQnSurroundPannerWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // extra is a CCmdUI only for update calls. Notification codes other than commands and updates go
  // straight to the base class.
  const bool update = code == CN_UPDATE_COMMAND_UI && extra;
  if (code != CN_COMMAND && !update) return CView::OnCmdMsg(id, code, extra, handlerInfo);
  auto* ui = static_cast<CCmdUI*>(extra);
  if (id >= kCommandConstraintFirst && id <= kCommandConstraintFirst + 5) {
    if (update) {
      ui->Enable(TRUE);
      ui->SetRadio(static_cast<int>(id - kCommandConstraintFirst) == geometry_.Constraint());
    } else {
      // The six command ids follow the PanConstraint values, so the offset from the first is the
      // constraint itself.
      SetConstraint(static_cast<int>(id - kCommandConstraintFirst));
    }
    return TRUE;
  }
  if (id == kCommandResetPan) {
    if (update) ui->Enable(CanReset());
    else ResetPan();
    return TRUE;
  }
  if (id == kCommandTrackList) {
    if (update) {
      ui->Enable(document_ && document_->GetTrackCount() > 0);
    } else if (document_) {
      SelectTrackDialog dialog(document_->GetMultiTrack(), this);
      // The dialog can return several tracks, but the panner shows one and takes the first.
      if (dialog.DoModal() == IDOK && !dialog.chosen.empty()) SetTrack(document_, dialog.chosen.front(), FALSE);
    }
    return TRUE;
  }
  if (id >= kCommandTrackFirst && id <= kCommandTrackFirst + 9) {
    const LONG track = static_cast<LONG>(id - kCommandTrackFirst);
    if (update) {
      ui->Enable(TRUE);
      ui->SetCheck(track == track_ ? 1 : 0);
    } else {
      SetTrack(document_, track, FALSE);
    }
    return TRUE;
  }
  return CView::OnCmdMsg(id, code, extra, handlerInfo);
}

// ---------------------------------------------------------------- keyboard

int CQnSurroundPannerWnd::OnPartKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_TAB) {
    const int old = focusPart_;
    if (old >= 0) {
      Part(old)->OnKillFocus();
      InvalidatePart(old);
    }
    const bool back = GetKeyState(VK_SHIFT) < 0;
    int id = old;
    // Adding the count less one steps backwards by one under the modulo, so the part before 0 is
    // the last. The step limit ends the search when no other part takes the focus.
    for (int step = 0; step < kPannerPartCount; ++step) {
      id = (id + (back ? kPannerPartCount - 1 : 1)) % kPannerPartCount;
      if (id < 0) id += kPannerPartCount;
      if (enabled_[static_cast<size_t>(id)] && Part(id)->tabStop) break;
    }
    if (enabled_[static_cast<size_t>(id)]) focusPart_ = id;
    if (focusPart_ >= 0) InvalidatePart(focusPart_);
    return 1;
  }
  if (key == VK_ESCAPE && leftDown_) {
    // Escape acts only on a handle or slider drag. The handle's edit is ended, while the slider's
    // is taken back.
    if (pressedPart_ != kPannerHandle && !IsSlider(pressedPart_)) return 0;
    if (pressedPart_ == kPannerHandle) ClosePanEdit();
    else CancelLevelEdit();
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(&at);
    Part(pressedPart_)->OnLButtonUp(0, at.x, at.y);
    ClipCursor(nullptr);
    // With no pressed part, the button-up that follows later finds nothing to finish.
    pressedPart_ = hoverPart_ = -1;
    PostMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return 1;
  }
  const int f = focusPart_;
  if (f < 0 || !enabled_[static_cast<size_t>(f)]) return 0;
  if (key == VK_SPACE) {
    // A switch cannot be flipped while a pan edit is open.
    if (panSession_ || !IsSwitch(f)) return 0;
    if (!Part(f)->OnKeyDown(key, repeat, flags)) return 0;
    FlipSwitch(f);
    return 1;
  }
  SkinPart* part = Part(f);
  int accepted = 0;
  // The handle and the labels react to arrows only; on a label any arrow opens its menu. Other
  // parts decide for themselves which keys they take.
  if (f == kPannerHandle || f == kPannerTrackLabel || f == kPannerConstraintLabel) accepted = IsArrow(key) ? 1 : 0;
  else accepted = part->OnKeyDown(key, repeat, flags);
  if (!accepted) return 0;
  // This is the previous-state bit of WM_KEYDOWN. Without the test, a held key would open an edit
  // and count as another pressed key on each repeat.
  const bool autoRepeat = (flags & 0x4000) != 0;
  if (!autoRepeat) {
    if (f == kPannerHandle) OpenPanEdit();
    if (IsSlider(f)) {
      if (!HasLevelEdit()) BeginLevelEdit(f);
      // Counts the keys held on a slider, so that the edit ends with the last release: with Left
      // and Right both down the count is 2, the first release leaves 1 and the second finishes.
      ++pendingKeys_;
    }
  }
  if (f == kPannerTrackLabel) {
    ShowTrackMenu();
  } else if (f == kPannerConstraintLabel) {
    ShowConstraintMenu();
  } else if (f == kPannerHandle) {
    if (!panSession_) return 1;
    UINT k = key;
    // On a diagonal the geometry looks only at the wanted x, so a vertical key alone would do
    // nothing. Up and Down are therefore turned into the horizontal direction that leads the same
    // way along the line: on the up-right diagonal, Up becomes Right.
    if (geometry_.Constraint() == kDiagonalDown) k = key == VK_UP ? VK_RIGHT : key == VK_DOWN ? VK_LEFT : key;
    if (geometry_.Constraint() == kDiagonalUp) k = key == VK_UP ? VK_LEFT : key == VK_DOWN ? VK_RIGHT : key;
    POINT at = geometry_.Handle();
    if (k == VK_LEFT) at.x -= 2;
    if (k == VK_RIGHT) at.x += 2;
    if (k == VK_UP) at.y -= 2;
    if (k == VK_DOWN) at.y += 2;
    // An arrow step moves the wanted position by two pixels and takes the same path as a drag, so
    // constraints and the transport check apply to it as well.
    MoveHandle(at);
    ApplyHandle();
  } else if (IsSlider(f)) {
    PreviewLevel(f);
  }
  return 1;
}

int CQnSurroundPannerWnd::OnPartKeyUp(UINT key, UINT, UINT) {
  const int f = focusPart_;
  if (f == kPannerHandle) {
    // Home resets the pan when the key is released, not when it is pressed.
    if (key == VK_HOME) {
      ResetPan();
      return 1;
    }
    if (IsArrow(key)) {
      ClosePanEdit();
      return 1;
    }
    return 0;
  }
  // Home sets a slider's default like an arrow step, and its release records it the same way.
  if (IsSlider(f) && (IsArrow(key) || key == VK_HOME) && HasLevelEdit()) {
    const int before = pendingKeys_;
    if (pendingKeys_ > 0) --pendingKeys_;
    // Finishes at a count of 1 or 0, so an edit that no counted key belongs to is also closed
    // here.
    if (before <= 1) {
      pendingKeys_ = 0;
      FinishLevel(f);
    }
    return 1;
  }
  return 0;
}

BOOL CQnSurroundPannerWnd::PreTranslateMessage(MSG* msg) {
  if (toolTip_ && msg->hwnd == m_hWnd) {
    // The tooltip control sees mouse messages only when they are relayed; it gets a copy, so msg
    // itself is not touched.
    MSG relay = *msg;
    ::SendMessage(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  // Keys are taken before dispatch, and only those addressed to this window: typing in a value
  // field's edit control goes its normal way. Keys no part accepts continue to the base class.
  if (msg->hwnd == m_hWnd && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)) {
    try {
      const UINT key = static_cast<UINT>(msg->wParam), repeat = LOWORD(msg->lParam), flags = HIWORD(msg->lParam);
      if ((msg->message == WM_KEYDOWN ? OnPartKeyDown(key, repeat, flags) : OnPartKeyUp(key, repeat, flags)) != 0) return TRUE;
    } catch (const CQnException& e) {
      if (levelEdit_ && levelEdit_->IsOpen()) levelEdit_->Cancel();
      // The count is cleared along with the edit; otherwise the next key's release would not reach
      // the finishing count.
      pendingKeys_ = 0;
      Report(e.Code());
      return TRUE;
    }
  }
  return CView::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- mouse

int CQnSurroundPannerWnd::HitPart(POINT p, int* code) const {
  // Where parts overlap the lowest enabled id wins. The code is the part's own answer, kept by the
  // mouse handler for choosing the slider cursor.
  for (int id = 0; id < kPannerPartCount; ++id) {
    if (!enabled_[static_cast<size_t>(id)]) continue;
    const int c = Part(id)->HitTest(p.x, p.y);
    if (c) {
      if (code) *code = c;
      return id;
    }
  }
  if (code) *code = 0;
  return -1;
}

void CQnSurroundPannerWnd::SetTipFor(int part) {
  if (!toolTip_ || part == tipPart_) return;
  // Old tools are deleted from the highest id down before the new one is added with id 0. Only
  // switches have tips, so over other parts the list stays empty.
  for (LRESULT n = ::SendMessage(toolTip_, TTM_GETTOOLCOUNT, 0, 0); n > 0; --n) {
    TOOLINFO tool{sizeof(TOOLINFO), 0, m_hWnd, static_cast<UINT_PTR>(n - 1), {}, nullptr, nullptr, 0};
    ::SendMessage(toolTip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  }
  tipPart_ = part;
  const int i = SwitchIndex(part);
  if (i < 0) return;
  tipText_ = Text(kSwitches[i].tip);
  TOOLINFO tool{sizeof(TOOLINFO), 0, m_hWnd, 0, PartRect(part), nullptr, tipText_.data(), 0};
  ::SendMessage(toolTip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
}

void CQnSurroundPannerWnd::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts to short keep the sign: a drag past the left edge sends 0xFFF6, which has to be read
  // as -10 and not 65526.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  const UINT flags = static_cast<UINT>(wParam);
  const int previousHover = hoverPart_;
  // Updated for each mouse message, so the cases below compare the pressed part with the part now
  // under the pointer.
  hoverPart_ = HitPart(p, &hoverCode_);
  switch (message) {
    case WM_MOUSEMOVE:
      SetTipFor(hoverPart_);
      if (!(flags & MK_LBUTTON) || pressedPart_ < 0) return;
      if (pressedPart_ == kPannerHandle) {
        // grab_ is the distance from the handle's corner to the press point, so the handle does
        // not jump to the pointer. Pressed at (110, 145) with the handle at (105, 138), grab_ is
        // (5, 7), and a pointer at (130, 145) asks for (125, 138).
        MoveHandle(POINT{p.x - grab_.x, p.y - grab_.y});
        ApplyHandle();
      } else if (IsSlider(pressedPart_)) {
        Slider(pressedPart_).OnMouseMove(flags, p.x, p.y);
        PreviewLevel(pressedPart_);
      } else if (IsSwitch(pressedPart_)) {
        // A pressed switch looks pressed only while the pointer is over it, so it needs a repaint
        // just when the hovered part changes.
        if (previousHover != hoverPart_) InvalidatePart(pressedPart_);
      } else {
        Part(pressedPart_)->OnMouseMove(flags, p.x, p.y);
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (message == WM_LBUTTONDOWN) leftDown_ = true;
      if (GetFocus() != this) SetFocus();
      pressedPart_ = hoverPart_;
      if (pressedPart_ < 0) return;
      // A press moves the keyboard focus to the part, and the part that had it is told and redrawn
      // without its focus frame.
      if (pressedPart_ != focusPart_) {
        if (focusPart_ >= 0) {
          Part(focusPart_)->OnKillFocus();
          InvalidatePart(focusPart_);
        }
        focusPart_ = pressedPart_;
      }
      SkinPart* part = Part(pressedPart_);
      if (message == WM_LBUTTONDOWN) part->OnLButtonDown(flags, p.x, p.y);
      else part->OnRButtonDown(flags, p.x, p.y);
      if (pressedPart_ == kPannerHandle) {
        if (message == WM_LBUTTONDOWN) {
          OpenPanEdit();
          const POINT h = geometry_.Handle();
          grab_ = POINT{p.x - h.x, p.y - h.y};
          RECT clip = kPanField;
          // ClipCursor works in screen coordinates; the rectangle's two corners are converted as
          // two points. The pointer is then held inside the pan field until the button goes up.
          MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&clip), 2);
          ClipCursor(&clip);
        }
        InvalidatePart(kPannerHandle);
      } else if (IsSlider(pressedPart_)) {
        // Either button opens the edit, but only the left one sets the slider at once. Both
        // button-up cases end it through FinishLevel.
        BeginLevelEdit(pressedPart_);
        if (message == WM_LBUTTONDOWN) PreviewLevel(pressedPart_);
      } else {
        InvalidatePart(pressedPart_);
      }
      return;
    }
    case WM_LBUTTONUP: {
      leftDown_ = false;
      if (pressedPart_ < 0) return;
      const int part = pressedPart_;
      // Labels and switches act only when released over the part that was pressed, so dragging
      // away abandons the click. Sliders pass on the slider under the pointer, or -1, and
      // FinishLevel decides whether to keep the value.
      if (part == kPannerTrackLabel && hoverPart_ == part) ShowTrackMenu();
      else if (part == kPannerConstraintLabel && hoverPart_ == part) ShowConstraintMenu();
      else if (IsSwitch(part) && hoverPart_ == part) FlipSwitch(part);
      else if (part == kPannerHandle) ClosePanEdit();
      else if (IsSlider(part)) FinishLevel(IsSlider(hoverPart_) ? hoverPart_ : -1);
      // Tested again because the menus above run their own message loop, in which losing the focus
      // can clear pressedPart_. The local copy still names the part to repaint.
      if (pressedPart_ >= 0) Part(pressedPart_)->OnLButtonUp(flags, p.x, p.y);
      ClipCursor(nullptr);
      pressedPart_ = -1;
      InvalidatePart(part);
      return;
    }
    case WM_RBUTTONUP: {
      if (pressedPart_ < 0) return;
      const int part = pressedPart_;
      Part(part)->OnRButtonUp(flags, p.x, p.y);
      if (IsSlider(part)) FinishLevel(IsSlider(hoverPart_) ? hoverPart_ : -1);
      pressedPart_ = -1;
      InvalidatePart(part);
      return;
    }
    case WM_LBUTTONDBLCLK:
      if (hoverPart_ == kPannerHandle) {
        // The first press of the double-click has already opened and closed its own pan edit, so
        // the reset gets a separate one.
        ResetPan();
      } else if (hoverPart_ == 8 || hoverPart_ == 9 || hoverPart_ > kPannerLfe) {
        Part(hoverPart_)->OnLButtonDblClk(flags, p.x, p.y);
      } else {
        // The window class asks for double-clicks, so the second of two quick presses arrives
        // here. Treating it as an ordinary press lets a switch be flipped twice in a row.
        OnMouse(WM_LBUTTONDOWN, wParam, lParam);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------- drawing

void CQnSurroundPannerWnd::InvalidatePart(int id) {
  if (!m_hWnd || id < 0) return;
  RECT r = PartRect(id);
  if (id == kPannerHandle) {
    // The handle's area comes from the geometry, which knows its position, and its cell size. The
    // two extra pixels match the margin that DrawParts allows for.
    const POINT h = geometry_.Handle();
    const SIZE c = handle_.CellSize();
    r = RECT{h.x, h.y, h.x + c.cx, h.y + c.cy};
  }
  InflateRect(&r, 2, 2);
  InvalidateRect(&r, FALSE);
}

RECT CQnSurroundPannerWnd::FocusRect() const {
  RECT r{};
  // An empty rectangle means that no focus is to be shown; DrawFocus tests for it.
  if (focusPart_ < 0 || !enabled_[static_cast<size_t>(focusPart_)] || !Part(focusPart_)->tabStop) return r;
  Part(focusPart_)->GetFocusRect(&r);
  return r;
}

void CQnSurroundPannerWnd::DrawFocus(HDC dc) {
  const RECT r = FocusRect();
  if (!IsRectEmpty(&r)) DrawFocusRect(dc, &r);
}

void CQnSurroundPannerWnd::DrawParts(HDC dc, const RECT& rect) {
  auto meets = [&](const RECT& r) {
    // Grown by the same two pixels as the invalidated areas, so a part touched only at its margin
    // is still redrawn.
    RECT common{}, grown = r;
    InflateRect(&grown, 2, 2);
    return IntersectRect(&common, &grown, &rect) != FALSE;
  };
  DrawSkinImagePart(dc, kBackground, rect.left, rect.top, rect.right, rect.bottom, rect.left, rect.top);
  RECT field{};
  // The field picture is drawn only while the handle is enabled; otherwise the plain background
  // shows. The source offset is taken from the field's corner, so a partial repaint fits the rest.
  if (enabled_[kPannerHandle] && IntersectRect(&field, &rect, &kPanField)) {
    DrawSkinImagePart(dc, kFieldImage, field.left, field.top, field.right, field.bottom, field.left - kPanField.left,
                      field.top - kPanField.top);
  }
  // Drawing goes from back to front: the handle has to come after the field picture, or it would
  // be covered.
  const POINT h = geometry_.Handle();
  const SIZE c = handle_.CellSize();
  if (meets(RECT{h.x, h.y, h.x + c.cx, h.y + c.cy})) handle_.DrawState(dc, enabled_[kPannerHandle] ? 0 : 1);
  for (int id : {8, 11, 13}) {
    if (meets(PartRect(id))) Slider(id).Draw(dc);
  }
  for (int id : {9, 14, 12}) {
    if (meets(PartRect(id))) Value(id).Draw(dc);
  }
  if (meets(PartRect(1))) constraintLabel_.Draw(dc);
  if (meets(PartRect(0))) trackLabel_.Draw(dc);
  for (int i = 0; i < 6; ++i) {
    const int id = kSwitches[i].part;
    if (!meets(PartRect(id))) continue;
    const bool pressed = pressedPart_ == id && hoverPart_ == id;
    const bool on = (speakers_ & kSwitches[i].bit) != 0;
    // The centre switch has base 4: on is cell 4, off is 5, and pressed adds 2, giving 6 or 7. The
    // LFE picture is arranged differently, with off at 0, on at 4 and pressed again adding 2.
    const int cell = id == kPannerLfe ? (on ? 4 : 0) + (pressed ? 2 : 0) : kSwitches[i].base + (on ? 0 : 1) + (pressed ? 2 : 0);
    switches_[static_cast<size_t>(i)].DrawState(dc, cell);
  }
}

void CQnSurroundPannerWnd::PaintField(HDC dc, const RECT& clip) { DrawParts(dc, clip); }

void CQnSurroundPannerWnd::RedrawRegion(const RECT& rect) {
  if (!m_hWnd || !IsWindowVisible()) return;
  RECT area = rect;
  InflateRect(&area, 2, 2);
  RECT client{};
  GetClientRect(&client);
  // Draws straight to the screen without waiting for a paint message, so the handle keeps up with
  // a drag. The offscreen surface has the client area's size, which lets both use the same
  // coordinates; only the requested area is copied.
  HDC screen = ::GetDC(m_hWnd);
  if (!screen) return;
  OffscreenDC offscreen;
  if (HDC dc = offscreen.Create(screen, client)) {
    DrawParts(dc, area);
    RECT focus = FocusRect(), common{};
    // DrawFocusRect inverts pixels, so it is applied to the freshly drawn offscreen picture; on
    // the old screen contents it could erase the frame.
    if (GetFocus() == this && IntersectRect(&common, &focus, &area)) DrawFocus(dc);
    BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top, SRCCOPY);
  }
  ::ReleaseDC(m_hWnd, screen);
}

void CQnSurroundPannerWnd::OnPaint() {
  PAINTSTRUCT ps{};
  HDC screen = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  GetClientRect(&client);
  OffscreenDC offscreen;
  if (HDC dc = offscreen.Create(screen, client)) {
    DrawParts(dc, ps.rcPaint);
    BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top,
           dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
  }
  // Drawn on the screen after the copy. BeginPaint clips to the area being repainted, so the
  // inverting frame touches only fresh pixels and leaves its older parts intact.
  if (GetFocus() == this) DrawFocus(screen);
  ::EndPaint(m_hWnd, &ps);
}

LRESULT CQnSurroundPannerWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_PAINT: OnPaint(); return 0;
      // Reports the background as erased: painting covers it completely, and a separate erase
      // would flicker.
      case WM_ERASEBKGND: return 1;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: OnMouse(message, wParam, lParam); return 0;
      case WM_MOUSEWHEEL: {
        const short delta = static_cast<short>(HIWORD(wParam));
        // A wheel turn is played as an arrow key press and release on the focused part: a delta of
        // -240 becomes Right with a repeat of 2. The flags of 0 mark a first press, so an edit
        // opens, and the release ends it. A turn that the part refuses goes to the base class.
        const UINT key = delta > 0 ? VK_LEFT : VK_RIGHT;
        const UINT repeat = static_cast<UINT>(std::abs(delta) / 120);
        if (!OnPartKeyDown(key, repeat, 0)) break;
        OnPartKeyUp(key, repeat, 0xC000);
        return 0;
      }
      case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && IsSlider(hoverPart_)) {
          SetCursor(::Cursor(hoverCode_ == 1 ? "CUR_SLIDE_HD_V" : "CUR_SLIDE_AR"));
          return TRUE;
        }
        break;
      case WM_CONTEXTMENU: {
        // No field menu during a left drag or over a slider.
        if (leftDown_ || IsSlider(hoverPart_)) return 0;
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        POINT local = at;
        // The message carries screen coordinates, which the menu needs as they are, while the
        // field test needs client coordinates.
        ScreenToClient(&local);
        if (!PtInRect(&kPanField, local)) return 0;
        if (HMENU resource = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMenuField))) {
          CWnd* frame = GetParent();
          TrackPopupMenu(GetSubMenu(resource, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                         frame ? frame->m_hWnd : m_hWnd, nullptr);
          DestroyMenu(resource);
        }
        return 0;
      }
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        RECT r = FocusRect();
        InflateRect(&r, 2, 2);
        // Gaining or losing the focus changes only the frame around the focused part, so just that
        // area is repainted.
        InvalidateRect(&r, FALSE);
        if (message == WM_KILLFOCUS && pressedPart_ >= 0) {
          // A gesture cannot outlive the focus: it ends where it is.
          if (pressedPart_ == kPannerHandle) ClosePanEdit();
          else if (IsSlider(pressedPart_)) FinishLevel(pressedPart_);
          ClipCursor(nullptr);
          pressedPart_ = -1;
        }
        break;
      }
      default: break;
    }
  } catch (const CQnException& e) {
    // The failing step's edit group is taken back; the window stays usable.
    if (levelEdit_ && levelEdit_->IsOpen()) levelEdit_->Cancel();
    // All gesture state is cleared together: a key still held, a confined pointer or a pressed
    // part would otherwise carry on a gesture whose edit is gone.
    pendingKeys_ = 0;
    ClipCursor(nullptr);
    pressedPart_ = -1;
    Report(e.Code());
    return 0;
  }
  return CView::WindowProc(message, wParam, lParam);
}
