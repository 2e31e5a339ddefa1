// The items of the Control menu, built from the transport state each time the menu opens.
#pragma once

#include <vector>

#include "editor/kit/tool_window_link.h"
#include "kernel/types.h"

struct ISoundCtrl;

enum class TransportState { Stopped, Playing, Paused, RecordingPaused, Recording };

struct ControlMenuItem {
  UINT command;   // 0 for a separator
  UINT textId;    // string-table entry of the text, 0 for a separator or the fixed last item
};

// The items top to bottom, ending with Recording Control (1054). Without an active view only that.
std::vector<ControlMenuItem> ControlMenuItems(bool activeView, TransportState state, bool hasPlaybackStart);


TransportState TransportOf(ControllerLink* controller);
