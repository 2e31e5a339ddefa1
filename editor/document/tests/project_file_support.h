// Documents for the project file tests: built from a description, saved, loaded, and the state each
// generation keeps of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/document/project_file.h"
#include "editor/document/testing/document_state.h"
#include "editor/document/testing/test_document.h"
#include "modules/rd_project/tests/project_file_maker.h"

namespace projtest {

using vs::editortest::DocumentState;
using vs::editortest::TestDocument;

struct TrackSpec {
  WORD channels = 1;
  int64_t frames = 1000;
  int64_t start = 0;
  uint32_t seed = 1;
  float volume = 1.0f;
  float pan = 0.0f;
  // Points (absolute position, value) of envelopes 0 to 4.
  std::vector<std::pair<int64_t, float>> points[5];
  float defaults[5] = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  bool setDefaults = false;
  bool mute = false;
  bool solo = false;
  bool stretched = false;
  DWORD colour = 0;
  LONG group = 0;
  LONG mask = static_cast<LONG>(0x80000000u);
  LONG cutoff = 80;
  LONG filter = 0;
  LONG silenced = 0;
};

struct MarkerSpec {
  LONG type = 1;
  LONG track = -1;  // index
  int64_t start = 0;
  int64_t end = 0;
  std::string name;
};

struct DocSpec {
  const char* name = "";
  DWORD rate = 44100;
  WORD bits = 16;  // declared: 8, 16, 24 or 32
  bool surround = false;
  std::vector<TrackSpec> tracks;
  std::vector<MarkerSpec> markers;
  std::vector<std::string> labels;  // one per track; empty: the default label
};

// The samples a track spec gives, in the engine's layout for the declared bits.
std::vector<BYTE> SamplesOf(const TrackSpec& track, WORD bits);
// Builds the document: tracks with their samples and settings, labels, markers.
void Build(TestDocument& doc, const DocSpec& spec);
// What a generation keeps of a document's state: stereo and 5.1 tracks split into mono tracks in
// generations 2 and 1, only volume and pan in them, volumes through hundredths of a decibel in 1.
DocumentState Kept(const DocumentState& source, int generation, const DocumentState& freshMono,
                   const std::vector<TrackSpec>& tracks);
// The mute and solo bits of every track.
std::vector<std::pair<LONG, LONG>> MuteSolo(TestDocument& doc);
// A scratch path in the tests' folder.
std::string PathFor(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The engine's peak entries of a track from its start, as the writer stores them.
project_test::Bytes EnginePeaks(TestDocument& doc, LONG track);
// Files in a folder whose names start with the prefix.
int CountFiles(const std::string& folder, const std::string& prefix);
// The program's temporary folder.
std::string TempFolder();
// Loads the file into the document as the open road does: the transaction goes on the history.
LONG LoadInto(TestDocument& doc, const std::string& path, LONG generation);
LONG SaveFrom(TestDocument& doc, const std::string& path, LONG generation, bool own = false);
// Header words the workspace chunks carry, and a track link.
void FillHeader(TestDocument& doc);

}  // namespace projtest
