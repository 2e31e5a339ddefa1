// Writing Windows Media audio: 16-bit interleaved PCM encoded by the codec library's standard
// Windows Media encoder into an ASF file. One encoder is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "kernel/errors.h"
#include "kernel/types.h"

namespace vs::media {

class VS_PLATFORM_API WmAudioEncoder {
 public:
  // Creates `path` for `rate`, `channels` (1 or 2) and `bitrate` bits/s; `language` is the stream's
  // language tag ("en-us"). E_FAIL when the encoder refuses the values (nothing is created then),
  // NS_E_FILE_OPEN_FAILED (0xC00D001D) when the file can't be created.
  static HRESULT Create(const std::string& path, DWORD rate, WORD channels, DWORD bitrate, const std::string& language,
                        std::unique_ptr<WmAudioEncoder>* out);
  ~WmAudioEncoder();
  WmAudioEncoder(const WmAudioEncoder&) = delete;
  WmAudioEncoder& operator=(const WmAudioEncoder&) = delete;

  // Encodes `frames` frames; E_FAIL when writing fails.
  HRESULT Write(const int16_t* samples, size_t frames);
  // Encodes what is left and completes the file.
  HRESULT Finish();

 private:
  struct State;
  explicit WmAudioEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
