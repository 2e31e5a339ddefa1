/*
 * Runs the thread that turns the two sample queues into one AVI file. Start sends the thread an
 * init and a run request; MuxRun then waits for data, sets up the file and its stream headers, and
 * calls WriteNextChunk until the streams end, a limit is reached, a failure occurs or stop is
 * raised. Video sets the clock: a written frame advances elapsed_, and the audio turn after it
 * fills up to that time. Whatever ended the loop, the file is then finished and one graph event
 * reports the outcome. StopThread must be called without the filter lock.
 */
#include "filters/dvmux/dv_mux_worker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dshow/format_blocks.h"
#include "dshow/graph_events.h"
#include "filters/dvmux/dv_mux_errors.h"
#include "filters/dvmux/dv_mux_filter.h"
#include "kernel/errors.h"
#include "kernel/time.h"
#include "kernel/waits.h"

using dvmux::AVISTREAMINFO;
using dvmux::CMyException;
using dvmux::CQnException;
using dvmux::DvAviWriter;

namespace {
constexpr HRESULT kWriteFault = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
// Three idle results are followed by a wait of at most 300 ms; the fourth ends the file.
constexpr int kIdlePasses = 3;
constexpr DWORD kIdleSleepMs = 300;
// 10 x 100 ms: an input silent for one second counts as stalled.
constexpr int kStallWaits = 10;
constexpr DWORD kWaitMs = 100;
}  // namespace

DvMuxWorker::DvMuxWorker(DvMuxFilter* filter) : filter_(filter), writer_(std::make_unique<DvAviWriter>()) {}

DvMuxWorker::~DvMuxWorker() {
  // The thread must be gone before the buffer and the queues it uses are released.
  StopThread();
  if (audioBlock_) {
    GlobalUnlock(audioBlock_);
    GlobalFree(audioBlock_);
  }
  video.Clear();
  audio.Clear();
}

HRESULT DvMuxWorker::Start() {
  if (ThreadExists()) return S_OK;
  if (!Create()) return E_FAIL;
  // CallWorker blocks until the thread replies. The run request is answered before the run begins,
  // so Start returns while the file is still being written.
  HRESULT hr = static_cast<HRESULT>(CallWorker(kInit));
  if (FAILED(hr)) return hr;
  return static_cast<HRESULT>(CallWorker(kRun));
}

HRESULT DvMuxWorker::StopThread() {
  if (!ThreadExists()) return S_OK;
  // The thread reads this request after MuxRun has returned, so the call lasts until the file is
  // finished. Raise stop beforehand to make that soon.
  const HRESULT hr = static_cast<HRESULT>(CallWorker(kExit));
  if (FAILED(hr)) return hr;
  Close();
  return S_OK;
}

DWORD DvMuxWorker::ThreadProc() {
  // Anything sent before the init request is refused, but still answered: a caller without a reply
  // would stay blocked.
  for (DWORD request = GetRequest(); request != kInit; request = GetRequest()) Reply(static_cast<DWORD>(E_UNEXPECTED));
  Reply(S_OK);
  for (;;) {
    const DWORD request = GetRequest();
    if (request == kRun) {
      // Answered first; after MuxRun the caller of Start would be held for the whole recording.
      Reply(S_OK);
      MuxRun();
    } else if (request == kExit) {
      Reply(S_OK);
      return 0;
    } else {
      Reply(static_cast<DWORD>(E_NOTIMPL));
    }
  }
}

bool DvMuxWorker::Halted() const { return stop || filter_->IsStopped(); }

void DvMuxWorker::Notify(LONG code, LONG_PTR parameter) {
  filter_->NotifyEvent(code, parameter, reinterpret_cast<LONG_PTR>(filter_->Self()));
}

