/*
 * Builds a map from source channel to target channel, then applies it to PCM frames. The three
 * ways of setting it (list, explicit map, speaker masks) fill the same state of entries, channel
 * counts and sample width, which Compose can then chain with a second map. Both conversions refuse
 * to run until that state is set, and both move samples through BuildFrame, one frame at a time.
 * Samples are copied as whole bytes, without mixing or scaling.
 */
#include "common/pipe/channel_remap.h"

#include <algorithm>
#include <cstring>

#include "common/results.h"
#include "common/wave/speaker_list.h"
#include "common/wave/wave_format.h"

namespace {

bool IsExtensible(const WaveFormat* format) {
  // The extra size is checked along with the tag, before SetFromMasks reads a channel mask.
  return format != nullptr && format->FormatTag() == kWaveFormatExtensible &&
         format->ExtraSize() >= kWaveFormatExtensibleExtra;
}

}  // namespace

ChannelRemap::ChannelRemap() {
  for (int& entry : map_) entry = -1;
}

HRESULT ChannelRemap::SetFromList(int validBits, DWORD count, const int8_t* entries) {
  return SetFromMap(validBits, count, count, entries);
}

HRESULT ChannelRemap::SetFromMap(int validBits, DWORD sources, DWORD targets, const int8_t* entries) {
  // Valid bits round up to whole bytes, so 20 valid bits make 3-byte samples.
  const int bytes = (validBits + 7) / 8;
  if (entries == nullptr || sources < 1 || sources > kMaxChannels || targets < 1 || targets > kMaxChannels ||
      validBits < 1 || bytes > 4) {
    return E_INVALIDARG;
  }
  // Entries come from the profile: an entry past the frame would write outside it.
  for (DWORD i = 0; i < sources; ++i) {
    if (entries[i] < -1 || entries[i] >= static_cast<int>(targets)) return E_INVALIDARG;
  }
  for (int i = 0; i < kMaxChannels; ++i) {
    // Entries past the source count are cleared, so nothing of a longer earlier map stays behind.
    map_[i] = i < static_cast<int>(sources) ? entries[i] : -1;
  }
  sources_ = static_cast<int>(sources);
  targets_ = static_cast<int>(targets);
  validBits_ = validBits;
  bytes_ = bytes;
  return S_OK;
}

HRESULT ChannelRemap::SetFromList(int validBits, const SpeakerList& list) {
  return SetFromList(validBits, list.count, list.codes);
}

HRESULT ChannelRemap::SetFromMasks(const WaveFormat* source, const WaveFormat* target) {
  if (!IsExtensible(source) || !IsExtensible(target)) return E_FAIL;
  const int bytes = (source->BitsPerSample() + 7) / 8;
  if (bytes != (target->BitsPerSample() + 7) / 8 || bytes < 1 || bytes > 4) return E_FAIL;
  const int sources = source->Channels();
  const int targets = target->Channels();
  if (sources < 1 || sources > kMaxChannels || targets < 1 || targets > kMaxChannels) return E_FAIL;
  // Filled locally and copied to the members at the end, so a failure halfway leaves the remap
  // unchanged.
  int map[kMaxChannels];
  for (int& entry : map) entry = -1;
  const DWORD sourceMask = source->ChannelMask();
  const DWORD targetMask = target->ChannelMask();
  int next = 0;
  int targetsBelow = 0;
  // Channels lie in a frame in rising order of their mask bits, so a speaker's target index is the
  // number of target bits below it. Source mask 0x33 against target mask 0x37 gives entries 0, 1,
  // 3, 4. Source channels the mask doesn't name keep -1.
  for (int bit = 0; bit < 32; ++bit) {
    const DWORD speaker = 1u << bit;
    if ((sourceMask & speaker) && next < sources) {
      const int entry = (targetMask & speaker) ? targetsBelow : -1;
      // A mask naming more speakers than the frame has channels would write past the frame.
      if (entry >= targets) return E_FAIL;
      map[next++] = entry;
    }
    if (targetMask & speaker) ++targetsBelow;
  }
  std::memcpy(map_, map, sizeof map_);
  sources_ = sources;
  targets_ = targets;
  validBits_ = source->GetValidBits();
  bytes_ = bytes;
  return S_OK;
}

