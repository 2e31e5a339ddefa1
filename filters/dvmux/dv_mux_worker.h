// DvMuxWorker: the DV multiplexer's thread. It takes the queued copies of the two inputs, writes one
// video frame and then the audio due up to that frame's end, splits the file into further RIFF
// lists or stops at the size limit, finishes the file and reports the run's end as a graph event.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dshow/thread.h"
#include "filters/dvmux/dv_avi_writer.h"
#include "filters/media_common/media_sample_queue.h"

class DvMuxFilter;

class DvMuxWorker : public CAMThread {
 public:
  // Where the file is split into a new RIFF list (OpenDML) and where it stops (without OpenDML).
  struct Limits {
    LONGLONG riffSplit = 1069158304;
    LONGLONG sizeLimit = 2146435748;
  };
  enum Request : DWORD { kInit = 0, kRun = 1, kExit = 2 };

  explicit DvMuxWorker(DvMuxFilter* filter);
  ~DvMuxWorker() override;

  // The thread and one run: S_OK at once when the thread exists.
  HRESULT Start();
  // Waits for a run in progress to finish its file and ends the thread.
  HRESULT StopThread();

  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  dvmux::DvAviWriter& Writer() { return *writer_; }
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // The pins' side.
  MediaSampleQueue video;
  MediaSampleQueue audio;
  CAMEvent dataArrived;
  CAMEvent videoSpace;
  CAMEvent audioSpace;
  std::atomic<bool> stop{false};
  std::atomic<bool> videoEnded{false};
  std::atomic<bool> audioEnded{false};

 protected:
  DWORD ThreadProc() override;

 private:
  void MuxRun();
  HRESULT SetUpFile();
  void WriteVideoStreamHeader();
  void WriteAudioStreamHeader();
  // 0: a chunk written (or the turn passed), 1: nothing more to write yet, < 0: failure.
  HRESULT WriteNextChunk();
  HRESULT AudioTurn(bool tail);
  HRESULT VideoTurn();
  DWORD TakeAudio(LONGLONG due);
  QueuedSample* TakeVideo();
  QueuedSample* Peek(MediaSampleQueue& queue);
  bool VideoDone() { return videoEnded && video.Count() <= 1; }
  // Both inputs have ended and all they delivered is written.
  bool Drained() { return VideoDone() && audioEnded && audio.Count() <= 1 && !partialAudio_; }
  bool Halted() const;
  void Notify(LONG code, LONG_PTR parameter);

  DvMuxFilter* filter_;
  std::unique_ptr<dvmux::DvAviWriter> writer_;
  std::string path_;
  Limits limits_;
  CCritSec heldLock_;
  bool videoConnected_ = false;
  bool audioConnected_ = false;
  bool audioTurn_ = false;
  bool stalled_ = false;
  double frameDuration_ = 33333.3;  // microseconds
  double elapsed_ = 0;
  DWORD samplesPerSecond_ = 0;
  DWORD blockAlign_ = 0;
  LONGLONG audioBlocks_ = 0;
  LONGLONG blocksPerFrame_ = 0;  // of one frame plus 10 ms
  HGLOBAL audioBlock_ = nullptr;
  BYTE* audioBuffer_ = nullptr;
  DWORD audioBufferSize_ = 0;
  QueuedSample* partialAudio_ = nullptr;
  QueuedSample* heldVideo_ = nullptr;
  DWORD videoFrames_ = 0;
};
