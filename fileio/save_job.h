// Save: the multitrack's tracks read through their sample sources into the engine's mixing buffer,
// mixed down or routed side by side, and written by the writer module of the record's kind into a
// temporary file in the target's folder that replaces the target only when everything succeeded;
// an existing empty target (a caller's own temporary file) is written in place.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/stream/held.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "fileio/file_kinds.h"
#include "fileio/file_markers.h"
#include "fileio/job_runner.h"

namespace fileio {

struct SaveRequest {
  std::string path;
  FileInfoRecord record;
  FileMarkers markers;
  vs::Held<IMultiTrack> multiTrack;
  LONG mixedChannels = 0;  // 0 routes
  DWORD channelMask = 0;
  vs::Held<IWriterSettings> settings;  // null: the format from the record
  std::string videoPath;               // the reference video, for the save types with video
  std::vector<BYTE> filterState;       // the persisted settings of a media save type's filter
};

// 0x83EA006F (the file-system size limit) keeps the part that fits and counts as written.
HRESULT SaveMultiTrack(SaveRequest& request, JobProgress& progress);

// A writer of the kind (on no file) and its settings container as the writer starts.
HRESULT DefaultSettings(const KindModules& kind, vs::Held<IStreamWriter>& writer, vs::Held<IWriterSettings>& settings);
// The channels a save writes: the mixdown's, or the tracks' side by side.
WORD WrittenChannels(IMultiTrack* multitrack, LONG mixedChannels);
// The format a save of the multitrack writes by default: its rate, `bits` (any other depth than a
// file's: the engine's; 32 is float when the engine mixes in float) and the written channels.
bool DocumentFormat(IMultiTrack* multitrack, WORD bits, LONG mixedChannels, DWORD mask, WaveFormat* format);
// Lets the writer's settings page know the format the writer will be given (a writer copies its
// input's format into its page), as though a chain of that format fed it.
void ShowSourceToPage(IStreamWriter* writer, const WaveFormat& format);
// Whether the settings' writer takes that rate, bits and channel count.
bool IsWritable(IWriterSettings* settings, IStreamWriter* writer, DWORD rate, WORD bits, WORD channels);

}  // namespace fileio
