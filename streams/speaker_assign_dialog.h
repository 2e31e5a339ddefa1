// The "Speaker Assign" dialogs (101 input, 102 output) over a channel-assign object's form. VsStreams
// has no UI library of its own: it runs the dialog through the layer's forwarders and finds the few
// dialog functions its procedure needs in the UI library the program has loaded.
#pragma once

#include "user/windows.h"

class ChannelAssignSetting;

// Runs the modal dialog of `setting` with `owner`: 0 after OK, 1 after Cancel or when no dialog
// could be shown (no UI library loaded, no template).
LONG RunSpeakerAssignDialog(ChannelAssignSetting& setting, bool input, HWND owner);
