/*
 * Wraps Mpg123Decoder as a feed and drain decoder: Fill hands compressed bytes over, and Decode
 * reads PCM and turns the library's results into status codes. TakeInfo refreshes the stream's
 * description after output or a format change. Once the end of the stream is set, an empty read
 * counts as success, no longer as a call for input.
 */
#include "modules/rd_mp3/mp3_decoder.h"

using vs::media::Mpg123Decoder;

uint32_t Mp3Decoder::Create() {
  // Always 16-bit, at the stream's own rate and channels, every frame.
  Mpg123Decoder::Options options;
  options.gapless = false;
  if (decoder_.Open(options)) return 0;
  // An open decoder that still failed its setup is a decode error; none at all counts as out of
  // memory.
  return decoder_.IsOpen() ? kDecodeError : kNoMemory;
}

void Mp3Decoder::Reset() {
  ended_ = false;
  decoder_.Reopen();
}

DWORD Mp3Decoder::Fill(const BYTE* data, DWORD length) {
  if (length == 0) return 0;
  return decoder_.Feed(data, length) ? length : 0;
}

DWORD Mp3Decoder::BufferedBytes() const { return static_cast<DWORD>(decoder_.BufferedBytes()); }

void Mp3Decoder::TakeInfo() {
  Mpg123Decoder::Info stream;
  if (!decoder_.GetInfo(&stream)) return;
  info_.layer = stream.layer;
  info_.version = stream.version;
  info_.sampleRate = static_cast<int>(stream.rate);
  info_.channels = stream.channels;
  info_.bitrate = stream.bitrate * 1000;
  hasInfo_ = true;
}

uint32_t Mp3Decoder::Decode(BYTE* out, DWORD capacity, DWORD* produced) {
  *produced = 0;
  if (!decoder_.IsOpen()) return kDecodeError;
  // A format change without samples only updates the info and reads again, for at most four turns.
  for (int turn = 0; turn < 4; ++turn) {
    size_t done = 0;
    const Mpg123Decoder::Status result = decoder_.Read(out, capacity, &done);
    *produced = static_cast<DWORD>(done);
    if (done > 0) TakeInfo();
    switch (result) {
      case Mpg123Decoder::Status::kOk:
        return 0;
      case Mpg123Decoder::Status::kNewFormat:
        TakeInfo();
        if (done > 0) return 0;
        continue;
      case Mpg123Decoder::Status::kNeedMore:
      case Mpg123Decoder::Status::kDone:
        // At the end of the input what is left is no frame: nothing more comes.
        if (done > 0 || ended_) return 0;
        return kNoSync;
      default:
        return kDecodeError;
    }
  }
  return 0;
}
