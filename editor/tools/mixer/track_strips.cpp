/*
 * Builds, draws and drives the mixer's track strips in four kinds: stereo or surround, each with
 * or without ASIO output and meters. Mouse and keyboard input ends up in a ControlEditSession,
 * where a gesture is begun, fed values and ended; editMode_ records which gesture is open (0 none,
 * 1 volume, 2 pan). In the other direction, Update, RefreshFader and SetPosition read the
 * document's envelopes and flags and move the parts to match, holding back while the user has hold
 * of a part. CreateParts must run before input or drawing, since parts_ is indexed by part id.
 * Geometry is relative to the strip and shifted by GetOrigin.
 */
#include "editor/tools/mixer/track_strips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/mixer/mixer_levels.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/transport/control_view.h"
#include "editor/view/control_edit_session.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/track_header_pane.h"
#include "engine/devices/asio_exports.h"
#include "engine/devices/asio_interfaces.h"
#include "ui/framework/cmd_target.h"
#include "ui/menus.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kFormatName = 0x18824;
constexpr UINT kFormatCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
// Click area for the output name, relative to the strip. It is wider than the text part laid out
// in CreateParts, which ends at x 54, so HitTest also accepts clicks to the right of the text.
constexpr RECT kOutputRect{6, 362, 84, 376};
constexpr int kMaxListedOutputs = 20;
constexpr int kOutputMenu = 417;

// The fader's corner and height sit together here because they must leave room for the value text
// at y 339: 156 + 176 and 198 + 134 both end at 332, and 156 + 178 at 334.
const TrackStrip::Look kStereoLook{61, false, false, {30, 156}, 176, 159};
const TrackStrip::Look kSurroundLook{81, true, false, {30, 198}, 134, 117};
const TrackStrip::Look kAsioStereoLook{65, false, true, {20, 156}, 178, 160};
const TrackStrip::Look kAsioSurroundLook{86, true, true, {20, 198}, 134, 117};

bool IsArrow(UINT key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }

// Falls back to the system arrow, so a missing cursor resource never leaves SetCursor with a null
// handle, which would hide the pointer.
HCURSOR Cursor(const char* name) {
  HCURSOR cursor = LoadCursor(AfxGetInstanceHandle(), name);
  return cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
}

// A stored gain or pan in fader units. The value went in as units × 0.0001 in single precision, so
// it is rounded back: cutting would read 9744 back as 9743 and walk the fader down at every refresh.
int FaderUnits(float value) { return static_cast<int>(std::lround(10000.0 * value)); }

}  // namespace

// ---------------------------------------------------------------- the puck

int SurroundPuckPart::OnKeyDown(UINT key, UINT, UINT) { return IsArrow(key) ? 1 : 0; }

// The focus frame lies one pixel outside the puck's image. An empty rectangle is left alone,
// because inflating it would produce a small visible frame around nothing.
void SurroundPuckPart::GetFocusRect(RECT* rect) const {
  *rect = GetImageRect();
  if (!IsRectEmpty(rect)) InflateRect(rect, 1, 1);
}

// ---------------------------------------------------------------- ASIO outputs

std::vector<std::string> AsioOutputNames() {
  // Returns one entry per output in channel order, so an index into the list is also the output
  // number. Without a current driver the list is empty, and a negative count simply skips the
  // loop.
  std::vector<std::string> names;
  ComPtr<IAsioDevice> device;
  if (VnAsioGetCurrentDriver(device.ReleaseAndGetAddressOf()) < 0 || !device) return names;
  const LONG count = std::min<LONG>(device->GetOutputChannelCount(), kMaxListedOutputs);
  for (LONG i = 0; i < count; ++i) {
    char text[64] = {};
    // A failed query still adds an entry, with an empty name. Skipping it would shift every later
    // output down by one and make the menu select the wrong channel.
    if (device->GetOutputChannelName(i, text, sizeof(text) - 1) < 0) text[0] = 0;
    // Long driver names are cut so that the menu and the strip stay readable.
    names.emplace_back(text, strnlen(text, 32));
  }
  return names;
}

// Takes a zero-based output and shows it counted from one. In stereo it names the pair by its
// first output, so output 2 with the name "Out" becomes "Out 3-4", and in mono "Out 3". An index
// outside the list gives an empty text.
std::string OutputMenuText(const std::vector<std::string>& names, int output, bool stereo) {
  if (output < 0 || output >= static_cast<int>(names.size())) return {};
  char text[96];
  if (stereo) std::snprintf(text, sizeof text, "%s %d-%d", names[output].c_str(), output + 1, output + 2);
  else std::snprintf(text, sizeof text, "%s %d", names[output].c_str(), output + 1);
  return text;
}

// ---------------------------------------------------------------- the strip

TrackStrip::TrackStrip(MixerView* view, int image, ITrack* track, int trackIndex, const Look& look)
    : MixerStrip(view, image), track_(track), trackIndex_(trackIndex), look_(look) {}

// The clip set while the puck is dragged applies to the whole desktop, so a strip destroyed in the
// middle of a drag has to lift it or the mouse would stay confined.
TrackStrip::~TrackStrip() {
  ClipCursor(nullptr);
}

// Asked from the view on each call instead of being stored, so input and painting follow the strip
// when the view places it elsewhere.
POINT TrackStrip::GetOrigin() { return view_ ? view_->GetStripOrigin(trackIndex_) : POINT{}; }

bool TrackStrip::Flag(LONG bit) const { return document_ && document_->GetTrackFlag(trackIndex_, bit) != 0; }

bool TrackStrip::IsCollapsed() const { return Flag(kFlagCollapsed); }

// Depends on the collapsed flag in the document, so the strip's rectangle changes as soon as that
// flag does.
SIZE TrackStrip::GetSize() { return GetSkinImageSize(IsCollapsed() ? GetCollapsedImage() : image_); }

RECT TrackStrip::GetRect() {
  const POINT o = GetOrigin();
  const SIZE s = GetSize();
  return RECT{o.x, o.y, o.x + s.cx, o.y + s.cy};
}

