/*
 * Reads one sample through the engine track; without a track the read fails.
 */
#include "editor/viewmodel/view_inputs.h"

#include "engine/core/track_interfaces.h"

bool ViewSource::SampleValue(int track, int channel, int64_t position, LONG* value) const {
  ITrack* engine = EngineTrack(track);
  return engine && engine->GetSample(channel, position, value) >= 0;
}
