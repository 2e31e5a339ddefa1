// Saves through the filters of the save types that the stream writers don't write: MPEG audio
// layer II through the layer II encoder, and with the document's reference video the video types,
// whose muxers take the document's mix and the video's frames. The video types are listed only
// while the document has a reference video.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/fileio/file_helper_interface.h"
#include "dshow/interfaces.h"
#include "fileio/job_runner.h"

struct IPropertyPage;

namespace fileio {

struct SaveRequest;

// DV video (PAL or NTSC by the reference video's frame rate) with the mix as 16-bit PCM in an AVI
// file.
inline constexpr LONG kFileKindDvAvi = 5;
// An MPEG stream of the video's frames and the mix, coded and multiplexed by the MPEG encoder as its
// settings say.
inline constexpr LONG kFileKindMpeg = 14;
// A QuickTime movie of the video's frames (coded as the writer's settings say) and the mix.
inline constexpr LONG kFileKindQuickTime = 24;
// A RealMedia file of the video's frames and the mix, in one pass or two as the encoder's settings
// say.
inline constexpr LONG kFileKindRealMedia = 25;

bool IsMediaSaveKind(LONG kind);
bool NeedsVideo(LONG kind);
// The media save types whose filters load; the video types only `withVideo`.
std::vector<FileTypeRecord> MediaSaveTypes(bool withVideo);

// The filter of a media save type as the save dialog prepares it: its property page and its
// settings, which a save object carries as the filter's persisted bytes.
class MediaSettings {
 public:
  // The filter of `kind` with `state` (empty: its defaults).
  static HRESULT Create(LONG kind, const std::vector<BYTE>& state, std::unique_ptr<MediaSettings>* out);
  LONG Kind() const { return kind_; }
  // E_FAIL for a filter without a page.
  HRESULT GetPage(IPropertyPage** page);
  std::vector<BYTE> State() const;
  std::string Description(const std::string& videoPath) const;
  bool IsWritable(DWORD rate, WORD channels) const;

 private:
  LONG kind_ = -1;
  vs::com::ComPtr<IBaseFilter> filter_;  // null for a type without settings
};

// Adds a source of the video file's frames (32-bit RGB, at the video's rate) to `graph` and
// connects it to `renderer`'s input.
HRESULT RenderVideo(IGraphBuilder* graph, IBaseFilter* renderer, const char* path);

// Writes `path` (a new file the caller renames) with the request's filter state; the video types
// read the request's video path.
HRESULT WriteMediaFile(SaveRequest& request, const std::string& path, JobProgress& progress);

}  // namespace fileio
