/*
 * Turns channel selection, expansion and reordering into one operation: a map whose index is the
 * source channel and whose value is the target position, or -1 for a dropped channel. The
 * constructors check their arguments and give the map to ChannelRemap, which then converts whole
 * frames. The selector buffers its output, the expander buffers its input and needs Prepare before
 * Expand, and the reorderer works in place. Errors in construction leave the factories as
 * CVsSSException.
 */
#include "filters/common/channel_converters.h"

#include <algorithm>
#include <new>

#include "common/stream/stream_exception.h"

namespace {

// All channels are named only by the exact value kAllChannels; other masks are read bit by bit.
// The test against 32 comes first because shifting a 32-bit value by 32 or more is undefined.
bool Named(DWORD mask, int channel) { return mask == kAllChannels || (channel < 32 && (mask >> channel) & 1u); }

// The constructors call this before they fill their arrays of kMaxChannels entries, so a larger
// count can't write past the end.
void CheckCount(WORD channels) {
  if (channels < 1 || channels > ChannelRemap::kMaxChannels) throw CVsSSException(E_INVALIDARG);
}

DWORD CheckedSampleBytes(WORD validBits) {
  const DWORD bytes = ConverterSampleBytes(validBits);
  if (bytes == 0) throw CVsSSException(E_INVALIDARG);
  return bytes;
}

// 8-bit PCM is unsigned, with its midpoint at 0x80; the deeper formats are signed or float, where
// zero bytes are silence.
BYTE Silence(DWORD sampleBytes) { return sampleBytes == 1 ? 0x80 : 0; }

void SetMap(ChannelRemap& remap, WORD validBits, WORD sources, WORD targets, const int8_t* map) {
  ThrowIfFailed(remap.SetFromMap(validBits, sources, targets, map));
}

class Selector final : public ChannelSelector {
 public:
  Selector(WORD validBits, WORD sources, WORD targets, DWORD mask)
      : sampleBytes_(CheckedSampleBytes(validBits)), sourceChannels_(sources), targetChannels_(targets) {
    CheckCount(sources);
    CheckCount(targets);
    int8_t map[ChannelRemap::kMaxChannels];
    int next = 0;
    for (int n = 0; n < sources; ++n) {
      // Named sources take the next free target in order. Six sources, five targets and mask 0x37
      // give {0, 1, 2, -1, 3, 4}. Named sources beyond the target count are dropped as well.
      map[n] = static_cast<int8_t>(Named(mask, n) && next < targets ? next++ : -1);
    }
    SetMap(remap_, validBits, sources, targets, map);
  }

  DWORD Convert(const BYTE* input, DWORD inputBytes) override {
    // The division drops a trailing partial frame: 25 bytes of six 16-bit channels are 25 / 12 = 2
    // frames.
    const DWORD frames = inputBytes / (sourceChannels_ * sampleBytes_);
    lastFrames_ = frames;
    if (frames == 0 || !input) return 0;
    // The buffer only grows, and growing can move it, so GetBuffer has to be called after Convert.
    // After a smaller call the buffer is larger than the result; the returned byte count says how
    // much is current.
    if (frames > capacityFrames_) {
      capacityFrames_ = frames;
      outputBuffer_.assign(static_cast<size_t>(frames) * targetChannels_ * sampleBytes_, Silence(sampleBytes_));
    }
    // Every call writes whole frames: positions no source feeds are silence, never stale samples.
    remap_.Convert(input, frames, outputBuffer_.data());
    return frames * targetChannels_ * sampleBytes_;
  }
  BYTE* GetBuffer() override { return outputBuffer_.data(); }

 private:
  ChannelRemap remap_;
  std::vector<BYTE> outputBuffer_;
  DWORD sampleBytes_;
  WORD sourceChannels_;
  WORD targetChannels_;
  DWORD capacityFrames_ = 0;
  DWORD lastFrames_ = 0;
};

class Expander final : public ChannelExpander {
 public:
  Expander(WORD validBits, WORD packed, WORD full, DWORD mask)
      : sampleBytes_(CheckedSampleBytes(validBits)), packedChannels_(packed), fullChannels_(full) {
    CheckCount(packed);
    CheckCount(full);
    int8_t map[ChannelRemap::kMaxChannels];
    std::fill(std::begin(map), std::end(map), static_cast<int8_t>(-1));
    int used = 0;
    // Walks the full positions and gives each named one to the next packed channel. Five packed
    // channels, six positions and mask 0x37 give {0, 1, 2, 4, 5}, which leaves position 3 silent.
    // Packed channels left over when the mask names too few positions keep -1.
    for (int n = 0; n < full && used < packed; ++n) {
      if (Named(mask, n)) map[used++] = static_cast<int8_t>(n);
    }
    SetMap(remap_, validBits, packed, full, map);
  }

