// Seeking by one second, the auto-repeat and the shuttle, Go to Start and marker stepping.
#include <algorithm>

#include "common/format/audio_format.h"
#include "editor/document/edit_host.h"
#include "editor/tools/transport/control_view.h"

namespace tw = transport_word;

// One second in frames, from 10000000 units of 100 ns: 48000 at a rate of 48000. Without a
// document the rate is taken as 44100.
int64_t CQnControlView::StepFrames() {
  EditDocument* doc = view_ ? view_->Document() : nullptr;
  const DWORD rate = doc ? doc->GetSampleRate() : 44100;
  return AudioFormat(rate, 16, 2).TimeToSamples(10000000);
}

// Dereferences the view, so callers check it first. `bareCursor` tells them that nothing was
// selected and the range is the whole document.
void CQnControlView::SeekRange(int64_t* start, int64_t* end, bool* bareCursor) {
  EditDocument* doc = view_->Document();
  int64_t s = 0, e = 0;
  doc->GetSelection()->GetOrderedSelection(&s, &e);
  *bareCursor = s == e;
  if (*bareCursor) {
    s = 0;
    e = doc->GetTotalLength();
  }
  *start = s;
  *end = e;
}

// With a selection of 100000 to 500000, a step of 44100 and the position at 120000, the next
// place, 75900, lies before the start. Looping then goes on at 455900; otherwise the transport
// stops and the display shows 100000.
void CQnControlView::SeekBackward() {
  if (!view_ || !positionControl_ || !CanSeek()) return;
  const int64_t step = StepFrames();
  const int64_t next = position_ - step;
  int64_t start, end;
  bool bare;
  SeekRange(&start, &end, &bare);
  if (next >= start) {
    positionControl_->SetPosition(&next);
  } else if (IsLoop()) {
    const int64_t wrapped = end - step;
    positionControl_->SetPosition(&wrapped);
  } else {
    Stop();
    position_ = start;
    RedrawTime();
    // Stop may have unbound the view, so it is tested again. Only a bare cursor is moved; a real
    // selection stays as it was.
    if (view_ && bare) view_->Document()->GetSelection()->SetSelection(start, start, 0);
  }
  RedrawButtons();
}

void CQnControlView::SeekForward() {
  if (!view_ || !positionControl_ || !CanSeek()) return;
  const int64_t next = position_ + StepFrames();
  int64_t start, end;
  bool bare;
  SeekRange(&start, &end, &bare);
  // Past the end, a loop goes on at the start of the range, while plain playback is set to the end
  // and not stopped here.
  const int64_t target = next >= end ? (IsLoop() ? start : end) : next;
  positionControl_->SetPosition(&target);
  RedrawButtons();
}

void CQnControlView::StartRepeatTimer() {
  // Without a window no timer runs, but the id is still set, so IsRepeating holds and
  // OnRepeatTimer can be called directly.
  repeatTimer_ = m_hWnd ? SetTimer(kRepeatTimer, kRepeatMs) : kRepeatTimer;
}

void CQnControlView::KillRepeatTimer() {
  if (repeatTimer_ && m_hWnd) KillTimer(kRepeatTimer);
  repeatTimer_ = 0;
}

void CQnControlView::OnRepeatTimer() {
  // The first tick takes back the engine loop that OnChar switched on for a backward start.
  if (tempLoopSet_) {
    if (IMultiTrack* song = Song()) song->SetLoopMode(0);
    tempLoopSet_ = false;
  }
  // The tick's step starts from where the engine is now.
  int64_t now = 0;
  if (positionControl_ && positionControl_->GetPosition(&now) >= 0) position_ = now;
  if (shuttleDirection_ > 0) SeekForward();
  else if (shuttleDirection_ < 0) SeekBackward();
}

// Repeating in the same direction goes on undisturbed; the opposite direction stops first. A new
// shuttle needs the engine running or paused, and no recording.
void CQnControlView::StartShuttle(bool backward) {
  const int direction = backward ? -1 : 1;
  if (repeatTimer_) {
    if (shuttleDirection_ == direction) return;
    StopShuttle();
  }
  LONG state = 0;
  if (GetSoundCtrlState(&state) < 0 || (state != kCtrlRunning && state != kCtrlPaused) || IsRecording()) return;
  shuttleDirection_ = direction;
  StartRepeatTimer();
}

void CQnControlView::StopShuttle() {
  KillRepeatTimer();
  shuttleDirection_ = 0;
  RedrawButtons();
}

