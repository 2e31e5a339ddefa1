// QtMovieWriter: the QuickTime writer's worker thread. It owns QuickTime, writes a movie from the
// queued copies of the two inputs (or from a source movie's video), converting the sound and
// compressing each frame, interleaved by the video clock, and reports the run's end as a graph
// event. It also opens the source movie and runs the compression dialogs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "dshow/thread.h"
#include "filters/media_common/media_sample_queue.h"
#include "dshow/format_blocks.h"
#include "media/wave_format.h"
#include "quicktime/quicktime.h"

class QtWriterFilter;
struct QtWriterSettings;
struct BITMAPINFO;

class QtMovieWriter : public CAMThread {
 public:
  enum Command : DWORD {
    kInit = 0,
    kRun = 1,
    kExit = 2,
    kStartQuickTime = 3,
    kStopQuickTime = 4,
    kOpenSourceMovie = 5,
    kVideoSettingsDialog = 6,
    kAudioSettingsDialog = 7,
  };

  QtMovieWriter(QtWriterFilter* filter, QtWriterSettings* settings);
  ~QtMovieWriter() override;

  // Starts the thread and sends Init; false when it cannot start.
  bool Start();
  // A command's reply; E_FAIL without a thread.
  HRESULT Send(Command command);
  // A settings dialog shown on the calling thread: the UI layer makes windows on its own thread
  // only, and that thread would otherwise wait on the worker while the worker waits on it.
  HRESULT SettingsDialogHere(Command command);

  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  const char* CodecName() const { return codecName_; }

  // Source-movie values, in units of 10 microseconds.
  LONGLONG SourceDuration() const;
  LONGLONG SourcePosition() const;
  const SCSpatialSettings& SourceSpatial() const { return source_.spatial; }

  // The pins' side.
  MediaSampleQueue video;
  MediaSampleQueue audio;
  CAMEvent dataArrived;
  CAMEvent videoSpace;
  CAMEvent audioSpace;
  std::atomic<bool> stop{false};
  void SetVideoEnded(bool ended);
  void SetAudioEnded(bool ended);
  bool VideoEnded();
  bool AudioEnded();

 protected:
  DWORD ThreadProc() override;

 private:
  struct SourceMovie {
    Movie movie = nullptr;
    int16_t file = 0;
    Media media = nullptr;
    Track track = nullptr;
    int32_t samples = 0;
    TimeScale scale = 0;
    TimeValue duration = 0;
    float frameDuration = 0;
    int32_t avgTimePerFrame = 0;
    int32_t width = 0, height = 0;
    SCSpatialSettings spatial{};
  };

  HRESULT StartQuickTime();
  HRESULT StopQuickTime();
  HRESULT OpenSourceMovie();
  void CloseSourceMovie();
  HRESULT VideoSettingsDialog();
  HRESULT AudioSettingsDialog();

  void WriteRun();
  bool WaitForData();
  HRESULT CreateMovie();
  HRESULT CreateSound();
  HRESULT CreateVideo(const VIDEOINFOHEADER& format);
  HRESULT Step();
  HRESULT AudioTurn();
  HRESULT VideoTurn();
  HRESULT AddSound(uint32_t bytes, uint32_t frames);
  HRESULT DrawAndCompress(const void* bits, const BITMAPINFO* header);
  uint32_t GatherAudio(int64_t frames);
  QueuedSample* NextEntry(MediaSampleQueue& queue, bool video);
  bool AudioFinished();
  bool VideoFinished();
  HRESULT Finish(HRESULT outcome);
  void ReleaseRun();
  void Notify(LONG code, LONG_PTR parameter);

  QtWriterFilter* filter_;
  QtWriterSettings* settings_;
  std::string path_;
  char codecName_[256] = {};
  CCritSec lock_;  // the end-of-stream flags and the shown video entry
  bool videoEnded_ = false;
  bool audioEnded_ = false;

  // One run.
  bool videoConnected_ = false;
  bool audioConnected_ = false;
  bool sourceMode_ = false;
  bool recompress_ = false;
  bool copied_ = false;
  bool audioTurn_ = true;
  CodecType codecType_ = 0;
  CodecQ quality_ = 0;
  WAVEFORMATEX input_{};
  int64_t audioFrames_ = 0;
  Handle staging_ = nullptr;
  uint32_t stagingSize_ = 0;
  QueuedSample* audioEntry_ = nullptr;
  QueuedSample* videoEntry_ = nullptr;
  SoundConverter converter_ = nullptr;
  uint32_t converterInputFrames_ = 0;
  uint32_t outputSize_ = 0;
  char* output_ = nullptr;
  SoundDescriptionHandle soundDescription_ = nullptr;
  CompressionInfo compression_{};
  double clock_ = 0;
  double frameDuration_ = 0;
  TimeValue trackFrameDuration_ = 1;
  int32_t framesWritten_ = 0;
  GWorldPtr world_ = nullptr;
  Rect bounds_{};
  HDC worldDc_ = nullptr;
  CGrafPtr savedPort_ = nullptr;
  GDHandle savedDevice_ = nullptr;
  Handle compressed_ = nullptr;
  Ptr compressedData_ = nullptr;
  ImageDescriptionHandle imageDescription_ = nullptr;
  Movie movie_ = nullptr;
  int16_t movieFile_ = 0;
  Track soundTrack_ = nullptr;
  Media soundMedia_ = nullptr;
  Track videoTrack_ = nullptr;
  Media videoMedia_ = nullptr;

  SourceMovie source_;
};