// Lays out the parts relative to the strip's origin. Puck and pan slider are alternatives: a strip
// gets one or the other, and both answer to the id kStripPan.
void TrackStrip::CreateParts() {
  const HWND owner = Owner();
  const POINT o = GetOrigin();
  collapse.SetImage(103, 2);
  collapse.Layout(owner, o.x, o.y, 4, 6);
  collapse.tabStop = 0;
  SetupTextPart(name, owner, o, RECT{7, 31, 65, 45}, 0, 39, kFormatName, image_);
  name.SetEditMode(1);
  name.SetNotify(this, kStripName);
  lead.SetImage(71, 2);
  lead.Layout(owner, o.x, o.y, 8, 51);
  group.SetImage(72, 2);
  group.Layout(owner, o.x, o.y, 8, 68);
  mute.SetImage(8, 4);
  mute.Layout(owner, o.x, o.y, 6, 96);
  solo.SetImage(9, 4);
  solo.Layout(owner, o.x, o.y, 26, 96);
  recordArm.SetImage(10, 4);
  recordArm.Layout(owner, o.x, o.y, 46, 96);
  if (look_.surround) {
    puck.SetImage(91, 0);
    puck.Layout(owner, o.x, o.y, kSurroundField.left, kSurroundField.top);
  } else {
    pan.Layout(owner, o.x, o.y, 5, 134, 61, 15);
    pan.SetOrientation(1);
    pan.SetBackground(image_);
    pan.SetMargins(94, 10, 0, 44);
    // Slider units are the stored value times 10000, so this range covers pan -1.0 to 1.0.
    pan.SetRange(-10000, 10000, 0);
  }
  fader.Layout(owner, o.x, o.y, look_.faderAt.x, look_.faderAt.y, 15, look_.faderHeight);
  fader.SetOrientation(0);
  fader.SetBackground(image_);
  fader.SetMargins(95, 0, 9, look_.faderTravel);
  // In the same units the fader runs from gain 0.0 to 1.5 and starts at 10000, which is gain 1.0.
  fader.SetRange(0, 15000, 10000);
  fader.SetValue(10000);
  // ASIO strips put the value at x 4 to 47 instead of 15 to 58, which leaves room for the stereo
  // switch at x 50.
  SetupTextPart(value, owner, o, RECT{look_.asio ? 4 : 15, 339, (look_.asio ? 4 : 15) + 43, 353}, 0, 16, kFormatCentred,
                image_);
  value.SetEditMode(0);
  value.SetNotify(this, kStripValue);
  // The order must match the kStrip part ids, because parts_[pressedPart_] and parts_[part] use an
  // id as the index. A new part needs its place here and in the ids alike.
  parts_ = {&collapse, &name, &lead, &group, &mute, &solo, &recordArm};
  parts_.push_back(look_.surround ? static_cast<SkinPart*>(&puck) : &pan);
  parts_.push_back(&fader);
  parts_.push_back(&value);
  if (look_.asio) {
    stereoSwitch.SetImage(67, 2);
    stereoSwitch.Layout(owner, o.x, o.y, 50, 336);
    SetupTextPart(outputName, owner, o, RECT{6, 362, 54, 374}, 0, 15, DT_VCENTER | DT_SINGLELINE, image_);
    // The output name cannot be typed over; it changes through the output menu and
    // RefreshOutputName.
    outputName.SetReadOnly(1);
    outputName.SetNotify(this, kStripOutputName);
    parts_.push_back(&stereoSwitch);
    parts_.push_back(&outputName);
  }
}

// Brings the whole strip in line with the document: name, fader, pan, then channel count and
// whatever depends on it. Does nothing without a document.
void TrackStrip::Update() {
  if (!document_) return;
  MarkerRecord label{};
  document_->Markers().GetTrackLabel(trackIndex_, &label);
  // The length is bounded because a label that fills its array may have no terminating zero.
  name.SetText(std::string(label.name, strnlen(label.name, sizeof(label.name))));
  if (view_ && view_->IsStripVisible(trackIndex_)) InvalidatePart(kStripName, 0);
  RefreshFader();
  SetPosition(document_->GetCursorPosition());
  channels_ = document_->GetTrackChannels(trackIndex_);
  // Plain surround strips hide the record button from six channels on. ASIO strips leave this to
  // PickLayoutImage, which needs the channel count read just above.
  if (look_.surround && !look_.asio) recordArm.visible = channels_ < 6;
  if (look_.asio) {
    PickLayoutImage();
    RefreshOutputName();
  }
}

// Selects the strip image from the track's format and hides the parts a six-channel ASIO strip has
// no use for. Run it after channels_ changes; the callers do so in that order.
void TrackStrip::PickLayoutImage() {
  const bool stereo = document_ && document_->IsTrackStereo(trackIndex_);
  if (!look_.surround) {
    image_ = stereo ? 64 : 63;
  } else {
    image_ = IsSixChannel() ? 85 : stereo ? 84 : 83;
  }
  const bool six = IsSixChannel();
  recordArm.visible = !six;
  stereoSwitch.visible = !six;
  outputName.visible = !six;
  // Text parts and sliders keep their own background image number, so each must be told about the
  // new one or it would paint a patch of the old layout.
  for (SkinPart* part : {static_cast<SkinPart*>(&name), static_cast<SkinPart*>(&value), static_cast<SkinPart*>(&outputName)}) {
    static_cast<SkinTextPart*>(part)->SetBackground(image_);
  }
  fader.SetBackground(image_);
  pan.SetBackground(image_);
}

// With no active multitrack view the transport counts as idle.
bool TrackStrip::TransportIdle() const {
  CQnMultiTrackView* view = view_ ? view_->ActiveView() : nullptr;
  return !view || view->IsTransportIdle();
}

void TrackStrip::FollowView() {
  if (CQnMultiTrackView* view = view_ ? view_->ActiveView() : nullptr) view->OnControllerStateChanged(1);
}

void TrackStrip::SetValueText(int gain) {
  value.SetText(FormatFaderDb(gain));
  if (view_ && view_->IsStripVisible(trackIndex_)) InvalidatePart(kStripValue, 0);
}