void DvMuxWorker::MuxRun() {
  // Pointers into the queues from an earlier run are dead, since the pins clear the queues when
  // they become active.
  heldVideo_ = nullptr;
  partialAudio_ = nullptr;
  stalled_ = false;
  audioTurn_ = false;
  videoConnected_ = filter_->VideoPin().IsConnected();
  audioConnected_ = filter_->AudioPin().IsConnected();
  // An unconnected pin never delivers an end of stream, so its flag is raised here. Without video,
  // VideoDone() is then true from the start and audio goes out through the tail path.
  if (!videoConnected_) videoEnded = true;
  if (!audioConnected_) audioEnded = true;

  // Waits until every connected input has data.
  for (;;) {
    // -1 stands for an unconnected input, which is not waited for. An end marker counts as data,
    // so an input that ends without a sample does not hold up the other.
    const LONG v = videoConnected_ ? video.Count() : -1;
    const LONG a = audioConnected_ ? audio.Count() : -1;
    if ((v > 0 && a > 0) || (v < 0 && a > 0) || (a < 0 && v > 0)) break;
    // Stopped before data came: no file is opened and no event is sent.
    if (Halted()) return;
    WaitForSingleObject(dataArrived, kWaitMs);
  }

  HRESULT r = SetUpFile();
  if (FAILED(r)) {
    writer_->Close();
    Notify(EC_ERRORABORT, r);
    return;
  }
  bool sizeLimit = false;
  try {
    if (writer_->OpenDml()) {
      if (videoConnected_) writer_->ReserveStandardIndex(0);
      if (audioConnected_) writer_->ReserveStandardIndex(1);
    }
    if (audioConnected_) {
      // Room for two frames' worth of audio with its margin: 2082 blocks of 4 bytes give 16656
      // bytes.
      audioBufferSize_ = static_cast<DWORD>(blockAlign_ * blocksPerFrame_ * 2);
      audioBlock_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, audioBufferSize_);
      audioBuffer_ = audioBlock_ ? static_cast<BYTE*>(GlobalLock(audioBlock_)) : nullptr;
      // Caught below like a write failure, so the opened file is still finished.
      if (!audioBuffer_) throw CQnException(E_OUTOFMEMORY);
    }
    LONGLONG riffStart = 0;
    int idle = 0;
    for (;;) {
      r = WriteNextChunk();
      if (r < 0) break;
      // Tested after the chunk, so the last one is whole. E_ABORT leads to the user abort event
      // further down.
      if (stop) {
        r = E_ABORT;
        break;
      }
      if (r == 1) {
        // Nothing left to write: the file ends as soon as both streams have ended; an input that
        // stays silent without ending ends it after the idle passes.
        if (Drained() || ++idle > kIdlePasses) break;
        WaitForSingleObject(dataArrived, kIdleSleepMs);
        continue;
      }
      // A full index ends the file as a normal completion with the size flag set.
      if (writer_->IndexFull()) {
        sizeLimit = true;
        break;
      }
      const LONGLONG position = writer_->CurrentPosition();
      if (writer_->OpenDml()) {
        // Measured from the start of the current RIFF list and after the chunk is written, so a
        // list may pass the limit by its last chunk.
        if (position - riffStart > limits_.riffSplit) {
          writer_->StartNewRiff();
          riffStart = writer_->CurrentPosition();
        }
      } else if (position > limits_.sizeLimit) {
        sizeLimit = true;
        break;
      }
    }
  } catch (const CQnException& e) {
    // The code is kept and control falls through to the finishing steps, so what was written
    // before the failure still gets its headers and index.
    r = e.Code();
  }

  if (audioBlock_) {
    GlobalUnlock(audioBlock_);
    GlobalFree(audioBlock_);
    audioBlock_ = nullptr;
    audioBuffer_ = nullptr;
  }
  HRESULT finished = S_OK;
  try {
    writer_->SetStreamLength(0, videoFrames_);
    writer_->SetStreamLength(1, static_cast<DWORD>(audioBlocks_));
    writer_->EndMovi();
    writer_->Finish(true);
  } catch (const CQnException& e) {
    finished = e.Code();
    writer_->Close();
  }

  // A failure of the run comes first, then one of finishing the file.
  if (r < 0 && r != E_ABORT && !stalled_) {
    Notify(EC_ERRORABORT, r);
  } else if (FAILED(finished)) {
    Notify(EC_ERRORABORT, finished);
  } else if (stalled_) {
    // WriteNextChunk turns a stall into E_ABORT, the same code as a stop; stalled_ tells them
    // apart, so a stall is an error and not a user abort.
    Notify(EC_ERRORABORT, E_ABORT);
  } else if (r == E_ABORT) {
    Notify(EC_USERABORT, E_ABORT);
  } else {
    // The parameter is 1 when a size or index limit ended the file and 0 when the streams did.
    Notify(EC_COMPLETE, sizeLimit ? 1 : 0);
  }
}

