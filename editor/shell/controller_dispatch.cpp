/*
 * Decodes a control surface message into an element number and value, then routes it by number
 * range to the targets. Faders take their own path, which also thins out the waiting input so that
 * a fast move doesn't replay stale positions.
 */
#include "editor/shell/controller_dispatch.h"

#include <optional>

LRESULT ControllerDispatch::OnMidiData(WPARAM device, DWORD message) {
  if (targets_.InModalState()) return 1;
  if (!targets_.DocumentReady() || !targets_.InputOpen()) return 0;
  int element = -1, value = 0;
  port_.DecodeControl(message, &element, &value);
  // An element of -1 means the message produced nothing to run. Messages dropped here or above
  // aren't counted in dispatches_.
  if (element == -1 || !targets_.HasController() || element > kJogForward) return 0;
  ++dispatches_;
  if (element >= kFirstFader && element <= kFirstFader + 15) {
    Fader(device, message, element - kFirstFader, value);
    return 0;
  }
  Run(element, value);
  return 0;
}

// Mute, select and record each answer to 8 numbers: 5 to 12, 21 to 28 and 37 to 44. Numbers
// between these ranges fall through without effect.
void ControllerDispatch::Run(int element, int value) {
  if (element <= kRecord) {
    Transport(element, value);
  } else if (element >= kFirstMute && element < kFirstMute + 8) {
    const int track = element - kFirstMute;
    if (track < targets_.StripCount()) targets_.SetTrackMute(track, !targets_.TrackFlag(track, kMuteFlag));
  } else if (element >= kFirstSelect && element < kFirstSelect + 8) {
    const int track = element - kFirstSelect;
    if (targets_.DocumentBusy() || track >= targets_.StripCount()) return;
    const bool selected = targets_.TrackSelected(track);
    // The only selection stays.
    if (selected && targets_.SelectedChannelRows() <= targets_.TrackChannels(track)) return;
    targets_.SelectTrack(track, !selected);
  } else if (element >= kFirstRecord && element < kFirstRecord + 8) {
    const int track = element - kFirstRecord;
    if (track < targets_.StripCount()) targets_.SetTrackRecord(track, !targets_.TrackFlag(track, kRecordFlag));
  } else if (element == kMaster) {
    const int level = MasterLevel(value);
    if (targets_.IsRecording()) targets_.SetRecordLevel(level);
    else targets_.SetMasterLevel(level);
  } else if (element == kJogBack || element == kJogForward) {
    targets_.ExtendSelectionByKey(element == kJogForward ? 1 : 0);
  }
}

void ControllerDispatch::Transport(int element, int value) {
  HRESULT result = S_OK;
  switch (element) {
    case kStop:
      targets_.Stop();
      break;
    case kWindBack:
    case kWindForward:
      targets_.WindWhileHeld(element == kWindBack ? -1 : 1, value);
      break;
    case kPlay:
      // While recording, Play only resumes from a pause; it neither stops the recording nor starts
      // playback.
      if (targets_.IsRecording()) {
        if (targets_.IsPaused()) {
          result = targets_.TogglePause();
          targets_.SendLamp(kPlay, true);
        }
      } else if (targets_.IsPlaying()) {
        targets_.Stop();
      } else {
        result = targets_.Play();
      }
      break;
    case kRecord:
      if (!targets_.IsRecording() && !targets_.IsPlaying()) result = targets_.StartRecording();
      break;
  }
  // Negative codes are failures; S_FALSE and other success codes pass silently.
  if (result < 0) targets_.ReportError(result);
}

void ControllerDispatch::Fader(WPARAM, DWORD, int strip, int value) {
  if (strip >= targets_.StripCount()) return;
  // A value of 127 becomes level 15000 and gain 1.5.
  targets_.SetFaderGain(strip, static_cast<float>(FaderLevel(value) * 0.0001));
  Coalesce(kFirstFader + strip);
  targets_.OnControllerStateChanged();
}

// Empties the queue and reposts what is kept. For fader A, a queue of A1, B1, A2, C1 becomes B1,
// C1, A2.
void ControllerDispatch::Coalesce(int element) {
  std::vector<MidiInputQueue::Message> waiting = queue_.TakeAll();
  if (waiting.empty()) return;
  // The scan decodes with a copy of the decoder, so the shift button's state is changed only by
  // the dispatch of its own message.
  MidiPort::Decoder decoder = port_.DecoderState();
  std::optional<MidiInputQueue::Message> newest;
  for (const MidiInputQueue::Message& m : waiting) {
    int found = -1, value = 0;
    decoder.Decode(m.data, &found, &value);
    if (found == element) newest = m;
    else queue_.Post(m);
  }
  if (newest) queue_.Post(*newest);
}
