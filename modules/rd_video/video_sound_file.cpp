/*
 * Opens the sound of a video through AudioTrackReader, describes it as a WaveFormat and answers
 * integer attributes about the video. The first opening stores the track's description, which the
 * attribute queries read later. A reopening replaces the decoder alone and leaves description,
 * format and frame count untouched.
 */
#include "modules/rd_video/video_sound_file.h"

#include <algorithm>
#include <cstring>

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "modules/skeleton/stream_parts.h"

namespace {

WaveFormat FormatOf(const vs::media::AudioTrackReader::Track& track) {
  WaveFormat format;
  const auto rate = static_cast<DWORD>(track.rate);
  const auto channels = static_cast<WORD>(track.channels);
  const auto bits = static_cast<WORD>(track.bits);
  // More than two channels need a speaker mask, which the extensible form carries. Float sound is
  // described as 32 bits whatever track.bits says.
  if (channels > 2) {
    if (track.isFloat) {
      format.SetExtensibleFloat(rate, 32, channels, 32, track.channelMask);
    } else {
      format.SetExtensiblePcm(rate, bits, channels, bits, track.channelMask);
    }
  } else if (track.isFloat) {
    format.SetFloat32(rate, channels);
  } else {
    format.SetPcm(rate, bits, channels);
  }
  return format;
}

}  // namespace

void VideoSoundFile::OpenDecoder(const std::string& path, bool first, WaveFormat* format, uint64_t* frames) {
  using Failure = vs::media::AudioTrackReader::Failure;
  Failure failure = Failure::None;
  reader_ = vs::media::AudioTrackReader::Open(path, &failure);
  if (!reader_) throw CVsSSException(failure == Failure::NoDecoder ? VLS_E_NO_READER : VLS_E_UNSUPPORTED_FORMAT);
  if (!first) return;
  track_ = reader_->track();
  *format = FormatOf(track_);
  *frames = static_cast<uint64_t>(std::max<int64_t>(track_.frames, 0));
}

HRESULT VideoSoundFile::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || type != kAttributeInt || !Described()) return E_FAIL;
  LONG answer = 0;
  if (std::strcmp(key, kVideoFrameDurationKey) == 0) {
    // The attribute is a 32-bit integer, so larger values are capped: 2147483647 units of 100 ns
    // is about 214.7 seconds per frame.
    answer = static_cast<LONG>(std::min<int64_t>(track_.videoFrameDuration, INT32_MAX));
  } else if (std::strcmp(key, kVideoFrameCountKey) == 0) {
    answer = static_cast<LONG>(std::min<int64_t>(track_.videoFrames, INT32_MAX));
  } else if (std::strcmp(key, kVideoHasSoundKey) == 0) {
    answer = track_.sound ? 1 : 0;
  } else {
    return E_FAIL;
  }
  return PutIntValue(answer, value, size);
}
