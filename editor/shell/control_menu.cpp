/*
 * Turns the controller's flags into one transport state, and that state into the list of menu
 * items. The state picks the leading transport commands, a common block follows while a view is
 * active, and one fixed item closes the list.
 */
#include "editor/shell/control_menu.h"

#include "editor/kit/resource.h"

// The order of the tests sets the priority: recording first, then the pause flag, then the numeric
// state. A paused controller whose state is still 2 therefore gives Paused, and a state other than
// 2 or 3 gives Stopped.
TransportState TransportOf(ControllerLink* controller) {
  if (!controller) return TransportState::Stopped;
  const bool recording = controller->IsRecording();
  const bool paused = controller->IsPaused();
  if (recording) return paused ? TransportState::RecordingPaused : TransportState::Recording;
  if (paused) return TransportState::Paused;
  const LONG state = controller->GetSoundCtrlState();
  return state == 2 ? TransportState::Playing : state == 3 ? TransportState::Paused : TransportState::Stopped;
}

std::vector<ControlMenuItem> ControlMenuItems(bool activeView, TransportState state, bool hasPlaybackStart) {
  std::vector<ControlMenuItem> items;
  if (activeView) {
    switch (state) {
      case TransportState::RecordingPaused:
        items = {{ID_CONTROL_RECORD, IDS_START_RECORDING}, {ID_CONTROL_PAUSE, IDS_STOP_RECORDING_PAUSED}};
        break;
      case TransportState::Recording:
        items = {{ID_CONTROL_RECORD, IDS_STOP_RECORDING}};
        break;
      case TransportState::Paused:
        items = {{ID_CONTROL_PLAY, IDS_STOP_PLAYING}, {ID_CONTROL_PAUSE, IDS_RESUME_PLAYING}};
        break;
      case TransportState::Playing:
        items = {{ID_CONTROL_PLAY, IDS_STOP_PLAYING}, {ID_CONTROL_PAUSE, IDS_PAUSE}};
        break;
      case TransportState::Stopped:
        // Pushed one by one because the middle item is optional.
        items.push_back({ID_CONTROL_PLAY, IDS_PLAY});
        if (hasPlaybackStart) items.push_back({ID_CONTROL_GO_TO_START, IDS_GO_TO_START});
        items.push_back({ID_CONTROL_RECORD, IDS_RECORD});
        break;
    }
    // The same 11 entries follow in every state, so Playing gives 2 + 11 + 1 = 14 items.
    items.insert(items.end(), {{0, 0},
                               {ID_CONTROL_PREVIOUS_MARKER, IDS_PREVIOUS_MARKER},
                               {ID_CONTROL_NEXT_MARKER, IDS_NEXT_MARKER},
                               {0, 0},
                               {ID_CONTROL_RECORD_WHILE_PLAYING, IDS_RECORD_WHILE_PLAYING},
                               {ID_CONTROL_LOOP, IDS_LOOP},
                               {ID_CONTROL_READ_AUTOMATION, IDS_READ_AUTOMATION},
                               {ID_CONTROL_WRITE_AUTOMATION, IDS_WRITE_AUTOMATION},
                               {0, 0},
                               {ID_CONTROL_RECORDING_TIMER, IDS_RECORDING_TIMER},
                               {0, 0}});
  }
  // Its text id is 0 like a separator's, so only the nonzero command tells them apart.
  items.push_back({ID_RECORDING_CONTROL, 0});
  return items;
}