// Shows the track's volume on the fader and in the value text. While the user drags the fader, the
// fader leads and only the text follows it; while another part is held, nothing changes. Otherwise
// the value comes from the envelope at the play position, or failing that at the selection's end.
void TrackStrip::RefreshFader() {
  if (!document_) return;
  if (pressedPart_ == kStripFader && editMode_ == 1) {
    SetValueText(fader.Value());
    return;
  }
  if (pressedPart_ >= 0) return;
  CQnMultiTrackView* view = view_ ? view_->ActiveView() : nullptr;
  if (!view) return;
  int64_t position = view->GetPlayPosition();
  if (position < 0) position = view->GetSelectionEnd();
  // Without a play position or a selected range the strip still shows the track's volume, read at
  // the document's cursor, so that a strip never stands with an empty or stale value; no automation
  // point is written there.
  const bool placed = position >= 0;
  if (!placed) position = document_->GetCursorPosition();
  // The envelope edit goes ahead of the read below, so the fader shows the value as it stands
  // after the edit. It needs a real play position or selection, not the cursor fallback.
  if (placed && Flag(kFlagWrites)) {
    if (ControlEditSession* session = view_->Session()) session->EditEnvelope(trackIndex_, 0, &position);
  }
  // Limits left over from an earlier edit are dropped first, so they cannot hold back the value
  // read from the document.
  fader.ResetLimits();
  fader.SetValue(FaderUnits(document_->GetEnvelopeValue(trackIndex_, kParamVolume, position)));
  SetValueText(fader.Value());
  if (view_->IsStripVisible(trackIndex_)) InvalidatePart(kStripFader, 2);
}

// Moves the pan control to the envelope values at a position. A surround strip reads two envelopes
// and skips the work only while its own puck is dragged; the slider stays put while any part is
// pressed.
void TrackStrip::SetPosition(int64_t position) {
  if (!document_) return;
  if (look_.surround) {
    if (editMode_ == 2 && pressedPart_ == kStripPan) return;
    const float x = document_->GetEnvelopeValue(trackIndex_, kParamPan, position);
    const float y = document_->GetEnvelopeValue(trackIndex_, kParamFrontRear, position);
    const POINT at = PuckPlace(x, y);
    RECT r{};
    puck.GetRect(&r);
    // Both sides are relative to the strip. Small envelope changes often land on the same pixel,
    // and then the repaint is saved.
    if (at.x != r.left || at.y != r.top) {
      puck.Layout(Owner(), GetOrigin().x, GetOrigin().y, at.x, at.y);
      RedrawField();
    }
    return;
  }
  if (pressedPart_ >= 0) return;
  const int v = FaderUnits(document_->GetEnvelopeValue(trackIndex_, kParamPan, position));
  if (pan.SetValue(v) && view_ && view_->IsStripVisible(trackIndex_)) InvalidatePart(kStripPan, 2);
}

// Maps pan values from -1 to 1 onto the puck's top left corner, over the field's size less the
// puck's own. With 40 free pixels across, leftRight 0 gives an offset of 20 and 1 gives 40;
// frontRear 1 is the top edge. The clamp keeps values beyond that range inside the field.
POINT TrackStrip::PuckPlace(float leftRight, float frontRear) const {
  const SIZE p = puck.CellSize();
  const int w = kSurroundField.right - kSurroundField.left, h = kSurroundField.bottom - kSurroundField.top;
  int left = static_cast<int>(std::trunc((w - p.cx) * (leftRight + 1.0) * 0.5 + kSurroundField.left));
  int top = static_cast<int>(std::trunc((h - p.cy) * (1.0 - frontRear) * 0.5 + kSurroundField.top));
  left = std::clamp<int>(left, kSurroundField.left, kSurroundField.right - p.cx);
  top = std::clamp<int>(top, kSurroundField.top, kSurroundField.bottom - p.cy);
  return POINT{left, top};
}

// Moves only the picture, clamped so that the whole puck stays in the field. ApplyPuck reads the
// resulting place back and passes it to the session, so it must be called afterwards.
void TrackStrip::MovePuck(POINT topLeft) {
  const SIZE p = puck.CellSize();
  topLeft.x = std::clamp<int>(topLeft.x, kSurroundField.left, kSurroundField.right - p.cx);
  topLeft.y = std::clamp<int>(topLeft.y, kSurroundField.top, kSurroundField.bottom - p.cy);
  const POINT o = GetOrigin();
  puck.Layout(Owner(), o.x, o.y, topLeft.x, topLeft.y);
  RedrawField();
}

// Paints the field first and the puck over it, in the owner window's coordinates. Both
// DrawContents and RedrawField use it, one for the window's paint and one for a memory bitmap.
void TrackStrip::DrawField(HDC dc) {
  const POINT o = GetOrigin();
  DrawSkinImage(dc, 87, o.x + kSurroundField.left, o.y + kSurroundField.top);
  DrawButtonState(dc, puck, 87, 0);
}

// Paints the field straight to the window without waiting for a paint message, so the puck keeps
// up with the mouse. Drawing into a bitmap first avoids flicker. Hidden and collapsed strips are
// skipped, as no field shows there.
void TrackStrip::RedrawField() {
  if (!view_ || !view_->m_hWnd || !view_->IsStripVisible(trackIndex_) || IsCollapsed()) return;
  const POINT o = GetOrigin();
  const RECT field{o.x + kSurroundField.left, o.y + kSurroundField.top, o.x + kSurroundField.right,
                   o.y + kSurroundField.bottom};
  HDC screen = GetDC(Owner());
  if (!screen) return;
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap reaches from the window's origin to the field's far corner, because DrawField draws
  // at window coordinates with no offset.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, field.right, field.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  DrawField(memory);
  // The copy below covers the whole field, so a focus frame around the puck has to be drawn again
  // with it.
  if (focusPart_ == kStripPan && GetFocus() == Owner()) DrawFocus(memory);
  BitBlt(screen, field.left, field.top, field.right - field.left, field.bottom - field.top, memory, field.left, field.top,
         SRCCOPY);
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(Owner(), screen);
}

