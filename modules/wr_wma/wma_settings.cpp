/*
 * Holds the settings of the Windows Media writer: a codec and format chosen from the catalogue,
 * the plain figures for rate, channels, bit rate and bits, and a profile id. Choose copies a
 * format's figures into the fields, while ChooseStandard goes the other way and looks for a format
 * that has the current figures. Persist saves the format as its media type and finds it again on
 * loading, since catalogue positions can change between runs. The attribute methods read and write
 * the figures and the profile id by key.
 */
#include "modules/wr_wma/wma_settings.h"

#include <cstdio>
#include <cstring>

#include "com/guid.h"
#include "common/stream/stream_profile.h"

namespace wma_text {
namespace {
LocalizedString hz(4, "Hz");
LocalizedString stereo(10, "Stereo");
LocalizedString mono(11, "Mono");
LocalizedString kbps(12, "kbps");
// Description picks the texts by position, so the order here must stay as it is.
LocalizedString* const all[] = {&hz, &stereo, &mono, &kbps};
}  // namespace
LocalizedString* const* All(size_t* count) {
  *count = std::size(all);
  return all;
}
}  // namespace wma_text

namespace {
// Keys of the attribute methods; Persist stores its values under other names.
constexpr char kKeySamplerate[] = "wm_Samplerate";
constexpr char kKeyChannels[] = "wm_Channels";
constexpr char kKeyBitrate[] = "wm_Bitrate";
constexpr char kKeyProfileId[] = "wm_ProfileID";
}  // namespace

WmaWriterSettings::WmaWriterSettings() { ChooseStandard(); }

// The base is constructed anew instead of copied. A field added to the class has to be added to
// this list too, or copies will lack it.
WmaWriterSettings::WmaWriterSettings(const WmaWriterSettings& other)
    : WriterSettingsContainer(),
      sampleRate(other.sampleRate),
      channels(other.channels),
      bitrate(other.bitrate),
      bits(other.bits),
      vbr(other.vbr),
      twoPass(other.twoPass),
      codec(other.codec),
      format(other.format),
      profileId(other.profileId) {}

// The indices are stored even when they name no format; the figures then keep their values. For a
// one-pass VBR format the bit rate becomes -1. The vbr and twoPass fields aren't touched, and
// Persist loads them itself.
void WmaWriterSettings::Choose(LONG codecIndex, LONG formatIndex) {
  codec = codecIndex;
  format = formatIndex;
  const WmCodecFormat* f = wma_catalogue::Format(codec, format);
  if (!f) return;
  const WaveFormat w = wma_catalogue::WaveOf(*f);
  sampleRate = static_cast<LONG>(w.SamplesPerSec());
  channels = w.Channels();
  bitrate = wma_catalogue::NominalBitrate(*f);
  bits = w.BitsPerSample();
}

// Searches with the current figures, so they must be set before the call. Without an exact match
// the codec's first format is taken, and without a codec of the standard sub-type both indices are
// -1. The figures themselves aren't changed.
void WmaWriterSettings::ChooseStandard() {
  codec = wma_catalogue::FirstCodecWith(vs::media::WmSubtypeStandard());
  if (codec < 0) {
    format = -1;
    return;
  }
  const LONG exact = wma_catalogue::Exact(codec, bitrate, static_cast<DWORD>(sampleRate), static_cast<WORD>(channels),
                                          static_cast<WORD>(bits));
  format = exact >= 0 ? exact : 0;
}

HRESULT WmaWriterSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  if (save) {
    profile->WriteInt("SampleRate", sampleRate);
    profile->WriteInt("Channels", channels);
    profile->WriteInt("Bitrate", bitrate);
    profile->WriteString("ProfileID", vs::com::GuidToString(profileId).c_str());
    // The media type and the two flags are written only when the indices name a format.
    if (const WmCodecFormat* f = wma_catalogue::Format(codec, format)) {
      const std::vector<BYTE> value = wma_catalogue::MediaTypeOf(*f);
      profile->WriteBinary("MediaType", value.data(), static_cast<DWORD>(value.size()));
      profile->WriteInt("VBR", vbr ? 1 : 0);
      profile->WriteInt("2Pass", twoPass ? 1 : 0);
    }
  } else {
    char text[64] = {};
    profile->GetString("ProfileID", "{00000000-0000-0000-0000-000000000000}", text, sizeof(text));
    GUID id{};
    // Text that can't be parsed counts as no id.
    profileId = vs::com::ParseGuid(text, &id) ? id : GUID{};
    vbr = profile->GetInt("VBR", 0) != 0;
    twoPass = profile->GetInt("2Pass", 0) != 0;
    DWORD size = 0;
    // The call without a buffer asks for the size only. Sizes above 1 MiB are treated like a
    // missing value, which bounds the allocation below.
    profile->GetBinary("MediaType", nullptr, &size);
    if (size > 0 && size <= (1u << 20)) {
      std::vector<BYTE> value(size);
      DWORD got = size;
      profile->GetBinary("MediaType", value.data(), &got);
      // The smaller of the two sizes keeps the search inside the buffer, even if the second call
      // reports more than the first.
      if (auto found = wma_catalogue::FindMediaType(value.data(), std::min(got, size))) {
        Choose(found->first, found->second);
      }
    } else {
      // These defaults have to be in place before ChooseStandard runs, as it searches with them.
      sampleRate = 44100;
      channels = 2;
      bitrate = kDefaultBitrate;
      bits = 16;
      codec = format = -1;
    }
    if (!HasFormat()) ChooseStandard();
  }
  profile->CloseSection();
  return S_OK;
}

