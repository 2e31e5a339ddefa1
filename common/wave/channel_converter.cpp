#include "common/wave/channel_converter.h"

#include "common/wave/wave_format.h"

void ChannelConverter::SetSource(const WaveFormat* format) {
  source_ = format;
  Select();
}

void ChannelConverter::SetTarget(const WaveFormat* format) {
  target_ = format;
  Select();
}

void ChannelConverter::Select() {
  // Equal counts need nothing; keeping an earlier pair's routine would grow the data.
  duplicate_ = false;
  if (!source_ || !target_) return;
  const WORD bits = target_->BitsPerSample();
  duplicate_ = source_->Channels() == 1 && target_->Channels() != 1 && (bits == 20 || bits == 24);
}

void ChannelConverter::ConvertInPlace(void* data, DWORD frames) const {
  if (!duplicate_ || !data) return;
  // From the last frame back: frame i moves to 6i, past every frame before it.
  auto* bytes = static_cast<BYTE*>(data);
  for (size_t i = frames; i-- > 0;) {
    const BYTE b0 = bytes[3 * i], b1 = bytes[3 * i + 1], b2 = bytes[3 * i + 2];
    BYTE* out = bytes + 6 * i;
    out[0] = out[3] = b0;
    out[1] = out[4] = b1;
    out[2] = out[5] = b2;
  }
}
