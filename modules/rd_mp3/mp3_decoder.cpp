#include "modules/rd_mp3/mp3_decoder.h"

#include <mpg123.h>

namespace {

// The library's one-time set-up, for versions that still need it.
bool LibraryReady() {
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

}  // namespace

Mp3Decoder::~Mp3Decoder() {
  if (handle_) {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
}

uint32_t Mp3Decoder::Create() {
  if (!LibraryReady()) return kNoMemory;
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (!handle_) return kNoMemory;
  mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Always 16-bit, at the stream's own rate and channels.
  mpg123_format_none(handle_);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(handle_) != MPG123_OK) return kDecodeError;
  return 0;
}

void Mp3Decoder::Reset() {
  ended_ = false;
  if (!handle_) return;
  mpg123_close(handle_);
  mpg123_open_feed(handle_);
}

DWORD Mp3Decoder::Fill(const BYTE* data, DWORD length) {
  if (!handle_ || length == 0) return 0;
  return mpg123_feed(handle_, data, length) == MPG123_OK ? length : 0;
}

DWORD Mp3Decoder::BufferedBytes() const {
  if (!handle_) return 0;
  long fill = 0;
  double unused = 0;
  if (mpg123_getstate(handle_, MPG123_BUFFERFILL, &fill, &unused) != MPG123_OK || fill < 0) return 0;
  return static_cast<DWORD>(fill);
}

void Mp3Decoder::TakeInfo() {
  mpg123_frameinfo2 frame{};
  if (mpg123_info2(handle_, &frame) != MPG123_OK) return;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return;
  info_.layer = frame.layer;
  info_.version = frame.version;
  info_.sampleRate = static_cast<int>(rate);
  info_.channels = channels;
  info_.bitrate = frame.bitrate * 1000;
  hasInfo_ = true;
}

uint32_t Mp3Decoder::Decode(BYTE* out, DWORD capacity, DWORD* produced) {
  *produced = 0;
  if (!handle_) return kDecodeError;
  for (int turn = 0; turn < 4; ++turn) {
    size_t done = 0;
    const int result = mpg123_read(handle_, out, capacity, &done);
    *produced = static_cast<DWORD>(done);
    if (done > 0) TakeInfo();
    switch (result) {
      case MPG123_OK:
        return 0;
      case MPG123_NEW_FORMAT:
        TakeInfo();
        if (done > 0) return 0;
        continue;
      case MPG123_NEED_MORE:
      case MPG123_DONE:
        // At the end of the input what is left is no frame: nothing more comes.
        if (done > 0 || ended_) return 0;
        return kNoSync;
      default:
        return kDecodeError;
    }
  }
  return 0;
}
