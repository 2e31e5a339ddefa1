// The program's one binding of mpg123: a decoder fed MPEG audio bytes as they come and read as
// 16-bit PCM, for the MP3 reader module and the compression manager's layer 3 codec.
#pragma once

#include <cstddef>

#include "kernel/types.h"

struct mpg123_handle_struct;

namespace vs::media {

class VS_PLATFORM_API Mpg123Decoder {
 public:
  enum class Status {
    kOk,
    kNewFormat,
    kNeedMore,
    kDone,
    kError,  // the library's general failure
    kOther,  // any other of its codes
  };
  struct Options {
    long rate = 0;  // 0: every rate, the stream's own
    int channels = 0;  // 0: the stream's own; 1 mixed down, 2 doubled
    bool gapless = true;  // the library trims the encoder's delay and padding, as it does by default
  };
  struct Info {
    int layer = 0;
    int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int bitrate = 0;  // kbit/s, of the last frame
    long rate = 0;
    int channels = 0;
  };

  Mpg123Decoder() = default;
  ~Mpg123Decoder();
  Mpg123Decoder(const Mpg123Decoder&) = delete;
  Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

  // A new decoder in place of any before; false when the library makes none or refuses the format.
  bool Open(const Options& options);
  bool IsOpen() const { return handle_ != nullptr; }
  // Drops buffered input and the decoder's state, keeping its settings.
  bool Reopen();
  bool Feed(const BYTE* data, size_t length);
  Status Read(BYTE* out, size_t capacity, size_t* done);
  // The input bytes held and not yet decoded.
  long BufferedBytes() const;
  // False until a frame was decoded.
  bool GetInfo(Info* info) const;

 private:
  mpg123_handle_struct* handle_ = nullptr;
};

}  // namespace vs::media