// Opens the file and writes all that precedes the first chunk. The order is fixed: stream headers,
// the OpenDML header, then the movi list.
HRESULT DvMuxWorker::SetUpFile() {
  audioBlocks_ = 0;
  videoFrames_ = 0;
  if (path_.empty()) return E_INVALIDARG;
  HRESULT hr = writer_->Open(path_.c_str());
  if (hr != S_OK) return hr;
  try {
    // Without video, audio is still cut into pieces of this length, about 30 a second.
    frameDuration_ = 33333.3;
    if (videoConnected_) {
      const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(filter_->VideoPin().CurrentMediaType().Format());
      // From units of 100 ns to microseconds: 333667 becomes 33366.7.
      if (info->AvgTimePerFrame) frameDuration_ = static_cast<double>(info->AvgTimePerFrame) * 0.1;
    }
    elapsed_ = 0;
    // Video goes first because the formats are written as stream 0 for video and stream 1 for
    // audio.
    if (videoConnected_) WriteVideoStreamHeader();
    if (audioConnected_) {
      WriteAudioStreamHeader();
      const auto* format = reinterpret_cast<const WAVEFORMATEX*>(filter_->AudioPin().CurrentMediaType().Format());
      samplesPerSecond_ = format->nSamplesPerSec;
      blockAlign_ = format->nBlockAlign;
      // For 48000 Hz and 33366.7 microseconds: 43366.7 x 0.048 = 2081.6, rounded up to 2082
      // blocks.
      blocksPerFrame_ = static_cast<LONGLONG>(std::ceil((frameDuration_ + 10000) * samplesPerSecond_ * 0.000001));
    }
    if (writer_->OpenDml()) writer_->WriteOdmlHeader();
    writer_->BeginMovi();
  } catch (const CMyException& e) {
    return e.Code();
  } catch (const CQnException& e) {
    return e.Code();
  }
  return S_OK;
}

void DvMuxWorker::WriteVideoStreamHeader() {
  const CMediaType& mt = filter_->VideoPin().CurrentMediaType();
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
  AVISTREAMINFO stream{};
  stream.fccType = DvAviWriter::kVideo;
  // For a subtype made from a FOURCC, Data1 is that code.
  stream.fccHandler = mt.Subtype()->Data1;
  stream.rcFrame.right = info->bmiHeader.biWidth;
  stream.rcFrame.bottom = info->bmiHeader.biHeight;
  // The NTSC frame time is a rounded value, so its exact ratio 30000/1001 is written. Others get
  // hundredths of a frame per second: 400000 gives 2500/100, or 25.
  if (info->AvgTimePerFrame == 333667) {
    stream.dwScale = 1001;
    stream.dwRate = 30000;
  } else {
    stream.dwScale = 100;
    stream.dwRate = static_cast<DWORD>(1000000000LL / info->AvgTimePerFrame);
  }
  stream.dwSuggestedBufferSize = 120008;
  // The header and its colour table, as far as the format block holds them.
  const DWORD available = mt.FormatLength() - static_cast<DWORD>(offsetof(VIDEOINFOHEADER, bmiHeader));
  const DWORD length = std::min<DWORD>(info->bmiHeader.biSize + 4 * info->bmiHeader.biClrUsed, available);
  try {
    writer_->BeginStreamList(stream);
  } catch (const CQnException&) {
    // A failure to begin the list is reported as a write fault; one from writing the format below
    // keeps the writer's own code.
    throw CMyException(kWriteFault);
  }
  writer_->WriteStreamFormat(&info->bmiHeader, length, 0);
}

void DvMuxWorker::WriteAudioStreamHeader() {
  const CMediaType& mt = filter_->AudioPin().CurrentMediaType();
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  AVISTREAMINFO stream{};
  stream.fccType = DvAviWriter::kAudio;
  // Rate divided by scale gives blocks per second: 192000 / 4 = 48000. The stream's length is
  // accordingly counted in blocks.
  stream.dwScale = format->nBlockAlign;
  stream.dwRate = format->nSamplesPerSec * format->nBlockAlign;
  stream.dwSampleSize = format->nBlockAlign;
  const DWORD length = std::min<DWORD>(18u + format->cbSize, mt.FormatLength());
  try {
    writer_->BeginStreamList(stream);
    writer_->WriteStreamFormat(format, length, 1);
  } catch (const CQnException&) {
    throw CMyException(kWriteFault);
  }
}

HRESULT DvMuxWorker::WriteNextChunk() {
  // Held for the whole turn, including waits for data inside Peek.
  CAutoLock lock(filter_->FilterLock());
  try {
    HRESULT r;
    if (!audioConnected_) {
      r = VideoTurn();
    } else if (VideoDone()) {
      // The video has ended: what audio is still queued goes out a frame's worth at a time.
      r = AudioTurn(true);
    } else {
      r = audioTurn_ ? AudioTurn(false) : VideoTurn();
    }
    // A stall overrides the turn's own result, even if the turn wrote something.
    return stalled_ ? E_ABORT : r;
  } catch (const CQnException& e) {
    return e.Code();
  }
}

