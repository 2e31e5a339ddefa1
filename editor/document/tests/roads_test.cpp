// The document's roads with the real engine, file helper and stream modules: open a file, edit it,
// save it as a sound file or a project, and the decisions and refusals on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/document/tests/road_fixture.h"
#include "engine/core/engine_exports.h"
#include "testing/test_support.h"

namespace vs::doctest {
namespace {

// The bytes of a RIFF chunk of a WAV file; empty when absent.
std::vector<BYTE> WaveChunk(const std::string& path, const char* id) {
  const std::vector<BYTE> bytes = wave_test::ReadBytes(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
    if (std::memcmp(bytes.data() + at, id, 4) == 0 && at + 8 + size <= bytes.size())
      return std::vector<BYTE>(bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return {};
}

uint32_t Word(const std::vector<BYTE>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(RoadTest, ExportWritesTheTracksAndTheLoopAndMarkersInsideTheData) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  const int64_t length = doc->GetTotalLength();
  ASSERT_EQ(length, 4000);
  MarkerCollection& markers = doc->Markers();
  auto add = [&](LONG type, int64_t start, int64_t end) {
    MarkerRecord record{};
    record.type = type;
    record.track = -1;
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "at %lld", static_cast<long long>(start));
    ASSERT_TRUE(markers.Add(&record));
  };
  add(kFileMarkerLoop, 1000, length);
  add(kFileMarkerCue, 500, 500);
  add(kFileMarkerCue, 4001, 4001);  // beyond the data: not written
  const std::string target = vs::testing::TestPath("export.wav");
  std::filesystem::remove(target);
  ScriptSaveDialog(kFileKindWave, target);
  answers_ = {IDNO};  // keep this document rather than open the written file
  ASSERT_TRUE(doc->RunSaveDialog(0));
  for (LONG kind : offeredKinds_) EXPECT_FALSE(IsProjectKind(kind)) << "export offers sound formats only";
  EXPECT_EQ(Decode16(target), TrackSamples(doc, 0));
  // The loop's end at the length is written one sample back.
  const std::vector<BYTE> smpl = WaveChunk(target, "smpl");
  ASSERT_EQ(smpl.size(), 60u);
  EXPECT_EQ(Word(smpl, 12), 60u) << "unity note";
  EXPECT_EQ(Word(smpl, 28), 1u) << "one loop";
  EXPECT_EQ(Word(smpl, 44), 1000u);
  EXPECT_EQ(Word(smpl, 48), static_cast<uint32_t>(length - 1));
  const std::vector<BYTE> cues = WaveChunk(target, "cue ");
  ASSERT_GE(cues.size(), 4u);
  EXPECT_EQ(Word(cues, 0), 1u) << "the cue point beyond the data is left out";
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  EXPECT_TRUE(doc->GetPathName().IsEmpty()) << "an export does not rename the document";
}

TEST_F(RoadTest, CutUndoAndRedoChangeTheTrackAndNameTheUndoStep) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  const std::vector<int16_t> original = TrackSamples(doc, 0);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(1000, 1500, 1);
  EXPECT_TRUE(Update(doc, kCommandCut).enabled);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bCtrl+Z");
  EXPECT_FALSE(Update(doc, kCommandUndo).enabled);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  EXPECT_TRUE(app_->host.errors.empty()) << std::hex << app_->host.errors.front();
  std::vector<int16_t> cut = original;
  cut.erase(cut.begin() + 2000, cut.begin() + 3000);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  EXPECT_TRUE(doc->IsModified());
  const ProbeCmdUI undo = Update(doc, kCommandUndo);
  EXPECT_EQ(undo.text, "&Undo\bCut Ctrl+Z");
  EXPECT_TRUE(undo.enabled);
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(Update(doc, kCommandRedo).text, "&Redo\bCut Ctrl+Y");
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
}

TEST_F(RoadTest, MarkerAndTrackCommandsAreEnabledByTheDocumentsState) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  EXPECT_FALSE(Update(doc, kCommandAddSurroundTrack).enabled) << "a stereo document takes no 5.1 track";
  EXPECT_TRUE(Update(doc, kCommandAddStereoTrack).enabled);
  doc->AddTrack(6);
  EXPECT_EQ(doc->GetTrackCount(), 1);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(100, 900, 1);
  EXPECT_TRUE(Update(doc, kCommandNewLoop).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewCuePoint).enabled) << "with a range, New Section applies";
  doc->OnCmdMsg(kCommandNewLoop, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 1);
  EXPECT_FALSE(Update(doc, kCommandNewLoop).enabled) << "a second loop";
  doc->OnCmdMsg(kCommandNewSection, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerSection), 1);
  // During playback a cue point can still be set, a section not.
  app_->mainFrame.state = 2;
  tool->SetSelection(400, 400, 1);
  EXPECT_TRUE(Update(doc, kCommandNewCuePoint).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewSection).enabled);
  app_->mainFrame.state = 1;
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 0);
  doc->OnCmdMsg(kCommandAddMonoTrack, 0, nullptr, nullptr);
  EXPECT_EQ(doc->GetTrackCount(), 2);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bAdd Track Ctrl+Z");
}

}  // namespace
}  // namespace vs::doctest