// Turns the puck's place into pan values for the open pan edit; without one it does nothing.
void TrackStrip::ApplyPuck() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (!session || editMode_ != 2) return;
  // The transport has started or stopped since the session noted its state, so the gesture is
  // closed and a new one opened. This call sends no value; the next one does.
  if ((session->TransportWasIdle() != FALSE) != TransportIdle()) {
    session->EndPanEdit(trackIndex_);
    session->BeginPanEdit(trackIndex_);
    return;
  }
  RECT r{};
  puck.GetRect(&r);
  const SIZE p = puck.CellSize();
  const int w = kSurroundField.right - kSurroundField.left - p.cx, h = kSurroundField.bottom - kSurroundField.top - p.cy;
  // The reverse of the placing: with 40 pixels of travel, an offset of 30 gives 30 / 40 * 2 - 1 =
  // 0.5. No travel at all counts as centre, which also avoids a division by zero.
  const double x = w > 0 ? static_cast<double>(r.left - kSurroundField.left) / w * 2 - 1 : 0;
  const double y = h > 0 ? static_cast<double>(r.top - kSurroundField.top) / h * 2 - 1 : 0;
  session->SetSurroundPan(trackIndex_, static_cast<float>(x), static_cast<float>(y));
  FollowView();
}

// With withSender the view is named as the source of the change; otherwise the sender is null.
void TrackStrip::NotifyMixing(bool withSender) {
  if (document_) document_->NotifyMixingChanged(trackIndex_, document_->GetCursorPosition(), withSender ? view_ : nullptr);
}

// Writes centre as one complete gesture of its own. The puck's picture is not moved here; it
// follows when SetPosition next reads the envelopes.
void TrackStrip::CentrePuck() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (!session) return;
  session->BeginPanEdit(trackIndex_);
  session->SetSurroundPan(trackIndex_, 0, 0);
  session->EndPanEdit(trackIndex_);
  editMode_ = 0;
  NotifyMixing(false);
}

// Tells whether a part takes no input at the moment. HitTest uses it for the mouse and OnKeyDown
// for Space on solo and record arm, so both obey the same rule.
bool TrackStrip::RefusesPart(int part) const {
  if (!document_) return false;
  switch (part) {
    // Solo is refused when tracks are linked and every track shares the first track's group. With
    // a single track the loop has nothing to compare, so linking alone refuses it.
    case kStripSolo: {
      if (!document_->GetLinkTracks()) return false;
      const LONG count = document_->GetTrackCount();
      for (LONG t = 1; t < count; ++t) {
        if (document_->GetTrackGroupId(t) != document_->GetTrackGroupId(0)) return false;
      }
      return true;
    }
    case kStripRecordArm: return !recordArm.visible || !const_cast<CQnMultiTrackDoc*>(document_)->CanStartTransport();
    case kStripStereoSwitch:
    case kStripOutputName: return IsSixChannel();
    default: return false;
  }
}

// Finds the part under a point in window coordinates and also stores it in hotPart_, which decides
// later whether a release counts. A collapsed strip offers only its collapse button. A refused
// part is reported as a miss, with -1 for both part and code.
int TrackStrip::HitTest(POINT point, int* part) {
  if (IsCollapsed()) {
    const POINT local = ToLocal(point.x, point.y);
    const int code = collapse.HitTest(local.x, local.y);
    hotPart_ = code ? kStripCollapse : -1;
    if (part) *part = hotPart_;
    return code ? code : -1;
  }
  int hit = -1;
  int code = MixerStrip::HitTest(point, &hit);
  if (hit >= 0 && RefusesPart(hit)) hit = -1, code = -1;
  if (hit < 0 && look_.asio && !IsSixChannel()) {
    const POINT local = ToLocal(point.x, point.y);
    if (PtInRect(&kOutputRect, local)) hit = kStripOutputName, code = 1;
  }
  hotPart_ = hit;
  if (part) *part = hit;
  return code;
}

// Opens a volume gesture and takes from the session the range the fader may move in. Without a
// session editMode_ stays unchanged, and ApplyFader then updates only the text.
void TrackStrip::BeginFaderEdit() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (!session) return;
  LONG low = 0, high = 15000;
  session->BeginValueEdit(trackIndex_, &low, &high);
  fader.SetLimits(low, high);
  // Setting the value again brings it within the limits just received.
  fader.SetValue(fader.Value());
  editMode_ = 1;
}

void TrackStrip::BeginPanEdit() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (!session) return;
  session->BeginPanEdit(trackIndex_);
  editMode_ = 2;
}

// Sends the fader as a gain, so 9744 goes out as 0.9744. The text is refreshed even when no volume
// edit is open.
void TrackStrip::ApplyFader() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (session && editMode_ == 1) session->SetVolume(trackIndex_, fader.Value() * 0.0001f);
  SetValueText(fader.Value());
}

void TrackStrip::ApplyPan() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (session && editMode_ == 2) session->SetPan(trackIndex_, pan.Value() * 0.0001f);
}

// Closes whichever gesture is open. The mode and the limits are reset even if the session has
// gone, so the strip cannot get stuck in an edit.
void TrackStrip::EndEdit() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (session && editMode_ == 1) session->EndValueEdit(trackIndex_);
  if (session && editMode_ == 2) session->EndPanEdit(trackIndex_);
  editMode_ = 0;
  fader.ResetLimits();
}

// Like EndEdit, but the session is told to cancel the gesture. The parts still show the dragged
// value afterwards, so the caller has to read the document again, as Escape does in OnKeyDown.
void TrackStrip::CancelGesture() {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  if (session && editMode_ != 0) session->CancelGesture(trackIndex_);
  editMode_ = 0;
  fader.ResetLimits();
}

void TrackStrip::OnPartPressed(UINT, int x, int y) {
  switch (pressedPart_) {
    case kStripLead:
    case kStripGroup:
      // On the current track these two buttons have nothing to change. Dropping the press here
      // makes the release do nothing; the repaint comes first because it needs the part id.
      if (document_ && document_->GetCurrentTrack() == trackIndex_) {
        InvalidatePart(pressedPart_, 0);
        pressedPart_ = -1;
      }
      break;
    case kStripFader:
      BeginFaderEdit();
      ApplyFader();
      break;
    case kStripPan:
      if (look_.surround) {
        BeginPanEdit();
        const POINT local = ToLocal(x, y);
        RECT r{};
        puck.GetRect(&r);
        // Remembers where inside the puck it was taken, so that dragging does not make its corner
        // jump to the mouse.
        grab_ = POINT{local.x - r.left, local.y - r.top};
        const POINT o = GetOrigin();
        RECT clip{o.x + kSurroundField.left, o.y + kSurroundField.top, o.x + kSurroundField.right,
                  o.y + kSurroundField.bottom};
        // ClipCursor expects screen coordinates. The rectangle is converted as two points, its top
        // left and bottom right corners.
        MapWindowPoints(Owner(), nullptr, reinterpret_cast<POINT*>(&clip), 2);
        ClipCursor(&clip);
      } else {
        BeginPanEdit();
        ApplyPan();
      }
      break;
    default: break;
  }
}

