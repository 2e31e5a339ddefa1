// The document's open, save and edit roads over the real file helper and stream modules: the test
// application of doc_fixture with VsStreams loaded, a file helper, sox-made inputs and a scripted
// save dialog.
#pragma once

#include <string>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace vs::doctest {

// An update probe: what the handler set.
class ProbeCmdUI final : public CCmdUI {
 public:
  explicit ProbeCmdUI(UINT id) { m_nID = id; }
  void Enable(BOOL on) override { enabled = on != 0; }
  void SetText(const char* value) override { text = value ? value : ""; }
  bool enabled = false;
  std::string text;
};

class RoadTest : public DocumentTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file made by `sox -n <arguments> <path> synth ...`; empty when sox failed.
  static std::string MakeSound(const std::string& name, const std::string& arguments, double seconds = 0.5);
  // sox's decode of a file as interleaved 16-bit samples.
  static std::vector<int16_t> Decode16(const std::string& path);
  // The track's samples as the engine reads them (16-bit documents).
  static std::vector<int16_t> TrackSamples(CQnMultiTrackDoc* document, LONG track);
  // What the handler of `id` sets.
  static ProbeCmdUI Update(CQnMultiTrackDoc* document, UINT id);
  // Answers the save dialog with the entry of `kind` and `path`.
  void ScriptSaveDialog(LONG kind, const std::string& path, LONG mixdown = 0);
  // The "QN" files left in a folder.
  static int TemporaryFilesIn(const std::string& folder);
  // The main road up to its WAV save: a WAV opened, played, cut, undone, redone, marked and saved;
  // the document and the samples its track then holds.
  void WaveRoad(CQnMultiTrackDoc** out, std::vector<int16_t>* samples);
  // Save As a project of the newest generation, close, and reopen it.
  void ProjectRoad(CQnMultiTrackDoc* doc, const std::vector<int16_t>& samples);

  std::unique_ptr<wave_test::Streams> streams_;
  ComPtr<IFileHelper> helper_;
  std::vector<LONG> offeredKinds_;
};

}  // namespace vs::doctest
