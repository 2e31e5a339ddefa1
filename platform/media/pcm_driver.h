// The driver of linear formats the readers cannot take as they are: more than two channels outside the
// extensible format, 32-bit integers, 64-bit floats, 24 bits in 4-byte containers. Each converts to its
// normal form: integers of 8, 16 or 24 bits (wider ones cut to their top 24), 32-bit floats, plain for one
// or two channels, extensible for more. A format also converts to itself.
#pragma once

#include <optional>

#include "media/driver.h"

namespace vs::media {

// A linear format as the driver reads it; integer samples are left-justified in their containers.
struct LinearFormat {
  bool isFloat = false;
  WORD container = 0;  // bytes per sample
  WORD channels = 0;
  DWORD rate = 0;
  bool extensible = false;
  DWORD mask = 0;

  static std::optional<LinearFormat> From(const WAVEFORMATEX& format);
  LinearFormat Normal() const;
  FormatBlock Block() const;
};

class PcmDriver : public Driver {
 public:
  DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CONVERTER; }
  std::vector<TagInfo> Tags() const override;
  std::vector<FormatBlock> Formats(WORD tag) const override;
  std::vector<FormatBlock> ConvertibleFrom(const WAVEFORMATEX& source) const override;
  bool Describe(const WAVEFORMATEX& format, std::string* name) const override;
  MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                std::unique_ptr<Converter>* converter) const override;
};

}  // namespace vs::media
