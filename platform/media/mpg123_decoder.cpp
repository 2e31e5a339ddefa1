/*
 * Drives one mpg123 handle in feed mode: Open creates and configures it, Feed pushes in compressed
 * bytes, and Read pulls out 16-bit PCM until its status asks for more input. The handle is the
 * only state, so the calls made without one fail or return 0 instead of reaching the library.
 * Reopen restarts the stream on the same handle, which is why the flags and formats chosen in Open
 * survive it.
 */
#include "media/mpg123_decoder.h"

#include <mpg123.h>

namespace vs::media {
namespace {

// The library's one-time set-up, for versions that still need it.
bool LibraryReady() {
  // A function-local static is initialised once even when threads race here; a failure is kept and
  // not retried.
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

// Taking the pointer by reference lets it end up null, so a repeated call does nothing.
void Delete(mpg123_handle*& handle) {
  if (!handle) return;
  mpg123_close(handle);
  mpg123_delete(handle);
  handle = nullptr;
}

}  // namespace

Mpg123Decoder::~Mpg123Decoder() { Delete(handle_); }

bool Mpg123Decoder::Open(const Options& options) {
  Delete(handle_);
  if (!LibraryReady()) return false;
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (!handle_) return false;
  if (!options.gapless) mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  long flags = MPG123_QUIET;
  if (options.channels == 1) flags |= MPG123_MONO_MIX;
  if (options.channels == 2) flags |= MPG123_FORCE_STEREO;
  mpg123_param(handle_, MPG123_ADD_FLAGS, flags, 0);
  // A new handle accepts a default set of formats; clearing it leaves just the 16-bit ones added
  // below.
  mpg123_format_none(handle_);
  const int channels = options.channels == 1   ? MPG123_MONO
                       : options.channels == 2 ? MPG123_STEREO
                                               : MPG123_MONO | MPG123_STEREO;
  if (options.rate > 0) {
    if (mpg123_format(handle_, options.rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
  } else {
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle_, rates[i], channels, MPG123_ENC_SIGNED_16);
  }
  return mpg123_open_feed(handle_) == MPG123_OK;
}

bool Mpg123Decoder::Reopen() {
  if (!handle_) return false;
  mpg123_close(handle_);
  return mpg123_open_feed(handle_) == MPG123_OK;
}

bool Mpg123Decoder::Feed(const BYTE* data, size_t length) {
  return handle_ && mpg123_feed(handle_, data, length) == MPG123_OK;
}

Mpg123Decoder::Status Mpg123Decoder::Read(BYTE* out, size_t capacity, size_t* done) {
  *done = 0;
  if (!handle_) return Status::kError;
  // PCM may have been written even when the status is kNeedMore or kDone, so callers must look at
  // *done as well.
  switch (mpg123_read(handle_, out, capacity, done)) {
    case MPG123_OK: return Status::kOk;
    case MPG123_NEW_FORMAT: return Status::kNewFormat;
    case MPG123_NEED_MORE: return Status::kNeedMore;
    case MPG123_DONE: return Status::kDone;
    case MPG123_ERR: return Status::kError;
    default: return Status::kOther;
  }
}

long Mpg123Decoder::BufferedBytes() const {
  if (!handle_) return 0;
  long fill = 0;
  double unused = 0;
  if (mpg123_getstate(handle_, MPG123_BUFFERFILL, &fill, &unused) != MPG123_OK || fill < 0) return 0;
  return fill;
}

bool Mpg123Decoder::GetInfo(Info* info) const {
  if (!handle_) return false;
  mpg123_frameinfo2 frame{};
  if (mpg123_info2(handle_, &frame) != MPG123_OK) return false;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
  // Filled in after both queries succeeded, so a failure leaves *info as it was.
  info->layer = frame.layer;
  info->version = frame.version;
  info->bitrate = frame.bitrate;
  info->rate = rate;
  info->channels = channels;
  return true;
}

}  // namespace vs::media