// From idle, backward first moves a bare cursor back one second, not below 0, then sends the
// command and starts the shuttle; forward only sends the command. While repeating, the key of the
// same direction ends the shuttle and the other one reverses it.
void CQnControlView::OnChar(bool backward) {
  if (!view_) return;
  if (view_->IsTransportIdle()) {
    if (backward) {
      EditSelection* selection = view_->Document()->GetSelection();
      int64_t s = 0, e = 0;
      selection->GetOrderedSelection(&s, &e);
      if (s == e) {
        const int64_t p = std::max<int64_t>(0, s - StepFrames());
        selection->SetSelection(p, p, 0);
      }
      tempLoopSet_ = false;
      if (!IsLoop()) {
        // Only the engine loops, until the first tick: playback started near the end keeps running.
        if (IMultiTrack* song = Song()) song->SetLoopMode(1);
        tempLoopSet_ = true;
      }
    }
    view_->SendCommand(1049);
    if (!backward) return;
  } else if (repeatTimer_) {
    const int was = shuttleDirection_;
    StopShuttle();
    if ((was > 0 && !backward) || (was < 0 && backward)) return;
  }
  StartShuttle(backward);
}

void CQnControlView::OnShuttleKey(int direction, bool pressed) {
  if (!IsPlaying() || takeStarted_) return;
  if (pressed) {
    pressed_ = hover_ = direction == -1 ? kButtonRewind : kButtonFastForward;
    // A held key reports pressed again and again; restarting the timer each time could keep it
    // from ever firing.
    if (!repeatTimer_) StartRepeatTimer();
    shuttleDirection_ = direction;
    MidiLights(direction == -1, direction != -1, false, true);
  } else {
    KillRepeatTimer();
    pressed_ = hover_ = 0;
    Midi(kMidiRewind, false);
    Midi(kMidiFastForward, false);
    RedrawButtons();
  }
}

void CQnControlView::GoToStart() {
  if (view_) view_->SendKey('H');
}

// Moves the cursor to the nearest marker edge or selected-track edge in the given direction. From
// 1000, a marker of 800 to 1500 offers its end, 1500; a track edge at 1200 comes first and wins.
void CQnControlView::ApplyGoToMarker(int direction) {
  if (!CanEdit()) return;
  EditDocument* doc = view_->Document();
  EditSelection* selection = doc->GetSelection();
  const int64_t pos = IsPlaying() ? position_ : view_->GetSelectionEnd();
  if (selection->HasSelection()) {
    int64_t s = 0, e = 0;
    selection->GetOrderedSelection(&s, &e);
    // A real selection is collapsed to the starting place first, and its old area is repainted.
    if (s != e) {
      selection->SetSelection(pos, pos, 0);
      view_->InvalidateSelectionArea(s, e);
    }
  }
  const LONG marker = view_->FindNearestMarker(pos, direction);
  std::vector<int64_t> bounds = view_->SelectedTrackBoundaries();
  int64_t target = pos;
  int64_t limit = direction > 0 ? doc->GetTotalLength() : 0;
  if (!bounds.empty()) {
    if (direction > 0) {
      std::sort(bounds.begin(), bounds.end());
      for (int64_t b : bounds) {
        if (b > pos) {
          limit = b;
          break;
        }
      }
    } else {
      std::sort(bounds.rbegin(), bounds.rend());
      for (int64_t b : bounds) {
        if (b < pos) {
          limit = b;
          break;
        }
      }
    }
    // With tracks selected there is a target even without a marker: the next track edge, or the
    // document's end or start when no edge lies beyond.
    target = limit;
  }
  MarkerRecord record{};
  if (marker > 0 && doc->GetMarkers()->GetById(marker, &record)) {
    if (direction > 0) {
      const int64_t point = record.start > pos ? record.start : record.end;
      target = bounds.empty() ? point : std::min(point, limit);
    } else {
      const int64_t point = record.end < pos ? record.end : record.start;
      target = bounds.empty() ? point : std::max(point, limit);
    }
  }
  // With neither a marker nor selected tracks the target is still the starting place, and nothing
  // moves.
  if (target != pos) {
    selection->SetSelection(target, target, 1);
    shell_->RefreshAnalysis();
  }
}

void CQnControlView::GoToNextMarker() { ApplyGoToMarker(1); }
void CQnControlView::GoToPreviousMarker() { ApplyGoToMarker(-1); }
