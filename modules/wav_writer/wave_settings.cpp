/*
 * Stores, describes and replaces the format the WAV writer will use. The format bytes live in the
 * base container and are reached through Format() and FormatBytes(), while the extensible choice
 * is a separate field that has to be copied and persisted beside them. Callers change the format
 * through SetAttribute, either by handing over a finished header or by naming the wanted values
 * and having a header built. Both description methods share Describe, which asks the compression
 * manager only about coded formats.
 */
#include "modules/wav_writer/wave_settings.h"

#include <cstdio>
#include <cstring>

#include "common/stream/stream_profile.h"
#include "common/wave/speaker_list.h"
#include "modules/wav_writer/acm_formats.h"
#include "modules/wave_acm/acm_stream.h"

namespace {

constexpr char kFormatCreate[] = "Wave_FormatCreate";
constexpr char kFormat[] = "Wave_Format";
constexpr char kExtensibleChoice[] = "EnableWaveFormatExTensible";

// Text beyond 511 characters is cut off. The values pass through C varargs, so strings must be
// given as c_str().
std::string Printf(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

}  // namespace

WriterSettingsContainer* WaveSettings::NewCopy() const {
  auto* copy = new WaveSettings();
  const std::vector<BYTE>& bytes = FormatBytes();
  // The smaller of the two sizes is used, so a header that claims more than is held can't cause a
  // read past the vector.
  copy->SetFormatBytes(bytes.data(), std::min<size_t>(Format().GetSize(), bytes.size()), 0);
  copy->extensible_ = extensible_;
  return copy;
}

HRESULT WaveSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  if (save) {
    profile->OpenSection(Section(), 1);
    profile->WriteBinary(ProfileValue(), FormatBytes().data(),
                         std::min<DWORD>(Format().GetSize(), static_cast<DWORD>(FormatBytes().size())));
    profile->WriteInt(kExtensibleChoice, extensible_);
    profile->CloseSection();
  } else {
    profile->OpenSection(Section(), 0);
    LoadFormat(profile, ProfileValue(), 18);
    // A profile without this value loads as 0, the same as a new object.
    extensible_ = profile->GetInt(kExtensibleChoice, 0);
    profile->CloseSection();
  }
  return S_OK;
}

LONG WaveSettings::GetDefaultExtension(char* buffer, LONG length) {
  // The return value is 3 whatever was written. A length of 4 gives "wav" with its terminator, 3
  // gives the letters alone, and 2 leaves the buffer untouched.
  if (buffer && length > 2) {
    std::memcpy(buffer, "wav", std::min<LONG>(length, 3));
    if (length > 3) buffer[3] = '\0';
  }
  return 3;
}

bool WaveSettings::Describe(const WaveFormat& format, const std::vector<BYTE>& bytes, std::string* text) {
  const WORD channels = format.Channels();
  std::string word;
  if (channels == 1) {
    word = "Mono";
  } else if (channels == 2) {
    word = "Stereo";
  } else if (format.FormatTag() == kWaveFormatExtensible) {
    char speakers[128];
    SpeakerList::FromMask(format.ChannelMask()).ToText(speakers, sizeof(speakers));
    // Mask bit 0x8 is the low-frequency speaker, counted after the point. Six channels with mask
    // 0x3F give "5.1ch", four with 0x33 give "4.0ch".
    word = format.ChannelMask() & 0x8 ? Printf("%d.1ch (%s)", channels - 1, speakers)
                                      : Printf("%d.0ch (%s)", channels, speakers);
  } else {
    word = Printf("%dch", channels);
  }
  switch (format.FormatTag()) {
    case kWaveFormatPcm:
      *text = Printf("Windows Wave %s %dHz %dbit %s", "PCM", format.SamplesPerSec(), format.BitsPerSample(), word.c_str());
      return true;
    case kWaveFormatIeeeFloat:
      *text = Printf("Windows Wave %s %dHz %dbit %s", "IEEE Float", format.SamplesPerSec(), format.BitsPerSample(),
                     word.c_str());
      return true;
    case kWaveFormatExtensible:
      *text = Printf("Windows Wave %s %dHz %dbit %s (WaveFormatExTensible)",
                     format.GetSubFormatTag() == kWaveFormatPcm ? "PCM" : "IEEE Float", format.SamplesPerSec(),
                     format.GetValidBits(), word.c_str());
      return true;
    default: {
      std::string tagName;
      std::string formatName;
      // Both names are needed; if either is lacking, *text stays as it was.
      if (!AcmTagName(format.FormatTag(), &tagName) ||
          !AcmFormatName(bytes.data(), std::min<DWORD>(format.GetSize(), static_cast<DWORD>(bytes.size())), &formatName)) {
        return false;
      }
      *text = Printf("WAVE %s %s", tagName.c_str(), formatName.c_str());
      return true;
    }
  }
}

