// Reverse and Mute: the two effects that use no filter graph. For every selected track the job
// reads the selected range through the engine, writes the reversed frames (or silence of the same
// length) into a new temporary data file with its peak file, and records all of them as one
// undoable "effectfile" command. All or nothing: a failure or a cancel leaves every track as it
// was and deletes what the job wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/worker_support.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class EditDocument;
struct IEditHistory;
struct ProgressRequest;


class TrackRangeJob {
 public:
  virtual ~TrackRangeJob();
  TrackRangeJob(const TrackRangeJob&) = delete;
  TrackRangeJob& operator=(const TrackRangeJob&) = delete;

  void SetMultiTrack(IMultiTrack* multitrack) { multitrack_ = multitrack; }
  void SetHistory(IEditHistory* history) { history_ = history; }
  void SetDocument(EditDocument* document) { document_ = document; }
  // The progress target must be set by the caller (SetProgressTarget) for the label and Cancel.
  HRESULT Run();

  // "Processing..." and the count text of the track k of n.
  static std::string ProgressLabel(LONG k, LONG n);

 protected:
  TrackRangeJob() = default;
  // The per-track step: writes the data file (open in `file_`) and adds the result to the list.
  virtual HRESULT ProcessTrack(ITrack* track) = 0;

  HRESULT PrepareOutput();
  void CloseOutput();
  // The track's range: the selection, or the whole track when it is empty.
  void RangeOf(ITrack* track, int64_t* start, int64_t* length);
  // Silence (0x80 at 8 bits, else 0) for `frames` frames from the file's current end.
  HRESULT WriteSilence(int64_t frames);
  HRESULT WriteAt(int64_t offset, const BYTE* data, size_t bytes);
  // The peaks of the first `total` bytes of the data file.
  HRESULT BuildPeaks(int64_t total);
  HRESULT AddResult(ITrack* track);
  // Sets the progress position as a share of the whole; true when the user cancelled.
  bool Progress(int64_t done, int64_t total);

  vs::com::ComPtr<IMultiTrack> multitrack_;
  vs::com::ComPtr<IMultiTrackSelection> selection_;
  vs::com::ComPtr<IEnumStreamInstance> list_;
  IEditHistory* history_ = nullptr;
  EditDocument* document_ = nullptr;
  WORD bits_ = 16;
  DWORD rate_ = 44100;
  WORD channels_ = 1;
  char dataPath_[MAX_PATH] = {};
  char peakPath_[MAX_PATH] = {};
  int file_ = -1;
  std::vector<BYTE> work_;
  ProgressRequest* progress_ = nullptr;

  size_t FrameSize() const { return static_cast<size_t>(channels_) * (bits_ / 8); }
};

class ReverseJob final : public TrackRangeJob {
 public:
  // Input frame f of a range of n frames becomes output frame n - 1 - f; the channels of a frame
  // and the bytes of a sample keep their order.
  static void ReverseFrames(const BYTE* source, size_t bytes, size_t frameSize, BYTE* target);

 protected:
  HRESULT ProcessTrack(ITrack* track) override;
};

class MuteJob final : public TrackRangeJob {
 protected:
  HRESULT ProcessTrack(ITrack* track) override;
};