  DWORD Expand(BYTE* output, DWORD packedBytes) override {
    DWORD frames = packedBytes / (packedChannels_ * sampleBytes_);
    // Never past the packed frames that were made room for.
    frames = std::min(frames, capacityFrames_);
    if (frames == 0 || !output) return 0;
    remap_.Convert(inputBuffer_.data(), frames, output);
    return frames * fullChannels_ * sampleBytes_;
  }
  BYTE* GetBuffer() override { return inputBuffer_.data(); }
  // Counts the frames of the last Prepare, not the capacity, so it can report less than the buffer
  // holds after a smaller Prepare.
  DWORD GetInputSize() override { return packedChannels_ * preparedFrames_ * sampleBytes_; }
  void Prepare(DWORD outputBytes) override {
    preparedFrames_ = outputBytes / (fullChannels_ * sampleBytes_);
    // Growing replaces the buffer's contents and may move it, so callers fetch GetBuffer and fill
    // it after Prepare, not before.
    if (preparedFrames_ > capacityFrames_) {
      capacityFrames_ = preparedFrames_;
      inputBuffer_.assign(static_cast<size_t>(preparedFrames_) * packedChannels_ * sampleBytes_, Silence(sampleBytes_));
    }
  }

 private:
  ChannelRemap remap_;
  std::vector<BYTE> inputBuffer_;
  DWORD sampleBytes_;
  WORD packedChannels_;
  WORD fullChannels_;
  DWORD capacityFrames_ = 0;
  DWORD preparedFrames_ = 0;
};

class Reorder final : public ChannelReorder {
 public:
  // The entry at n is where channel n goes, not where it comes from: {2, 0, 1} moves channel 0 to
  // position 2, channel 1 to 0 and channel 2 to 1.
  Reorder(WORD validBits, WORD channels, const int8_t* targetIndex)
      : sampleBytes_(CheckedSampleBytes(validBits)), channels_(channels) {
    CheckCount(channels);
    if (!targetIndex) throw CVsSSException(E_INVALIDARG);
    // Only a permutation keeps every channel and writes inside the frame.
    bool seen[ChannelRemap::kMaxChannels] = {};
    for (int n = 0; n < channels; ++n) {
      const int target = targetIndex[n];
      if (target < 0 || target >= channels || seen[target]) throw CVsSSException(E_INVALIDARG);
      seen[target] = true;
    }
    SetMap(remap_, validBits, channels, channels, targetIndex);
  }

  DWORD Convert(BYTE* data, DWORD bytes) override {
    const DWORD frames = bytes / (channels_ * sampleBytes_);
    if (frames == 0 || !data) return 0;
    remap_.ConvertInPlace(data, frames);
    return frames * channels_ * sampleBytes_;
  }

 private:
  ChannelRemap remap_;
  DWORD sampleBytes_;
  WORD channels_;
};

// Translates only a failed allocation; the CVsSSException that a constructor throws for bad
// arguments passes through unchanged.
template <typename T, typename... Args>
std::unique_ptr<T> Make(Args... args) {
  try {
    return std::make_unique<T>(args...);
  } catch (const std::bad_alloc&) {
    throw CVsSSException(E_OUTOFMEMORY);
  }
}

}  // namespace

// Depths of 20 and 24 bits both occupy three bytes. CheckedSampleBytes turns the 0 into an
// exception, which keeps it from becoming a divisor in the conversions.
DWORD ConverterSampleBytes(WORD validBits) {
  switch (validBits) {
    case 8:
      return 1;
    case 16:
      return 2;
    case 20:
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 0;
  }
}

std::unique_ptr<ChannelSelector> CreateChannelSelector(WORD validBits, WORD sourceChannels, WORD targetChannels,
                                                       DWORD channelMask) {
  return Make<Selector>(validBits, sourceChannels, targetChannels, channelMask);
}

std::unique_ptr<ChannelExpander> CreateChannelExpander(WORD validBits, WORD packedChannels, WORD fullChannels,
                                                       DWORD channelMask) {
  return Make<Expander>(validBits, packedChannels, fullChannels, channelMask);
}

std::unique_ptr<ChannelReorder> CreateChannelReorder(WORD validBits, WORD channels, const int8_t* targetIndex) {
  return Make<Reorder>(validBits, channels, targetIndex);
}
