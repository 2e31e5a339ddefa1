/*
 * Turns speaker codes into short names from a fixed table and strings them together in a caller's
 * buffer.
 */
#include "common/wave/speaker_list.h"

#include <algorithm>
#include <cstring>
#include <iterator>

const char* SpeakerList::Abbreviation(int code) {
  static constexpr const char* kNames[] = {"L",  "R",   "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",  "S",
                                           "Lsd", "Rsd", "Tc", "Tfl", "Tfr", "Tfc", "Tls", "Trs", "Ts"};
  return code >= 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : "?";
}

void SpeakerList::ToText(char* buffer, DWORD size) const {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  size_t used = 0;
  for (DWORD i = 0; i < std::min(count, kMaxSpeakers); ++i) {
    const char* name = Abbreviation(codes[i]);
    const size_t length = std::strlen(name);
    // The 1 is the terminator: "L" then "Lfe" needs 5 bytes, so a size of 4 ends the text at "L".
    if (used + length + 1 > size) break;
    std::memcpy(buffer + used, name, length + 1);
    used += length;
  }
}
