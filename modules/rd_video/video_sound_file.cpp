#include "modules/rd_video/video_sound_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "modules/skeleton/stream_parts.h"

namespace {

WaveFormat FormatOf(const vs::media::AudioTrackReader::Track& track) {
  WaveFormat format;
  const auto rate = static_cast<DWORD>(track.rate);
  const auto channels = static_cast<WORD>(track.channels);
  const auto bits = static_cast<WORD>(track.bits);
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

void VideoSoundFile::OpenReader() {
  using Failure = vs::media::AudioTrackReader::Failure;
  Failure failure = Failure::None;
  reader_ = vs::media::AudioTrackReader::Open(path_, &failure);
  if (!reader_) throw CVsSSException(failure == Failure::NoDecoder ? VLS_E_NO_READER : VLS_E_UNSUPPORTED_FORMAT);
  if (!described_) {
    track_ = reader_->track();
    format_ = FormatOf(track_);
    size_ = static_cast<uint64_t>(std::max<int64_t>(track_.frames, 0)) * format_.BlockAlign();
    described_ = true;
  }
  position_ = 0;
}

uint64_t VideoSoundFile::Open(DWORD) {
  OpenReader();
  return size_;
}

LONG VideoSoundFile::Close() {
  reader_.reset();
  return 0;
}

LONG VideoSoundFile::Read(void* buffer, DWORD count) {
  if (!reader_ || !buffer) return 0;
  const size_t got = reader_->Read(static_cast<uint8_t*>(buffer), count);
  position_ += got;
  return static_cast<LONG>(got);
}

uint64_t VideoSoundFile::Skip(uint64_t bytes) {
  std::vector<uint8_t> scratch(64 * 1024);
  uint64_t skipped = 0;
  while (skipped < bytes) {
    const size_t got = reader_->Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(bytes - skipped, scratch.size())));
    if (got == 0) break;
    skipped += got;
  }
  position_ += skipped;
  return skipped;
}

uint64_t VideoSoundFile::Seek(int64_t distance, DWORD origin) {
  if (!reader_) return 0;
  int64_t target = distance;
  if (origin == 1) target += static_cast<int64_t>(position_);
  if (origin == 2) target += static_cast<int64_t>(size_);
  const uint64_t align = std::max<WORD>(format_.BlockAlign(), 1);
  uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(target, 0));
  wanted -= wanted % align;
  if (wanted == position_) return position_;
  if (wanted < position_) OpenReader();
  Skip(wanted - position_);
  return position_;
}

char* VideoSoundFile::GetFileName(char* destination, LONG length) {
  if (!destination || length <= 0) return destination;
  std::memset(destination, 0, static_cast<size_t>(length));
  std::memcpy(destination, path_.data(), std::min<size_t>(path_.size(), static_cast<size_t>(length) - 1));
  return destination;
}

HRESULT VideoSoundFile::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || type != kAttributeInt || !described_) return E_FAIL;
  LONG answer = 0;
  if (std::strcmp(key, kVideoFrameDurationKey) == 0) {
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
