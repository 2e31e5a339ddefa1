/*
 * Wraps one QuickTime movie so that a caller can ask for a picture by frame number or for PCM by
 * sound sample number. Open picks the tracks, derives the time per frame and builds one bitmap
 * that QuickTime draws into; GetFrame moves the movie to a frame's time and draws it there. Sound
 * passes through a Sound Converter, which OpenConverter must set up before ReadAudio: uncompressed
 * formats are read at the given index, others are pulled in sequence by FillBufferData. Close
 * releases what Open acquired, also after an Open that failed midway.
 */
#include "filters/qtsource/qt_movie_reader.h"

#include <algorithm>
#include <cstring>

#include "kernel/debug.h"
#include "kernel/errors.h"

namespace {

// Input size in bytes proposed to SoundConverterGetBufferSizes, which answers with the frame count
// and the buffer sizes that go with it.
constexpr uint32_t kConverterInputTarget = 64512;

// Decides the route in ReadAudio: a listed format is fetched by sample number and converted in one
// call, while any other is streamed through FillBufferData, with the converter keeping its state
// between calls.
bool Uncompressed(OSType format) {
  static const OSType kFormats[] = {QtFourCc('r', 'a', 'w', ' '), QtFourCc('t', 'w', 'o', 's'), QtFourCc('s', 'o', 'w', 't'),
                                    QtFourCc('i', 'n', '2', '4'), QtFourCc('i', 'n', '3', '2'), QtFourCc('2', '3', 'n', 'i'),
                                    QtFourCc('f', 'l', '3', '2'), QtFourCc('f', 'l', '6', '4')};
  return std::find(std::begin(kFormats), std::end(kFormats), format) != std::end(kFormats);
}

}  // namespace

// A failure after InitializeQTML leaves the reader marked open with what it holds so far, and
// Close, which the destructor also calls, releases it. A movie without usable video or sound still
// opens with S_OK, so HasVideo and HasSound tell what was found.
HRESULT QtMovieReader::Open(const char* path) {
  CAutoLock lock(&lock_);
  if (open_) return E_UNEXPECTED;
  if (InitializeQTML(0) != noErr) return kQuickTimeMissing;
  // Both flags are set before the next step can fail; otherwise Close would return early and skip
  // TerminateQTML.
  quickTime_ = true;
  open_ = true;
  if (EnterMovies() != noErr) return kUnreadableMovie;
  FSSpec spec;
  if (NativePathNameToFSSpec(path, &spec, 0) != noErr) return kUnreadableMovie;
  if (OpenMovieFile(&spec, &file_, fsRdPerm) != noErr) return kUnreadableMovie;
  int16_t resId = 0;
  if (NewMovieFromFile(&movie_, file_, &resId, nullptr, newMovieActive, nullptr) != noErr) return kUnreadableMovie;
  trackCount_ = GetMovieTrackCount(movie_);
  int32_t best = 0;
  // QuickTime numbers tracks from 1. The index counts video tracks here, and the call gives null
  // past the last of them, so the total track count is a sufficient bound.
  for (int32_t i = 1; i <= trackCount_; ++i) {
    Track track = GetMovieIndTrackType(movie_, i, VideoMediaType, movieTrackMediaType);
    if (!track) continue;
    Media media = GetTrackMedia(track);
    if (!media) {
      DisposeMovieTrack(track);
      continue;
    }
    const int32_t count = GetMediaSampleCount(media);
    // Strictly greater, so the first of two equal tracks wins: with 1, 300 and 300 samples the
    // second track is taken. A media without samples is not chosen, which keeps videoSamples_
    // above zero for the divisions below.
    if (count > best) {
      best = count;
      videoMedia_ = media;
      videoTrack_ = track;
    } else {
      DisposeTrackMedia(media);
    }
  }
  GetMovieBox(movie_, &box_);
  if (videoMedia_) {
    videoSamples_ = best;
    videoDuration_ = GetMediaDuration(videoMedia_);
    videoScale_ = GetMediaTimeScale(videoMedia_);
    if (videoScale_ <= 0) return kUnreadableMovie;
    const TimeValue movieDuration = GetMovieDuration(movie_);
    // These are averages over the track. With 3000 media units, 100 samples and a scale of 600, a
    // frame takes 30 units, or 0.05 s. The movie's duration counts in its own time scale: 5000
    // movie units over the same 100 samples give 50 per frame.
    mediaUnitsPerFrame_ = static_cast<double>(videoDuration_) / videoSamples_;
    secondsPerFrame_ = mediaUnitsPerFrame_ / videoScale_;
    movieTimePerFrame_ = static_cast<double>(movieDuration) / videoSamples_;
    if (box_.right <= 0 || box_.bottom <= 0) return kUnreadableMovie;
    // Top-down rows: the movie draws frame rows in order.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = box_.right;
    header.bmiHeader.biHeight = -box_.bottom;
    header.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly width * 4 bytes without padding, and QtVideoPin::FillBuffer
    // steps through the rows on that basis.
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    memoryDc_ = CreateCompatibleDC(nullptr);
    if (!bitmap_ || !memoryDc_) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    bits_ = static_cast<uint8_t*>(bits);
    // The bitmap selected before is kept because GDI does not delete a bitmap that is still
    // selected; Close puts the old one back first.
    previousBitmap_ = SelectObject(memoryDc_, bitmap_);
    // The graphics world is laid over the bitmap, so what the movie draws can be read through
    // bits_.
    if (NewGWorldFromHBITMAP(&world_, nullptr, nullptr, 0, bitmap_, memoryDc_) != noErr) return kUnreadableMovie;
    SetMovieGWorld(movie_, world_, GetGWorldDevice(world_));
  }
  for (int32_t i = 1; i <= trackCount_; ++i) {
    if (SelectSoundTrackLocked(i)) break;
  }
  return S_OK;
}

