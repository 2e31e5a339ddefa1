// Everything a command may change in a document, taken whole so that two states compare exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/document/edit_host.h"
#include "engine/core/track_interfaces.h"

namespace vs::editortest {

struct EnvelopeState {
  float defaultValue = 0;
  std::vector<std::pair<int64_t, float>> points;  // distance from the previous point, value
  bool operator==(const EnvelopeState&) const = default;
};

struct TrackState {
  LONG id = 0;
  WORD channels = 0;
  int64_t start = 0;
  int64_t length = 0;
  std::vector<BYTE> samples;  // the whole track read through a range source
  IClip* container = nullptr;
  EnvelopeState envelopes[5];
  float mixValues[5] = {};
  LONG flags = 0;
  TrackProperties properties;
  LONG outputMask = 0;
  LONG insertMask = 0;
  LONG lfeCutoff = 0;
  LONG lfeFilter = 0;
  LONG silenced = 0;
};

struct DocumentState {
  std::vector<TrackState> tracks;
  std::vector<MarkerRecord> markers;
  int64_t selectionStart = 0;
  int64_t selectionEnd = 0;
  DWORD sampleRate = 0;
  WORD bitsPerSample = 0;
  WORD outputChannels = 0;
  LONG masterVolume = 0;
  std::string videoPath;
};

class TestDocument;

DocumentState TakeState(TestDocument& document);
// Empty when equal; otherwise where they first differ. `containers` also compares the container
// objects installed in the tracks, which only the same process can. `looseLabels` leaves out the
// labels of tracks that are gone and compares labels without their ids and names: an undone
// track insertion keeps its label outside the journal, so a restored document numbers its labels
// after the journaled ones only.
std::string Difference(const DocumentState& a, const DocumentState& b, bool containers = false, bool looseLabels = false);

}  // namespace vs::editortest
