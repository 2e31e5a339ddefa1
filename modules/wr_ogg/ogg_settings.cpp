/*
 * Checks, stores, compares and describes the encoding choices of the Ogg Vorbis writer, which run
 * in either quality or bit-rate mode. Values arrive singly through SetAttribute, which checks
 * their range, or together from the profile through Persist. Those ranges concern one value at a
 * time; whether a combination works for a given format is settled by VorbisAccepts, which has
 * libvorbisenc try it. The mode should be set before the bit rates, because it decides which rates
 * SetAttribute takes.
 */
#include "modules/wr_ogg/ogg_settings.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>

#include "common/stream/stream_profile.h"

namespace {

constexpr char kKeyQualityMode[] = "ogg_QualityMode";
constexpr char kKeyQuality[] = "ogg_Quality";
constexpr char kKeySamplerate[] = "ogg_Samplerate";
constexpr char kKeyChannels[] = "ogg_Channels";
constexpr char kKeyBitrate[] = "ogg_Bitrate";
constexpr char kKeyMinBitrate[] = "ogg_MinBitrate";
constexpr char kKeyMaxBitrate[] = "ogg_MaxBitrate";
constexpr char kKeyDownmix[] = "ogg_Downmix";

}  // namespace

// This is a free function so that the settings page can try values it has not stored yet. It runs
// the encoder's setup step and encodes nothing.
bool VorbisAccepts(bool qualityMode, LONG quality, LONG bitrate, LONG minBitrate, LONG maxBitrate, DWORD rate,
                   DWORD channels) {
  vorbis_info info;
  vorbis_info_init(&info);
  // Quality is scaled to libvorbisenc's range, where 1.0 is the best: 400 becomes 0.4. In managed
  // mode -1 tells the library that a limit is not set, so zero and other negative limits are
  // turned into -1.
  const int result =
      qualityMode ? vorbis_encode_setup_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), quality * 0.001f)
                  : vorbis_encode_setup_managed(&info, static_cast<long>(channels), static_cast<long>(rate),
                                                maxBitrate > 0 ? maxBitrate : -1, bitrate,
                                                minBitrate >= 1 ? minBitrate : -1);
  // The setup allocates memory inside `info`, which has to be freed after a refusal as well.
  vorbis_info_clear(&info);
  return result == 0;
}

// The base is constructed anew and not copied from `other`, so every field has to be listed here.
// A new setting also belongs in Persist and IsEqual.
OggWriterSettings::OggWriterSettings(const OggWriterSettings& other)
    : WriterSettingsContainer(),
      qualityMode(other.qualityMode),
      quality(other.quality),
      sampleRate(other.sampleRate),
      channels(other.channels),
      bitrate(other.bitrate),
      minBitrate(other.minBitrate),
      maxBitrate(other.maxBitrate),
      constantBitrate(other.constantBitrate),
      downmix(other.downmix) {}

bool OggWriterSettings::Accepts(DWORD rate, DWORD inputChannels) const {
  // A stereo input with downmix on is tried as one channel, since that is what the encoder will
  // get.
  return VorbisAccepts(qualityMode, quality, bitrate, minBitrate, maxBitrate, rate, EncodedChannels(inputChannels));
}

HRESULT OggWriterSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  struct Value {
    const char* name;
    LONG* field;
    bool* flag;
    LONG fallback;
  };
  // The profile deals in LONG values, so the three flags pass through these locals. Saving writes
  // the locals; loading fills them and then sets the flags from them.
  LONG mode = qualityMode ? 1 : 0, cbr = constantBitrate ? 1 : 0, mix = downmix ? 1 : 0;
  const Value values[] = {{"QualityMode", &mode, &qualityMode, 1}, {"Quality", &quality, nullptr, 400},
                          {"Bitrate", &bitrate, nullptr, 128000},  {"MinBitrate", &minBitrate, nullptr, -1},
                          {"MaxBitrate", &maxBitrate, nullptr, -1}, {"Cbr", &cbr, &constantBitrate, 0},
                          {"Downmix", &mix, &downmix, 0}};
  for (const Value& value : values) {
    if (save) {
      profile->WriteInt(value.name, *value.field);
    } else {
      *value.field = profile->GetInt(value.name, value.fallback);
      // Any stored number other than zero turns the flag on.
      if (value.flag) *value.flag = *value.field != 0;
    }
  }
  profile->CloseSection();
  return S_OK;
}

LONG OggWriterSettings::IsEqual(IStreamObject* other) {
  // FromObject hands over a reference that is given back below, after the last use of `o`. An
  // object of another class compares as unequal.
  WriterSettingsContainer* container = FromObject(other, kClassOggSettings);
  if (!container) return 0;
  const auto& o = *static_cast<OggWriterSettings*>(container);
  const bool equal = o.qualityMode == qualityMode && o.quality == quality && o.sampleRate == sampleRate &&
                     o.channels == channels && o.bitrate == bitrate && o.minBitrate == minBitrate &&
                     o.maxBitrate == maxBitrate && o.constantBitrate == constantBitrate && o.downmix == downmix;
  container->Release();
  return equal ? 1 : 0;
}

