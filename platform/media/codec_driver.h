// Drivers of compressed formats: each format tag knows its formats and makes the converters between
// it and 16-bit PCM of the same rate and channels.
#pragma once

#include <memory>
#include <vector>

#include "media/driver.h"

namespace vs::media {

class CodecFormat {
 public:
  virtual ~CodecFormat() = default;
  virtual TagInfo Tag() const = 0;
  virtual std::vector<DWORD> Rates() const = 0;
  virtual WORD MaxChannels() const = 0;
  // The formats 16-bit PCM of this rate and channel count encodes to, the preferred one first.
  virtual std::vector<FormatBlock> For(DWORD rate, WORD channels) const = 0;
  virtual bool Valid(const WAVEFORMATEX& format) const = 0;
  virtual std::string Describe(const WAVEFORMATEX& format) const;
  // Null when the codec library cannot be set up for the format.
  virtual std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& format) const = 0;
  virtual std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& format) const = 0;
};

class CodecDriver : public Driver {
 public:
  explicit CodecDriver(std::vector<std::unique_ptr<CodecFormat>> formats) : formats_(std::move(formats)) {}
  DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CODEC; }
  std::vector<TagInfo> Tags() const override;
  std::vector<FormatBlock> Formats(WORD tag) const override;
  std::vector<FormatBlock> ConvertibleFrom(const WAVEFORMATEX& source) const override;
  bool Describe(const WAVEFORMATEX& format, std::string* name) const override;
  MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                std::unique_ptr<Converter>* converter) const override;

 private:
  const CodecFormat* Find(const WAVEFORMATEX& format) const;
  std::vector<std::unique_ptr<CodecFormat>> formats_;
};

// 16-bit PCM, the one linear format the codecs take and give.
FormatBlock Pcm16(DWORD rate, WORD channels);
bool IsPcm16(const WAVEFORMATEX& format, WORD maxChannels);

}  // namespace vs::media
