/*
 * Builds a track with its audio flag taken from the type, and raises that flag later on request.
 */
#include "editor/tools/cd/cd_track.h"

CdTrack::CdTrack(int32_t number, int32_t type, int32_t start, int32_t length)
    : isAudio_(type == kTypeAudio), length_(length), number_(number), start_(start), type_(type) {}

bool CdTrack::UpdateAudioFlag() {
  if (!IsAudioType()) return false;
  isAudio_ = true;
  return true;
}