std::string WaveSettings::Description() const {
  std::string text;
  Describe(Format(), FormatBytes(), &text);
  return text;
}

LONG WaveSettings::GetDescription(char* buffer, DWORD length) {
  std::string text;
  if (!Describe(Format(), FormatBytes(), &text)) return 0;
  // The result is the number of characters that fit, and a terminator is added only if there is
  // room. The 37 characters of "Windows Wave PCM 44100Hz 16bit Stereo" come back whole and
  // terminated for length 64; length 20 yields 20 characters and no terminator.
  const DWORD copied = std::min<DWORD>(static_cast<DWORD>(text.size()), length);
  if (buffer && copied) std::memcpy(buffer, text.data(), copied);
  if (buffer && copied < length) buffer[copied] = '\0';
  return static_cast<LONG>(copied);
}

HRESULT WaveSettings::SetAttribute(const char* key, DWORD, const void* value, LONG size) {
  if (!key || !value) return E_FAIL;
  if (std::strcmp(key, kFormat) == 0) {
    if (size < 16) return E_FAIL;
    SetFormatBytes(value, static_cast<size_t>(size), 18);
    return S_OK;
  }
  // Non-positive sizes are refused before the casts below, where a negative one would turn into a
  // huge size_t.
  if (std::strcmp(key, kFormatCreate) != 0 || size <= 0) return E_FAIL;
  const WaveFormat wanted = WaveFormat::FromBytes(value, static_cast<size_t>(size));
  const DWORD rate = wanted.SamplesPerSec();
  const WORD bits = wanted.BitsPerSample();
  const WORD channels = wanted.Channels();
  std::vector<BYTE> created;
  switch (wanted.FormatTag()) {
    case kWaveFormatPcm:
    case kWaveFormatIeeeFloat: {
      WaveFormat plain;
      // The depth decides the encoding, not the tag: 32 bits become float even under the PCM tag,
      // and a float tag with 16 bits becomes PCM.
      if (bits == 32) {
        plain.SetFloat32(rate, channels);
      } else {
        plain.SetPcm(rate, bits, channels);
      }
      created.assign(plain.Bytes(), plain.Bytes() + WaveFormat::kSize);
      break;
    }
    case kWaveFormatExtensible:
      // Copies no more than the caller supplied, then pads with zeros up to the full header size.
      created.assign(static_cast<const BYTE*>(value), static_cast<const BYTE*>(value) + std::min<size_t>(size, wanted.GetSize()));
      created.resize(std::max<size_t>(created.size(), WaveFormat::kSize), 0);
      break;
    default:
      created = CreateCodedFormat(wanted.FormatTag(), rate, bits, channels);
      break;
  }
  if (created.size() < 16) return E_FAIL;
  // Unlike the common container, the host kind plays no part here.
  if (!WithinHostLimits(WaveFormat::FromBytes(created.data(), created.size()), false)) return E_FAIL;
  SetFormatBytes(created.data(), created.size(), 18);
  return S_OK;
}