// Writes the audio due up to the end of the last video frame. In the tail, after the video has
// ended, it writes one frame's worth and adds no silence.
HRESULT DvMuxWorker::AudioTurn(bool tail) {
  const LONGLONG frameBlocks = static_cast<LONGLONG>(samplesPerSecond_ * frameDuration_ * 0.000001);
  LONGLONG due;
  if (tail) {
    due = frameBlocks;
  } else {
    // Taken from the total elapsed time, so rounding does not add up: at 48000 Hz and 33366.7
    // microseconds the first frame is owed 1601 blocks, and the second 3203 - 1601 = 1602.
    due = static_cast<LONGLONG>(samplesPerSecond_ * elapsed_ * 0.000001) - audioBlocks_;
    // Audio exactly level with the video, but with more than one entry waiting, still writes a
    // frame's worth.
    if (due == 0 && audio.Count() > 1) due = frameBlocks;
    if (due < 1) {
      // Audio is ahead: the next frame first.
      audioTurn_ = false;
      return 0;
    }
  }
  const DWORD wanted = static_cast<DWORD>(std::min<LONGLONG>(due * blockAlign_, audioBufferSize_));
  DWORD bytes = TakeAudio(due);
  if (bytes == 0) {
    // Nothing came and no video is left to keep pace with, so no silence is made.
    if (tail || VideoDone()) return 1;
  }
  // Audio missing when it is due becomes silence of the due length.
  if (!tail && bytes < wanted) {
    // With 6404 bytes wanted and 4000 taken, 2404 zero bytes follow. This also covers audio that
    // ends before the video.
    std::memset(audioBuffer_ + bytes, 0, wanted - bytes);
    bytes = wanted;
  }
  const DWORD blocks = bytes / blockAlign_;
  writer_->WriteChunk(DvAviWriter::kAudio, blocks, audioBuffer_, bytes);
  audioBlocks_ += blocks;
  audioTurn_ = false;
  return 0;
}

// Writes one frame straight from its queue entry, then moves the clock to that frame's end and
// hands the turn to audio, if connected.
HRESULT DvMuxWorker::VideoTurn() {
  if (QueuedSample* frame = TakeVideo()) {
    writer_->WriteChunk(DvAviWriter::kVideo, 1, frame->data, frame->size);
    writer_->CountVideoFrame();
    ++videoFrames_;
    elapsed_ += frameDuration_;
    audioTurn_ = audioConnected_;
  }
  // No frame is not yet the end: a halted or stalled wait also yields none.
  return VideoDone() ? 1 : 0;
}

// Collects up to due blocks from as many entries as needed and returns the bytes copied. For 6404
// bytes from entries of 4000, the first is used up and popped, the second gives 2404, and its
// remaining 1596 wait in partialAudio_.
DWORD DvMuxWorker::TakeAudio(LONGLONG due) {
  // The cap keeps the copies below within audioBuffer_.
  DWORD want = static_cast<DWORD>(std::min<LONGLONG>(due * blockAlign_, audioBufferSize_));
  DWORD taken = 0;
  QueuedSample* entry = partialAudio_ ? partialAudio_ : Peek(audio);
  partialAudio_ = nullptr;
  while (entry && entry->remaining < want) {
    std::memcpy(audioBuffer_ + taken, entry->readPosition, entry->remaining);
    want -= entry->remaining;
    taken += entry->remaining;
    audio.Pop();
    audioSpace.Set();
    entry = Peek(audio);
  }
  // The stream ended, stalled or was halted: the caller gets what was gathered so far.
  if (!entry) return taken;
  std::memcpy(audioBuffer_ + taken, entry->readPosition, want);
  entry->Consume(want);
  taken += want;
  if (entry->remaining == 0) {
    audio.Pop();
    audioSpace.Set();
  } else {
    // The entry stays at the front of the queue, so the pointer remains good until the next call.
    partialAudio_ = entry;
  }
  return taken;
}

QueuedSample* DvMuxWorker::TakeVideo() {
  CAutoLock lock(&heldLock_);
  // The previous frame is popped only now, because the caller was writing from its memory. The
  // returned entry is therefore valid until the next call.
  if (heldVideo_) {
    video.Pop();
    videoSpace.Set();
    heldVideo_ = nullptr;
  }
  heldVideo_ = Peek(video);
  return heldVideo_;
}

// Waits for a front entry without removing it. Null means end of stream, halt or stall; stalled_
// marks the last of these.
QueuedSample* DvMuxWorker::Peek(MediaSampleQueue& queue) {
  // The other input's arrivals wake the wait too: the stall is measured in time, not in waits.
  const ULONGLONG deadline = GetTickCount64() + kStallWaits * kWaitMs;
  for (;;) {
    // The end marker is left in place, so later calls see it again, and the done tests allow for
    // one remaining entry.
    if (QueuedSample* front = queue.Front()) return front->IsEndOfStream() ? nullptr : front;
    if (Halted()) return nullptr;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      // An input that delivers nothing for a second ends the run.
      stalled_ = true;
      return nullptr;
    }
    // Never past the deadline, and at most 100 ms so that a halt is noticed soon.
    WaitForSingleObject(dataArrived, static_cast<DWORD>(std::min<ULONGLONG>(kWaitMs, deadline - now)));
  }
}