int QtMovieReader::SelectSoundTrack(int32_t index) {
  CAutoLock lock(&lock_);
  return SelectSoundTrackLocked(index);
}

// Expects the caller to hold lock_. Everything is checked before the first member is written, so a
// refused track leaves the previous selection as it was.
int QtMovieReader::SelectSoundTrackLocked(int32_t index) {
  if (!movie_) return 0;
  Track track = GetMovieIndTrackType(movie_, index, SoundMediaType, movieTrackMediaType);
  if (!track) return 0;
  Media media = GetTrackMedia(track);
  if (!media) {
    DisposeMovieTrack(track);
    return 0;
  }
  // Starts empty; GetMediaSampleDescription sizes the handle to fit the description.
  Handle description = NewHandle(0);
  if (!description) return 0;
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
  // The basic sound description takes 36 bytes and contains the fields read below; a smaller
  // handle means that the call delivered no usable description.
  if (GetHandleSize(description) < 36) {
    DisposeHandle(description);
    return 0;
  }
  const auto* sound = reinterpret_cast<const SoundDescriptionV1*>(*description);
  const int channels = sound->numChannels, bits = sound->sampleSize;
  // The rate is 16.16 fixed point: 0xAC440000 >> 16 is 44100. A fraction of a hertz is dropped,
  // and a rate below 1 Hz becomes 0 and is refused.
  const DWORD rate = sound->sampleRate >> 16;
  if (channels < 1 || channels > 8 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || rate == 0) {
    DisposeHandle(description);
    return 0;
  }
  soundTrack_ = track;
  soundMedia_ = media;
  soundSamples_ = GetMediaSampleCount(media);
  soundFormat_ = sound->dataFormat;
  pcm_ = WAVEFORMATEX{};
  pcm_.wFormatTag = WAVE_FORMAT_PCM;
  pcm_.nChannels = static_cast<WORD>(channels);
  pcm_.wBitsPerSample = static_cast<WORD>(bits);
  pcm_.nSamplesPerSec = rate;
  // Two channels of 16 bits give 4 bytes per frame, and at 44100 Hz 176400 bytes per second.
  pcm_.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
  pcm_.nAvgBytesPerSec = pcm_.nBlockAlign * rate;
  converterNeeded_ = !Uncompressed(soundFormat_);
  // The sound pointer reaches into this handle, so it is released after the last field has been
  // read.
  DisposeHandle(description);
  return 1;
}

