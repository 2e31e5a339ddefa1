// The formats the Windows Media reader offers, built from the run time's output formats of the
// file under the host's flags.
#pragma once

#include <vector>

#include "common/wave/wave_format.h"

struct WmaFormatList {
  std::vector<WaveFormat> entries;  // what the reader offers, entry 0 first
  std::vector<DWORD> sourceIndex;   // for each entry, the run time's format that feeds it
  bool hasNative = false;
  WaveFormat native;                // the first run-time format that gave entries
};

// Extensible PCM formats the host can't take are skipped; each usable one gives 2 entries (6 when
// deeper than 16 bits); the first other format gives one plain PCM entry and ends the list. The
// entries are written from the end of the list, so the last run-time format comes first.
WmaFormatList BuildWmaFormatList(const std::vector<WaveFormat>& runtimeFormats, DWORD hostFlags);
