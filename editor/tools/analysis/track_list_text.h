// The texts of the analysis window's track list: one entry per channel of a track, and the track
// and channel read back from an entry.
#pragma once

#include <string>

#include "kernel/types.h"

// Track number track + 1; the channel as "L"/"R" for two channels, as its role in the view's
// channel order (`order`[channel], six entries) for six, and as its number for 3 to 5.
std::string FormatTrackText(int track, int channel, int channels, const LONG* order);

// The track index and role of an entry (role 0 without a suffix); false for a text that is not
// an entry.
bool ParseTrackText(const std::string& text, int* track, int* role);

// The channel of a track that shows `role`: the one whose order entry it is for six channels,
// the role itself for others.
int ChannelOfRole(int role, int channels, const LONG* order);