// The rows belong to the reader and are overwritten by the next call, so the caller must copy them
// before asking for another frame.
HRESULT QtMovieReader::GetFrame(int32_t index, const uint8_t** rows) {
  CAutoLock lock(&lock_);
  if (!videoMedia_ || index < 0 || index >= videoSamples_) return S_FALSE;
  // Frame 10 at 50 movie units per frame is shown at movie time 500.
  SetMovieTimeValue(movie_, static_cast<TimeValue>(index * movieTimePerFrame_));
  RgnHandle saved = NewRgn();
  // The clip region belongs to the current port, not to the movie, so it is saved and put back
  // after the drawing.
  GetClip(saved);
  Rect box;
  GetMovieBox(movie_, &box);
  ClipRect(&box);
  // This marks the movie's area for redrawing; MoviesTask then does the drawing, so both must run
  // before bits_ is handed out.
  UpdateMovie(movie_);
  MoviesTask(movie_, 0);
  SetClip(saved);
  DisposeRgn(saved);
  if (rows) *rows = bits_;
  return S_OK;
}

// Here the index, from 1, runs over tracks of every kind, unlike the one for SelectSoundTrack,
// which counts sound tracks. The name buffer needs room for 256 bytes, and a track without a name
// still gives 1 with an empty string.
int QtMovieReader::GetTrackInfo(int32_t index, OSType* type, char* name) {
  CAutoLock lock(&lock_);
  if (name) name[0] = 0;
  Track track = movie_ ? GetMovieIndTrack(movie_, index) : nullptr;
  if (!track) return 0;
  OSType mediaType = 0;
  Str255 creator;
  GetMediaHandlerDescription(GetTrackMedia(track), &mediaType, creator, nullptr);
  if (type) *type = mediaType;
  if (UserData data = GetTrackUserData(track); data && name) {
    Handle item = NewHandle(0);
    if (item && GetUserDataItem(data, item, kUserDataName, 1) == noErr) {
      // The user data carries its length in the handle and no terminator. An item of 300 bytes is
      // cut to 255, and the zero goes to name[255].
      const size_t n = std::min<size_t>(static_cast<size_t>(GetHandleSize(item)), 255);
      std::memcpy(name, *item, n);
      name[n] = 0;
    }
    if (item) DisposeHandle(item);
  }
  return 1;
}

// Has nothing to do without sound or when a converter exists already. QtAudioPin::Active calls it
// before streaming, and ReadAudio calls it again for a seek. Whatever a failure leaves allocated
// is released by CloseConverter.
HRESULT QtMovieReader::OpenConverter() {
  CAutoLock lock(&lock_);
  if (!soundMedia_) return S_OK;
  if (converter_) return S_OK;
  Handle description = NewHandle(0);
  if (!description) return E_OUTOFMEMORY;
  GetMediaSampleDescription(soundMedia_, 1, reinterpret_cast<SampleDescriptionHandle>(description));
  Handle wave = nullptr;
  // The extension carries decoder settings that some formats need. Where the track has none, wave
  // stays null and the step below is skipped.
  GetSoundDescriptionExtension(reinterpret_cast<SoundDescriptionHandle>(description), &wave, siDecompressionParams);
  DisposeHandle(description);
  SoundComponentData in{};
  in.format = soundFormat_;
  in.numChannels = static_cast<int16_t>(pcm_.nChannels);
  in.sampleSize = static_cast<int16_t>(pcm_.wBitsPerSample);
  in.sampleRate = pcm_.nSamplesPerSec << 16;
  // The output differs from the input in its format alone, so the converter decodes without
  // changing the rate, channels or sample size announced in pcm_.
  SoundComponentData out = in;
  out.format = kSoundNotCompressed;
  if (SoundConverterOpen(&in, &out, &converter_) != noErr) {
    if (wave) DisposeHandle(wave);
    return E_FAIL;
  }
  // The decoder settings must be in place before the buffer sizes are asked for and the conversion
  // begins.
  if (wave) {
    SoundConverterSetInfo(converter_, siDecompressionParams, wave);
    DisposeHandle(wave);
  }
  uint32_t inputBytes = 0;
  if (SoundConverterGetBufferSizes(converter_, kConverterInputTarget, &inputFrames_, &inputBytes, &outputBytes_) != noErr)
    return E_FAIL;
  if (SoundConverterBeginConversion(converter_) != noErr) return E_FAIL;
  output_ = NewPtr(static_cast<int32_t>(std::max<uint32_t>(outputBytes_, 1)));
  if (!output_) return E_OUTOFMEMORY;
  nextAudio_ = 0;
  fill_ = FillState{};
  fill_.media = soundMedia_;
  fill_.end = GetMediaDuration(soundMedia_);
  fill_.more = true;
  fill_.data = NewHandle(fill_.chunk);
  if (!fill_.data) return E_OUTOFMEMORY;
  fill_.record.desc = in;
  fill_.record.desc.flags = kExtendedSoundData;
  fill_.record.recordSize = sizeof(ExtendedSoundComponentData);
  // Tells the converter to go by the byte size in the record and not by its sample count, since
  // compressed packets are measured in bytes.
  fill_.record.extendedFlags = kExtendedSoundSampleCountNotValid | kExtendedSoundBufferSizeValid;
  fill_.record.desc.buffer = reinterpret_cast<uint8_t*>(*fill_.data);
  return S_OK;
}