void TrackStrip::OnPartDrag(UINT flags, int x, int y) {
  ControlEditSession* session = view_ ? view_->Session() : nullptr;
  // True when the transport has started or stopped since the session noted its state. An open
  // fader or slider gesture is then split in two, so that one gesture does not span both.
  const bool splits = session && (session->TransportWasIdle() != FALSE) != TransportIdle();
  switch (pressedPart_) {
    case -1: return;
    case kStripFader:
      fader.OnMouseMove(flags, x, y);
      if (editMode_ != 1 || !session) return;
      // The new gesture may come with other limits. The current value is not sent here but with
      // the next move or the release.
      if (splits) {
        session->EndValueEdit(trackIndex_);
        LONG low = 0, high = 15000;
        session->BeginValueEdit(trackIndex_, &low, &high);
        fader.SetLimits(low, high);
        return;
      }
      ApplyFader();
      FollowView();
      return;
    case kStripPan:
      if (look_.surround) {
        const POINT local = ToLocal(x, y);
        // The puck handles a split itself inside ApplyPuck, so splits is not needed on this path.
        MovePuck(POINT{local.x - grab_.x, local.y - grab_.y});
        ApplyPuck();
        NotifyMixing(true);
        return;
      }
      pan.OnMouseMove(flags, x, y);
      if (editMode_ != 2 || !session) return;
      if (splits) {
        session->EndPanEdit(trackIndex_);
        session->BeginPanEdit(trackIndex_);
        return;
      }
      ApplyPan();
      FollowView();
      return;
    default:
      // A pressed button shows pressed only while the mouse is over it.
      InvalidatePart(pressedPart_, 0);
      return;
  }
}

// Completes a press: fader and pan close their gesture, buttons carry out their command. OnKeyDown
// also calls it to work a button from the keyboard.
void TrackStrip::OnPartReleased(UINT flags, int, int) {
  const int part = pressedPart_;
  if (part == kStripFader) {
    // The last value must be sent while the edit is still open, since EndEdit clears the mode that
    // ApplyFader checks.
    ApplyFader();
    EndEdit();
    return;
  }
  if (part == kStripPan) {
    if (look_.surround) {
      EndEdit();
      ClipCursor(nullptr);
    } else {
      ApplyPan();
      EndEdit();
    }
    return;
  }
  // A button acts only if the mouse is still over it, so dragging off before letting go calls the
  // command off.
  if (part < 0 || hotPart_ != part || !document_) return;
  CQnMultiTrackDoc* document = document_;
  const int track = trackIndex_;
  MixerView* view = view_;
  switch (part) {
    case kStripCollapse: view->ToggleTrackCollapsed(track); break;
    case kStripLead: document->SetCurrentTrack(track); break;
    case kStripGroup:
      // Toggles membership in the current track's group: a track already in it is passed 0,
      // another one 1.
      document->SetTrackGroup(track, document->GetTrackGroupId(track) != document->GetTrackGroupId(document->GetCurrentTrack()));
      break;
    // The new state is the opposite of this track's own mute, also when Shift passes -1 in place
    // of the track number.
    case kStripMute: document->SetTrackMute((flags & MK_SHIFT) ? -1 : track, Flag(kFlagMuted) ? 0 : 1); break;
    case kStripSolo: document->SetTrackSolo(track, Flag(kFlagSoloed) ? 0 : 1); break;
    case kStripRecordArm:
      if (recordArm.visible) document->SetTrackRecordArm(track, Flag(kFlagArmed) ? 0 : 1);
      break;
    case kStripStereoSwitch: {
      document->SetEmptyTrackStereo(track, document->IsTrackStereo(track) ? FALSE : TRUE);
      // The channel count is read back from the document instead of assumed, and the image is
      // chosen from it. The whole strip is then repainted because its background may differ.
      channels_ = document->GetTrackChannels(track);
      PickLayoutImage();
      if (view->m_hWnd) {
        const RECT r = GetRect();
        InvalidateRect(view->m_hWnd, &r, FALSE);
      }
      if (CQnMultiTrackView* active = view->ActiveView()) active->UpdateVertScrollBar();
      break;
    }
    case kStripOutputName: OpenOutputMenu(); break;
    default: break;
  }
}

// Releasing the right button on the puck centres it. The drag's edit is closed first, because
// CentrePuck opens one of its own. On other parts the right button works like the left.
void TrackStrip::OnPartRReleased(UINT flags, int x, int y) {
  if (pressedPart_ == kStripPan && look_.surround) {
    EndEdit();
    ClipCursor(nullptr);
    CentrePuck();
    return;
  }
  OnPartReleased(flags, x, y);
}

// On a surround strip a double click on the puck centres it, and one elsewhere in the field opens
// the panner. The puck is tested first because it lies inside the field.
int TrackStrip::OnLButtonDblClk(UINT flags, int x, int y) {
  int part = -1;
  HitTest(POINT{x, y}, &part);
  if (look_.surround && !IsCollapsed()) {
    if (part == kStripPan) {
      CentrePuck();
      return 1;
    }
    const POINT local = ToLocal(x, y);
    if (PtInRect(&kSurroundField, local)) {
      view_->ShowPanner(trackIndex_, !look_.asio);
      return 1;
    }
  }
  return MixerStrip::OnLButtonDblClk(flags, x, y);
}

// Ends a drag without a normal release. A fader's last value is still applied and the open gesture
// closed, and no button command runs.
void TrackStrip::EndDrag() {
  if (editMode_ != 0) {
    if (editMode_ == 1) ApplyFader();
    EndEdit();
  }
  ClipCursor(nullptr);
  if (pressedPart_ >= 0) {
    POINT at{};
    GetCursorPos(&at);
    if (Owner()) ScreenToClient(Owner(), &at);
    // The part gets a button-up of its own so that it leaves its drag state. pressedPart_ is
    // cleared only afterwards because it is the index here.
    parts_[pressedPart_]->OnLButtonUp(0, at.x, at.y);
  }
  pressedPart_ = -1;
}

