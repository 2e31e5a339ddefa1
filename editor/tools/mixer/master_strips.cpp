/*
 * Runs the mixer's master strip and its recording input strip: faders, buttons, peak texts and
 * level meters. A press, drag, release or key reaches the strip with the part in pressedPart_,
 * hotPart_ or focusPart_; the master strip passes the result to the document, the input strip
 * mostly to the transport controller. Master volume moves live during a drag and becomes one
 * history entry at the end, while recording settings make none. CreateParts must run before the
 * parts are used, and Update loads the current values. UpdateMeters draws straight to the given
 * device context and reports when the meters have come to rest.
 */
#include "editor/tools/mixer/master_strips.h"

#include <algorithm>

#include "common/registry/settings_store.h"
#include "editor/document/edit_host.h"
#include "editor/document/property_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/mixer/mixer_levels.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/mixer/track_strips.h"
#include "editor/tools/transport/control_view.h"
#include "editor/view/view_app_link.h"
#include "engine/core/track_interfaces.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kFormatCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr int kMeterImage = 76;
constexpr int kMeterTop = 132;
constexpr UINT kStringMasterVolume = 21027;
constexpr HRESULT kChannelsMismatch = static_cast<HRESULT>(0x83E80843u);
// Indexed by channel, not by place on screen; MapMeterChannel turns one into the other.
const char* const kChannelNames[6] = {"L", "R", "C", "Lfe", "Ls", "Rs"};

// Falls back to the system arrow when the resource is missing, so the caller has a cursor to set.
HCURSOR Cursor(const char* name) {
  HCURSOR cursor = LoadCursor(AfxGetInstanceHandle(), name);
  return cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
}

// States go in steps of two: 0 at rest, 2 pressed, 4 lit, 6 lit and pressed.
int ButtonState(bool lit, bool pressed) { return (lit ? 4 : 0) + (pressed ? 2 : 0); }

// Without the application link the error is dropped silently.
void ReportWarning(HRESULT code) {
  if (ViewAppLink* app = GetViewAppLink()) app->GetAppHost()->ReportError(code, MB_ICONWARNING);
}

// Peak text i of a strip whose labels start at `left`: two alternating rows.
RECT PeakRect(int left, int i) {
  // Texts are 26 wide but stand 20 apart, so neighbours take turns between two rows. With left =
  // 18, text 0 spans 15 to 41 in the upper row, text 1 spans 33 to 59 in the lower, and text 2
  // starts at 55, clear of text 0.
  const int x = left + 20 * i - (i % 2 == 0 ? 3 : 5);
  const int y = i % 2 == 0 ? 333 : 344;
  return RECT{x, y, x + 26, y + 12};
}

void DrawLabel(HDC dc, POINT o, int left, int i, const std::string& text) {
  RECT r{o.x + left + 20 * i, o.y + 112, o.x + left + 20 * i + 20, o.y + 128};
  CFont* font = GetStaticGdiObject(6);
  // Font, background mode and colour are put back before returning, because the device context
  // belongs to the caller and other parts draw with it next. With no font the current one stays in
  // use and there is nothing to restore.
  HGDIOBJ oldFont = font ? SelectObject(dc, font->GetSafeHandle()) : nullptr;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = ::SetTextColor(dc, GetSkinColor(54));
  DrawText(dc, text.c_str(), -1, &r, kFormatCentred);
  ::SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
}

void SetupFader(SkinSliderPart& fader, HWND owner, POINT o, int x, int image) {
  fader.Layout(owner, o.x, o.y, x, 129, 15, 204);
  fader.SetOrientation(0);
  fader.SetBackground(image);
  fader.SetMargins(95, 0, 9, 186);
  // Levels run from 0 to 10000, and a new fader starts at the top until Update loads the real one.
  fader.SetRange(0, 10000, 10000);
  fader.SetValue(10000);
}

