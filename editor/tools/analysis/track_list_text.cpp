/*
 * Turns a track and channel into a list entry such as "TRACK 3 - C" and reads such an entry back.
 * Parsing yields a role, not a channel: for six channels it has to go through ChannelOfRole with
 * the same order that formatted the text, or it may land on another channel.
 */
#include "editor/tools/analysis/track_list_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kRoles[6] = {"L", "R", "C", "LFE", "Ls", "Rs"};
constexpr const char kPrefix[] = "TRACK ";

}  // namespace

std::string FormatTrackText(int track, int channel, int channels, const LONG* order) {
  char text[64];
  const int number = track + 1;
  if (channels == 2) {
    std::snprintf(text, sizeof(text), "TRACK %d - %s", number, channel == 0 ? "L" : "R");
  } else if (channels == 6) {
    // Without an order the channel itself serves as the role. An order value outside 0 to 5 gives
    // an empty suffix, "TRACK 1 - ", which ParseTrackText rejects.
    const LONG role = order && channel >= 0 && channel < 6 ? order[channel] : channel;
    std::snprintf(text, sizeof(text), "TRACK %d - %s", number, role >= 0 && role < 6 ? kRoles[role] : "");
  } else if (channels > 2) {
    std::snprintf(text, sizeof(text), "TRACK %d - %d", number, channel + 1);
  } else {
    std::snprintf(text, sizeof(text), "TRACK %d", number);
  }
  return text;
}

bool ParseTrackText(const std::string& text, int* track, int* role) {
  *track = -1;
  *role = 0;
  if (text.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) return false;
  const char* p = text.c_str() + sizeof(kPrefix) - 1;
  char* end = nullptr;
  const long number = std::strtol(p, &end, 10);
  if (end == p || number < 1 || number > 0x7FFFFFFF) return false;
  *track = static_cast<int>(number - 1);
  if (*end == '\0') return true;
  // *track is already set here, so after a false return it need not be -1.
  if (std::strncmp(end, " - ", 3) != 0) return false;
  const char* suffix = end + 3;
  for (int r = 0; r < 6; ++r) {
    if (std::strcmp(suffix, kRoles[r]) == 0) {
      *role = r;
      return true;
    }
  }
  // Tracks of 3 to 5 channels list the channel's number.
  char* last = nullptr;
  const long channel = std::strtol(suffix, &last, 10);
  if (last == suffix || *last != '\0' || channel < 1 || channel > 6) return false;
  *role = static_cast<int>(channel - 1);
  return true;
}

// With order {0, 2, 1, 3, 4, 5}, role 2 gives channel 1; a role the order lacks comes back
// unchanged.
int ChannelOfRole(int role, int channels, const LONG* order) {
  if (channels != 6 || !order) return role;
  for (int c = 0; c < 6; ++c) {
    if (order[c] == role) return c;
  }
  return role;
}
