// The six CD-TEXT lists of an audio disc, built from UTF-8 texts into the bytes of their blocks'
// code pages: the single-byte block in ISO 8859-1 and the double-byte block in code page 932.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cdburn {

struct CdTextLists {
  std::string titles, performers, composers;        // the single-byte block
  std::string jpTitles, jpPerformers, jpComposers;  // the double-byte block
};

// The single-byte form when every text converts to ISO 8859-1 without loss, else the double-byte
// form. Invalid UTF-8 bytes are dropped.
CdTextLists BuildCdTextLists(std::string_view album, std::string_view performer, std::string_view composer,
                             const std::vector<std::string_view>& titles);

// The text in code page 932 with ASCII 0x20 to 0x7E made full-width; empty when code page 932
// cannot hold it.
std::string ToDoubleByteText(std::string_view utf8);

}  // namespace cdburn
