/*
 * Brings the format, rate and channel values in a writer's attributes into line with the material.
 * FitLoaded and FitConnection pick a branch by settings class, read the stored value where it
 * matters, adjust it and write it back; a class without a branch returns S_OK with nothing
 * changed. Both share FitWave, which writes the format WaveCreateFormat chooses. No state is kept
 * between calls, as the attributes object carries the result.
 */
#include "filters/stream_chain/writer_settings_rules.h"

namespace writer_settings {
namespace {

bool ReadInt(IStreamAttributes* attributes, const char* key, LONG* value) {
  LONG size = sizeof(LONG);
  return SUCCEEDED(attributes->GetAttribute(key, kAttributeInt, value, &size));
}

HRESULT WriteInt(IStreamAttributes* attributes, const char* key, LONG value) {
  return attributes->SetAttribute(key, kAttributeInt, &value, sizeof(value));
}

// An empty record (tag 0) when the key holds nothing.
WaveFormat ReadFormat(IStreamAttributes* attributes, const char* key) {
  BYTE bytes[WaveFormat::kSize] = {};
  LONG size = sizeof(bytes);
  if (FAILED(attributes->GetAttribute(key, kAttributeBytes, bytes, &size))) return WaveFormat();
  // A negative size is passed as 0, since the cast would turn it into a huge length.
  return WaveFormat::FromBytes(bytes, size > 0 ? static_cast<size_t>(size) : 0);
}

HRESULT WriteFormat(IStreamAttributes* attributes, const char* key, const WaveFormat& format) {
  return attributes->SetAttribute(key, kAttributeBytes, format.Bytes(), static_cast<LONG>(format.GetSize()));
}

bool SameShape(const WaveFormat& a, const WaveFormat& b) {
  return a.SamplesPerSec() == b.SamplesPerSec() && a.BitsPerSample() == b.BitsPerSample() &&
         a.Channels() == b.Channels();
}

HRESULT FitWave(IStreamAttributes* attributes, const WaveFormat& material) {
  WaveFormat create;
  // Having no format to write counts as success, and "Wave_FormatCreate" keeps what it held.
  if (!WaveCreateFormat(ReadFormat(attributes, "Wave_Format"), material, &create)) return S_OK;
  return WriteFormat(attributes, "Wave_FormatCreate", create);
}

// The stored record's bits where it is neither PCM nor float: it names a coding, not a depth.
WaveFormat RawFromMaterial(const WaveFormat& stored, WaveFormat material) {
  if (stored.FormatTag() != 0 && !stored.IsPcmOrFloat()) material.SetBitsPerSample(stored.BitsPerSample());
  return material;
}

}  // namespace

bool WaveCreateFormat(const WaveFormat& stored, const WaveFormat& material, WaveFormat* create) {
  const bool materialExtensible = material.FormatTag() == kWaveFormatExtensible;
  if (stored.FormatTag() == kWaveFormatExtensible) {
    create->Assign(material);
    // Plain material is widened only beyond 48000 Hz, 16 bits or two channels: 44100 Hz, 16 bits,
    // stereo stays plain, while 96000 Hz stereo becomes extensible.
    if (!materialExtensible &&
        (material.SamplesPerSec() > 48000 || material.BitsPerSample() > 16 || material.Channels() > 2)) {
      create->SetExtensibleFrom(material);
    }
    return true;
  }
  // The stored form is not extensible from here on, so extensible mono or stereo material is
  // reduced to a plain header, or copied as it is when that fails. This comes before the test of
  // the stored tag and so holds for a compressed stored form too.
  if (materialExtensible && material.Channels() <= 2) {
    if (!material.ToPlain(create)) create->Assign(material);
    return true;
  }
  // A compressed stored form gives way only to material of more than two channels; otherwise the
  // result is false and `create` stays untouched.
  if (stored.IsPcmOrFloat() || stored.FormatTag() == 0 || material.Channels() > 2) {
    create->Assign(material);
    return true;
  }
  return false;
}

HRESULT FitLoaded(const StreamId& settingsClass, IStreamAttributes* attributes, const WaveFormat& material) {
  if (!attributes) return E_POINTER;
  const LONG rate = static_cast<LONG>(material.SamplesPerSec());
  const LONG channels = material.Channels();
  const WORD bits = material.BitsPerSample();
  if (settingsClass == kOggSettings) {
    LONG value = 0;
    if (!ReadInt(attributes, "ogg_Samplerate", &value) || value != rate) WriteInt(attributes, "ogg_Samplerate", rate);
    if (!ReadInt(attributes, "ogg_Channels", &value) || value != channels) WriteInt(attributes, "ogg_Channels", channels);
    return S_OK;
  }
  if (settingsClass == kAiffSettings) {
    WaveFormat stored = ReadFormat(attributes, "AIFF_Format");
    if (stored.FormatTag() == 0) stored.Assign(material);
    // A stored float form asked for fewer than 32 bits turns integer rather than keep its depth.
    if (!SameShape(stored, material)) stored.ChangeWithKind(material.SamplesPerSec(), bits, material.Channels());
    return WriteFormat(attributes, "AIFF_Format", stored);
  }
  if (settingsClass == kRpxSettings) {
    LONG form = 0;
    ReadInt(attributes, "rpx_Form", &form);
    // One of the four listed forms is kept. Otherwise two or more channels give 36, mono below
    // 16000 Hz gives 44 and other mono 42, so mono at 8000 Hz gets 44 and at 22050 Hz gets 42.
    if (form != 36 && form != 40 && form != 42 && form != 44) form = channels >= 2 ? 36 : rate < 16000 ? 44 : 42;
    return WriteInt(attributes, "rpx_Form", form);
  }
  if (settingsClass == kAuSettings) {
    WaveFormat stored = ReadFormat(attributes, "Au_Format");
    if (stored.FormatTag() == 0) stored.Assign(material);
    if (!SameShape(stored, material)) {
      stored.SetChannels(material.Channels());
      stored.SetSamplesPerSec(material.SamplesPerSec());
      stored.SetBitsPerSample(bits);
      // The setters change single fields, so the sizes are derived again, with the depth rounded
      // up to whole bytes: 20 bits in stereo give 2 * ((20 + 7) / 8) = 6 bytes a frame. The byte
      // rate reads this value back and must follow it; at 48000 Hz it is 288000.
      stored.SetBlockAlign(static_cast<WORD>(material.Channels() * ((bits + 7) / 8)));
      stored.SetAvgBytesPerSec(material.SamplesPerSec() * stored.BlockAlign());
    }
    return WriteFormat(attributes, "Au_Format", stored);
  }
  if (settingsClass == kMp3Settings) {
    LONG value = 0;
    if (!ReadInt(attributes, "mp3_Channels", &value) || value != channels) WriteInt(attributes, "mp3_Channels", channels);
    return S_OK;
  }
  if (settingsClass == kDssSettings) {
    LONG form = 0;
    ReadInt(attributes, "DSS_Format", &form);
    // A stored 1 or 2 stands; otherwise 11025 Hz gives 2, and 12000 Hz already gives 1.
    if (form != 1 && form != 2) form = rate < 12000 ? 2 : 1;
    return WriteInt(attributes, "DSS_Format", form);
  }
  if (settingsClass == kWaveSettings) return FitWave(attributes, material);
  if (settingsClass == kRawSettings) {
    WaveFormat stored = ReadFormat(attributes, "RAW_Format");
    if (stored.FormatTag() == 0) stored.Assign(material);
    // Depth is left out of the test, so a record that differs from the material in depth alone is
    // written back unchanged.
    if (stored.SamplesPerSec() != material.SamplesPerSec() || stored.Channels() != material.Channels()) {
      if (!stored.Change(material.SamplesPerSec(), 0, material.Channels())) {
        stored.SetSamplesPerSec(material.SamplesPerSec());
        stored.SetChannels(material.Channels());
      }
    }
    return WriteFormat(attributes, "RAW_Format", stored);
  }
  return S_OK;
}

// Stricter than FitLoaded for AIFF and Au, whose stored formats are replaced whole by the material
// instead of being adjusted.
HRESULT FitConnection(const StreamId& settingsClass, IStreamAttributes* attributes, const WaveFormat& material) {
  if (!attributes) return E_POINTER;
  if (settingsClass == kOggSettings) return WriteInt(attributes, "ogg_Channels", material.Channels());
  if (settingsClass == kWaveSettings) return FitWave(attributes, material);
  if (settingsClass == kRawSettings) {
    WaveFormat wanted = material;
    // Done before a record is made from `wanted`, so that 20-bit material is put down as 24 bits.
    if (wanted.BitsPerSample() == 20) wanted.Change(0, 24, 0);
    const WaveFormat stored = ReadFormat(attributes, "RAW_Format");
    if (stored.FormatTag() != 0 && stored.Channels() == wanted.Channels() &&
        stored.SamplesPerSec() == wanted.SamplesPerSec()) {
      return S_OK;
    }
    return WriteFormat(attributes, "RAW_Format", RawFromMaterial(stored, wanted));
  }
  if (settingsClass == kAiffSettings) return WriteFormat(attributes, "AIFF_Format", material);
  if (settingsClass == kAuSettings) return WriteFormat(attributes, "Au_Format", material);
  if (settingsClass == kAc3Settings) {
    const HRESULT written = WriteFormat(attributes, "ac3_DefaultFormat", material);
    if (FAILED(written)) return written;
    // Reached only after the format was written, so a failure there leaves this value alone.
    return WriteInt(attributes, "ac3_AutoChannels", 0);
  }
  return S_OK;
}

}  // namespace writer_settings
