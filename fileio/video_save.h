// Saves with the document's reference video: the document's mix and the video's frames through
// the muxer of the save type, in a filter graph. The save types that need video data are listed
// only while the document has a reference video.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "fileio/job_runner.h"

namespace fileio {

struct SaveRequest;

// The save type of kind 5: DV video (PAL or NTSC by the reference video's frame rate) with the
// mix as 16-bit PCM in an AVI file.
inline constexpr LONG kFileKindDvAvi = 5;

bool IsVideoSaveKind(LONG kind);
// The video save types whose muxers are registered.
std::vector<FileTypeRecord> VideoSaveTypes();
// What the save of `kind` writes, for the save dialog.
std::string VideoSaveDescription(LONG kind, const std::string& videoPath);
// Whether the mix of that rate and layout can go with the video.
bool IsVideoWritable(LONG kind, DWORD rate, WORD channels);

// Writes `path` (a new file the caller renames); the request's video path names the video.
HRESULT WriteVideoFile(SaveRequest& request, const std::string& path, JobProgress& progress);

}  // namespace fileio
