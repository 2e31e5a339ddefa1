/*
 * Converts between two channels and one, frame by frame, in directions that let the data stay in
 * one buffer.
 */
#include "streams/effectors/channel_engine.h"

#include <cstring>

void ChannelEngine::MixDown(const void* source, DWORD frames, void* target) const {
  const BYTE* from = static_cast<const BYTE*>(source);
  BYTE* to = static_cast<BYTE*>(target);
  const WORD in = inputBytes_;
  const WORD out = outputBytes_;
  for (DWORD k = 0; k < frames; ++k) {
    const double left = sample_forms::DecodeDouble(from + 2 * static_cast<size_t>(k) * in, in);
    const double right = sample_forms::DecodeDouble(from + (2 * static_cast<size_t>(k) + 1) * in, in);
    sample_forms::EncodeDouble(to + static_cast<size_t>(k) * out, out, 0.5 * left + 0.5 * right);
  }
}

void ChannelEngine::Spread(void* data, DWORD frames) const {
  BYTE* bytes = static_cast<BYTE*>(data);
  const size_t width = outputBytes_;
  // Runs from the last frame down so that no unread sample is overwritten: with 3 frames of 2
  // bytes, k = 2 spreads bytes 4-5 to 8-11. The buffer needs room for 2 * frames samples.
  for (size_t k = frames; k-- > 0;) {
    BYTE sample[8];
    std::memcpy(sample, bytes + k * width, width);
    std::memcpy(bytes + 2 * k * width, sample, width);
    std::memcpy(bytes + (2 * k + 1) * width, sample, width);
  }
}
