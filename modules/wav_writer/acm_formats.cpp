/*
 * Gathers coded formats from the audio compression manager by running its enumerations with
 * callbacks that append to a vector, whose address travels as the instance value. A format query
 * goes through the tag enumeration to find the driver behind a tag, opens that driver alone and
 * enumerates once for each source block. Creating a format builds one PCM source, drops entries
 * with another tag and repeated ones, then lets the closest match decide. Block sizes come from
 * the manager's own largest format size, and a failure to get it ends the query.
 */
#include "modules/wav_writer/acm_formats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/wave/wave_format.h"
#include "kernel/byte_reader.h"

namespace {

BOOL CollectTag(HACMDRIVERID driver, LPACMFORMATTAGDETAILSA details, DWORD_PTR instance, DWORD) {
  auto* tags = reinterpret_cast<std::vector<AcmTag>*>(instance);
  AcmTag entry;
  entry.tag = static_cast<WORD>(details->dwFormatTag);
  details->szFormatTag[sizeof(details->szFormatTag) - 1] = '\0';
  entry.name = details->szFormatTag;
  entry.driver = driver;
  tags->push_back(std::move(entry));
  return TRUE;
}

// Receives one destination format at a time and keeps it only if it is not PCM and its driver
// reports codec support. Returning TRUE even for a skipped entry matters, because FALSE would end
// the enumeration.
BOOL CollectFormat(HACMDRIVERID, LPACMFORMATDETAILSA details, DWORD_PTR instance, DWORD support) {
  auto* formats = reinterpret_cast<std::vector<AcmFormat>*>(instance);
  const auto* wfx = reinterpret_cast<const BYTE*>(details->pwfx);
  const vs::kernel::ByteReader head({wfx, details->cbwfx});
  const WORD tag = head.U16At(0);
  if (tag == kWaveFormatPcm || !(support & ACMDRIVERDETAILS_SUPPORTF_CODEC)) return TRUE;
  const WORD extra = head.U16At(16);
  // The extension length is the driver's own figure, so the copy is capped at the block size: an
  // extension of 2 gives 20 bytes, while a block of 16 gives 16, which the resize then pads with
  // zeros to 18.
  const size_t size = std::min<size_t>(std::max<size_t>(18u + extra, 18), details->cbwfx);
  AcmFormat entry;
  entry.bytes.assign(wfx, wfx + size);
  entry.bytes.resize(std::max<size_t>(size, 18), 0);
  details->szFormat[sizeof(details->szFormat) - 1] = '\0';
  entry.name = details->szFormat;
  formats->push_back(std::move(entry));
  return TRUE;
}

// Zero stands for failure; any other result is at least 18, room for a header with its extension
// size field.
DWORD LargestFormat() {
  DWORD largest = 0;
  if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest) != MMSYSERR_NOERROR) return 0;
  return std::max<DWORD>(largest, 18);
}

}  // namespace

std::vector<BYTE> PcmSource(DWORD rate, WORD bits, WORD channels, size_t size) {
  std::vector<BYTE> block(std::max<size_t>(size, WaveFormat::kSize), 0);
  WaveFormat pcm;
  // Depths above 16 are lowered, so a request for 24 bits is offered to the codecs as 16-bit PCM.
  pcm.SetPcm(rate, std::min<WORD>(bits, 16), channels);
  std::memcpy(block.data(), pcm.Bytes(), 18);
  return block;
}

bool EnumerateAcmTags(std::vector<AcmTag>* tags) {
  ACMFORMATTAGDETAILSA details{};
  details.cbStruct = sizeof(details);
  return acmFormatTagEnumA(nullptr, &details, &CollectTag, reinterpret_cast<DWORD_PTR>(tags), 0) == MMSYSERR_NOERROR;
}

bool EnumerateAcmFormats(WORD tag, const std::vector<std::vector<BYTE>>& sources, DWORD flags, WORD detailsTag,
                         std::vector<AcmFormat>* formats) {
  const DWORD largest = LargestFormat();
  if (largest == 0) return false;
  std::vector<AcmTag> tags;
  if (!EnumerateAcmTags(&tags)) return false;
  auto found = std::find_if(tags.begin(), tags.end(), [&](const AcmTag& t) { return t.tag == tag; });
  if (found == tags.end()) return false;
  HACMDRIVER driver = nullptr;
  if (acmDriverOpen(&driver, found->driver, 0) != MMSYSERR_NOERROR) return false;
  for (const std::vector<BYTE>& source : sources) {
    // Each source gets a fresh zeroed block, since the enumeration writes the formats it finds
    // into the same memory. The 36 spare bytes are not announced in cbwfx.
    std::vector<BYTE> block(largest + 36, 0);
    std::memcpy(block.data(), source.data(), std::min(source.size(), block.size()));
    ACMFORMATDETAILSA details{};
    details.cbStruct = sizeof(details);
    details.dwFormatTag = detailsTag;
    details.pwfx = reinterpret_cast<LPWAVEFORMATEX>(block.data());
    details.cbwfx = largest;
    acmFormatEnumA(driver, &details, &CollectFormat, reinterpret_cast<DWORD_PTR>(formats), flags);
  }
  acmDriverClose(driver, 0);
  return true;
}

// Narrows in three passes, each keeping what the one before settled. For 44100 Hz stereo and the
// list 22050 mono, 48000 stereo, 44100 stereo, the channel pass picks the second entry and the
// rate pass moves to the third. The strict comparison keeps the earlier of two equals.
int ClosestFormat(const std::vector<AcmFormat>& formats, DWORD rate, WORD bits, WORD channels) {
  if (formats.empty()) return -1;
  auto distance = [](long a, long b) { return std::labs(a - b); };
  int best = 0;
  for (size_t i = 1; i < formats.size(); ++i) {
    if (distance(formats[i].Channels(), channels) < distance(formats[best].Channels(), channels)) best = static_cast<int>(i);
  }
  const WORD bestChannels = formats[best].Channels();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].Channels() == bestChannels &&
        distance(formats[i].Rate(), rate) < distance(formats[best].Rate(), rate)) {
      best = static_cast<int>(i);
    }
  }
  const DWORD bestRate = formats[best].Rate();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].Channels() == bestChannels && formats[i].Rate() == bestRate &&
        distance(formats[i].Bits(), bits) < distance(formats[best].Bits(), bits)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::vector<BYTE> CreateCodedFormat(WORD tag, DWORD rate, WORD bits, WORD channels) {
  const DWORD largest = LargestFormat();
  if (largest == 0) return {};
  std::vector<AcmFormat> formats;
  // The details name PCM because they describe the source; the tag only selects the driver.
  if (!EnumerateAcmFormats(tag, {PcmSource(rate, bits, channels, largest + 36)}, ACM_FORMATENUMF_CONVERT,
                           kWaveFormatPcm, &formats)) {
    return {};
  }
  std::vector<AcmFormat> kept;
  for (AcmFormat& entry : formats) {
    // A driver can offer formats of more than one tag.
    if (entry.Tag() != tag) continue;
    const WaveFormat format = WaveFormat::FromBytes(entry.bytes.data(), entry.bytes.size());
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const AcmFormat& k) {
      return WaveFormat::FromBytes(k.bytes.data(), k.bytes.size()).Compare(format) == 0;
    });
    if (!seen) kept.push_back(std::move(entry));
  }
  const int closest = ClosestFormat(kept, rate, bits, channels);
  return closest < 0 ? std::vector<BYTE>() : kept[closest].bytes;
}
