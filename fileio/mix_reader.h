// A multitrack's tracks read through their sample sources and mixed block by block in the engine's
// mixing buffer, mixed down or routed side by side, as every save writes them.
#pragma once

#include <vector>

#include "common/stream/held.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/mixing/mixing_buffer.h"

namespace fileio {

class MixReader {
 public:
  static constexpr LONG kBlockFrames = 8192;

  // Raises CVsSSException. `mixedChannels` 0 routes the tracks' channels side by side.
  void Prepare(IMultiTrack* multitrack, LONG mixedChannels);
  // The engine's container at the multitrack's rate.
  const WaveFormat& Format() const { return format_; }
  DWORD Rate() const { return format_.SamplesPerSec(); }
  int64_t Length() const { return length_; }
  // The next `frames` (at most kBlockFrames) mixed frames into `out`; raises CVsSSException.
  void Mix(void* out, LONG frames);

 private:
  struct TrackFeed {
    vs::Held<ITrack> track;
    vs::Held<ITrackSampleSource> source;
    LONG id = 0;
    WORD channels = 0;
    std::vector<BYTE> block;
  };

  std::vector<TrackFeed> feeds_;
  vs::Held<IMixingBuffer> mixing_;
  WaveFormat format_;
  int64_t length_ = 0;
};

// The speaker mask a layout of `channels` gets by default, 0 for none.
DWORD DefaultMask(WORD channels);

}  // namespace fileio