void SetupPeak(SkinTextPart& peak, HWND owner, POINT o, RECT r, int image) {
  SetupTextPart(peak, owner, o, r, 3, 54, kFormatCentred, image);
  peak.SetText("-inf.");
  // Peak texts are shown in the same kind of part as the editable value, so typing and the Tab
  // stop are turned off here.
  peak.SetReadOnly(1);
  peak.tabStop = 0;
}

}  // namespace

// ---------------------------------------------------------------- master

MasterStrip::MasterStrip(MixerView* view, Kind kind)
    : MixerStrip(view, kind == Kind::Stereo ? 59 : kind == Kind::Surround ? 79 : kind == Kind::AsioStereo ? 62 : 82),
      kind_(kind) {}

MasterStrip::~MasterStrip() = default;

POINT MasterStrip::GetOrigin() { return view_ ? view_->GetStripOrigin(kMasterStripIndex) : POINT{}; }

// Turns a place on screen into the channel shown there. Stereo strips map straight through. For
// surround, if the order read at place 2 holds 3, the third meter shows channel 3, "Lfe". An entry
// outside 0 to 5 falls back to the place itself, so the result stays usable as an index into the
// six levels.
int MasterStrip::MapMeterChannel(int index) {
  if (!Surround()) return index;
  LONG order[6] = {0, 1, 2, 3, 4, 5};
  if (ViewAppLink* app = GetViewAppLink()) app->GetAppHost()->GetChannelDisplayOrder(order);
  const LONG channel = order[std::clamp(index, 0, 5)];
  return channel >= 0 && channel < 6 ? static_cast<int>(channel) : index;
}

void MasterStrip::CreateParts() {
  const HWND owner = Owner();
  const POINT o = GetOrigin();
  const int count = Surround() ? 6 : 2;
  for (int i = 0; i < count; ++i) SetupPeak(peaks_[static_cast<size_t>(i)], owner, o, PeakRect(18, i), image_);
  groupAll.SetImage(68, 2);
  groupAll.Layout(owner, o.x, o.y, Surround() ? 42 : 10, 56);
  SetupFader(fader, owner, o, Surround() ? 157 : 77, image_);
  SetupTextPart(value, owner, o, RECT{Surround() ? 141 : 61, 339, (Surround() ? 141 : 61) + 43, 353}, 0, 16,
                kFormatCentred, image_);
  value.SetEditMode(0);
  value.SetNotify(this, kMasterValue);
  // Part numbers are positions in this list, so the order is fixed. The first two peaks are parts
  // 0 and 1, the controls follow, and the surround peaks 2 to 5 are appended as parts 5 to 8.
  // ClearPeaks and OnPartReleased rely on this.
  parts_ = {&peaks_[0], &peaks_[1], &groupAll, &fader, &value};
  for (int i = 2; i < count; ++i) parts_.push_back(&peaks_[static_cast<size_t>(i)]);
  for (int i = 0; i < count; ++i) labels_[static_cast<size_t>(i)] = Surround() ? kChannelNames[MapMeterChannel(i)] : kChannelNames[i];
  value.SetText(FormatFaderDb(10000));
}

void MasterStrip::Update() {
  if (!document_) return;
  ReloadVolume();
  // The document's mode, not the kind of strip, sets how many channels carry a level; drawing
  // takes the smaller of the two counts.
  channels_ = document_->GetChannelMode() == 1 ? 6 : 2;
}

void MasterStrip::SetValueText(int volume) {
  value.SetText(FormatFaderDb(volume));
  InvalidatePart(kMasterValue, 0);
}

void MasterStrip::ReloadVolume() {
  if (!document_) return;
  fader.SetValue(document_->GetMasterVolume());
  // The text is made from what the fader holds after taking the volume, so the two can't disagree.
  SetValueText(fader.Value());
  InvalidatePart(kMasterFader, 2);
}

// Moves the knob only: the value text and the document stay as they are.
void MasterStrip::SetFaderValue(LONG level) {
  if (fader.SetValue(static_cast<int>(level))) InvalidatePart(kMasterFader, 2);
}

