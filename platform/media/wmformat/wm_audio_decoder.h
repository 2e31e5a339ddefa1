// The sound of a Windows Media file, decoded: its one audio stream through the ASF demuxer and the
// codec library, delivered as interleaved integer samples in one of the formats the file offers.
// One decoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/types.h"
#include "media/wmformat/wm_runtime.h"

namespace vs::media {

inline constexpr HRESULT NS_E_TOO_MANY_OUTPUTS = static_cast<HRESULT>(0x8000FFFFu);

struct WmOutputFormat {
  DWORD rate = 0;
  WORD bits = 0;  // 16 or 24
  WORD channels = 0;
  DWORD mask = 0;
  bool extensible = false;  // above 2 channels or 16 bits
};

class VS_PLATFORM_API WmAudioDecoder {
 public:
  // Opens the file's audio: NS_E_FILE_NOT_FOUND or NS_E_FILE_OPEN_FAILED for a file that can't be
  // opened, NS_E_INVALID_DATA for one that is no ASF file, NS_E_TOO_MANY_OUTPUTS for more than one
  // stream, NS_E_NO_CODEC when the codec can't be decoded here. A file holding only video opens
  // with no formats.
  static HRESULT Open(const std::string& path, std::unique_ptr<WmAudioDecoder>* out);
  ~WmAudioDecoder();
  WmAudioDecoder(const WmAudioDecoder&) = delete;
  WmAudioDecoder& operator=(const WmAudioDecoder&) = delete;

  // The native format, then the same at 16 bits when it is deeper, then a 16-bit stereo down-mix
  // when it has more than 2 channels. Empty when the file holds no audio.
  const std::vector<WmOutputFormat>& Formats() const;
  // Chooses what Read delivers; false for an index outside the list.
  bool SelectFormat(size_t index);
  // Up to `capacity` bytes of whole frames; 0 at the end of the stream. Raises nothing: a decoding
  // failure ends the stream.
  size_t Read(BYTE* out, size_t capacity);
  // Places the next Read at `ms` (clamped to the stream), exactly to the frame.
  bool Seek(int64_t ms);
  // The stream's codec: its tag in the file (0 none), the library's name.
  WORD CodecTag() const;

 private:
  struct State;
  explicit WmAudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
