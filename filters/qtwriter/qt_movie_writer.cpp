/*
 * Writes a QuickTime movie on a worker thread, from queued pictures and sound or from the frames
 * of a source movie. Send passes commands to ThreadProc, and a run is acknowledged before WriteRun
 * begins, so its outcome reaches the graph as an event. CreateMovie sets up the file, tracks and
 * converters; Step then takes turns between AudioTurn and VideoTurn under the filter's lock until
 * both are done, and Finish closes the movie. Each video turn advances a clock that says how much
 * sound is due. The end flags and the picture in use are shared between threads under `lock_`.
 */
#include "filters/qtwriter/qt_movie_writer.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>

#include "dshow/graph_events.h"
#include "dshow/results.h"
#include "filters/qtwriter/qt_writer_filter.h"
#include "kernel/errors.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/gdi.h"

namespace {

constexpr DWORD kWaitMs = 100;
// With waits of 100 ms each, NextEntry gives up on a silent input after about a second.
constexpr int kEntryWaits = 10;
constexpr DWORD kIdleSleepMs = 300;
constexpr uint32_t kAudioInputTarget = 16384;

// QuickTime belongs to one thread of the process at a time.
struct QuickTimeOwner {
  // Guards the two fields below, and `thread` has a meaning only while `owned` is true.
  std::mutex lock;
  bool owned = false;
  pthread_t thread{};
};
// The static is built on first use and shared by all writers in the process, which is what makes
// the ownership process-wide.
QuickTimeOwner& Owner() {
  static QuickTimeOwner owner;
  return owner;
}

bool PcmFamily(OSType format) {
  return format == kSoundNotCompressed || format == k8BitOffsetBinaryFormat || format == k16BitBigEndianFormat ||
         format == k16BitLittleEndianFormat;
}

// A frame duration in 100 ns as an exact time scale and duration: the NTSC rates as 1001 of 30000
// and of 24000, others as the reduced fraction of 10^7.
void ExactFrameTime(int64_t avgTimePerFrame, TimeScale* scale, TimeValue* duration) {
  // 10^7 * 1001 / 30000 is 333666.67 and 10^7 * 1001 / 24000 is 417083.33, so the duration may
  // arrive rounded down or up. Both forms are taken, because the plain fraction would drift from
  // the true rate.
  if (avgTimePerFrame == 333667 || avgTimePerFrame == 333666) {
    *scale = 30000;
    *duration = 1001;
  } else if (avgTimePerFrame == 417083 || avgTimePerFrame == 417084) {
    *scale = 24000;
    *duration = 1001;
  } else {
    // For 400000 the divisor is 400000, giving a scale of 25 and a duration of 1. The duration
    // must be above 0, which CreateVideo checks first.
    const int64_t g = std::gcd<int64_t>(10000000, avgTimePerFrame);
    *scale = static_cast<TimeScale>(10000000 / g);
    *duration = static_cast<TimeValue>(avgTimePerFrame / g);
  }
}

}  // namespace

// Both pointers are kept and used by the worker, so the filter and the settings must outlive the
// writer.
QtMovieWriter::QtMovieWriter(QtWriterFilter* filter, QtWriterSettings* settings) : filter_(filter), settings_(settings) {}

// The worker reads requests only between runs, so this blocks until a run in progress has ended.
// The queues are cleared last, when no thread can still be reading an entry.
QtMovieWriter::~QtMovieWriter() {
  if (ThreadExists()) {
    CallWorker(kExit);
    Close();
  }
  video.Clear();
  audio.Clear();
}

// The worker refuses every other request until it has had kInit, so this has to succeed before
// Send is of use.
bool QtMovieWriter::Start() {
  if (!Create()) return false;
  return SUCCEEDED(static_cast<HRESULT>(CallWorker(kInit)));
}

// For kRun the result only says that the run was accepted. After kExit the thread is also closed,
// so that Start can create a new one.
HRESULT QtMovieWriter::Send(Command command) {
  if (!ThreadExists()) return E_FAIL;
  const HRESULT hr = static_cast<HRESULT>(CallWorker(command));
  if (command == kExit) Close();
  return hr;
}

// Shows the dialog on the calling thread instead of the worker. Any command other than the video
// one opens the audio dialog.
HRESULT QtMovieWriter::SettingsDialogHere(Command command) {
  if (!ThreadExists()) return E_FAIL;
  return command == kVideoSettingsDialog ? VideoSettingsDialog() : AudioSettingsDialog();
}