// Puts a volume change into the document's history. With execute set, Perform carries the change
// out; without it, Push just records a change already made. A failed allocation and a missing
// history are both reported as out of memory, and the user sees a warning.
void MasterStrip::PushMasterCommand(LONG newVolume, LONG oldVolume, bool execute) {
  if (!document_) return;
  IEditHistory* history = document_->GetHistory();
  ResourceText caption;
  ComPtr<IEditCommand> command;
  // Attach takes over the reference the new object starts with, so the pointer's destructor drops
  // it; the history gets the command as a plain pointer.
  command.Attach(new (std::nothrow) ChangeMasterVolumeCommand(caption.Load(kStringMasterVolume), document_, newVolume, oldVolume));
  HRESULT hr = command && history ? S_OK : E_OUTOFMEMORY;
  if (hr >= 0) hr = execute ? history->Perform(command.Get(), 1) : history->Push(command.Get(), 1);
  if (hr < 0) ReportWarning(hr);
}

// Closes a drag: the final volume is set first, then recorded as one step from the volume at the
// press. Moving from 8000 through many positions to 6000 is thus undone in one go, back to 8000.
void MasterStrip::FinishDrag() {
  if (!document_) return;
  SetValueText(fader.Value());
  document_->SetMasterVolume(fader.Value());
  PushMasterCommand(fader.Value(), dragStartVolume_, false);
}

void MasterStrip::OnPartPressed(UINT, int, int) {
  if (pressedPart_ == kMasterFader && document_) {
    // The old volume has to be read before the press overwrites it below, since FinishDrag uses it
    // as the value to return to on undo.
    dragStartVolume_ = document_->GetMasterVolume();
    SetValueText(fader.Value());
    document_->SetMasterVolume(fader.Value());
  }
}

void MasterStrip::OnPartDrag(UINT flags, int x, int y) {
  if (pressedPart_ == kMasterFader) {
    fader.OnMouseMove(flags, x, y);
    value.SetText(FormatFaderDb(fader.Value()));
    if (view_ && view_->m_hWnd) {
      // The number is drawn at once rather than invalidated, so it keeps up with the knob while
      // mouse moves are streaming in.
      HDC dc = GetDC(Owner());
      value.Draw(dc);
      ReleaseDC(Owner(), dc);
    }
    if (document_) document_->SetMasterVolume(fader.Value());
  } else if (pressedPart_ >= 0) {
    // The pressed look depends on the mouse still being over the part, so a move needs a repaint.
    InvalidatePart(pressedPart_, 0);
  }
}

void MasterStrip::OnPartReleased(UINT, int, int) {
  const int part = pressedPart_;
  if (part == kMasterFader) {
    FinishDrag();
    return;
  }
  // Clicking any peak text clears them all, wherever the mouse is let go.
  if (part == 0 || part == 1 || part >= 5) {
    ClearPeaks();
    return;
  }
  // Counts only when released over the button, so sliding off before letting go cancels the click.
  if (part == kMasterGroupAll && hotPart_ == part && document_) document_->SetLinkTracks(document_->GetLinkTracks() ? 0 : 1);
}

// Ends a drag that gets no ordinary release. The volume is committed before the fader sees the
// button go up, then the fader is given the cursor in client coordinates to finish its own
// tracking. Clearing pressedPart_ stops later moves from continuing the drag.
void MasterStrip::EndDrag() {
  if (pressedPart_ == kMasterFader) {
    FinishDrag();
    POINT at{};
    GetCursorPos(&at);
    if (Owner()) ScreenToClient(Owner(), &at);
    fader.OnLButtonUp(0, at.x, at.y);
  }
  pressedPart_ = -1;
}

int MasterStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  // Escape drops a left-button drag. CancelDrag comes first, because the fader's value afterwards
  // is what goes back into the text and the document. No history entry is made, and with
  // pressedPart_ cleared a later release can't commit one.
  if (key == VK_ESCAPE && pressedPart_ == kMasterFader && view_ && view_->CaptureButton() == 1) {
    fader.CancelDrag();
    pressedPart_ = hotPart_ = -1;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    SetValueText(fader.Value());
    if (document_) document_->SetMasterVolume(fader.Value());
    return 1;
  }
  if (key == VK_SPACE && focusPart_ == kMasterGroupAll) {
    if (document_) document_->SetLinkTracks(document_->GetLinkTracks() ? 0 : 1);
    groupAll.OnKeyDown(key, repeat, flags);
    return 1;
  }
  const int handled = MixerStrip::OnKeyDown(key, repeat, flags);
  // The base class has moved the fader by now, so its value is passed on. Tab is left out, as it
  // may have just brought the focus here without changing the level.
  if (handled && focusPart_ == kMasterFader && key != VK_TAB && document_) {
    SetValueText(fader.Value());
    document_->SetMasterVolume(fader.Value());
  }
  return handled;
}

BOOL MasterStrip::OnSetCursor(UINT) {
  // FALSE leaves the cursor to the default handling.
  if (hotPart_ != kMasterFader) return FALSE;
  SetCursor(Cursor(hotCode_ == 1 ? "CUR_SLIDE_HD_V" : "CUR_SLIDE_AV"));
  return TRUE;
}

void MasterStrip::OnTextCommand(int code) {
  if (code != kMasterValue || !document_) return;
  // What was typed is brought into the fader's range before it reaches the history, so undo never
  // restores a volume the fader can't show.
  const LONG gain = std::clamp<LONG>(ParseTypedDb(value.Text()), 0, 10000);
  PushMasterCommand(gain, document_->GetMasterVolume(), true);
  // Rewrites the field from the document, which turns loose typing into the standard form and
  // shows the true volume even if the command failed.
  ReloadVolume();
}

void MasterStrip::ClearPeaks() {
  const int count = Surround() ? 6 : 2;
  for (int i = 0; i < count; ++i) {
    peaks_[static_cast<size_t>(i)].SetText("-inf.");
    // Peaks 2 to 5 are parts 5 to 8, because three controls sit between them and the first two.
    // Only the texts are reset; the meters keep falling by themselves.
    InvalidatePart(i < 2 ? i : i + 3, 0);
  }
}

UINT MasterStrip::GetToolTipId(int part) {
  if (part == 0 || part == 1) return 22022;
  return part == kMasterGroupAll ? 22021 : 0;
}

void MasterStrip::DrawContents(HDC dc, const RECT& clip) {
  const POINT o = GetOrigin();
  if (Meets(groupAll, clip)) {
    DrawButtonState(dc, groupAll, image_,
                    ButtonState(document_ && document_->GetLinkTracks(), PressedAndHot(kMasterGroupAll)));
  }
  if (Meets(fader, clip)) fader.Draw(dc);
  if (Meets(value, clip)) value.Draw(dc);
  const int count = Surround() ? 6 : 2;
  for (int i = 0; i < count; ++i) {
    if (Meets(peaks_[static_cast<size_t>(i)], clip)) peaks_[static_cast<size_t>(i)].Draw(dc);
    DrawLabel(dc, o, 18, i, labels_[static_cast<size_t>(i)]);
  }
  // Redraws the bars at their last held level without letting them fall, so a repaint doesn't
  // speed up the decay.
  for (int i = 0; i < channels_ && i < count; ++i) DrawMeterChannel(dc, i, held_[static_cast<size_t>(i)]);
}

void MasterStrip::DrawMeterChannel(HDC dc, int channel, LONG held) {
  UpdatePeakText(dc, &peaks_[static_cast<size_t>(channel)], held);
  const POINT o = GetOrigin();
  const int label = 18 + 20 * channel;
  int x = label + 7;
  if (kind_ == Kind::AsioSurround) x = label + 9;
  // The bars in this kind sit at fixed places, 27 and 42. Elsewhere they follow the labels:
  // channel 1 is at 18 + 20 + 7 = 45, or 47 for the surround ASIO kind.
  if (kind_ == Kind::AsioStereo) x = channel == 0 ? 27 : 42;
  DrawMeterBar(dc, kMeterImage, o.x + x, o.y + kMeterTop, held);
}

