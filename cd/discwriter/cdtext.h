// CD-TEXT in the kit's string form, and the CR LF line lists in which callers hand it over. Texts
// are bytes in their block's code page: single-byte for the English block, Shift-JIS for the
// Japanese one.
#pragma once

#include <string>
#include <string_view>

namespace discwriter {

// Title, performer, composer; then the Japanese block's three.
struct CdTextFields {
  std::string text[6];
};

// The kit's string of the six texts: an English block ("009"), a Japanese one ("105") when any of
// its texts is set, and the closing NUL. False, and nothing written, when all six are empty.
bool BuildCdTextString(const CdTextFields& fields, std::string* out);

// Appends each field of the kit's string to its list, CR LF after each: title, performer and
// composer of the first block to lists 0-2, of the second to lists 3-5 when `six`. A field whose RS
// is missing is not appended.
void ParseCdTextString(std::string_view text, std::string* lists, bool six);

// Takes the next line of a CR LF line list: true with the line (cut to 255 bytes) and the list
// advanced past its CR LF; false when no CR LF is left.
bool NextLine(std::string_view& list, std::string* line);

}  // namespace discwriter