void QtMovieWriter::SetVideoEnded(bool ended) {
  CAutoLock lock(&lock_);
  videoEnded_ = ended;
}
void QtMovieWriter::SetAudioEnded(bool ended) {
  CAutoLock lock(&lock_);
  audioEnded_ = ended;
}
bool QtMovieWriter::VideoEnded() {
  CAutoLock lock(&lock_);
  return videoEnded_;
}
bool QtMovieWriter::AudioEnded() {
  CAutoLock lock(&lock_);
  return audioEnded_;
}

DWORD QtMovieWriter::ThreadProc() {
  // Each request that comes too early is still answered, since the sender is blocked until there
  // is a reply.
  for (DWORD request = GetRequest(); request != kInit; request = GetRequest()) Reply(static_cast<DWORD>(E_UNEXPECTED));
  Reply(S_OK);
  for (;;) {
    const DWORD request = GetRequest();
    switch (request) {
      case kRun:
        // The reply comes first, or the caller would wait for the whole movie. The next request is
        // not read until WriteRun has returned.
        Reply(S_OK);
        WriteRun();
        break;
      case kExit:
        // The source movie is closed on the thread that worked with it, before that thread ends.
        CloseSourceMovie();
        Reply(S_OK);
        return 0;
      case kStartQuickTime:
        Reply(static_cast<DWORD>(StartQuickTime()));
        break;
      case kStopQuickTime:
        Reply(static_cast<DWORD>(StopQuickTime()));
        break;
      case kOpenSourceMovie:
        Reply(static_cast<DWORD>(OpenSourceMovie()));
        break;
      case kVideoSettingsDialog:
        Reply(static_cast<DWORD>(VideoSettingsDialog()));
        break;
      case kAudioSettingsDialog:
        Reply(static_cast<DWORD>(AudioSettingsDialog()));
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  }
}

// Makes the calling thread the owner. If another thread holds QuickTime, it is shut down and
// started again here, so whatever that thread had open in it is no longer usable.
HRESULT QtMovieWriter::StartQuickTime() {
  QuickTimeOwner& owner = Owner();
  std::lock_guard<std::mutex> guard(owner.lock);
  if (owner.owned && pthread_equal(owner.thread, pthread_self())) return S_OK;
  if (owner.owned) {
    ExitMovies();
    TerminateQTML();
  }
  owner.owned = true;
  owner.thread = pthread_self();
  // InitializeQTML has to come before EnterMovies, and a failure of the first skips the second.
  if (InitializeQTML(0) != noErr || EnterMovies() != noErr) return E_FAIL;
  return S_OK;
}

HRESULT QtMovieWriter::StopQuickTime() {
  QuickTimeOwner& owner = Owner();
  std::lock_guard<std::mutex> guard(owner.lock);
  if (owner.owned) {
    // The source movie must go while QuickTime is still running, because closing it is itself a
    // QuickTime call.
    CloseSourceMovie();
    ExitMovies();
    TerminateQTML();
    owner.owned = false;
  }
  return S_OK;
}

void QtMovieWriter::Notify(LONG code, LONG_PTR parameter) {
  filter_->NotifyEvent(code, parameter, reinterpret_cast<LONG_PTR>(filter_->Self()));
}

// The result is in hundred-thousandths of a second: a duration of 6000 at scale 600 is 10 s and
// gives 1000000. The product is taken in 64 bits before the division, which keeps the fraction.
LONGLONG QtMovieWriter::SourceDuration() const {
  if (filter_->SourcePath().empty() || !source_.media || source_.scale <= 0) return 0;
  return static_cast<LONGLONG>(source_.duration) * 100000 / source_.scale;
}

LONGLONG QtMovieWriter::SourcePosition() const {
  if (filter_->SourcePath().empty() || !source_.media || source_.scale <= 0) return 0;
  // Frame durations can be fractional, hence the double. 25 frames of 24 units at scale 600 give
  // 100000, one second in the unit of SourceDuration.
  return static_cast<LONGLONG>(static_cast<double>(framesWritten_) * source_.frameDuration * 100000 / source_.scale);
}

bool QtMovieWriter::WaitForData() {
  for (;;) {
    // -1 stands for an input that isn't connected and 0 for one that has nothing yet. With both
    // connected, each must hold an entry before the run starts; with one connected, that one is
    // enough.
    const LONG v = videoConnected_ ? video.Count() : -1;
    const LONG a = audioConnected_ ? audio.Count() : -1;
    if ((v > 0 && a > 0) || (v > 0 && a < 0) || (a > 0 && v < 0)) return true;
    // A source movie's video needs no input.
    if (sourceMode_ && !audioConnected_ && !videoConnected_) return true;
    if (stop || filter_->IsStopped()) return false;
    // The wait ends after 100 ms at the latest, so a stop is noticed even when no data arrives to
    // signal the event.
    WaitForSingleObject(dataArrived, kWaitMs);
  }
}

void QtMovieWriter::WriteRun() {
  // Codec and quality are copied here, so changing them in the settings during a run affects the
  // next run only.
  codecType_ = settings_->spatial.codecType;
  quality_ = settings_->spatial.spatialQuality;
  videoConnected_ = filter_->VideoPin().IsConnected();
  audioConnected_ = filter_->AudioPin().IsConnected();
  sourceMode_ = !filter_->SourcePath().empty();
  // An input that isn't connected counts as ended. Otherwise AudioFinished or VideoFinished could
  // never become true and the run would not end.
  if (!videoConnected_) SetVideoEnded(true);
  if (!audioConnected_) SetAudioEnded(true);
  audioEntry_ = videoEntry_ = nullptr;
  // A run stopped before its first data leaves here without creating a file or sending an event.
  if (!WaitForData()) return;

  HRESULT hr = CreateMovie();
  if (FAILED(hr)) {
    // A movie that was only partly set up is released without Finish, which would write it out as
    // if it had content.
    ReleaseRun();
    Notify(EC_ERRORABORT, hr);
    return;
  }
  int ones = 0;
  for (;;) {
    hr = Step();
    if (hr < 0) break;
    if (stop) {
      hr = E_ABORT;
      break;
    }
    if (hr == 1) {
      // The first report that nothing is left is followed by a pause and another try, so late
      // samples still get in. The count isn't set back, so the second such report ends the run
      // even if other turns came between.
      if (++ones >= 2) break;
      Sleep(kIdleSleepMs);
    }
  }
  // 1 is the normal end, and the events distinguish only success and failure.
  const HRESULT outcome = hr == 1 ? S_OK : hr;
  Finish(outcome);
}

// On failure it returns with whatever has been opened still in the members; the caller frees it
// through ReleaseRun.
HRESULT QtMovieWriter::CreateMovie() {
  audioFrames_ = 0;
  framesWritten_ = 0;
  clock_ = 0;
  copied_ = false;
  recompress_ = false;
  audioTurn_ = true;
  if (path_.empty()) return E_INVALIDARG;
  if (audioConnected_) {
    const CMediaType& mt = filter_->AudioPin().CurrentMediaType();
    // The format block may be shorter than the structure, as plain PCM formats can be, or longer
    // with codec data. Taking the smaller size keeps both ends of the copy in bounds.
    std::memcpy(&input_, mt.Format(), std::min<size_t>(sizeof(input_), mt.FormatLength()));
  }
  VIDEOINFOHEADER format{};
  if (sourceMode_) {
    if (!source_.media || source_.samples <= 0) return E_FAIL;
    format.AvgTimePerFrame = source_.avgTimePerFrame;
    format.bmiHeader.biWidth = source_.width;
    format.bmiHeader.biHeight = source_.height;
    // If the chosen compression equals that of the source byte for byte, its track can be copied
    // without decoding.
    recompress_ = std::memcmp(&settings_->spatial, &source_.spatial, sizeof(SCSpatialSettings)) != 0;
  } else if (videoConnected_) {
    const CMediaType& mt = filter_->VideoPin().CurrentMediaType();
    std::memcpy(&format, mt.Format(), std::min<size_t>(sizeof(format), mt.FormatLength()));
  }

  char name[4096];
  // c2pstr turns the path into a Pascal string in place. Its length sits in one byte, so 255
  // characters is the limit.
  if (path_.size() >= 256) return E_FAIL;
  std::memcpy(name, path_.c_str(), path_.size() + 1);
  FSSpec spec;
  const OSErr specified = FSMakeFSSpec(0, 0, c2pstr(name), &spec);
  // fnfErr only says that the file doesn't exist yet, which is normal for a new movie.
  if (specified != noErr && specified != fnfErr) return E_FAIL;
  if (CreateMovieFile(&spec, QtFourCc('T', 'V', 'O', 'D'), 0, createMovieFileDeleteCurFile | createMovieFileDontCreateResFile,
                      &movieFile_, &movie_) != noErr) {
    return E_FAIL;
  }
  // Without an audio input the movie has no sound track.
  if (audioConnected_) {
    const HRESULT hr = CreateSound();
    if (FAILED(hr)) return hr;
  }
  if (videoConnected_ || sourceMode_) {
    const HRESULT hr = CreateVideo(format);
    if (FAILED(hr)) return hr;
  }
  if (audioConnected_) {
    // Room for one second of input: 4 bytes * 44100 = 176400. GatherAudio never takes more than
    // this in a turn.
    stagingSize_ = static_cast<uint32_t>(input_.nBlockAlign) * input_.nSamplesPerSec;
    staging_ = NewHandleClear(static_cast<int32_t>(stagingSize_));
    if (!staging_) return E_OUTOFMEMORY;
  }
  if (sourceMode_ && !recompress_) {
    // The whole source track is inserted at once. The video turns that follow only count frames
    // and move the clock so that sound is paced against it.
    if (InsertTrackSegment(source_.track, videoTrack_, 0, GetTrackDuration(source_.track), 0) != noErr) return E_FAIL;
    copied_ = true;
  }
  return S_OK;
}

HRESULT QtMovieWriter::CreateSound() {
  soundTrack_ = NewMovieTrack(movie_, 0, 0, 0x100);
  if (!soundTrack_) return E_FAIL;
  // The sample rate is the media's time scale, so one sample lasts one unit and durations can be
  // given as sample counts.
  soundMedia_ = NewTrackMedia(soundTrack_, SoundMediaType, settings_->sampleRate, nullptr, 0);
  if (!soundMedia_) return E_FAIL;
  CompressionInfo probe{};
  // Asks about the chosen format before a converter is opened, so a format with no compressor ends
  // the run here.
  if (GetCompressionInfo(-1, settings_->audioFormat, 1, 1000, &probe) != noErr) return E_FAIL;
  const OSType inputFormat = input_.wBitsPerSample == 8 ? k8BitOffsetBinaryFormat : k16BitLittleEndianFormat;
  // A PCM choice is replaced by the input's own layout, 8-bit unsigned or 16-bit little-endian.
  // The change is written back to the settings.
  if (PcmFamily(settings_->audioFormat)) settings_->audioFormat = inputFormat;
  SoundComponentData in{};
  in.format = inputFormat;
  in.numChannels = static_cast<int16_t>(input_.nChannels);
  in.sampleSize = static_cast<int16_t>(input_.wBitsPerSample);
  // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, which fits 32 bits only without a
  // sign, hence the cast before the shift.
  in.sampleRate = static_cast<UnsignedFixed>(input_.nSamplesPerSec) << 16;
  SoundComponentData out{};
  out.format = settings_->audioFormat;
  out.numChannels = static_cast<int16_t>(settings_->channels);
  out.sampleSize = static_cast<int16_t>(settings_->sampleSize);
  out.sampleRate = static_cast<UnsignedFixed>(settings_->sampleRate) << 16;
  if (SoundConverterOpen(&in, &out, &converter_) != noErr) return E_FAIL;
  int16_t channels = static_cast<int16_t>(input_.nChannels);
  SoundConverterSetInfo(converter_, siCompressionChannels, &channels);
  Handle parameters = nullptr;
  // Not every compressor has parameters, so a failure here is no error. The handle is kept for the
  // sound description and disposed of further down.
  if (SoundConverterGetInfo(converter_, siCompressionParams, &parameters) == noErr && parameters) {
    HLock(parameters);
    SoundConverterSetInfo(converter_, siCompressionParams, *parameters);
    HUnlock(parameters);
  }
  uint32_t inputBytes = 0;
  // The frame count for 16384 bytes also becomes the size of a turn when there is no video to pace
  // the sound.
  if (SoundConverterGetBufferSizes(converter_, kAudioInputTarget, &converterInputFrames_, &inputBytes, &outputSize_) != noErr)
    return E_FAIL;
  // The output holds what a whole second of input makes: a turn may gather that much.
  uint32_t secondFrames = 0, secondOutput = 0;
  const uint32_t second = static_cast<uint32_t>(input_.nBlockAlign) * input_.nSamplesPerSec;
  if (SoundConverterGetBufferSizes(converter_, second, &secondFrames, &inputBytes, &secondOutput) != noErr) return E_FAIL;
  outputSize_ = std::max(outputSize_, secondOutput);
  output_ = NewPtr(static_cast<int32_t>(outputSize_));
  if (!output_) return E_OUTOFMEMORY;
  if (SoundConverterBeginConversion(converter_) != noErr) return E_FAIL;
  if (SoundConverterGetInfo(converter_, siCompressionFactor, &compression_) != noErr) {
    GetCompressionInfo(-1, out.format, out.numChannels, out.sampleSize, &compression_);
  }
  // The count is a factor in every sample's duration, and 0 would add sound that lasts no time.
  if (compression_.samplesPerPacket == 0) compression_.samplesPerPacket = 1;
  // 52 bytes is the size of a version 1 description. It is cleared first, so fields not set below
  // stay 0.
  soundDescription_ = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(52));
  if (!soundDescription_) return E_OUTOFMEMORY;
  SoundDescriptionV1& d = **soundDescription_;
  d.descSize = 52;
  d.dataFormat = out.format;
  d.dataRefIndex = 1;
  d.version = 1;
  d.numChannels = out.numChannels;
  d.sampleSize = out.sampleSize;
  d.sampleRate = out.sampleRate;
  if (out.format == QtFourCc('Q', 'D', 'M', '2')) {
    d.samplesPerPacket = compression_.samplesPerPacket;
    d.bytesPerPacket = compression_.bytesPerPacket;
    d.bytesPerFrame = compression_.bytesPerFrame;
    d.bytesPerSample = compression_.bytesPerSample;
    // Adding the extension can resize and move the handle's block, so `d` must not be used after
    // this call.
    if (parameters) AddSoundDescriptionExtension(soundDescription_, parameters, siDecompressionParams);
  }
  if (parameters) DisposeHandle(parameters);
  if (BeginMediaEdits(soundMedia_) != noErr) return E_FAIL;
  return S_OK;
}

