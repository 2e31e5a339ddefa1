/*
 * Picks a content code by running tests in a fixed order and returning at the first that fits. DVD
 * media are settled by the medium and the last session; CDs go on to signatures in the descriptor,
 * then to the mix of track modes and session flags. The order is part of the result, since one
 * disc can meet several tests and the broad ones come last. Nothing is read from a drive here: the
 * caller supplies the layout and the descriptor bytes.
 */
#include "cd/discwriter/classify.h"

#include <algorithm>
#include <cstring>

#include "cd/discwriter/medium.h"
#include "cd/pz_kit.h"
#include "common/cd/disc_writer.h"

namespace discwriter {

namespace {

// Compares without the closing NUL, so it is a prefix match: padding or more text may follow.
bool Has(const uint8_t* bytes, int at, const char* text) { return std::memcmp(bytes + at, text, std::strlen(text)) == 0; }

}  // namespace

int32_t ClassifyContent(int32_t medium, bool open, const DiscLayout& layout, const uint8_t* s, bool videoCdInfo) {
  using namespace disc_writer;
  if (IsDvdMedium(medium)) {
    if (layout.sessions.empty()) return kContentUnknown;
    return (layout.sessions.back().flags & PZ_SESSION_CLOSED) || !open ? 0xF3 : 0xF8;
  }
  if (medium == kMediumDvdRom) return 0xF1;
  if (medium == kMediumDvdRam) return 0xFA;
  if (!IsCdMedium(medium)) return kContentUnknown;

  const auto& tracks = layout.tracks;
  const auto& sessions = layout.sessions;
  // all_of is true for an empty list, which is why its users test tracks.empty() first.
  const auto all = [&tracks](int32_t flag) {
    return std::all_of(tracks.begin(), tracks.end(), [flag](const TrackLayout& t) { return t.flags & flag; });
  };
  const auto any = [&tracks](int32_t flag) {
    return std::any_of(tracks.begin(), tracks.end(), [flag](const TrackLayout& t) { return t.flags & flag; });
  };
  const bool anyAudio = any(PZ_TRACK_AUDIO), anyMode1 = any(PZ_TRACK_MODE1), anyMode2 = any(PZ_TRACK_MODE2);
  const bool pcd = Has(s, 48, "PCD");

  if (Has(s, 16, "VORNELASTIK") && !open) return 0xE6;
  if (pcd && anyAudio && !open) return 0xE3;
  if (pcd && !anyAudio && !open) return 0xD2;
  if (sessions.size() == 1 && !tracks.empty() && all(PZ_TRACK_MODE2) && (Has(s, 48, "VideoCD") || videoCdInfo))
    return 0xE4;
  if (!tracks.empty() && all(PZ_TRACK_AUDIO)) return open ? 0xA2 : 0xA1;
  // Audio tracks followed by one data track in a second session, for example tracks 1 to 12 audio
  // and 13 data.
  if (sessions.size() == 2 && tracks.size() >= 2 && !open && !(tracks.back().flags & PZ_TRACK_AUDIO) &&
      std::all_of(tracks.begin(), tracks.end() - 1, [](const TrackLayout& t) { return t.flags & PZ_TRACK_AUDIO; }))
    return 0xA4;
  // The reverse mix: a first track that is not audio, with no Mode 1 or Mode 2 track after it.
  if (tracks.size() >= 2 && !(tracks.front().flags & PZ_TRACK_AUDIO) &&
      std::none_of(tracks.begin() + 1, tracks.end(),
                   [](const TrackLayout& t) { return t.flags & (PZ_TRACK_MODE1 | PZ_TRACK_MODE2); }))
    return 0xE1;
  if (!sessions.empty() && (sessions.back().flags & PZ_SESSION_SPOILED)) return 0xE5;
  if (sessions.size() == 1 && tracks.size() == 1 && (tracks[0].flags & PZ_TRACK_MODE1) && (sessions[0].flags & 2) &&
      !open)
    return 0xD1;
  if (sessions.size() == 1 && tracks.size() == 1 && (tracks[0].flags & PZ_TRACK_MODE2) &&
      !(tracks[0].flags & PZ_TRACK_MODE1) && !open)
    return 0xD5;
  if (!anyAudio && anyMode1 && !anyMode2) return open ? 0xD8 : 0xD3;
  if (!anyAudio && !anyMode1 && anyMode2) return open ? 0xD9 : 0xD4;
  if (any(PZ_TRACK_XA)) return 0xD7;
  return kContentUnknown;
}

}  // namespace discwriter
