/*
 * Answers, for one command id, whether the view offers it, whether it is enabled and which check
 * mark it shows. ViewCommandEnabling reads two fact structs and keeps no state, so equal facts
 * give equal answers. PlayStopEnabled and RecordEnabled hold the conditions that need more than
 * one line. CanPlaySelection stands apart: the switch does not call it but reads
 * v.canPlaySelection, which must be filled in beforehand.
 */
#include "editor/viewmodel/view_command_rules.h"

#include <algorithm>

namespace {

// A bool passed as check becomes 0 or 1; left out, it stays -1 and no mark is set.
CommandEnabling Offer(bool enabled, int check = -1) { return CommandEnabling{true, enabled, check}; }

// Play/Stop outside an edit mode.
bool PlayStopEnabled(const ViewFacts& v, const ControllerFacts& c) {
  if (!c.present) return false;
  // During a recording or a pause the Controller decides; otherwise the selection does.
  if (c.recording || v.paused) return c.canPlayStop;
  return v.canPlaySelection;
}

// With whileRecording a running recording keeps the command enabled even when canRecord is false.
bool RecordEnabled(const ViewFacts& v, const ControllerFacts& c, bool whileRecording) {
  return !v.inPlaceEditWritable && v.editMode == 0 && c.present && (c.canRecord || (whileRecording && c.recording));
}

}  // namespace

CommandEnabling ViewCommandEnabling(UINT id, const ViewFacts& v, const ControllerFacts& c) {
  const bool handles = v.editMode != 0 && !v.previewRunning;
  switch (id) {
    case 1005: case 1007: case 1009: return Offer(v.length > 0);
    case 1006: case 1008: return Offer(v.hasTracks);
    case 1010: return Offer(true, v.timeRuler);
    case 1014: return Offer(v.editMode == 0, v.markers);
    case 1017: return Offer(v.hasVideo, v.videoShown);
    case 1018: return Offer(v.editMode == 0, v.spectrum);
    case 1023: return Offer(true, v.volumeEnvelopes);
    case 1115: return Offer(true, v.panLeftRight);
    // The disabled case passes 0, not -1, so the mark is cleared.
    case 1116: return v.multichannel ? Offer(true, v.panFrontRear) : Offer(false, 0);
    case 1021:
      // A missing Controller counts as not busy here, while most Controller commands are disabled
      // without one.
      return Offer(v.hasTracks && (!c.present || !c.busyMark) && v.transportIdle && v.editMode == 0);
    case 1031: case 1032:
      return Offer(!v.captureInView && !v.busy && v.editMode == 0 && v.length > 0 && v.hasTracks && v.singleRow);
    case 1036: return Offer(true);
    case 1037: return Offer(!v.hitMarkerIsLoop);
    case 1038: return Offer(!v.paused && !v.busy && v.editMode == 0 && v.hasTracks && v.length > 0);
    case 1054: case 57600: case 57601: return Offer(true);
    case 1049: return Offer(v.editMode != 0 || PlayStopEnabled(v, c));
    case 1050: return Offer(RecordEnabled(v, c, true));
    case 1058: return Offer(RecordEnabled(v, c, false));
    case 1051:
      if (!c.present) return Offer(false);
      if (c.recording) return Offer(v.paused);
      // The condition groups as (timer running or no saved selection): then canPause decides,
      // otherwise the command is enabled regardless of it.
      return Offer(v.playTimerRunning || !v.savedSelection ? c.canPause : true);
    case 1052: return Offer(c.present && c.canLoop, v.loop);
    case 1053: return Offer(c.present && c.canRecordWhilePlaying, c.recordWhilePlaying);
    case 1055:
      return Offer(!v.inPlaceEditWritable && v.editMode == 0 && c.present && !v.playTimerRunning && v.savedSelection);
    case 1056: return Offer(c.present && c.canSetAutomation, v.readAutomation);
    case 1057: return Offer(c.present && c.canSetAutomation, v.writeAutomation);
    case 1120: case 1121: return Offer(c.present && c.canEdit);
    case 1128: case 1129: case 1130: return Offer(handles);
    case 1131: return Offer(v.editMode != 0);
    // 1132/1133 and 1134/1135 are two radio pairs, each with its own slot in handleCommands.
    case 1132: case 1133: return Offer(handles, v.editMode != 0 && v.handleCommands[0] == id);
    case 1134: case 1135: return Offer(handles, v.editMode != 0 && v.handleCommands[1] == id);
    default: return CommandEnabling{};
  }
}

bool CanPlaySelection(bool emptyDocument, bool inPlaceEditWritable, const std::vector<TrackData>& selectedTracks,
                      int64_t start, int64_t end) {
  if (emptyDocument || inPlaceEditWritable || selectedTracks.empty()) return false;
  int64_t last = INT64_MIN, first = INT64_MAX;
  for (const TrackData& t : selectedTracks) {
    last = std::max(last, t.end - 1);
    first = std::min(first, t.start);
  }
  if (start > end) std::swap(start, end);
  // For one track [100, 200) last is 199 and first is 100. A cursor at 198 passes and one at 199
  // fails; the range 20..99 fails and 20..100 passes.
  return start < last && (start == end || end >= first);
}