// Builds the drawing surface, the buffer for compressed pictures and the video track. Whatever is
// drawn into `worldDc_` afterwards is what DrawAndCompress compresses.
HRESULT QtMovieWriter::CreateVideo(const VIDEOINFOHEADER& format) {
  if (format.AvgTimePerFrame <= 0) return E_FAIL;
  frameDuration_ = static_cast<double>(format.AvgTimePerFrame);
  TimeScale scale = 0;
  if (sourceMode_ && recompress_) {
    scale = source_.scale;
    // Source frames keep the source's time scale, rounded to whole units and at least 1 so that a
    // frame always has a length.
    trackFrameDuration_ = std::max<TimeValue>(1, static_cast<TimeValue>(std::lround(source_.frameDuration)));
  } else {
    ExactFrameTime(format.AvgTimePerFrame, &scale, &trackFrameDuration_);
  }
  const int width = format.bmiHeader.biWidth;
  // A negative height marks a top-down picture; the surface needs only its size.
  const int height = std::abs(format.bmiHeader.biHeight);
  // The limit keeps the sizes within the 16-bit fields of Rect, and the size shifted left by 16
  // within a signed Fixed.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return E_FAIL;
  bounds_ = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  if (NewGWorld(&world_, 0, &bounds_, nullptr, nullptr, 0) != noErr) return E_FAIL;
  PixMapHandle pixels = GetGWorldPixMap(world_);
  LockPixels(pixels);
  int32_t room = 0;
  // This is the worst case for one picture, so the buffer can be allocated once and reused for
  // every frame.
  const OSErr sized = GetMaxCompressionSize(pixels, &bounds_, 0, quality_, codecType_, settings_->spatial.codec, &room);
  if (sized != noErr) return static_cast<HRESULT>(static_cast<int32_t>(sized));
  compressed_ = NewHandle(room);
  if (!compressed_) return E_OUTOFMEMORY;
  // The raw pointer taken next stays valid only while the handle is locked, so the lock is held
  // until Finish.
  HLock(compressed_);
  compressedData_ = *compressed_;
  // The old port is saved before the switch, because it has to be current again before the world
  // can be disposed of.
  GetGWorld(&savedPort_, &savedDevice_);
  SetGWorld(world_, nullptr);
  videoTrack_ = NewMovieTrack(movie_, static_cast<Fixed>(width) << 16, static_cast<Fixed>(height) << 16, 0);
  if (!videoTrack_) return E_FAIL;
  videoMedia_ = NewTrackMedia(videoTrack_, VideoMediaType, scale, nullptr, 0);
  if (!videoMedia_) return E_FAIL;
  if (BeginMediaEdits(videoMedia_) != noErr) return E_FAIL;
  // Four bytes are enough to start with, since CompressImage resizes the handle to the description
  // it writes.
  imageDescription_ = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
  if (!imageDescription_) return E_OUTOFMEMORY;
  GrafPtr port = nullptr;
  GetPort(&port);
  worldDc_ = GetPortHDC(port);
  return worldDc_ ? S_OK : E_FAIL;
}

