// What every driver of the manager offers: its format tags and formats, suggestions, descriptions
// and the converters of the pairs it handles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/acm/acm.h"
#include "media/format_block.h"

namespace vs::media {

// One conversion in progress. Converters take whole blocks; a short last block only with the end flag.
class Converter {
 public:
  virtual ~Converter() = default;
  // Most output `source` input bytes give (a short last block counted as a padded one).
  virtual DWORD DestinationSize(DWORD source) const = 0;
  // Input bytes whose output fits in `destination` bytes; 0 when not even one block fits.
  virtual DWORD SourceSize(DWORD destination) const = 0;
  virtual MMRESULT Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                           DWORD flags, DWORD* used, DWORD* produced) = 0;
};

struct TagInfo {
  WORD tag;
  std::string name;
  DWORD maxFormatSize;
};

// The fields of a wanted format that a suggestion or enumeration must match.
struct FormatRestriction {
  DWORD flags = 0;  // ACM_FORMATSUGGESTF_* (the enumeration's restriction bits have the same values)
  WORD tag = 0;
  WORD channels = 0;
  DWORD rate = 0;
  WORD bits = 0;

  static FormatRestriction From(const WAVEFORMATEX& wanted, DWORD flags);
  bool Accepts(const WAVEFORMATEX& format) const;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual DWORD Support() const = 0;
  virtual std::vector<TagInfo> Tags() const = 0;
  // The driver's standard list for a tag.
  virtual std::vector<FormatBlock> Formats(WORD tag) const = 0;
  // What `source` converts to, the preferred format of each tag first.
  virtual std::vector<FormatBlock> ConvertibleFrom(const WAVEFORMATEX& source) const = 0;
  // The name of a format the driver handles; false when it does not.
  virtual bool Describe(const WAVEFORMATEX& format, std::string* name) const = 0;
  // ACMERR_NOTPOSSIBLE for a pair the driver does not convert.
  virtual MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                        std::unique_ptr<Converter>* converter) const = 0;

  DWORD MaxFormatSize() const;
  bool HasTag(WORD tag) const;
};

// Names shared by the drivers' descriptions.
std::string ChannelWord(WORD channels);

}  // namespace vs::media