DWORD OggWriterSettings::GetBitRate() {
  // The largest DWORD stands for a rate that cannot be given as one number: in quality mode, or
  // when both limits are set.
  if (qualityMode || (minBitrate > 0 && maxBitrate > 0)) return static_cast<DWORD>(-1);
  return static_cast<DWORD>(bitrate);
}

std::string OggWriterSettings::Description() const {
  char channelText[16];
  // The text names what gets encoded, so a downmixed stereo reads as Mono.
  if (channels == 1 || (channels == 2 && downmix)) {
    std::snprintf(channelText, sizeof(channelText), "Mono");
  } else if (channels == 2) {
    std::snprintf(channelText, sizeof(channelText), "Stereo");
  } else {
    std::snprintf(channelText, sizeof(channelText), "%dch", static_cast<int>(channels));
  }
  char text[160];
  if (qualityMode) {
    // A quality of 400 is printed as 4.00.
    std::snprintf(text, sizeof(text), "Ogg Vorbis VBR Quality %2.2f %s", quality * 0.01, channelText);
  } else if (bitrate > 0 && minBitrate > 0 && maxBitrate > 0) {
    std::snprintf(text, sizeof(text), "Ogg Vorbis ABR (min)%d/(nom)%d/(max)%dkbps %s", static_cast<int>(minBitrate / 1000),
                  static_cast<int>(bitrate / 1000), static_cast<int>(maxBitrate / 1000), channelText);
  } else {
    // One missing limit is enough to come here, and both limits are then shown as dashes.
    std::snprintf(text, sizeof(text), "Ogg Vorbis ABR (min)-/(nom)%d/(max)-Kbps %s", static_cast<int>(bitrate / 1000),
                  channelText);
  }
  return text;
}

// The two flags are not found here because they are bool fields; SetAttribute and GetAttribute
// handle them before asking.
LONG* OggWriterSettings::IntField(const std::string& key) {
  if (key == kKeyQuality) return &quality;
  if (key == kKeySamplerate) return &sampleRate;
  if (key == kKeyChannels) return &channels;
  if (key == kKeyBitrate) return &bitrate;
  if (key == kKeyMinBitrate) return &minBitrate;
  if (key == kKeyMaxBitrate) return &maxBitrate;
  return nullptr;
}

HRESULT OggWriterSettings::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key || type != kAttributeInt || !value || size < 4) return E_FAIL;
  LONG v = 0;
  // Copying the bytes puts no alignment demand on the caller's pointer.
  std::memcpy(&v, value, sizeof(v));
  const std::string name(key);
  if (name == kKeyQualityMode || name == kKeyDownmix) {
    (name == kKeyQualityMode ? qualityMode : downmix) = v != 0;
    return S_OK;
  }
  LONG* field = IntField(name);
  if (!field) return E_FAIL;
  bool accepted = false;
  if (name == kKeyQuality) {
    accepted = v >= 1 && v <= 1000;
  } else if (name == kKeySamplerate) {
    // Any rate between the ends of the table passes, not just its entries: 20000 is accepted.
    accepted = v >= static_cast<LONG>(kRates[0]) && v <= static_cast<LONG>(kRates[std::size(kRates) - 1]);
  } else if (name == kKeyChannels) {
    accepted = v >= 1 && v <= 6;
  } else if (name == kKeyBitrate) {
    // Quality mode does not use the bit rate, so any value is stored as given. So is zero or less,
    // which means not set.
    if (qualityMode || v <= 0) {
      accepted = true;
    } else if (v >= kLowestBitrate && v <= kMaxBitrate) {
      // ABR rates go in steps of 16 kbit/s from 64; above the last step they stay as given.
      for (LONG candidate = kLowestBitrate; candidate < kMaxBitrate; candidate += kBitrateStep) {
        if (candidate >= v) {
          v = candidate;
          break;
        }
      }
      accepted = true;
    }
  } else {
    // This covers the minimum and maximum rates. They are not rounded, and in bit-rate mode a
    // value from 1 to 63999 is refused.
    accepted = v <= kMaxBitrate && (qualityMode || v <= 0 || v >= kLowestBitrate);
  }
  if (!accepted) return E_FAIL;
  *field = v;
  return S_OK;
}

HRESULT OggWriterSettings::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || type != kAttributeInt) return E_FAIL;
  const std::string name(key);
  LONG v = 0;
  if (name == kKeyQualityMode) {
    v = qualityMode ? 1 : 0;
  } else if (name == kKeyDownmix) {
    v = downmix ? 1 : 0;
  } else if (const LONG* field = IntField(name)) {
    v = *field;
  } else {
    return E_FAIL;
  }
  // A null value asks for the size alone; unknown keys have already failed by now.
  if (!value) {
    if (!size) return E_FAIL;
    *size = 4;
    return S_OK;
  }
  // The caller's buffer must hold four bytes: `size` is written on return and not read as a
  // capacity.
  std::memcpy(value, &v, sizeof(v));
  if (size) *size = 4;
  return S_OK;
}