// One entry may still stand in the queue after its data has been used, because it is popped only
// later. A count of 1 therefore also means finished.
bool QtMovieWriter::AudioFinished() { return AudioEnded() && audio.Count() <= 1; }

bool QtMovieWriter::VideoFinished() {
  if (sourceMode_) return framesWritten_ >= source_.samples;
  return VideoEnded() && video.Count() <= 1;
}

// Does one turn and returns 0 to go on, 1 when nothing is left or a negative error. The filter's
// lock is held for the whole turn.
HRESULT QtMovieWriter::Step() {
  CAutoLock lock(filter_->FilterLock());
  if (!videoTrack_ && !audioConnected_) return 1;
  if (audioConnected_ && (audioTurn_ || !videoTrack_)) return AudioTurn();
  if (videoTrack_) return VideoTurn();
  return 1;
}

HRESULT QtMovieWriter::AudioTurn() {
  const bool withVideo = videoTrack_ != nullptr;
  int64_t wanted;
  if (withVideo) {
    // Sound is due up to the video clock, less what has been written. After one frame of 400000 at
    // 44100 Hz that is 0.04 * 44100 = 1764 frames.
    wanted = static_cast<int64_t>(std::floor(input_.nSamplesPerSec * clock_ * 1e-7)) - audioFrames_;
    // When nothing is due but at least two entries wait, one picture's worth is taken in advance.
    // This also gets sound going on the first turn, when the clock is 0.
    if (wanted == 0 && audio.Count() >= 2) wanted = static_cast<int64_t>(std::floor(input_.nSamplesPerSec * frameDuration_ * 1e-7));
  } else {
    wanted = converterInputFrames_;
  }
  HRESULT hr = 0;
  if (wanted > 0) {
    const uint32_t bytes = GatherAudio(wanted);
    if (bytes == 0) {
      if (AudioFinished() && (!withVideo || VideoFinished())) return 1;
    } else {
      hr = AddSound(bytes, bytes / input_.nBlockAlign);
      if (FAILED(hr)) return hr;
    }
  } else if (!withVideo && AudioFinished()) {
    return 1;
  }
  // The turn passes to the video even if no sound was found, so a slow sound input cannot hold up
  // the pictures for good.
  if (withVideo) audioTurn_ = false;
  return 0;
}

