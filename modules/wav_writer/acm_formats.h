// What the audio compression manager offers the WAV writer's settings: its format tags, the coded
// formats of a tag it converts from PCM, the format closest to wanted values and the creation of a
// coded format from a rate, depth and channel count.
#pragma once

#include <string>
#include <vector>

#include "kernel/byte_reader.h"
#include "media/acm/acm.h"

struct AcmTag {
  WORD tag = 0;
  std::string name;
  HACMDRIVERID driver = nullptr;
};

struct AcmFormat {
  std::vector<BYTE> bytes;  // the format with its extension, at least 18 bytes
  std::string name;

  WORD Tag() const { return vs::kernel::ByteReader(bytes).U16At(0); }
  WORD Channels() const { return vs::kernel::ByteReader(bytes).U16At(2); }
  DWORD Rate() const { return vs::kernel::ByteReader(bytes).U32At(4); }
  WORD Bits() const { return vs::kernel::ByteReader(bytes).U16At(14); }
};

// Every tag with the driver that reports it; false when the enumeration fails.
bool EnumerateAcmTags(std::vector<AcmTag>* tags);

// The coded formats the driver of `tag` gives from each PCM source (`flags`: convert or suggest,
// `detailsTag`: the tag the details name), appended to *formats; false when the driver can't be had.
bool EnumerateAcmFormats(WORD tag, const std::vector<std::vector<BYTE>>& sources, DWORD flags, WORD detailsTag,
                         std::vector<AcmFormat>* formats);

// The entry closest in channels, then rate, then bits; the first of equals. -1 for an empty list.
int ClosestFormat(const std::vector<AcmFormat>& formats, DWORD rate, WORD bits, WORD channels);

// A coded format of `tag` for the wanted values; empty when the manager has none.
std::vector<BYTE> CreateCodedFormat(WORD tag, DWORD rate, WORD bits, WORD channels);

// A zero-filled block of `size` bytes holding 16-bit (or narrower) PCM.
std::vector<BYTE> PcmSource(DWORD rate, WORD bits, WORD channels, size_t size);
