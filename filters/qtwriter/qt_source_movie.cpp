// The writer's commands outside a writing run: the source movie and the compression dialogs.
#include <cstring>

#include "filters/qtwriter/qt_movie_writer.h"
#include "filters/qtwriter/qt_writer_filter.h"

// Resetting source_ to its defaults makes a repeated call harmless: the next one finds a null
// movie and has nothing to dispose.
void QtMovieWriter::CloseSourceMovie() {
  if (source_.movie) {
    if (source_.file) CloseMovieFile(source_.file);
    DisposeMovie(source_.movie);
  }
  source_ = SourceMovie{};
}

HRESULT QtMovieWriter::OpenSourceMovie() {
  // Releasing the previous movie first means a failed open never leaves the old movie's values in
  // source_.
  CloseSourceMovie();
  FSSpec spec;
  if (NativePathNameToFSSpec(filter_->SourcePath().c_str(), &spec, 0) != noErr) return E_FAIL;
  if (OpenMovieFile(&spec, &source_.file, fsRdPerm) != noErr) return E_FAIL;
  int16_t resId = 0;
  if (NewMovieFromFile(&source_.movie, source_.file, &resId, nullptr, newMovieActive, nullptr) != noErr) {
    CloseSourceMovie();
    return E_FAIL;
  }
  Media best = nullptr;
  int32_t bestCount = 0;
  const int32_t tracks = GetMovieTrackCount(source_.movie);
  // Track indices start at 1. The index counts video tracks alone, while the limit counts tracks
  // of every kind, so the later lookups can return null and are skipped.
  for (int32_t i = 1; i <= tracks; ++i) {
    Track track = GetMovieIndTrackType(source_.movie, i, VideoMediaType, movieTrackMediaType);
    if (!track) continue;
    Media media = GetTrackMedia(track);
    if (!media) {
      DisposeMovieTrack(track);
      continue;
    }
    const int32_t count = GetMediaSampleCount(media);
    // The video media with the most samples wins. The strict comparison keeps the earlier one on a
    // tie and never picks an empty media: counts of 1, 300 and 300 select the second. So bestCount
    // is at least 1 wherever it is used as a divisor below.
    if (count > bestCount) {
      best = media;
      bestCount = count;
    } else {
      DisposeTrackMedia(media);
    }
  }
  if (!best) {
    CloseSourceMovie();
    return E_FAIL;
  }
  source_.media = best;
  source_.track = GetMediaTrack(best);
  source_.samples = bestCount;
  source_.duration = GetMediaDuration(best);
  source_.scale = GetMediaTimeScale(best);
  // The scale is a divisor in the next step, and a zero duration would give a frame time of zero.
  if (source_.scale <= 0 || source_.duration <= 0) {
    CloseSourceMovie();
    return E_FAIL;
  }
  // Average frame time in 100 ns units: a duration of 3000 at scale 600 with 100 samples gives
  // 3000 / 100 / 600 = 0.05 s, stored as 500000. frameDuration keeps the same average in media
  // time units, here 30.
  source_.avgTimePerFrame = static_cast<int32_t>(static_cast<double>(source_.duration) / bestCount / source_.scale * 1e7);
  source_.frameDuration = static_cast<float>(source_.duration) / static_cast<float>(bestCount);
  Handle description = NewHandle(0);
  if (!description) return E_OUTOFMEMORY;
  GetMediaSampleDescription(best, 1, reinterpret_cast<SampleDescriptionHandle>(description));
  // The handle starts empty and is grown by the call above, so its size shows whether a full image
  // description arrived before the fields are read.
  if (GetHandleSize(description) < static_cast<int32_t>(sizeof(ImageDescription))) {
    DisposeHandle(description);
    CloseSourceMovie();
    return E_FAIL;
  }
  ImageDescription* image = reinterpret_cast<ImageDescription*>(*description);
  // The name is a Pascal string, converted in place to a C string. The copy below is bounded by
  // the field's size and goes into a zeroed buffer, so codecName_ stays terminated.
  p2cstr(image->name);
  std::memset(codecName_, 0, sizeof(codecName_));
  std::memcpy(codecName_, image->name, strnlen(reinterpret_cast<const char*>(image->name), sizeof(image->name) - 1));
  source_.spatial.codecType = image->cType;
  source_.spatial.codec = 0;
  source_.spatial.depth = image->depth;
  source_.spatial.spatialQuality = image->spatialQuality;
  source_.width = image->width;
  source_.height = image->height;
  // image points into this handle, so every field has to be copied out before it is disposed.
  DisposeHandle(description);
  return S_OK;
}