HRESULT QtMovieWriter::AddSound(uint32_t bytes, uint32_t frames) {
  uint32_t producedFrames = 0, producedBytes = 0;
  if (SoundConverterConvertBuffer(converter_, *staging_, frames, output_, &producedFrames, &producedBytes) != noErr)
    return E_FAIL;
  (void)bytes;
  // A compressor may hold input back until a packet is full, so no output is not a failure. The
  // input still counts as written below.
  if (producedBytes > 0) {
    // AddMediaSample expects a handle, a pointer to a pointer, while the output is a plain block.
    // The address of this local pointer serves as one.
    char* master = output_;
    if (AddMediaSample(soundMedia_, &master, 0, producedBytes, 1, reinterpret_cast<SampleDescriptionHandle>(soundDescription_),
                       static_cast<int32_t>(compression_.samplesPerPacket * producedFrames), 0, nullptr) != noErr) {
      return E_FAIL;
    }
  }
  // Counts input frames, not converted ones, because AudioTurn compares them with the clock at the
  // input rate.
  audioFrames_ += frames;
  return S_OK;
}

// Fills the staging buffer with up to `frames` of sound and returns the bytes, fewer if the queue
// runs dry. With 7056 bytes wanted and entries of 4096, it takes one whole entry and 2960 bytes of
// the next, leaving 1136 for the next turn.
uint32_t QtMovieWriter::GatherAudio(int64_t frames) {
  uint32_t want = static_cast<uint32_t>(std::min<int64_t>(frames * input_.nBlockAlign, stagingSize_));
  // Only whole frames are taken, so that channels never swap between turns.
  want -= want % std::max<uint32_t>(input_.nBlockAlign, 1);
  char* buffer = *staging_;
  uint32_t taken = 0;
  QueuedSample* entry = audioEntry_ ? audioEntry_ : NextEntry(audio, false);
  audioEntry_ = nullptr;
  while (entry && entry->remaining < want - taken) {
    std::memcpy(buffer + taken, entry->readPosition, entry->remaining);
    taken += entry->remaining;
    // The entry is gone after the pop and must not be touched again. The signal tells the input
    // that there is room.
    audio.Pop();
    audioSpace.Set();
    entry = NextEntry(audio, false);
  }
  if (!entry) return taken;
  const uint32_t part = want - taken;
  std::memcpy(buffer + taken, entry->readPosition, part);
  entry->Consume(part);
  taken += part;
  if (entry->remaining == 0) {
    audio.Pop();
    audioSpace.Set();
  } else {
    // A partly used entry stays at the front of the queue and is remembered, so the next call goes
    // on from its read position.
    audioEntry_ = entry;
  }
  return taken;
}

