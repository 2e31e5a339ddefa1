// What a tool window of the main frame is to the parts that reach it: its window, the view it
// shows, and the transport state of the controller among them. Kept below the document and the
// application, which both speak of tool windows.
#pragma once

#include "kernel/types.h"

class MultiTrackViewLink;
struct ISoundCtrl;

// A tool window of the main frame as a view reaches it: its window and the view it shows.
class ToolWindowLink {
 public:
  virtual HWND GetToolWindowHandle() = 0;
  // The view it is attached to; none when none.
  virtual MultiTrackViewLink* GetAttachedView() { return nullptr; }
  // Attaches a view; none lets go of the one attached.
  virtual void AttachView(MultiTrackViewLink* view) { (void)view; }

 protected:
  ~ToolWindowLink() = default;
};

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