HRESULT ChannelRemap::Compose(const ChannelRemap& other) {
  if (!IsSet() || !other.IsSet() || targets_ != other.sources_ || bytes_ != other.bytes_) return E_FAIL;
  // The inverse tells which source feeds each middle channel. With entries {1, 0} followed by {-1,
  // 0}, the inverse is {1, 0} and the result {0, -1}: the first source ends at 0 and the second is
  // dropped.
  int inverse[kMaxChannels];
  for (int& entry : inverse) entry = -1;
  for (int i = 0; i < sources_; ++i) {
    if (map_[i] >= 0) inverse[map_[i]] = i;
  }
  for (int j = 0; j < targets_; ++j) {
    if (inverse[j] >= 0) map_[inverse[j]] = other.map_[j];
  }
  // The composed entries index the other's target frame.
  targets_ = other.targets_;
  return S_OK;
}

void ChannelRemap::BuildFrame(const BYTE* in, BYTE* out) const {
  // Silence comes first, so targets without a source keep it; 8-bit PCM is unsigned, with its
  // midpoint at 0x80. When two sources name one target, the later one overwrites the earlier.
  std::memset(out, bytes_ == 1 ? 0x80 : 0, static_cast<size_t>(targets_ * bytes_));
  for (int j = 0; j < sources_; ++j) {
    const int m = map_[j];
    if (m >= 0) std::memcpy(out + m * bytes_, in + j * bytes_, static_cast<size_t>(bytes_));
  }
}

HRESULT ChannelRemap::Convert(const void* source, DWORD frames, void* destination) const {
  if (!IsSet() || source == nullptr || destination == nullptr) return E_FAIL;
  const BYTE* in = static_cast<const BYTE*>(source);
  BYTE* out = static_cast<BYTE*>(destination);
  for (DWORD i = 0; i < frames; ++i) {
    BuildFrame(in, out);
    in += sources_ * bytes_;
    out += targets_ * bytes_;
  }
  return S_OK;
}

HRESULT ChannelRemap::ConvertInPlace(void* data, DWORD frames) const {
  if (!IsSet() || data == nullptr) return E_FAIL;
  BYTE* base = static_cast<BYTE*>(data);
  // A frame's input and output overlap in the buffer, so each is assembled here first; 32 channels
  // of 4 bytes are the largest frame.
  BYTE scratch[kMaxChannels * 4];
  const size_t inSize = static_cast<size_t>(sources_ * bytes_);
  const size_t outSize = static_cast<size_t>(targets_ * bytes_);
  if (sources_ >= targets_) {
    // Output frames are no larger, so front to back never overtakes unread input.
    for (DWORD i = 0; i < frames; ++i) {
      BuildFrame(base + i * inSize, scratch);
      std::memcpy(base + i * outSize, scratch, outSize);
    }
  } else {
    // Growing frames go back to front. From 2 to 6 channels of 16 bits, frame 1 is read at byte 4
    // and written at 12, leaving frame 0's input intact; front to back, frame 0's 12 output bytes
    // would cover the input of frames 1 and 2.
    for (DWORD i = frames; i-- > 0;) {
      BuildFrame(base + i * inSize, scratch);
      std::memcpy(base + i * outSize, scratch, outSize);
    }
  }
  return S_OK;
}

DWORD ChannelRemap::ListToMask(const SpeakerList& list) {
  return ListToMask(std::min<DWORD>(list.count, kMaxChannels), list.codes);
}

DWORD ChannelRemap::ListToMask(DWORD count, const int8_t* entries) {
  if (entries == nullptr) return 0;
  DWORD mask = 0;
  for (DWORD i = 0; i < count && i < kMaxChannels; ++i) {
    // The cast keeps the remainder non-negative: -1 becomes 255 and sets bit 31.
    mask |= 1u << (static_cast<uint8_t>(entries[i]) % 32);
  }
  return mask;
}
