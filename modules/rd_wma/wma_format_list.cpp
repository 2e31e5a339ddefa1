/*
 * Turns the run time's output formats into the list a host picks from. Extensible PCM formats are
 * filtered by the host's flags, expanded by EntriesOf and tagged with their index. The collected
 * run is then reversed, so EntriesOf writes its entries in the opposite order to the one offered.
 */
#include "modules/rd_wma/wma_format_list.h"

#include "common/stream/host_info.h"

namespace {

bool IsExtensiblePcm(const WaveFormat& f) {
  return f.FormatTag() == kWaveFormatExtensible && f.HasStandardSubFormat() && f.GetSubFormatTag() == kWaveFormatPcm;
}

// Each flag lifts one limit, and all three tests must pass: 24 bits at 96000 Hz needs both
// VLS_HOST_READ_DEEP and VLS_HOST_READ_FAST.
bool Usable(const WaveFormat& f, DWORD flags) {
  return (f.Channels() <= 2 || (flags & VLS_HOST_READ_CHANNELS)) && (f.BitsPerSample() <= 16 || (flags & VLS_HOST_READ_DEEP)) &&
         (f.SamplesPerSec() <= 48000 || (flags & VLS_HOST_READ_FAST));
}

// The entries of one run-time format, in writing order.
std::vector<WaveFormat> EntriesOf(const WaveFormat& f) {
  const DWORD rate = f.SamplesPerSec();
  const WORD bits = f.BitsPerSample();
  const WORD channels = f.Channels();
  const DWORD mask = f.ChannelMask();
  std::vector<WaveFormat> out;
  auto add = [&out](auto set) {
    WaveFormat w;
    set(w);
    out.push_back(w);
  };
  if (!IsExtensiblePcm(f)) {
    add([&](WaveFormat& w) { w.SetPcm(rate, bits, channels); });
    return out;
  }
  if (bits <= 16) {
    add([&](WaveFormat& w) { w.SetExtensiblePcm(rate, bits, channels, f.GetValidBits(), mask); });
    add([&](WaveFormat& w) { w.SetPcm(rate, bits, channels); });
    return out;
  }
  add([&](WaveFormat& w) { w.SetExtensiblePcm(rate, bits, channels, 0, mask); });
  add([&](WaveFormat& w) { w.SetExtensibleFloat(rate, 32, channels, 32, mask); });
  add([&](WaveFormat& w) { w.SetExtensiblePcm(rate, 16, channels, 0, mask); });
  add([&](WaveFormat& w) { w.SetPcm(rate, bits, channels); });
  add([&](WaveFormat& w) { w.SetFloat32(rate, channels); });
  add([&](WaveFormat& w) { w.SetPcm(rate, 16, channels); });
  return out;
}

}  // namespace

WmaFormatList BuildWmaFormatList(const std::vector<WaveFormat>& runtimeFormats, DWORD hostFlags) {
  WmaFormatList list;
  std::vector<std::pair<WaveFormat, DWORD>> written;
  for (DWORD i = 0; i < runtimeFormats.size(); ++i) {
    const WaveFormat& f = runtimeFormats[i];
    const bool extensiblePcm = IsExtensiblePcm(f);
    // Only extensible PCM is held to the flags; any other format is taken as it is and ends the
    // loop below.
    if (extensiblePcm && !Usable(f, hostFlags)) continue;
    if (!list.hasNative) {
      list.hasNative = true;
      list.native = f;
    }
    for (const WaveFormat& entry : EntriesOf(f)) written.emplace_back(entry, i);
    if (!extensiblePcm) break;
  }
  // Sources 0 (extensible, 24 bits), 1 (extensible, 16 bits) and 2 (plain) are written as 0 six
  // times, 1 twice, 2 once, so sourceIndex reads 2,1,1,0,0,0,0,0,0.
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    list.entries.push_back(it->first);
    list.sourceIndex.push_back(it->second);
  }
  return list;
}