// Returns the front entry without popping it, or null when the input has ended, the run stops or
// the wait is over. A picture stays queued until the next video call pops it, so its data is valid
// until then; sound entries are popped by GatherAudio.
QueuedSample* QtMovieWriter::NextEntry(MediaSampleQueue& queue, bool isVideo) {
  if (isVideo) {
    CAutoLock lock(&lock_);
    if (videoEntry_) {
      video.Pop();
      videoSpace.Set();
      videoEntry_ = nullptr;
    }
  }
  for (int waits = 0;;) {
    QueuedSample* front = queue.Front();
    if (front && front->IsEndOfStream()) {
      queue.Pop();
      (isVideo ? videoSpace : audioSpace).Set();
      // A marker ends the stream only when the end flag is also set. Otherwise it is dropped and
      // the next entry is looked at.
      if (isVideo ? VideoEnded() : AudioEnded()) return nullptr;
      continue;
    }
    if (front) {
      if (isVideo) {
        CAutoLock lock(&lock_);
        videoEntry_ = front;
      }
      return front;
    }
    if (stop || filter_->IsStopped() || (isVideo ? VideoEnded() : AudioEnded())) return nullptr;
    if (waits++ >= kEntryWaits) return nullptr;
    WaitForSingleObject(dataArrived, kWaitMs);
  }
}

