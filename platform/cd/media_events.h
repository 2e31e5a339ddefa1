// The system's device events of real CD drives, as the windows hear of them: udev's block events
// become WM_DEVICECHANGE broadcasts.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::cd {

struct MediaChange {
  WPARAM event = 0;  // 0: nothing to tell
  char letter = 0;   // for arrivals and removals
};

// What a udev event of a CD device means: "add" and "remove" change the device set; "change" with
// DISK_MEDIA_CHANGE=1 is a disc that arrived (ID_CDROM_MEDIA=1) or left. Null properties are
// missing ones; a media event of a drive without a letter tells nothing.
VS_PLATFORM_API MediaChange TranslateMediaEvent(const std::string& action, const char* mediaChange,
                                                const char* cdromMedia, char letter);

// Starts listening to udev's block events once per process, unless only simulated drives are seen.
void StartMediaMonitor();
// Whether the listener runs: it pins the library and reaches its tables to the end of the process.
bool MediaMonitorListening();

// Frees a process-wide object of the library when the library goes, so that a process that loads
// and unloads the layer (the burn module's host, a module scan) leaves nothing behind; while the
// listener runs the object stays to the end of the process, for the listener may still reach it.
template <class T>
struct LibraryLifetime {
  T* object;
  ~LibraryLifetime() {
    if (!MediaMonitorListening()) delete object;
  }
};

}  // namespace vs::cd
