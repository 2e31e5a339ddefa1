// When the view offers its commands: the enabling and check mark of each as a function of the
// view's, the document's and the transport Controller's state.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

// The view and its document.
struct ViewFacts {
  int editMode = 0;
  bool busy = false;  // the document's jobs
  bool hasTracks = false;
  int64_t length = 0;
  bool multichannel = false;
  bool inPlaceEditWritable = false;
  bool transportIdle = true;
  bool paused = false;  // the Controller reports state 3
  bool previewRunning = false;
  bool captureInView = false;
  bool singleRow = false;
  bool hitMarkerIsLoop = false;
  bool playTimerRunning = false;
  bool savedSelection = false;
  bool canPlaySelection = false;
  bool hasVideo = false, videoShown = false;
  bool loop = false, readAutomation = false, writeAutomation = false;
  // View options 1010, 1014, 1018, 1023, 1115 and 1116.
  bool timeRuler = false, markers = false, spectrum = false, volumeEnvelopes = false, panLeftRight = false,
       panFrontRear = false;
  UINT handleCommands[2] = {1132, 1135};
};

// The Controller; all false without one.
struct ControllerFacts {
  bool present = false;
  bool busyMark = false;
  bool recording = false;
  bool canPlayStop = false, canPause = false, canRecord = false, canLoop = false, canRecordWhilePlaying = false,
       recordWhilePlaying = false, canSetAutomation = false, canEdit = false;
};

struct CommandEnabling {
  bool handled = false;  // the view's map holds the id
  bool enabled = false;
  int check = -1;        // -1: no check mark is set
};

CommandEnabling ViewCommandEnabling(UINT id, const ViewFacts& view, const ControllerFacts& controller);

// Playing the selection makes sense: over the selected tracks' data [first start, last end), the
// selection starts before the last sample and, as a range, ends at or after the first start.
struct TrackData {
  int64_t start = 0, end = 0;
};
bool CanPlaySelection(bool emptyDocument, bool inPlaceEditWritable, const std::vector<TrackData>& selectedTracks,
                      int64_t start, int64_t end);