// The order of the tests matters: refused buttons first, then Escape during a drag, Space on
// buttons, arrows on the puck, and last the base class for the rest.
int TrackStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_SPACE && (focusPart_ == kStripSolo || focusPart_ == kStripRecordArm) && RefusesPart(focusPart_)) return 0;
  if (key == VK_ESCAPE && view_ && view_->CaptureButton() == 1 &&
      (pressedPart_ == kStripFader || pressedPart_ == kStripPan)) {
    const int part = pressedPart_;
    CancelGesture();
    if (part == kStripFader) fader.CancelDrag();
    else if (look_.surround) ClipCursor(nullptr);
    else pan.CancelDrag();
    ClipCursor(nullptr);
    // Must be cleared before the two refreshes below, as both leave the controls alone while a
    // part is pressed. They then bring back the values the document holds.
    pressedPart_ = -1;
    hotPart_ = -1;
    RefreshFader();
    if (document_) SetPosition(document_->GetCursorPosition());
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return 1;
  }
  if (key == VK_SPACE && focusPart_ >= 0 && focusPart_ != kStripFader && focusPart_ != kStripPan &&
      focusPart_ != kStripName && focusPart_ != kStripValue && document_) {
    const int part = focusPart_;
    parts_[part]->OnKeyDown(key, repeat, flags);
    if (part == kStripCollapse) {
      document_->SetTrackFlag(trackIndex_, kFlagCollapsed, IsCollapsed() ? 0 : 1);
      // Document and view are copied before the rebuild and no member is read after it, so this
      // branch still works if the rebuild replaces the strip.
      CQnMultiTrackDoc* document = document_;
      MixerView* view = view_;
      document->RebuildMixer();
      if (CQnMultiTrackView* active = view->ActiveView()) active->UpdateVertScrollBar();
      return 1;
    }
    const int savedHot = hotPart_, savedPressed = pressedPart_;
    // OnPartReleased acts only when the pressed and the hot part agree, so both are set to the
    // focused part for the call and restored afterwards.
    hotPart_ = pressedPart_ = part;
    OnPartReleased(0, 0, 0);
    hotPart_ = savedHot;
    pressedPart_ = savedPressed;
    return 1;
  }
  if (focusPart_ == kStripPan && look_.surround) {
    if (!IsArrow(key)) return 0;
    // Opened at the first arrow press and kept through key repeat; OnKeyUp closes it. Each press
    // moves the puck by one pixel.
    if (editMode_ != 2) BeginPanEdit();
    RECT r{};
    puck.GetRect(&r);
    POINT at{r.left, r.top};
    if (key == VK_LEFT) --at.x;
    if (key == VK_RIGHT) ++at.x;
    if (key == VK_UP) --at.y;
    if (key == VK_DOWN) ++at.y;
    MovePuck(at);
    ApplyPuck();
    NotifyMixing(true);
    return 1;
  }
  const int handled = MixerStrip::OnKeyDown(key, repeat, flags);
  if (!handled) return 0;
  if (focusPart_ == kStripFader && key != VK_TAB) {
    // The base class has already moved the fader here, so opening the edit also brings the new
    // value within the session's limits. Tab is left out because it changes no value.
    if (editMode_ != 1) BeginFaderEdit();
    ApplyFader();
    fader.ResetLimits();
  } else if (focusPart_ == kStripPan && key != VK_TAB) {
    // Every pan key is recorded: without an open edit the session would apply nothing.
    if (editMode_ != 2) BeginPanEdit();
    ApplyPan();
  }
  return handled;
}

// Closes the edit that key presses opened, so a held key makes one gesture. With a part pressed by
// the mouse the edit is left alone, since the mouse release will end it.
int TrackStrip::OnKeyUp(UINT key, UINT, UINT) {
  if (focusPart_ == kStripPan && look_.surround && key == VK_HOME) {
    if (editMode_ == 2) EndEdit();
    CentrePuck();
    return 1;
  }
  // Home moves a fader or the pan slider like an arrow: its release ends the edit as well.
  if ((IsArrow(key) || key == VK_HOME) && editMode_ != 0 && pressedPart_ < 0) EndEdit();
  return 1;
}

BOOL TrackStrip::OnSetCursor(UINT) {
  if (hotPart_ == kStripFader) {
    SetCursor(Cursor(hotCode_ == 1 ? "CUR_SLIDE_HD_V" : "CUR_SLIDE_AV"));
    return TRUE;
  }
  if (hotPart_ == kStripPan && !look_.surround && !look_.asio) {
    SetCursor(Cursor(hotCode_ == 1 ? "CUR_SLIDE_HD_H" : "CUR_SLIDE_AR"));
    return TRUE;
  }
  return FALSE;
}

void TrackStrip::OnTextCommand(int code) {
  if (!document_) return;
  if (code == kStripName) {
    RenameDocumentTrack(document_, trackIndex_, name.Text());
    MarkerRecord label{};
    document_->Markers().GetTrackLabel(trackIndex_, &label);
    // The name is read back after renaming, so the strip shows what the document stored, which may
    // differ from what was typed.
    name.SetText(std::string(label.name, strnlen(label.name, sizeof(label.name))));
    InvalidatePart(kStripName, 0);
    if (CQnMultiTrackView* active = view_->ActiveView()) active->RepaintTrackPanes();
    return;
  }
  if (code == kStripValue) {
    ControlEditSession* session = view_->Session();
    if (!session) return;
    LONG low = 0, high = 15000;
    session->BeginValueEdit(trackIndex_, &low, &high);
    // Typed values are held to the range the session allows for this edit: with limits 0 and
    // 15000, a result of 20000 becomes 15000, or gain 1.5.
    const LONG gain = std::clamp(ParseTypedDb(value.Text()), low, high);
    session->SetVolume(trackIndex_, gain * 0.0001f);
    session->EndValueEdit(trackIndex_);
    editMode_ = 0;
    // With the edit closed, the fader and the text are set from the stored value, replacing
    // whatever was typed.
    RefreshFader();
  }
}