// Called back by SoundConverterFillBuffer while ReadAudio holds the lock. Each call loads the next
// chunk of media and returns 1; at the end it hands over a null buffer and returns 0, which tells
// the converter that no more input comes.
Boolean QtMovieReader::FillBufferData(SoundComponentDataPtr* data, void* refCon) {
  auto* state = static_cast<FillState*>(refCon);
  if (state->current >= state->end) {
    state->more = false;
    state->record.desc.buffer = nullptr;
    state->record.desc.sampleCount = 0;
    state->record.bufferSize = 0;
  }
  if (state->more) {
    // GetMediaSample may resize the handle and so move its block. It is unlocked for that call,
    // then locked, and the buffer pointer is taken anew.
    HUnlock(state->data);
    int32_t size = 0, samples = 0;
    TimeValue sampleTime = 0, perSample = 0;
    const OSErr error = GetMediaSample(state->media, state->data, state->chunk, &size, state->current, &sampleTime, &perSample,
                                       nullptr, nullptr, 0, &samples, nullptr);
    HLock(state->data);
    if (error != noErr || size == 0) {
      state->more = false;
      state->record.desc.buffer = nullptr;
      state->record.desc.sampleCount = 0;
      if (error != noErr && state->current < state->end)
        OutputDebugStringA("GetMediaSample - Failed in FillBufferDataProc\n");
    } else {
      state->record.desc.buffer = reinterpret_cast<uint8_t*>(*state->data);
      state->record.desc.sampleCount = samples;
    }
    state->record.bufferSize = size;
    // Moves on by what was really read: 1024 samples of duration 1 found at time 1000 make the
    // next read start at 2024.
    state->current = sampleTime + perSample * samples;
  }
  *data = &state->record.desc;
  return state->more ? 1 : 0;
}

// QtAudioPin calls this with consecutive indices while it plays. Past the last sample it drains
// the converter, a compressed format goes through the fill procedure, and an uncompressed one is
// read directly.
HRESULT QtMovieReader::ReadAudio(int32_t index, uint8_t* buffer, uint32_t bufferBytes, uint32_t* frames, uint32_t* bytes) {
  CAutoLock lock(&lock_);
  *frames = *bytes = 0;
  if (!converter_ || !buffer) return E_FAIL;
  const uint32_t frameBytes = std::max<uint32_t>(pcm_.nBlockAlign, 1);
  if (index >= soundSamples_) {
    uint32_t made = 0, madeBytes = 0;
    if (SoundConverterEndConversion(converter_, output_, &made, &madeBytes) != noErr) return E_FAIL;
    if (madeBytes == 0) return S_FALSE;
    // Cuts to whole frames: with 4-byte frames, a buffer of 10 bytes takes 8.
    madeBytes = std::min(madeBytes, bufferBytes / frameBytes * frameBytes);
    std::memcpy(buffer, output_, madeBytes);
    *frames = madeBytes / frameBytes;
    *bytes = madeBytes;
    return madeBytes ? S_OK : S_FALSE;
  }
  // The converter carries decoding state from one call to the next, so only an index that
  // continues the last read can use it as it stands.
  if (converterNeeded_ && index != nextAudio_) {
    // A seek: a fresh converter, fed from the new place.
    CloseConverter();
    // The lock is already held here; a critical section lets the same thread enter again.
    // OpenConverter resets fill_, so the new position has to be set after it.
    const HRESULT reopened = OpenConverter();
    if (FAILED(reopened)) return reopened;
    const TimeScale scale = GetMediaTimeScale(soundMedia_);
    // Converts PCM frames to media time: frame 22050 at 44100 Hz with a scale of 600 is time 300.
    // The product is 64-bit because 100000 * 44100 already exceeds 32 bits.
    fill_.current = static_cast<TimeValue>(static_cast<int64_t>(index) * scale / std::max<DWORD>(pcm_.nSamplesPerSec, 1));
  }
  if (converterNeeded_) {
    uint32_t written = 0, made = 0, flags = 0;
    // The converter keeps what does not fit for the next call.
    const uint32_t room = std::min(outputBytes_, bufferBytes);
    if (SoundConverterFillBuffer(converter_, &FillBufferData, &fill_, output_, room, &written, &made, &flags) != noErr)
      return E_FAIL;
    std::memcpy(buffer, output_, written);
    *frames = written / frameBytes;
    *bytes = written;
    nextAudio_ = index + static_cast<int32_t>(*frames);
    if (written == 0) {
      // Nothing more comes: the rest of the sound counts as read.
      *frames = static_cast<uint32_t>(soundSamples_ - index);
      return S_FALSE;
    }
    return S_OK;
  }
  Handle data = NewHandle(0);
  if (!data) return E_OUTOFMEMORY;
  // Bounded by the converter's input size and by the whole frames that fit the caller's buffer.
  const uint32_t wanted = std::min(inputFrames_, bufferBytes / frameBytes);
  int32_t size = 0, samples = 0;
  TimeValue sampleTime = 0, perSample = 0;
  if (GetMediaSample(soundMedia_, data, 0, &size, index, &sampleTime, &perSample, nullptr, nullptr,
                     static_cast<int32_t>(wanted), &samples, nullptr) != noErr) {
    DisposeHandle(data);
    return E_FAIL;
  }
  uint32_t made = 0, madeBytes = 0;
  // Keeps the block in place while the converter reads through the raw pointer.
  HLock(data);
  const OSErr converted = SoundConverterConvertBuffer(converter_, *data, static_cast<uint32_t>(samples), buffer, &made, &madeBytes);
  DisposeHandle(data);
  if (converted != noErr) return E_FAIL;
  *frames = static_cast<uint32_t>(samples);
  *bytes = madeBytes;
  return S_OK;
}

