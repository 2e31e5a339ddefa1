/*
 * Implements a driver as a list of CodecFormat objects, each of which speaks for one format tag.
 * Questions about a format go through Find, which picks the object that accepts it; Open then asks
 * that object for an encoder or a decoder, depending on which side is compressed. The other side
 * has to be 16-bit PCM.
 */
#include "media/codec_driver.h"

namespace vs::media {

std::string CodecFormat::Describe(const WAVEFORMATEX& f) const {
  std::string text = std::to_string(f.nSamplesPerSec) + " Hz, ";
  // Formats without a fixed sample width carry 0 here, and the text then leaves the width out.
  if (f.wBitsPerSample != 0) text += std::to_string(f.wBitsPerSample) + " Bit, ";
  return text + ChannelWord(f.nChannels);
}

FormatBlock Pcm16(DWORD rate, WORD channels) {
  WAVEFORMATEX h{};
  h.wFormatTag = WAVE_FORMAT_PCM;
  h.nChannels = channels;
  h.nSamplesPerSec = rate;
  h.nBlockAlign = static_cast<WORD>(2 * channels);
  h.nAvgBytesPerSec = rate * h.nBlockAlign;
  h.wBitsPerSample = 16;
  return FormatBlock(h);
}

// The block size must match the channel count as well, so a header that contradicts itself is not
// taken for PCM.
bool IsPcm16(const WAVEFORMATEX& f, WORD maxChannels) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nChannels >= 1 && f.nChannels <= maxChannels &&
         f.nBlockAlign == 2 * f.nChannels && f.nSamplesPerSec > 0;
}

std::vector<TagInfo> CodecDriver::Tags() const {
  std::vector<TagInfo> tags;
  for (const auto& f : formats_) tags.push_back(f->Tag());
  return tags;
}

std::vector<FormatBlock> CodecDriver::Formats(WORD tag) const {
  std::vector<FormatBlock> list;
  for (const auto& f : formats_) {
    if (f->Tag().tag != tag) continue;
    for (DWORD rate : f->Rates()) {
      for (WORD channels = 1; channels <= f->MaxChannels(); ++channels) {
        for (FormatBlock& b : f->For(rate, channels)) list.push_back(std::move(b));
      }
    }
  }
  return list;
}

// The tag is compared first, so Valid can take the meaning of the other fields for granted. The
// pointer belongs to the driver and lives as long as it does.
const CodecFormat* CodecDriver::Find(const WAVEFORMATEX& format) const {
  for (const auto& f : formats_) {
    if (f->Tag().tag == format.wFormatTag && f->Valid(format)) return f.get();
  }
  return nullptr;
}

// A compressed source leads to a single format, PCM of its own rate and channels. A PCM source
// leads to what each codec offers for it, in the order of the list, and anything else gives an
// empty list.
std::vector<FormatBlock> CodecDriver::ConvertibleFrom(const WAVEFORMATEX& source) const {
  std::vector<FormatBlock> list;
  if (Find(source) != nullptr) {
    list.push_back(Pcm16(source.nSamplesPerSec, source.nChannels));
    return list;
  }
  for (const auto& f : formats_) {
    if (!IsPcm16(source, f->MaxChannels())) continue;
    for (FormatBlock& b : f->For(source.nSamplesPerSec, source.nChannels)) list.push_back(std::move(b));
  }
  return list;
}

bool CodecDriver::Describe(const WAVEFORMATEX& format, std::string* name) const {
  const CodecFormat* codec = Find(format);
  if (codec == nullptr) return false;
  *name = codec->Describe(format);
  return true;
}

MMRESULT CodecDriver::Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                           std::unique_ptr<Converter>* converter) const {
  // The codecs neither resample nor mix channels, so both sides must agree on these.
  if (source.nSamplesPerSec != destination.nSamplesPerSec || source.nChannels != destination.nChannels) {
    return ACMERR_NOTPOSSIBLE;
  }
  // The destination is tried first, as an encoding; only then is the source tried, as a decoding.
  // Two compressed formats match neither branch, since one side must be PCM.
  if (const CodecFormat* codec = Find(destination); codec && IsPcm16(source, codec->MaxChannels())) {
    *converter = codec->Encoder(destination);
  } else if (const CodecFormat* codec = Find(source); codec && IsPcm16(destination, codec->MaxChannels())) {
    *converter = codec->Decoder(source);
  } else {
    return ACMERR_NOTPOSSIBLE;
  }
  // A format may be valid and still get no converter, when the codec library cannot be set up for
  // it.
  return *converter ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
}

}  // namespace vs::media