UINT TrackStrip::GetToolTipId(int part) {
  switch (part) {
    case kStripCollapse: return 22013;
    case kStripLead: return 22019;
    case kStripGroup: return 22012;
    case kStripMute: return 22014;
    case kStripSolo: return 22015;
    case kStripRecordArm: return 22016;
    case kStripStereoSwitch: return 22020;
    default: return 0;
  }
}

// Paints only what meets the clip rectangle, except the track number. A collapsed strip is just
// its narrow background and the collapse button, and returns early.
void TrackStrip::DrawContents(HDC dc, const RECT& clip) {
  const POINT o = GetOrigin();
  if (IsCollapsed()) {
    const int image = GetCollapsedImage();
    const SIZE s = GetSkinImageSize(image);
    RECT strip{o.x, o.y, o.x + s.cx, o.y + s.cy}, area{};
    if (IntersectRect(&area, &strip, &clip)) {
      DrawSkinImagePart(dc, image, area.left, area.top, area.right, area.bottom, area.left - o.x, area.top - o.y);
    }
    // The collapsed strip uses the button's states 2 and 3, the full strip 0 and 1.
    collapse.Draw(dc, image, (PressedAndHot(kStripCollapse) ? 1 : 0) + 2);
    return;
  }
  // Button states are sums: 4 for lit, 2 for pressed with the mouse over it, so a lit button held
  // down is 6. Solo adds 1 when the document has fewer than two tracks.
  auto state = [&](int part, bool lit) { return (lit ? 4 : 0) + (PressedAndHot(part) ? 2 : 0); };
  if (Meets(collapse, clip)) collapse.Draw(dc, image_, PressedAndHot(kStripCollapse) ? 1 : 0);
  if (Meets(name, clip)) name.Draw(dc);
  if (document_) {
    const LONG leadTrack = document_->GetCurrentTrack();
    if (Meets(lead, clip)) DrawButtonState(dc, lead, image_, state(kStripLead, leadTrack == trackIndex_));
    if (Meets(group, clip)) {
      DrawButtonState(dc, group, image_,
                      state(kStripGroup, document_->GetTrackGroupId(trackIndex_) == document_->GetTrackGroupId(leadTrack)));
    }
    if (Meets(mute, clip)) DrawButtonState(dc, mute, image_, state(kStripMute, Flag(kFlagMuted)));
    if (Meets(solo, clip)) {
      DrawButtonState(dc, solo, image_, state(kStripSolo, Flag(kFlagSoloed)) + (document_->GetTrackCount() < 2 ? 1 : 0));
    }
    if (Meets(recordArm, clip)) {
      if (recordArm.visible) {
        DrawButtonState(dc, recordArm, image_, state(kStripRecordArm, Flag(kFlagArmed)));
      } else if (!IsSixChannel()) {
        // The hidden button is drawn in state 1, and is made visible for that one call only.
        // RefusesPart relies on visible being off to keep it from being clicked.
        recordArm.visible = 1;
        DrawButtonState(dc, recordArm, image_, 1);
        recordArm.visible = 0;
      }
    }
  }
  // The track number, shadowed, centred in the strip's top 22 pixels.
  CFont* font = GetStaticGdiObject(1);
  HGDIOBJ oldFont = font ? SelectObject(dc, font->GetSafeHandle()) : nullptr;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  char number[16];
  std::snprintf(number, sizeof number, "%d", trackIndex_ + 1);
  const SIZE size = GetSize();
  // Drawn twice: first one pixel right and down as the shadow, then moved back and drawn in the
  // other colour on top.
  RECT top{o.x + 1, o.y + 1, o.x + size.cx + 1, o.y + 23};
  const COLORREF oldColour = ::SetTextColor(dc, GetSkinColor(41));
  DrawText(dc, number, -1, &top, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  OffsetRect(&top, -1, -1);
  ::SetTextColor(dc, GetSkinColor(15));
  DrawText(dc, number, -1, &top, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);

  if (look_.surround) {
    // Field and puck are painted together whenever the clip touches any of the field, since the
    // puck lies over the field image.
    RECT field = kSurroundField, common{};
    OffsetRect(&field, o.x, o.y);
    if (IntersectRect(&common, &field, &clip)) DrawField(dc);
  } else if (Meets(pan, clip)) {
    pan.Draw(dc);
  }
  if (Meets(fader, clip)) fader.Draw(dc);
  if (Meets(value, clip)) value.Draw(dc);
  if (look_.asio && !IsSixChannel()) {
    if (Meets(stereoSwitch, clip)) {
      DrawButtonState(dc, stereoSwitch, image_,
                      state(kStripStereoSwitch, document_ && document_->IsTrackStereo(trackIndex_)));
    }
    if (Meets(outputName, clip)) outputName.Draw(dc);
  }
}

// ---------------------------------------------------------------- ASIO output and meters

void TrackStrip::OnUpdateOutputCommand(CCmdUI* cmdUI) {
  // Ticks the menu item of the current output. Despite its name, the mask is used here as the
  // number of the first output; in stereo, output 4 belongs to the item with offset 2.
  if (!look_.asio) {
    cmdUI->Enable(FALSE);
    return;
  }
  const bool stereo = document_ && document_->IsTrackStereo(trackIndex_);
  LONG output = 0;
  if (track_) track_->GetOutputMask(&output);
  cmdUI->Enable(TRUE);
  cmdUI->SetCheck(cmdUI->m_nID == kOutputCommandFirst + static_cast<UINT>(stereo ? output / 2 : output) ? 1 : 0);
}

// The reverse of the menu's numbering: in stereo, offset 2 selects output 4, in mono output 2. Ids
// below the first are rejected before the unsigned subtraction could wrap.
void TrackStrip::OnOutputCommand(UINT id) {
  if (!look_.asio || !track_ || id < kOutputCommandFirst) return;
  const bool stereo = document_ && document_->IsTrackStereo(trackIndex_);
  const LONG n = static_cast<LONG>(id - kOutputCommandFirst);
  track_->SetOutputMask(stereo ? 2 * n : n);
  RefreshOutputName();
}

std::string TrackStrip::OutputText(int output) const {
  const bool stereo = document_ && document_->IsTrackStereo(trackIndex_);
  return OutputMenuText(AsioOutputNames(), output, stereo);
}

// The driver is asked for its names on each call. Six-channel tracks have no output name, and with
// ASIO disabled the old text stays.
void TrackStrip::RefreshOutputName() {
  if (!look_.asio || IsSixChannel() || !IsAsioEnabled()) return;
  LONG output = 0;
  if (track_) track_->GetOutputMask(&output);
  outputName.SetText(OutputText(static_cast<int>(output)));
  if (view_ && view_->IsStripVisible(trackIndex_)) InvalidatePart(kStripOutputName, 0);
}

// Fills the first submenu of a menu resource with the driver's outputs and shows it below the
// output name. It does not open when there is nothing to list or the controller reports recording
// state 2.
void TrackStrip::OpenOutputMenu() {
  if (!look_.asio || !view_) return;
  if (CQnControlView* controller = view_->Controller(); controller && controller->GetRecordingState() == 2) return;
  const std::vector<std::pair<std::string, UINT>> items = OutputMenuItems();
  if (items.empty()) return;
  HMENU resource = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kOutputMenu));
  if (!resource) return;
  HMENU popup = GetSubMenu(resource, 0);
  while (popup && GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  for (const auto& [text, id] : items) AppendMenu(popup, MF_STRING, id, text.c_str());
  // A command id says which output was chosen but not for which track, so the view is told the
  // strip before the menu appears.
  view_->SetMenuStrip(trackIndex_);
  const POINT o = GetOrigin();
  RECT r{};
  outputName.GetRect(&r);
  POINT at{o.x + r.left, o.y + r.bottom};
  ClientToScreen(Owner(), &at);
  CWnd* frame = view_->GetParent();
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, frame ? frame->m_hWnd : Owner(), nullptr);
  // Destroying the loaded menu also destroys its submenu, so popup needs no call of its own.
  DestroyMenu(resource);
  // The click that closed the menu on the output name must not open it again.
  MSG msg{};
  RECT nameArea = r;
  OffsetRect(&nameArea, o.x, o.y);
  // The click is first looked at without taking it, and removed only if it lies on the name.
  // Clicks elsewhere stay in the queue and work as usual.
  if (PeekMessage(&msg, Owner(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
    const POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    if (PtInRect(&nameArea, p)) PeekMessage(&msg, Owner(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
  }
}

std::vector<std::pair<std::string, UINT>> TrackStrip::OutputMenuItems() const {
  std::vector<std::pair<std::string, UINT>> items;
  if (!look_.asio || IsSixChannel()) return items;
  const std::vector<std::string> names = AsioOutputNames();
  const bool stereo = document_ && document_->IsTrackStereo(trackIndex_);
  // Stereo lists one item per pair. With four outputs the items start at outputs 0 and 2 and get
  // offsets 0 and 1, the numbering that OnOutputCommand undoes.
  for (int i = 0; i < static_cast<int>(names.size()); i += stereo ? 2 : 1) {
    items.emplace_back(OutputMenuText(names, i, stereo), kOutputCommandFirst + static_cast<UINT>(stereo ? i / 2 : i));
  }
  return items;
}

// Zero means no meters. The upper bound of 6 matches the level array in UpdateMeters and must not
// grow without it.
int TrackStrip::MeterCount() const { return look_.asio && track_ ? std::clamp<int>(channels_, 1, 6) : 0; }

// A mono meter stands at x 51, midway between the stereo pair at 46 and 56. Surround strips stack
// pairs 44 pixels apart: channel 3 is on the right of the second row, at y 201 + 44 = 245.
void TrackStrip::DrawMeterChannel(HDC dc, int channel, LONG held) {
  if (!view_ || !view_->IsStripVisible(trackIndex_) || IsCollapsed()) return;
  const POINT o = GetOrigin();
  int x = 46, y = 160, image = 75;
  if (!look_.surround) {
    if (channels_ < 2) x = 51;
    else x = channel == 0 ? 46 : 56;
  } else {
    image = IsSixChannel() ? 78 : 66;
    x = channel % 2 == 0 ? 46 : 56;
    y = 201 + 44 * (channel / 2);
  }
  DrawMeterBar(dc, image, o.x + x, o.y + y, held);
}

// Reads the track's peaks, lets each held level decay and draws it. Returns true once the meters
// are at rest, meaning not active and all held levels at zero. Levels go on decaying on hidden or
// collapsed strips, where only the drawing is skipped.
bool TrackStrip::UpdateMeters(HDC dc, bool active) {
  if (!look_.asio || !track_) return true;
  LONG levels[6] = {};
  track_->ReadPeakLevels(levels);
  bool zero = true;
  for (int c = 0; c < MeterCount(); ++c) {
    held_[static_cast<size_t>(c)] = DecayMeter(held_[static_cast<size_t>(c)], levels[c]);
    DrawMeterChannel(dc, c, held_[static_cast<size_t>(c)]);
    zero = zero && held_[static_cast<size_t>(c)] == 0;
  }
  metersAtRest_ = !active && zero;
  return metersAtRest_;
}

// ---------------------------------------------------------------- the kinds

StereoTrackStrip::StereoTrackStrip(MixerView* view, ITrack* track, int trackIndex)
    : TrackStrip(view, 60, track, trackIndex, kStereoLook) {}
SurroundTrackStrip::SurroundTrackStrip(MixerView* view, ITrack* track, int trackIndex)
    : TrackStrip(view, 80, track, trackIndex, kSurroundLook) {}
// The ASIO kinds start with image 63 or 83, the ones PickLayoutImage uses for a track that is not
// stereo. Update then picks the image that fits the track.
AsioStereoTrackStrip::AsioStereoTrackStrip(MixerView* view, ITrack* track, int trackIndex)
    : AsioTrackStrip(view, 63, track, trackIndex, kAsioStereoLook) {}
AsioSurroundTrackStrip::AsioSurroundTrackStrip(MixerView* view, ITrack* track, int trackIndex)
    : AsioTrackStrip(view, 83, track, trackIndex, kAsioSurroundLook) {}
