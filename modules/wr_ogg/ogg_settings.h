// The Ogg Vorbis writer's settings container "VNOGGWC ": quality-managed VBR or bit-rate-managed
// ABR, the bit rates, the constant-rate choice and the stereo downmix, kept in the profile section
// "OggWriter". The sample rate and channels it was made for are not stored.
#pragma once

#include "modules/skeleton/writer_settings.h"

inline constexpr StreamId kClassOggWriter("VNOGGW  ");
inline constexpr StreamId kClassOggSettings("VNOGGWC ");

// Whether libvorbisenc sets up an encoder for these values: `quality` in hundredths, rates in bits
// per second (-1 or less: not set).
bool VorbisAccepts(bool qualityMode, LONG quality, LONG bitrate, LONG minBitrate, LONG maxBitrate, DWORD rate,
                   DWORD channels);

class OggWriterSettings final : public WriterSettingsContainer {
 public:
  static constexpr DWORD kRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  static constexpr DWORD kBitDepths[1] = {16};
  static constexpr DWORD kChannelChoices[2] = {1, 2};
  static constexpr LONG kMaxBitrate = 500000;
  static constexpr LONG kLowestBitrate = 64000;
  static constexpr LONG kBitrateStep = 16000;

  OggWriterSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  DWORD GetBitRate() override;
  LONG IsFormatSupported(DWORD, DWORD, DWORD) override { return 1; }
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // The encoder's trial of these settings for `rate` and `channels` (1 for a downmixed stereo).
  bool Accepts(DWORD rate, DWORD channels) const;
  // The channels the encoder gets from an input of `channels`.
  DWORD EncodedChannels(DWORD channels) const { return channels == 2 && downmix ? 1 : channels; }

  bool qualityMode = true;
  LONG quality = 400;  // hundredths of the 0-10 scale
  LONG sampleRate = 44100;
  LONG channels = 2;
  LONG bitrate = 128000;
  LONG minBitrate = -1;
  LONG maxBitrate = -1;
  bool constantBitrate = false;
  bool downmix = false;

 protected:
  StreamId ClassId() const override { return kClassOggSettings; }
  const char* Section() const override { return "OggWriter"; }
  const char* ProfileValue() const override { return ""; }
  const char* FormatKey() const override { return ""; }
  StreamId WriterClassId() const override { return kClassOggWriter; }
  const char* Extension() const override { return "ogg"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override { return new OggWriterSettings(*this); }
  std::span<const DWORD> Rates() const override { return kRates; }
  std::span<const DWORD> BitDepths() const override { return kBitDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  OggWriterSettings(const OggWriterSettings& other);
  // The field of a key, or null.
  LONG* IntField(const std::string& key);
};
