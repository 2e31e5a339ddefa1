// The items of the Control menu, built from the transport state each time the menu opens.
#pragma once

#include <vector>

#include "kernel/types.h"

struct ISoundCtrl;

enum class TransportState { Stopped, Playing, Paused, RecordingPaused, Recording };

struct ControlMenuItem {
  UINT command;   // 0 for a separator
  UINT textId;    // string-table entry of the text, 0 for a separator or the fixed last item
};

// The items top to bottom, ending with Recording Control (1054). Without an active view only that.
std::vector<ControlMenuItem> ControlMenuItems(bool activeView, TransportState state, bool hasPlaybackStart);

// What the frame asks of the controller view; absent until the tool windows exist.
class ControllerLink {
 public:
  virtual ~ControllerLink() = default;
  // 1 stopped, 2 running, 3 paused; negative when the view holds no sound controller.
  virtual LONG GetSoundCtrlState() = 0;
  virtual bool IsRecording() = 0;
  virtual bool IsPaused() = 0;
  // The engine sound controller the view drives, with a reference; none while it holds none.
  virtual ISoundCtrl* GetSoundController() { return nullptr; }
};

TransportState TransportOf(ControllerLink* controller);
