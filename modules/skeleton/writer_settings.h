// The settings container of a writer (category "VNCONT  "): the format the writer writes, kept in
// the writer's profile section, described in a line of text and checked against the host's limits.
// A concrete writer names its keys, texts and lists.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "common/stream/stream_object_base.h"

class WriterSettingsContainer : public StreamObjectBase<IWriterSettings, IStreamAttributes, ISupportedFormats> {
 public:
  // IWriterSettings
  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  HRESULT Clone(IWriterSettings** out) override;
  LONG GetDescription(char* buffer, DWORD length) override;
  LONG IsEqual(IStreamObject* other) override;
  uint64_t GetWriterClassId() override { return WriterClassId().Value(); }
  LONG GetDefaultExtension(char* buffer, LONG length) override;
  DWORD GetBitRate() override { return Format().AvgBytesPerSec() * 8; }

  // IStreamAttributes
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // ISupportedFormats
  LONG GetRateCount() override { return static_cast<LONG>(Rates().size()); }
  DWORD GetRate(LONG index) override { return At(Rates(), index); }
  LONG GetBitDepthCount() override { return static_cast<LONG>(BitDepths().size()); }
  DWORD GetBitDepth(LONG index) override { return At(BitDepths(), index); }
  LONG GetChannelChoiceCount() override { return static_cast<LONG>(ChannelChoices().size()); }
  DWORD GetChannelChoice(LONG index) override { return At(ChannelChoices(), index); }
  LONG IsFormatSupported(DWORD rate, DWORD bits, DWORD channels) override;

  // The format: its first 40 bytes as a record, and the whole block with its extension.
  WaveFormat Format() const { return WaveFormat::FromBytes(format_.data(), format_.size()); }
  const std::vector<BYTE>& FormatBytes() const { return format_; }
  // Replaces the format by `size` bytes of `bytes` in a zero-filled block of size + `slack` bytes.
  void SetFormatBytes(const void* bytes, size_t size, size_t slack = WaveFormat::kSize);

  // The container of `object` when it is one of class `id` (counted), else null.
  static WriterSettingsContainer* FromObject(IStreamObject* object, const StreamId& id);

 protected:
  // 44100 Hz, 16-bit stereo PCM.
  WriterSettingsContainer();

  StreamId CategoryId() const override { return kCategoryContainer; }
  IStreamObject* FindInterface(const StreamId& id) override;

  // ---- Hooks ----
  virtual const char* Section() const = 0;
  virtual const char* ProfileValue() const = 0;
  virtual const char* FormatKey() const = 0;
  virtual StreamId WriterClassId() const = 0;
  virtual const char* Extension() const = 0;
  virtual std::string Description() const = 0;
  // A new container of the same class, format copied.
  virtual WriterSettingsContainer* NewCopy() const = 0;
  virtual std::span<const DWORD> Rates() const = 0;
  virtual std::span<const DWORD> BitDepths() const = 0;
  virtual std::span<const DWORD> ChannelChoices() const = 0;

  // Whether the host lets writers take the format; `kindMatters` lets host kind 400 take more than
  // two channels without its flag.
  static bool WithinHostLimits(const WaveFormat& format, bool kindMatters);
  // Loads the format from the profile's binary value (the current section): a value shorter than
  // the record it claims to be is not taken.
  void LoadFormat(IStreamProfile* profile, const char* name, size_t slack);

 private:
  static DWORD At(std::span<const DWORD> list, LONG index) {
    return index >= 0 && index < static_cast<LONG>(list.size()) ? list[index] : 0;
  }

  std::vector<BYTE> format_;
};

// A container with no format lists: its writer takes what its input check accepts, so the
// container answers no supported-formats interface.
class UnlistedWriterSettings : public WriterSettingsContainer {
 protected:
  IStreamObject* FindInterface(const StreamId& id) override {
    return id == kInterfaceSupportedFormats ? nullptr : WriterSettingsContainer::FindInterface(id);
  }
  std::span<const DWORD> Rates() const override { return {}; }
  std::span<const DWORD> BitDepths() const override { return {}; }
  std::span<const DWORD> ChannelChoices() const override { return {}; }
};