HRESULT QtMovieWriter::DrawAndCompress(const void* bits, const BITMAPINFO* header) {
  // Without bits nothing is drawn, and the surface still holds the previous picture, which is then
  // compressed again. The movie keeps a sample for that time.
  if (bits && header) {
    const LONG height = std::abs(header->bmiHeader.biHeight);
    SetDIBitsToDevice(worldDc_, 0, 0, static_cast<DWORD>(header->bmiHeader.biWidth), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), bits, header, DIB_RGB_COLORS);
  }
  if (CompressImage(GetGWorldPixMap(world_), &bounds_, quality_, codecType_, imageDescription_, compressedData_) != noErr)
    return E_FAIL;
  // The buffer has worst-case size, so the length comes from the description that CompressImage
  // has just filled in.
  if (AddMediaSample(videoMedia_, compressed_, 0, static_cast<uint32_t>((*imageDescription_)->dataSize), trackFrameDuration_,
                     reinterpret_cast<SampleDescriptionHandle>(imageDescription_), 1, 0, nullptr) != noErr) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT QtMovieWriter::VideoTurn() {
  HRESULT hr = S_OK;
  if (!sourceMode_) {
    if (QueuedSample* entry = NextEntry(video, true)) {
      const BITMAPINFOHEADER& kept = filter_->VideoPin().BitmapHeader();
      BITMAPINFO header{};
      header.bmiHeader = kept;
      // Rows are padded to 4 bytes: a width of 66 needs 198 bytes, and (1584 + 31) / 32 * 4 gives
      // 200.
      const size_t stride = ((static_cast<size_t>(kept.biWidth) * 24 + 31) / 32) * 4;
      const size_t needed = stride * static_cast<size_t>(std::abs(kept.biHeight));
      // A short sample is compressed over the last picture instead of read past its end.
      hr = DrawAndCompress(entry->size >= needed ? entry->data : nullptr, &header);
    }
  } else if (recompress_ && framesWritten_ < source_.samples) {
    // The picture at the frame's start in the source's movie time.
    const TimeValue at = static_cast<TimeValue>(static_cast<int64_t>(framesWritten_) * GetTrackDuration(source_.track) /
                                                std::max(source_.samples, 1));
    if (PicHandle picture = GetTrackPict(source_.track, at)) {
      Handle dib = nullptr;
      if (PictureToDIB(picture, &dib) == noErr && dib) {
        HLock(dib);
        auto* header = reinterpret_cast<const BITMAPINFO*>(*dib);
        const BITMAPINFOHEADER& h = header->bmiHeader;
        int colours = 0;
        if (h.biClrUsed) {
          // An explicit colour count wins. Without one, depths up to 8 bits have a full table, 256
          // colours for 8 bits, and deeper pictures have none.
          colours = static_cast<int>(h.biClrUsed);
        } else if (h.biBitCount <= 8) {
          colours = 1 << h.biBitCount;
        }
        // Table entries take 4 bytes, or 3 after the old 12-byte header. The pixels begin behind
        // header and table, so 256 colours put them 1024 bytes further on.
        const size_t palette = static_cast<size_t>(colours) * (h.biSize == 12 ? 3 : 4);
        hr = DrawAndCompress(*dib + h.biSize + palette, header);
        HUnlock(dib);
        DisposeHandle(dib);
      }
      KillPicture(picture);
    }
  }
  if (FAILED(hr)) return hr;
  // The clock moves on even when no picture came, and that is what makes more sound due in the
  // next audio turn.
  clock_ += frameDuration_;
  ++framesWritten_;
  if (AudioFinished() && VideoFinished()) return 1;
  audioTurn_ = audioConnected_;
  return 0;
}