// Can be called repeatedly, since each pointer is cleared once released. The converter goes first
// because it may still refer to the buffers.
void QtMovieReader::CloseConverter() {
  CAutoLock lock(&lock_);
  if (converter_) SoundConverterClose(converter_);
  converter_ = nullptr;
  if (output_) DisposePtr(output_);
  output_ = nullptr;
  if (fill_.data) DisposeHandle(fill_.data);
  fill_ = FillState{};
}

LONGLONG QtMovieReader::GetVideoDuration() const {
  if (!videoMedia_ || videoScale_ <= 0) return 0;
  // 3000 units at a scale of 600 give 50000000, or 5 s. Widening before the multiplication keeps
  // the product from overflowing 32 bits.
  return static_cast<LONGLONG>(videoDuration_) * 10000000 / videoScale_;
}

LONGLONG QtMovieReader::GetSoundDuration() const {
  if (!soundMedia_) return 0;
  const TimeScale scale = GetMediaTimeScale(soundMedia_);
  return scale > 0 ? static_cast<LONGLONG>(GetMediaDuration(soundMedia_)) * 10000000 / scale : 0;
}

// Releases in dependency order: the converter before its media, media and tracks before the movie,
// the graphics world before its bitmap, and QuickTime itself last.
void QtMovieReader::Close() {
  CloseConverter();
  CAutoLock lock(&lock_);
  if (!open_) return;
  if (file_) CloseMovieFile(file_);
  file_ = 0;
  if (videoMedia_) DisposeTrackMedia(videoMedia_);
  if (videoTrack_) DisposeMovieTrack(videoTrack_);
  if (soundMedia_) DisposeTrackMedia(soundMedia_);
  if (soundTrack_) DisposeMovieTrack(soundTrack_);
  videoMedia_ = soundMedia_ = nullptr;
  videoTrack_ = soundTrack_ = nullptr;
  if (movie_) DisposeMovie(movie_);
  movie_ = nullptr;
  if (world_) DisposeGWorld(world_);
  world_ = nullptr;
  if (memoryDc_) {
    if (previousBitmap_) SelectObject(memoryDc_, previousBitmap_);
    DeleteDC(memoryDc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
  memoryDc_ = nullptr;
  bitmap_ = nullptr;
  bits_ = nullptr;
  ExitMovies();
  if (quickTime_) TerminateQTML();
  quickTime_ = false;
  open_ = false;
}