HRESULT QtMovieWriter::VideoSettingsDialog() {
  ComponentInstance ci = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  if (!ci) return E_FAIL;
  SCSetInfo(ci, scSpatialSettingsType, &settings_->spatial);
  // Any nonzero result, cancelling included, returns S_FALSE with the settings and codecName_
  // unchanged.
  if (SCRequestImageSettings(ci) != 0) {
    CloseComponent(ci);
    return S_FALSE;
  }
  SCSpatialSettings chosen{};
  SCGetInfo(ci, scSpatialSettingsType, &chosen);
  settings_->spatial = chosen;
  CloseComponent(ci);
  Handle name = NewHandleClear(32);
  ComponentDescription description{};
  // A specific compressor chosen in the dialog is used directly; when the field is zero, a
  // component is looked up from the codec type, just to get a name to show.
  const Component component = chosen.codec ? chosen.codec : vs::quicktime::CompressorComponent(chosen.codecType);
  if (name && GetComponentInfo(component, &description, name, nullptr, nullptr) == noErr) {
    char* text = p2cstr(reinterpret_cast<StringPtr>(*name));
    // Drops the six-character vendor prefix so that the bare codec name is shown.
    if (std::strncmp(text, "Apple ", 6) == 0) text += 6;
    std::memset(codecName_, 0, sizeof(codecName_));
    std::strncpy(codecName_, text, sizeof(codecName_) - 1);
  }
  if (name) DisposeHandle(name);
  return S_OK;
}

HRESULT QtMovieWriter::AudioSettingsDialog() {
  ComponentInstance ci = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeSound);
  if (!ci) return E_FAIL;
  // The dialog takes the rate as unsigned 16.16 fixed point: 44100 becomes 44100 * 65536 =
  // 2890137600, which needs the unsigned type. The shift back after the dialog drops any fraction.
  UnsignedFixed rate = static_cast<UnsignedFixed>(settings_->sampleRate) << 16;
  int16_t size = static_cast<int16_t>(settings_->sampleSize);
  int16_t channels = static_cast<int16_t>(settings_->channels);
  OSType format = settings_->audioFormat;
  SCSetInfo(ci, scSoundSampleRateType, &rate);
  SCSetInfo(ci, scSoundSampleSizeType, &size);
  SCSetInfo(ci, scSoundChannelCountType, &channels);
  SCSetInfo(ci, scSoundCompressionType, &format);
  // The dialog's values stay in locals until it succeeds, so leaving it early returns S_FALSE and
  // alters no setting.
  if (SCRequestImageSettings(ci) != 0) {
    CloseComponent(ci);
    return S_FALSE;
  }
  SCGetInfo(ci, scSoundSampleRateType, &rate);
  SCGetInfo(ci, scSoundSampleSizeType, &size);
  SCGetInfo(ci, scSoundChannelCountType, &channels);
  SCGetInfo(ci, scSoundCompressionType, &format);
  CloseComponent(ci);
  settings_->sampleRate = static_cast<int32_t>(rate >> 16);
  settings_->sampleSize = size;
  settings_->channels = channels;
  // The uncompressed choices are all folded into 16-bit little-endian, so audioFormat holds a
  // single code for plain PCM. The sample size stored above is not adjusted to match.
  if (format == kSoundNotCompressed || format == k8BitOffsetBinaryFormat || format == k16BitBigEndianFormat ||
      format == k16BitLittleEndianFormat) {
    format = k16BitLittleEndianFormat;
  }
  settings_->audioFormat = format;
  return S_OK;
}