// Moves each meter one step and draws it. Without a controller the levels are zero, so the bars
// sink to nothing instead of freezing. The result is true once playback is inactive and every bar
// has reached zero, which tells the caller that no more steps are needed.
bool MasterStrip::UpdateMeters(HDC dc, CQnControlView* controller, bool active) {
  LONG levels[6] = {};
  if (controller) controller->GetOutputLevels(levels);
  bool zero = true;
  const int count = std::min(channels_, Surround() ? 6 : 2);
  for (int i = 0; i < count; ++i) {
    LONG& held = held_[static_cast<size_t>(i)];
    // held_ goes by place on screen while the levels go by channel, so only the level is looked up
    // through the mapping.
    held = DecayMeter(held, levels[MapMeterChannel(i)]);
    DrawMeterChannel(dc, i, held);
    zero = zero && held == 0;
  }
  metersAtRest_ = !active && zero;
  return metersAtRest_;
}

// ---------------------------------------------------------------- input

InputStrip::InputStrip(MixerView* view, bool surround) : MixerStrip(view, 58), surround_(surround) {}

InputStrip::~InputStrip() = default;

POINT InputStrip::GetOrigin() { return view_ ? view_->GetStripOrigin(kInputStripIndex) : POINT{}; }

void InputStrip::CreateParts() {
  const HWND owner = Owner();
  const POINT o = GetOrigin();
  for (int i = 0; i < 2; ++i) SetupPeak(peaks_[static_cast<size_t>(i)], owner, o, PeakRect(7, i), image_);
  stereoButton.SetImage(70, 2);
  stereoButton.Layout(owner, o.x, o.y, 9, 44);
  monoButton.SetImage(69, 2);
  monoButton.Layout(owner, o.x, o.y, 9, 67);
  SetupFader(fader, owner, o, 60, image_);
  monitorButton.SetImage(73, 2);
  monitorButton.Layout(owner, o.x, o.y, 10, 360);
  // As in the master strip, positions here are the part numbers, with the two peaks at 0 and 1.
  parts_ = {&peaks_[0], &peaks_[1], &stereoButton, &monoButton, &fader, &monitorButton};
}

void InputStrip::Update() {
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  int level = 10000;
  if (controller) {
    const int read = controller->GetRecordLevel(nullptr);
    // A negative reading means the level couldn't be had, and is shown as the bottom of the fader.
    level = read < 0 ? 0 : read;
  }
  // With no controller the fader stays usable; it is disabled only when a controller says it has
  // no level to control.
  faderEnabled_ = !controller || controller->HasRecordLevelControl();
  if (faderEnabled_) {
    fader.SetRange(0, 10000, 10000);
    fader.SetMargins(95, -1, -1, -1);
  } else {
    // An empty range leaves the knob nowhere to go, and the Tab stop is removed below so the
    // keyboard skips it too.
    fader.SetRange(0, 0, 0);
    fader.SetMargins(97, -1, -1, -1);
  }
  fader.tabStop = faderEnabled_ ? 1 : 0;
  fader.SetValue(level);
  InvalidatePart(kInputFader, 2);
  // Without a document no meter is drawn, and UpdateMeters finds nothing left to wait for.
  meterChannels_ = document_ ? 2 : 0;
}

// Takes the count from the document, or from the application's defaults when none is open. A
// document that can't tell counts as stereo; with neither a document nor the application link it
// is mono.
int InputStrip::RecordChannels() const {
  if (document_) {
    WORD channels = 2;
    IMultiTrack* multiTrack = document_->GetMultiTrack();
    if (!multiTrack || multiTrack->GetRecordingChannels(&channels) < 0) return 2;
    return channels;
  }
  ViewAppLink* app = GetViewAppLink();
  return app ? app->Defaults().recChannels : 1;
}

void InputStrip::SetRecordLevel(int level) {
  // The repaint depends on a change, but the controller is told the level every time.
  if (fader.SetValue(level)) InvalidatePart(kInputFader, 2);
  if (CQnControlView* controller = view_ ? view_->Controller() : nullptr) controller->SetRecordLevel(level);
}