// Closes the movie after an abort or error too, so that what was written can be kept. The event it
// sends puts the run's own outcome before a failure met while finishing.
HRESULT QtMovieWriter::Finish(HRESULT outcome) {
  bool finishing = true;
  if (videoTrack_ || world_) {
    if (compressed_) HUnlock(compressed_);
    if (world_) UnlockPixels(GetGWorldPixMap(world_));
    SetGWorld(savedPort_, savedDevice_);
    if (videoMedia_) EndMediaEdits(videoMedia_);
    // The media has to be closed for edits before it is placed in the track. A copied track
    // already has its segment, and inserting the media would add the pictures again.
    if (videoTrack_ && !copied_) InsertMediaIntoTrack(videoTrack_, 0, 0, GetMediaDuration(videoMedia_), 0x10000);
  }
  HRESULT finished = S_OK;
  if (converter_) {
    uint32_t frames = 0, bytes = 0;
    // Draws out the sound the compressor still holds, which would otherwise be missing from the
    // end. It needs `output_`, so it comes before the release.
    if (SoundConverterEndConversion(converter_, output_, &frames, &bytes) != noErr) {
      finishing = false;
    } else if (bytes > 0) {
      char* master = output_;
      // The movie is still finished without the last sound, but the run is not reported whole.
      if (AddMediaSample(soundMedia_, &master, 0, bytes, 1, reinterpret_cast<SampleDescriptionHandle>(soundDescription_),
                         static_cast<int32_t>(compression_.samplesPerPacket * frames), 0, nullptr) != noErr) {
        finished = E_FAIL;
      }
    }
    if (finishing && SoundConverterClose(converter_) != noErr) finishing = false;
    converter_ = nullptr;
    if (finishing) {
      EndMediaEdits(soundMedia_);
      if (InsertMediaIntoTrack(soundTrack_, 0, 0, GetMediaDuration(soundMedia_), FixRatio(1, 1)) != noErr) finishing = false;
    }
  }
  if (finishing && movie_) {
    // Writes the movie's description into the file; before this the file holds only media data
    // that no player can find its way in.
    if (AddMovieResource(movie_, movieFile_, nullptr, nullptr) != noErr) finished = E_FAIL;
  }
  // The file is closed before the event goes out, so whoever receives it can open the finished
  // movie.
  ReleaseRun();
  if (outcome == E_ABORT) {
    Notify(EC_USERABORT, E_ABORT);
  } else if (FAILED(outcome)) {
    Notify(EC_ERRORABORT, outcome);
  } else if (FAILED(finished)) {
    Notify(EC_ERRORABORT, finished);
  } else {
    Notify(EC_COMPLETE, 0);
  }
  return outcome;
}

// Frees what a run has opened, however far it got. Each member is tested and then cleared, so a
// second call does nothing.
void QtMovieWriter::ReleaseRun() {
  if (converter_) SoundConverterClose(converter_);
  converter_ = nullptr;
  if (soundDescription_) DisposeHandle(reinterpret_cast<Handle>(soundDescription_));
  soundDescription_ = nullptr;
  if (imageDescription_) DisposeHandle(reinterpret_cast<Handle>(imageDescription_));
  imageDescription_ = nullptr;
  if (compressed_) DisposeHandle(compressed_);
  compressed_ = nullptr;
  compressedData_ = nullptr;
  if (world_) {
    GrafPtr port = nullptr;
    GetPort(&port);
    // A world that is still the current port has to be replaced before it is disposed of, or later
    // drawing would go to freed memory.
    if (port == world_) SetGWorld(savedPort_, savedDevice_);
    DisposeGWorld(world_);
  }
  world_ = nullptr;
  worldDc_ = nullptr;
  if (movie_) {
    CloseMovieFile(movieFile_);
    DisposeMovie(movie_);
  }
  movie_ = nullptr;
  movieFile_ = 0;
  soundTrack_ = videoTrack_ = nullptr;
  soundMedia_ = videoMedia_ = nullptr;
  if (output_) DisposePtr(output_);
  output_ = nullptr;
  if (staging_) DisposeHandle(staging_);
  staging_ = nullptr;
  // Only the pointer is dropped; the entry itself belongs to the queue.
  audioEntry_ = nullptr;
  {
    CAutoLock lock(&lock_);
    videoEntry_ = nullptr;
  }
}