// Without a chosen format the figures and the profile id decide; with one, the indices and the two
// flags do.
LONG WmaWriterSettings::IsEqual(IStreamObject* other) {
  WriterSettingsContainer* container = FromObject(other, kClassWmaSettings);
  if (!container) return 0;
  const auto* o = static_cast<WmaWriterSettings*>(container);
  bool equal;
  if (!HasFormat()) {
    equal = sampleRate == o->sampleRate && channels == o->channels && bitrate == o->bitrate && profileId == o->profileId;
  } else {
    equal = codec == o->codec && format == o->format && vbr == o->vbr && twoPass == o->twoPass;
  }
  // FromObject's reference is given back only after the comparison, because o points to the same
  // object.
  container->Release();
  return equal ? 1 : 0;
}

// Returns the length without the terminating null, also when there is no buffer to fill.
LONG WmaWriterSettings::GetDefaultExtension(char* buffer, LONG length) {
  if (buffer && length > 2) std::snprintf(buffer, static_cast<size_t>(length), "%s", "wma");
  return 3;
}

// Without a catalogue format the text is put together from the figures: 128000, 44100 and 2 give
// "Windows Media Audio 128kbps 44100Hz Stereo" with the texts above. Channel counts other than 1
// and 2 get no word.
std::string WmaWriterSettings::Description() const {
  if (const WmCodecFormat* f = wma_catalogue::Format(codec, format)) {
    return wma_catalogue::Codec(codec)->name + " " + f->description;
  }
  size_t count = 0;
  LocalizedString* const* t = wma_text::All(&count);
  const char* word = channels == 1 ? t[2]->Text() : channels == 2 ? t[1]->Text() : "";
  char text[1024];
  std::snprintf(text, sizeof(text), "Windows Media Audio %d%s %d%s %s", bitrate / 1000, t[3]->Text(),
                static_cast<int>(sampleRate), t[0]->Text(), word);
  return text;
}

// Gives both attribute methods the same mapping from key to field, or null for an unknown key. The
// key is a std::string, so contents are compared and not addresses.
LONG* WmaWriterSettings::IntField(const std::string& key) {
  if (key == kKeySamplerate) return &sampleRate;
  if (key == kKeyChannels) return &channels;
  if (key == kKeyBitrate) return &bitrate;
  return nullptr;
}

// Stores the value and nothing more: the codec and format indices stay as they are. Of a longer
// integer value only the first four bytes are used.
HRESULT WmaWriterSettings::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key || !value) return E_FAIL;
  if (type == kAttributeBytes) {
    // Any key: 16 bytes are a profile id.
    if (size != 16) return E_FAIL;
    std::memcpy(&profileId, value, 16);
    return S_OK;
  }
  LONG* field = IntField(key);
  if (type != kAttributeInt || size < 4 || !field) return E_FAIL;
  std::memcpy(field, value, 4);
  return S_OK;
}

// A null value asks for the size only, 4 for an integer and 16 for the profile id. Unlike in
// SetAttribute, the profile id is found only under its own key.
HRESULT WmaWriterSettings::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  if (type == kAttributeInt) {
    LONG* field = IntField(key);
    if (!field) return E_FAIL;
    if (!value) {
      if (size) *size = 4;
      return S_OK;
    }
    std::memcpy(value, field, 4);
    if (size) *size = 4;
    return S_OK;
  }
  if (type == kAttributeBytes && std::strcmp(key, kKeyProfileId) == 0) {
    if (!value) {
      if (size) *size = 16;
      return S_OK;
    }
    if (size && *size < 16) return E_FAIL;
    std::memcpy(value, &profileId, 16);
    if (size) *size = 16;
    return S_OK;
  }
  return E_FAIL;
}
