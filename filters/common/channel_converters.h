// Channel selection, expansion and reordering of interleaved PCM or float frames of 8, 16, 20, 24
// or 32 bits, chosen by the valid bits. Each converter is a map from source to target positions;
// positions that no source feeds are silent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/pipe/channel_remap.h"
#include "kernel/types.h"

// Keeps the source channels a mask names, in order, up to the target count.
class ChannelSelector {
 public:
  // The bytes written to GetBuffer: whole frames of `inputBytes` times the target frame size.
  virtual DWORD Convert(const BYTE* input, DWORD inputBytes) = 0;
  virtual BYTE* GetBuffer() = 0;
  virtual ~ChannelSelector() = default;
};

// Spreads packed frames over the positions a mask names.
class ChannelExpander {
 public:
  // Expands whole packed frames of GetBuffer (at most what Prepare made room for) into `output`;
  // the bytes written.
  virtual DWORD Expand(BYTE* output, DWORD packedBytes) = 0;
  // Where the caller puts the packed frames.
  virtual BYTE* GetBuffer() = 0;
  // The packed bytes that fill the frames of the last Prepare.
  virtual DWORD GetInputSize() = 0;
  // Makes room for the packed frames of `outputBytes` expanded bytes.
  virtual void Prepare(DWORD outputBytes) = 0;
  virtual ~ChannelExpander() = default;
};

// Permutes the channels of every frame in place.
class ChannelReorder {
 public:
  // The bytes processed: whole frames of `bytes`.
  virtual DWORD Convert(BYTE* data, DWORD bytes) = 0;
  virtual ~ChannelReorder() = default;
};

// Bit n of a mask names channel n; this value names every channel.
inline constexpr DWORD kAllChannels = 0x80000000u;

// Each factory raises CVsSSException: E_INVALIDARG for valid bits other than 8, 16, 20, 24 and 32,
// for channel counts outside 1 to 32, and for reorder indices that are not a permutation of
// 0 to channels - 1; E_OUTOFMEMORY when memory runs out.
std::unique_ptr<ChannelSelector> CreateChannelSelector(WORD validBits, WORD sourceChannels, WORD targetChannels,
                                                       DWORD channelMask);
std::unique_ptr<ChannelExpander> CreateChannelExpander(WORD validBits, WORD packedChannels, WORD fullChannels,
                                                       DWORD channelMask);
std::unique_ptr<ChannelReorder> CreateChannelReorder(WORD validBits, WORD channels, const int8_t* targetIndex);

// The bytes of one sample of `validBits`, or 0 for a depth the converters don't take.
DWORD ConverterSampleBytes(WORD validBits);