// Changes the recording channels for the document, or the stored default without one. Armed tracks
// are checked before anything is written, so a refusal leaves everything as it was. Asking for 1
// with an armed stereo track that holds audio shows the message and stops, while an armed but
// empty track doesn't stand in the way.
void InputStrip::SetRecordChannels(int count) {
  if (count == RecordChannels()) return;
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  if (document_) {
    const LONG tracks = document_->GetTrackCount();
    for (LONG t = 0; t < tracks; ++t) {
      if (!document_->GetTrackFlag(t, kFlagArmed)) continue;
      int64_t start = 0, end = 0;
      const bool holdsAudio = document_->GetTrackSpan(t, &start, &end) > 0;
      if (holdsAudio && document_->GetTrackChannels(t) != count) {
        ResourceText text;
        AfxMessageBox(text.FormatError(kChannelsMismatch), MB_OK);
        return;
      }
    }
    if (IMultiTrack* multiTrack = document_->GetMultiTrack()) multiTrack->SetRecordingChannels(static_cast<WORD>(count));
    document_->RefreshController();
  } else {
    if (ViewAppLink* app = GetViewAppLink()) app->Defaults().recChannels = static_cast<WORD>(count);
    // The default is kept both in memory, where RecordChannels reads it, and in the settings for
    // the next start.
    WriteSettingInt(kSettingsSection, "DefaultRecChannels", count);
  }
  if (controller) {
    // Comes after the new count is in place, since the controller checks and displays the current
    // one.
    controller->CheckRecordFormat();
    controller->UpdateDisplay();
  }
  // Lighting one button puts out the other, so both are redrawn.
  InvalidatePart(kInputStereo, 0);
  InvalidatePart(kInputMono, 0);
}

void InputStrip::OnPartPressed(UINT, int, int) {
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  // The channel count can't change during a recording, so the press is dropped as if it hadn't
  // happened. The focus is invalidated before focusPart_ is cleared, because afterwards the part
  // to repaint would be unknown.
  if ((pressedPart_ == kInputStereo || pressedPart_ == kInputMono) && controller && controller->IsRecording()) {
    InvalidatePart(pressedPart_, 0);
    pressedPart_ = -1;
    InvalidateFocus();
    focusPart_ = -1;
    return;
  }
  if (pressedPart_ == kInputFader) {
    if (!faderEnabled_) {
      // Forgetting the press keeps a disabled fader from being dragged.
      pressedPart_ = -1;
      return;
    }
    SetRecordLevel(fader.Value());
  }
}

void InputStrip::OnPartDrag(UINT flags, int x, int y) {
  if (pressedPart_ == kInputFader) {
    if (!faderEnabled_) return;
    fader.OnMouseMove(flags, x, y);
    SetRecordLevel(fader.Value());
  } else if (pressedPart_ >= 0) {
    InvalidatePart(pressedPart_, 0);
  }
}

void InputStrip::OnPartReleased(UINT, int, int) {
  const int part = pressedPart_;
  if (part == 0 || part == 1) {
    ClearPeaks();
    return;
  }
  // A button acts only if let go over itself; the peaks above are cleared either way.
  if (part != hotPart_) return;
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  if (part == kInputStereo) SetRecordChannels(2);
  if (part == kInputMono) SetRecordChannels(1);
  if (part == kInputMonitor && controller) {
    // The button's lit state isn't kept here: drawing asks the controller, so a repaint is enough
    // after the change.
    controller->UpdateMonitoring();
    InvalidatePart(kInputMonitor, 0);
  }
}

void InputStrip::ClearPeaks() {
  for (int i = 0; i < 2; ++i) {
    peaks_[static_cast<size_t>(i)].SetText("-inf.");
    InvalidatePart(i, 0);
  }
}

int InputStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  // Works as in the master strip, except that the level goes back to the controller and there is
  // no document value to restore.
  if (key == VK_ESCAPE && pressedPart_ == kInputFader && view_ && view_->CaptureButton() == 1) {
    fader.CancelDrag();
    pressedPart_ = hotPart_ = -1;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    SetRecordLevel(fader.Value());
    return 1;
  }
  if (key == VK_SPACE && (focusPart_ == kInputStereo || focusPart_ == kInputMono)) {
    // The key is still reported as handled, so it can't trigger something else while recording.
    if (controller && controller->IsRecording()) return 1;
    // Mono becomes stereo, and any other count becomes mono.
    SetRecordChannels(RecordChannels() == 1 ? 2 : 1);
    return 1;
  }
  if (key == VK_SPACE && focusPart_ == kInputMonitor) {
    if (controller) controller->UpdateMonitoring();
    InvalidatePart(kInputMonitor, 0);
    return 1;
  }
  // Keys other than Tab are passed back unhandled, so a disabled fader holding the focus can't be
  // moved but can be left.
  if (focusPart_ == kInputFader && !faderEnabled_ && key != VK_TAB) return 0;
  const int handled = MixerStrip::OnKeyDown(key, repeat, flags);
  if (handled && focusPart_ == kInputFader && key != VK_TAB) SetRecordLevel(fader.Value());
  return handled;
}

BOOL InputStrip::OnSetCursor(UINT) {
  if (hotPart_ != kInputFader || !faderEnabled_) return FALSE;
  SetCursor(Cursor(hotCode_ == 1 ? "CUR_SLIDE_HD_V" : "CUR_SLIDE_AV"));
  return TRUE;
}

UINT InputStrip::GetToolTipId(int part) {
  switch (part) {
    case 0:
    case 1: return 22022;
    case kInputStereo: return 22023;
    case kInputMono: return 22024;
    case kInputMonitor: return 22025;
    default: return 0;
  }
}

void InputStrip::DrawContents(HDC dc, const RECT& clip) {
  const POINT o = GetOrigin();
  CQnControlView* controller = view_ ? view_->Controller() : nullptr;
  // Read once, so both buttons are drawn from the same count and can't appear lit together.
  const int channels = RecordChannels();
  if (Meets(stereoButton, clip)) DrawButtonState(dc, stereoButton, image_, ButtonState(channels == 2, PressedAndHot(kInputStereo)));
  if (Meets(monoButton, clip)) DrawButtonState(dc, monoButton, image_, ButtonState(channels == 1, PressedAndHot(kInputMono)));
  if (Meets(monitorButton, clip)) {
    DrawButtonState(dc, monitorButton, image_,
                    ButtonState(controller && controller->IsMonitoring(), PressedAndHot(kInputMonitor)));
  }
  if (Meets(fader, clip)) fader.Draw(dc);
  for (int i = 0; i < 2; ++i) {
    if (Meets(peaks_[static_cast<size_t>(i)], clip)) peaks_[static_cast<size_t>(i)].Draw(dc);
    DrawLabel(dc, o, 7, i, i == 0 ? "L" : "R");
  }
  for (int i = 0; i < meterChannels_; ++i) DrawMeterChannel(dc, i, held_[static_cast<size_t>(i)]);
}

void InputStrip::DrawMeterChannel(HDC dc, int channel, LONG held) {
  UpdatePeakText(dc, &peaks_[static_cast<size_t>(channel)], held);
  const POINT o = GetOrigin();
  // The second bar stands at 7 + 20 + 9 = 36, or 34 in a surround mixer.
  const int x = 7 + 20 * channel + (surround_ ? 7 : 9);
  DrawMeterBar(dc, kMeterImage, o.x + x, o.y + kMeterTop, held);
}

// Works like the master's meters but with the left and right input as they come, without a
// mapping. With no meter channels the loop is skipped and the strip is at rest as soon as nothing
// is active.
bool InputStrip::UpdateMeters(HDC dc, CQnControlView* controller, bool active) {
  LONG levels[2] = {};
  if (controller) controller->GetInputLevels(&levels[0], &levels[1]);
  bool zero = true;
  for (int i = 0; i < meterChannels_; ++i) {
    LONG& held = held_[static_cast<size_t>(i)];
    held = DecayMeter(held, levels[i]);
    DrawMeterChannel(dc, i, held);
    zero = zero && held == 0;
  }
  metersAtRest_ = !active && zero;
  return metersAtRest_;
}
