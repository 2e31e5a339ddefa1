// Moves the channels of interleaved PCM frames to other positions, dropping or adding channels,
// from a map of one target index (or -1, none) per source channel. Targets no source feeds are
// silent. One thread uses a remap at a time.
#pragma once

#include <cstdint>

#include "kernel/errors.h"

class WaveFormat;
struct SpeakerList;

class ChannelRemap {
 public:
  static constexpr int kMaxChannels = 32;

  ChannelRemap();

  // S = T = count; entry i of the list is the target of source channel i. E_INVALIDARG, with the
  // remap unchanged, unless 1 <= count <= 32, every entry is -1 or below count and the valid bits
  // give 1 to 4 bytes per sample.
  HRESULT SetFromList(int validBits, DWORD count, const int8_t* entries);
  HRESULT SetFromList(int validBits, const SpeakerList& list);
  // S sources to T targets; entry i of the list is the target of source channel i. E_INVALIDARG,
  // with the remap unchanged, unless 1 <= S, T <= 32, every entry is -1 or below T and the valid
  // bits give 1 to 4 bytes per sample.
  HRESULT SetFromMap(int validBits, DWORD sources, DWORD targets, const int8_t* entries);
  // From the channel masks of two extensible formats of equal sample width: each source speaker
  // goes to the same speaker of the target, or nowhere. E_FAIL for a null or non-extensible format,
  // different widths, more than 32 channels, or a target mask that names more speakers than the
  // target has channels.
  HRESULT SetFromMasks(const WaveFormat* source, const WaveFormat* target);
  // This remap followed by `other`: E_FAIL unless this target count is the other's source count and
  // the sample widths agree. The result writes frames of the other's target count.
  HRESULT Compose(const ChannelRemap& other);
  // Frames of S samples from `source` to frames of T samples at `destination` (separate buffers).
  HRESULT Convert(const void* source, DWORD frames, void* destination) const;
  // In place; the buffer holds frames x max(S, T) samples.
  HRESULT ConvertInPlace(void* data, DWORD frames) const;

  // The mask with bit (entry mod 32) set for each entry.
  static DWORD ListToMask(DWORD count, const int8_t* entries);
  static DWORD ListToMask(const SpeakerList& list);

  int SourceChannels() const { return sources_; }
  int TargetChannels() const { return targets_; }
  int BytesPerSample() const { return bytes_; }
  int Entry(int source) const { return source >= 0 && source < kMaxChannels ? map_[source] : -1; }

 private:
  bool IsSet() const { return bytes_ >= 1 && bytes_ <= 4 && sources_ > 0 && targets_ > 0; }
  void BuildFrame(const BYTE* in, BYTE* out) const;

  int map_[kMaxChannels];
  int sources_ = 0;
  int targets_ = 0;
  int validBits_ = 0;
  int bytes_ = 0;
};
