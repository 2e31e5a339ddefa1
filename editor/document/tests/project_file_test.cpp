// The project files of generations 1, 2 and 4: the writer's bytes against files made from the
// layouts, round trips through every generation, and the reader's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "editor/document/command_steps.h"
#include "editor/document/project_header.h"
#include "editor/document/track_commands.h"
#include "project_file_support.h"
#include "testing/test_support.h"

using namespace projtest;
using namespace project_test;
using vs::editortest::Difference;
using vs::editortest::TakeState;
namespace fs = std::filesystem;

namespace {

// The golden test compares files byte for byte, so this text must equal the creator string the
// writer stores, to the character.
const char* const kCreator = "VelnorSound 5.00H R4";

// Two tracks: a stereo one placed at 100 with points on its level and balance, muted, coloured,
// routed and filtered; a mono one with the defaults. Labels, a cue for all tracks and a section.
DocSpec GoldenSpec() {
  // The rate is 48000 so that it differs from the 44100 of the document the golden file is later
  // loaded into.
  DocSpec spec;
  spec.rate = 48000;
  spec.bits = 16;
  TrackSpec stereo;
  stereo.channels = 2;
  // With the start of 100 this track ends at 2600, past the mono track's 1500. That is the project
  // length the golden test expects.
  stereo.frames = 2500;
  stereo.start = 100;
  stereo.seed = 11;
  stereo.points[0] = {{10, 0.5f}, {400, 1.0f}};
  stereo.points[1] = {{50, -0.25f}};
  stereo.volume = 0.75f;
  stereo.mute = true;
  stereo.stretched = true;
  // A colour other than 0 goes into the expected file as it is. The mono track keeps 0, for which
  // the golden test asks the document instead.
  stereo.colour = 0x123456;
  stereo.group = 5;
  stereo.mask = 0x3;
  stereo.cutoff = 100;
  stereo.filter = 1;
  TrackSpec mono;
  mono.frames = 1500;
  mono.seed = 12;
  mono.solo = true;
  spec.tracks = {stereo, mono};
  spec.labels = {"Drums", "Voice"};
  spec.markers = {{1, -1, 300, 300, "CUE-0001"}, {2, 0, 200, 900, "SECTION-0001"}};
  return spec;
}

// Builds the five envelope chunks of one track in envelope order, each from the track's live base
// value and the points of its spec. The order of the ids must match the envelope numbers given to
// GetParam, and the chunks are joined in that order, because the result is compared byte for byte.
Bytes EnvelopePayload(const TrackSpec& t, ITrack* track) {
  ComPtr<ITrackMixSource> mix;
  track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf());
  static const char* const ids[5] = {"TRKLVL  ", "TRKLRB  ", "TRKFRB  ", "TRKCTR  ", "TRKLFEL "};
  Bytes payload;
  for (int e = 0; e < 5; ++e) {
    float base = 0;
    // The base value is read from the built track, not from the spec, so it reflects whatever
    // Build made of volume, pan and defaults.
    mix->GetParam(e, &base);
    std::vector<std::pair<int64_t, float>> points;
    int64_t previous = 0;
    for (const auto& [position, value] : t.points[e]) {
      // The file holds each position as the distance from the point before it, while the spec
      // holds absolute positions. Points at 10 and 400 become 10 and 390. The running position
      // starts again at 0 for each envelope.
      points.emplace_back(position - previous, value);
      previous = position;
    }
    const Bytes chunk = EnvelopeChunk(ids[e], base, points);
    payload.insert(payload.end(), chunk.begin(), chunk.end());
  }
  return payload;
}

// Fixture for the tests that write project files. It selects the store folder first and then
// creates the folder that PathFor names, since Save and SaveFrom need it to exist. The
// PackedSamples test works in memory and does without it.
class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    vs::editortest::UseStoreFolder();
    fs::create_directories(PathFor(""));
  }
};

}  // namespace

// Only minimal files are needed here: default projects from the maker for the three generations,
// then hand-made containers for the cases that lie between or outside them. Zero is the answer for
// whatever is not a project, including a path with no file.
TEST_F(ProjectFiles, DetectsEachGeneration) {
  const std::string four = PathFor("detect4.vls"), two = PathFor("detect2.vls"), one = PathFor("detect1.vls");
  Save(four, MakeGeneration4(Project4{}));
  Save(two, MakeGeneration2(Project2{}));
  Save(one, MakeGeneration1(Project1{}));
  EXPECT_EQ(projfmt::DetectGeneration(four.c_str()), 4);
  EXPECT_EQ(projfmt::DetectGeneration(two.c_str()), 2);
  EXPECT_EQ(projfmt::DetectGeneration(one.c_str()), 1);
  // A later file-info child overrides an earlier one; no file-info child is no project.
  const std::string both = PathFor("detectboth.vls"), none = PathFor("detectnone.vls"), other = PathFor("other.vls");
  // The generation 4 child comes first and the generation 2 child second, so the expected 2 shows
  // that the last one decides.
  Save(both, List("VLSOUND ", {List("FILEHEAD", {Chunk("FILEINF4", Bytes(288)), Chunk("FILEINFO", Bytes(284))})}));
  // The outer list and the header list are both right, and only the file-info child is absent. A
  // workspace chunk of generation 4 does not decide the generation on its own.
  Save(none, List("VLSOUND ", {List("FILEHEAD", {Chunk("WRKSPCE4", Bytes(22))})}));
  Save(other, Bytes{'Y', 's', 'o', 'l', ' ', 'X', 'e', 'r', '.', 0, 0, 0});
  EXPECT_EQ(projfmt::DetectGeneration(both.c_str()), 2);
  EXPECT_EQ(projfmt::DetectGeneration(none.c_str()), 0);
  EXPECT_EQ(projfmt::DetectGeneration(other.c_str()), 0);
  EXPECT_EQ(projfmt::DetectGeneration(PathFor("missing.vls").c_str()), 0);
}

// Works in two directions from one expected file, which is assembled from the spec by the maker
// and not by the writer. First the writer's output must equal it, then the reader loads the
// maker's copy and the result is compared with the document that was saved. A mistake shared by
// writer and reader would therefore still show.
TEST_F(ProjectFiles, Generation4WriterMatchesTheLayoutAndTheReaderLoadsIt) {
  const DocSpec spec = GoldenSpec();
  TestDocument doc(spec.rate, spec.bits);
  Build(doc, spec);
  FillHeader(doc);
  const std::string video = PathFor("film.avi");
  vs::testing::WriteFile(video, "not really a film");
  // The project refers to the video by its path alone, so a text file will do. The same path must
  // come back from GetVideoPath after the load.
  doc.SetVideoFile(video.c_str(), 0);
  const std::string path = PathFor("golden4.vls");
  ASSERT_EQ(SaveFrom(doc, path, 4), 1);

  Project4 p;
  p.rate = 48000;
  p.projectBits = 16;
  p.dataBits = 16;
  p.length = 2600;
  p.creator = kCreator;
  p.video = video;
  // These values must agree with what FillHeader put into the document. After the load, 512 and
  // 0x11 are looked up again in the header block at 4 and 24.
  p.workspace = Workspace4(512, 3, 2, 0x40390000, 0x11, 1);
  for (size_t i = 0; i < spec.tracks.size(); ++i) {
    const TrackSpec& t = spec.tracks[i];
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    Track4 out;
    out.channels = t.channels;
    out.length = static_cast<uint64_t>(t.frames);
    out.start = static_cast<uint64_t>(t.start);
    // The flags are stored as the characters '1' and '0', not as binary numbers.
    out.mute = t.mute ? '1' : '0';
    out.solo = t.solo ? '1' : '0';
    out.stretched = t.stretched ? '1' : '0';
    out.group = static_cast<uint32_t>(t.group);
    out.colour = t.colour ? t.colour : doc.GetTrackColor(static_cast<LONG>(i));
    out.mask = static_cast<uint32_t>(t.mask);
    out.cutoff = static_cast<uint32_t>(t.cutoff);
    out.lowPass = t.filter ? '1' : '0';
    out.envelopes = EnvelopePayload(t, track.Get());
    out.data = SamplesOf(t, 16);
    // The peaks are taken from the same document's engine, so the comparison covers where and how
    // they are stored, not how they are computed.
    out.peaks = EnginePeaks(doc, static_cast<LONG>(i));
    p.tracks.push_back(out);
  }
  // Records stand in order of track, with -1 first, and by start within a track. Labels are
  // records of type 0 at position 0. The leading numbers do not follow this order: the labels have
  // 1 and 2, the cue 3 and the section 4.
  p.markers = {{3, 1, -1, 300, 300, "CUE-0001"}, {1, 0, 0, 0, 0, "Drums"}, {4, 2, 0, 200, 900, "SECTION-0001"},
               {2, 0, 1, 0, 0, "Voice"}};
  const Bytes expected = MakeGeneration4(p);
  const std::vector<uint8_t> written = ReadBytes(path);
  // The sizes are asserted first so that a difference in length ends the test with two numbers.
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files.
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(projfmt::DetectGeneration(path.c_str()), 4);

  // The maker's file loads into an empty document as the saved one stood.
  const std::string made = PathFor("made4.vls");
  Save(made, expected);
  TestDocument loaded(44100, 16);
  ASSERT_EQ(LoadInto(loaded, made, 4), 1);
  EXPECT_EQ(Difference(TakeState(doc), TakeState(loaded), false, true), "");
  EXPECT_EQ(MuteSolo(loaded), MuteSolo(doc));
  EXPECT_EQ(loaded.GetVideoPath(), video);
  EXPECT_EQ(loaded.GetTrackLink(), 1);
  EXPECT_EQ(ProjectHeader::Reader(loaded.GetHeaderBlock()).U32At(4), 512u);
  EXPECT_EQ(ProjectHeader::Reader(loaded.GetHeaderBlock()).U32At(24), 0x11u);
  MarkerRecord label;
  ASSERT_TRUE(loaded.GetTrackLabel(1, &label));
  EXPECT_STREQ(label.name, "Voice");
  EXPECT_EQ(loaded.host.messageBoxes.size(), 0u);
}

namespace {

TrackSpec Stereo(int64_t frames, uint32_t seed) {
  TrackSpec t;
  t.channels = 2;
  t.frames = frames;
  t.seed = seed;
  return t;
}

// Each row is saved and loaded in every generation that can take it. The rows above 16 bits are
// left out of generation 1, so five rows give twelve round trips. The name only serves the trace
// of a failure.
std::vector<DocSpec> RoundTripDocuments() {
  std::vector<DocSpec> rows;
  {
    DocSpec d;
    d.name = "mono and stereo, 16 bits, 44.1 kHz, envelopes, every marker type, mute and solo";
    TrackSpec a = Stereo(3000, 21);
    a.volume = 0.7f;
    a.pan = 0.3f;
    a.mute = true;
    // Every envelope gets its own first position and value, from (20, 0) for envelope 0 to (24,
    // 1.0) for envelope 4, so that swapped envelopes cannot pass for each other.
    for (int e = 0; e < 5; ++e) a.points[e] = {{20 + e, 0.25f * e}, {900, 0.5f}};
    TrackSpec b;
    b.frames = 2000;
    b.start = 300;
    b.seed = 22;
    b.solo = true;
    b.stretched = true;
    b.colour = 0x00FF8040;
    b.group = 3;
    b.pan = -0.5f;
    b.volume = 0.5f;
    TrackSpec empty;
    // A track without samples must survive the trip as a track of its own, label included.
    empty.frames = 0;
    d.tracks = {a, b, empty};
    d.labels = {"Guitar", "", "Silence"};
    d.markers = {{1, -1, 100, 100, "CUE-0001"}, {2, 1, 400, 1200, "SECTION-0001"}, {4, -1, 50, 2500, "LOOP"},
                 {1, 0, 700, 700, "CUE-0002"}};
    rows.push_back(d);
  }
  {
    DocSpec d;
    d.name = "8 bits, 48 kHz, mono";
    d.rate = 48000;
    d.bits = 8;
    TrackSpec t;
    t.frames = 4000;
    t.seed = 31;
    t.volume = 0.25f;
    d.tracks = {t};
    d.markers = {{1, 0, 10, 10, "CUE-0001"}};
    rows.push_back(d);
  }
  {
    DocSpec d;
    d.name = "24 bits, 96 kHz, stereo and 5.1 in a 5.1 document, speaker masks and the LFE settings";
    d.rate = 96000;
    d.bits = 24;
    d.surround = true;
    TrackSpec s = Stereo(5000, 41);
    s.mask = 0x30;
    TrackSpec six;
    six.channels = 6;
    six.frames = 3000;
    six.seed = 42;
    six.mask = 0x3F;
    six.cutoff = 120;
    six.filter = 1;
    six.start = 10;
    d.tracks = {s, six};
    rows.push_back(d);
  }
  {
    DocSpec d;
    d.name = "32 bits, 48 kHz, 5.1 with a cut-off of 90 Hz";
    d.rate = 48000;
    d.bits = 32;
    d.surround = true;
    TrackSpec six;
    six.channels = 6;
    six.frames = 2048;
    six.seed = 51;
    six.cutoff = 90;
    six.filter = 1;
    six.points[4] = {{1024, 0.5f}};
    d.tracks = {six, Stereo(100, 52)};
    rows.push_back(d);
  }
  {
    DocSpec d;
    d.name = "20 bits, 44.1 kHz, stereo";
    // A depth that only generation 4 gives back as declared: the round trip expects 20 from it and
    // 32 from generation 2.
    d.bits = 20;
    d.tracks = {Stereo(2222, 61)};
    rows.push_back(d);
  }
  return rows;
}

// A mono track as the load makes it before its settings: what generations 2 and 1 leave alone.
DocumentState FreshMono() {
  // The insert command is executed directly on a scratch document, without any load, so no setting
  // from a file has touched the track whose state is returned.
  TestDocument scratch;
  ComPtr<IEditCommand> insert = NewCommand<InsertTrackCommand>(nullptr, &scratch, 1, -1);
  insert->Execute();
  return TakeState(scratch);
}

}  // namespace

// Every pair of document and generation gets a new source document, a save, a detection and a load
// into another document. The loaded state is compared with what Kept says the generation can hold,
// not with the full source, because the older generations split tracks and drop settings.
TEST_F(ProjectFiles, RoundTripsKeepWhatEachGenerationHolds) {
  const DocumentState freshMono = FreshMono();
  int row = 0;
  for (const DocSpec& spec : RoundTripDocuments()) {
    ++row;
    for (const int generation : {4, 2, 1}) {
      if (generation == 1 && spec.bits > 16) continue;
      SCOPED_TRACE(std::string(spec.name) + ", generation " + std::to_string(generation));
      TestDocument doc(spec.rate, spec.bits, spec.surround);
      Build(doc, spec);
      const std::string path = PathFor("round" + std::to_string(row) + "-" + std::to_string(generation) + ".vls");
      ASSERT_EQ(SaveFrom(doc, path, generation), 1);
      EXPECT_EQ(projfmt::DetectGeneration(path.c_str()), generation);
      // Taken after the save, so the load is measured against the document as the save left it.
      const DocumentState saved = TakeState(doc);
      // Starts at 44100 Hz and 16 bits whatever the row declares, so for the other rows the format
      // checked below has to come from the file. The surround setting is given here to match the
      // source.
      TestDocument loaded(44100, 16, spec.surround);
      ASSERT_EQ(LoadInto(loaded, path, generation), 1) << (loaded.host.messageBoxes.empty() ? 0u : loaded.host.messageBoxes[0]) << " " << (loaded.host.errors.empty() ? 0 : loaded.host.errors[0]);
      EXPECT_TRUE(loaded.host.messageBoxes.empty());
      const DocumentState kept = Kept(saved, generation, freshMono, spec.tracks);
      EXPECT_EQ(Difference(kept, TakeState(loaded), false, true), "");
      WORD bits = 0;
      DWORD rate = 0;
      loaded.GetDeclaredFormat(&bits, &rate);
      EXPECT_EQ(rate, spec.rate);
      // Generation 2 brings every depth above 16 back as 32, so 20 and 24 both become 32, while 8
      // and 16 stay as they are.
      EXPECT_EQ(bits, generation == 4 ? spec.bits : (spec.bits > 16 ? 32 : spec.bits));
      // Mute and solo travel per track, and per channel in generation 2; generation 1 keeps the
      // engine's silencing as the mute and has no solo.
      std::vector<std::pair<LONG, LONG>> expected;
      for (const TrackSpec& t : spec.tracks) {
        // One pair is expected for each track the load makes. The first document has a stereo, a
        // mono and an empty mono track: three pairs in generation 4, and 2 + 1 + 1 = 4 in the
        // others. No spec here sets silenced, so generation 1 expects a mute of 0 even for the
        // track that is muted.
        const int copies = generation == 4 ? 1 : t.channels;
        for (int c = 0; c < copies; ++c)
          expected.emplace_back(generation == 1 ? (t.silenced ? 1 : 0) : t.mute, generation == 1 ? 0 : t.solo);
      }
      EXPECT_EQ(MuteSolo(loaded), expected);
    }
  }
}

namespace {

// The 64-bit FNV-1a hash: each byte is combined by exclusive or before the multiplication, which
// wraps at 64 bits. Passing an earlier result as the start value continues that hash over further
// data.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 0xCBF29CE484222325ull) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// Tracks longer than a block of the writer's copy and than a second of its reading, each shorter
// or longer than the one before it, an empty one and one placed late.
DocSpec LongTracks(DWORD rate, WORD bits) {
  DocSpec spec;
  spec.rate = rate;
  spec.bits = bits;
  TrackSpec longest = Stereo(150000, 81);
  TrackSpec mono;
  mono.frames = 70001;
  mono.seed = 82;
  TrackSpec six;
  six.channels = 6;
  six.frames = 30000;
  six.seed = 83;
  TrackSpec empty;
  empty.frames = 0;
  TrackSpec late = Stereo(100003, 84);
  late.start = 5000;
  spec.tracks = {longest, mono, six, empty, late};
  spec.surround = true;
  spec.markers = {{1, -1, 1000, 1000, "CUE-0001"}};
  return spec;
}

}  // namespace

// Whole saves against the bytes and the progress (texts, positions, closes, in order) that the
// writer gave before it was made faster: a change of speed must not change a byte.
TEST_F(ProjectFiles, SavesOfLongTracksKeepTheirBytesAndProgress) {
  // The numbers hold only for the exact tracks of LongTracks and the samples Build makes from
  // their seeds, so a change to either needs all four rows taken again. Samples make up nearly the
  // whole size: at 16 bits they take 600000 + 140002 + 360000 + 0 + 400012 = 1500014 of 1509494
  // bytes.
  const struct {
    DWORD rate;
    WORD bits;
    LONG generation;
    uint64_t size;
    uint64_t bytes;
    uint64_t progress;
  } rows[] = {
      {48000, 24, 4, 2259502, 0x91A7441E3576B174ull, 0xF5119A99E1F3832Cull},
      {44100, 16, 4, 1509494, 0x82F96C8979EE1E53ull, 0x39727436F5BAD345ull},
      {96000, 32, 4, 3009508, 0x2E2CF17C14114C36ull, 0x5BB0ED17C80B0C89ull},
      {44100, 16, 2, 1511598, 0x35E59B24A123EC85ull, 0x70691E624AB1E744ull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.bits) + " bits, generation " + std::to_string(row.generation));
    const DocSpec spec = LongTracks(row.rate, row.bits);
    TestDocument doc(spec.rate, spec.bits, spec.surround);
    Build(doc, spec);
    const std::string path = PathFor("long" + std::to_string(row.bits) + "-" + std::to_string(row.generation) + ".vls");
    ASSERT_EQ(SaveFrom(doc, path, row.generation), 1);
    const std::vector<uint8_t> written = ReadBytes(path);
    const std::string& progress = doc.host.progressLog;
    // Size, content and progress are checked apart, so a failure tells a changed length from
    // changed bytes, and either from a change in the progress log alone.
    EXPECT_EQ(written.size(), row.size);
    EXPECT_EQ(Fnv1a(written.data(), written.size()), row.bytes);
    EXPECT_EQ(Fnv1a(progress.data(), progress.size()), row.progress);
  }
}

// A cancel at any progress of a save, in any track's first or second writing, keeps the old file
// and leaves no temporary file behind, in the target's folder or the program's.
TEST_F(ProjectFiles, ACancelAnywhereInASaveKeepsTheOldFileAndNoTemporaries) {
  // One complete save first counts the progress steps. The save is then repeated once for each of
  // them, cancelled one step later every time, with a new document and the old file put back
  // before each turn.
  const DocSpec spec = LongTracks(48000, 24);
  const std::string temp = TempFolder();
  // A folder of its own, so the search for temporaries beside the target sees only what these
  // saves put there.
  const std::string folder = PathFor("cancelled");
  fs::create_directories(folder);
  const std::string path = folder + "/kept.vls";
  size_t opens = 0;
  {
    TestDocument doc(spec.rate, spec.bits, spec.surround);
    Build(doc, spec);
    ASSERT_EQ(SaveFrom(doc, PathFor("uncancelled.vls"), 4), 1);
    opens = doc.host.progressTexts.size();
  }
  // Guards the loop below: with few or no steps counted it would pass while testing next to
  // nothing.
  ASSERT_GT(opens, 10u);
  for (size_t at = 1; at <= opens; ++at) {
    SCOPED_TRACE("cancelled at progress " + std::to_string(at));
    TestDocument doc(spec.rate, spec.bits, spec.surround);
    Build(doc, spec);
    vs::testing::WriteFile(path, "the old file");
    // Counted after Build and just before the save, so files that building the document leaves in
    // the folder are not charged to the save. The empty prefix counts every file.
    const int tempFiles = CountFiles(temp, "");
    doc.host.cancelAtProgress = at;
    // A cancelled save returns 0 where a finished one returns 1, and it is not reported as an
    // error to the host.
    EXPECT_EQ(SaveFrom(doc, path, 4), 0);
    EXPECT_EQ(vs::testing::ReadFile(path), "the old file");
    EXPECT_EQ(CountFiles(folder, "QN"), 0);
    EXPECT_EQ(CountFiles(temp, ""), tempFiles);
    EXPECT_TRUE(doc.host.errors.empty());
  }
}

// Packed 3-byte data as another program writes it: 20-bit samples left-aligned, 24-bit ones whole,
// each read at its own full scale into the document's floats.
TEST_F(ProjectFiles, PackedTracksOfAMadeFileLoadAtTheirOwnScale) {
  // Holds both ends of the 20-bit range, 524287 and -524288, besides zero, the smallest steps and
  // ordinary values. Eight values in two channels make four frames.
  const std::vector<int> twenty{0, 1, -1, 524287, -524288, 12345, -300000, 77};
  const struct {
    uint32_t bits;
    std::vector<int> values;
    double fullScale;
  } rows[] = {{20, twenty, 524288.0}, {24, {0, 1, -1, 8388607, -8388608, 4000000, -123456, 99}, 8388608.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bits);
    Project4 p;
    p.projectBits = row.bits;
    p.dataBits = row.bits;
    Track4 track;
    track.channels = 2;
    track.data = Encode(static_cast<int>(row.bits), row.values);
    p.tracks = {track};
    const std::string path = PathFor("packed" + std::to_string(row.bits) + ".vls");
    Save(path, MakeGeneration4(p));
    TestDocument doc(44100, 16);
    ASSERT_EQ(LoadInto(doc, path, 4), 1);
    EXPECT_TRUE(doc.host.messageBoxes.empty());
    WORD bits = 0;
    DWORD rate = 0;
    doc.GetDeclaredFormat(&bits, &rate);
    EXPECT_EQ(bits, row.bits);
    const DocumentState state = TakeState(doc);
    ASSERT_EQ(state.tracks.size(), 1u);
    // The document keeps four bytes for each sample whatever the file packs, so eight values give
    // 32 bytes, in the order of the file.
    ASSERT_EQ(state.tracks[0].samples.size(), row.values.size() * 4);
    for (size_t i = 0; i < row.values.size(); ++i) {
      float f = 0;
      std::memcpy(&f, state.tracks[0].samples.data() + 4 * i, 4);
      // An exact comparison is right here: the full scales are powers of two and the values fit a
      // float's 24 bits, so the division loses nothing. At 20 bits, -524288 gives -1 and 524287
      // gives 524287/524288.
      EXPECT_EQ(f, static_cast<float>(row.values[i] / row.fullScale)) << "sample " << i;
    }
  }
}

TEST_F(ProjectFiles, EnvelopesTheFileDoesNotGiveKeepTheProjectDefaults) {
  // A 5.1 project: one track without envelope chunks, one whose centre chunk holds no records,
  // one that gives its centre and LFE.
  Project4 p;
  p.layout = 1;
  Track4 bare;
  bare.data = S16(std::vector<int>(300, 500));
  Track4 empty = bare;
  // The chunk is present but its only word is 0. It must have the same effect as no chunk at all.
  empty.envelopes = Chunk("TRKCTR  ", Writer().U32(0).bytes);
  Track4 given = bare;
  given.centre = 0.25f;
  given.lowFrequency = 0.75f;
  p.tracks = {bare, empty, given};
  const std::string path = PathFor("defaults.vls");
  Save(path, MakeGeneration4(p));
  TestDocument doc(44100, 16, true);
  ASSERT_EQ(LoadInto(doc, path, 4), 1);
  EXPECT_TRUE(doc.host.messageBoxes.empty());
  const DocumentState state = TakeState(doc);
  ASSERT_EQ(state.tracks.size(), 3u);
  // One row for each track, one column for each envelope, with centre and LFE last. The project
  // defaults are 0.5 and 1 there, and only the third track replaces them, with 0.25 and 0.75.
  const float expected[3][5] = {{1, 0, 0, 0.5f, 1}, {1, 0, 0, 0.5f, 1}, {1, 0, 0, 0.25f, 0.75f}};
  for (size_t t = 0; t < 3; ++t) {
    for (int e = 0; e < 5; ++e) {
      EXPECT_EQ(state.tracks[t].envelopes[e].defaultValue, expected[t][e]) << "track " << t << " envelope " << e;
      EXPECT_TRUE(state.tracks[t].envelopes[e].points.empty());
    }
  }
}

// Packing rounds to the nearest step, ties to even, and clamps to the 24-bit range, NaN to its
// bottom; unpacking gives back every step exactly.
TEST(PackedSamples, PackRoundsTiesToEvenAndClamps) {
  // One 24-bit step, 2 to the power -23. Being a power of two, it scales a count of steps without
  // rounding, so ties such as 1.5 steps are exact in the float.
  constexpr float kStep = 1.0f / 8388608.0f;
  const float inf = std::numeric_limits<float>::infinity();
  // Ties go to the even neighbour on both sides of zero: 0.5 gives 0, 1.5 and 2.5 both give 2.
  // Positive full scale has no code of its own and becomes 8388607. The last case has its two low
  // bytes at zero, so its value rests on the top byte alone.
  const struct {
    float in;
    int32_t out;
  } cases[] = {{0.0f, 0},           {-0.0f, 0},        {0.5f * kStep, 0},           {1.5f * kStep, 2},
               {2.5f * kStep, 2},   {-0.5f * kStep, 0}, {-1.5f * kStep, -2},         {-2.5f * kStep, -2},
               {0.49f * kStep, 0},  {0.51f * kStep, 1}, {1.0f - kStep, 8388607},     {1.0f, 8388607},
               {-1.0f, -8388608},   {2.0f, 8388607},   {-1.0f - kStep, -8388608},   {1e30f, 8388607},
               {-1e30f, -8388608},  {inf, 8388607},    {-inf, -8388608},            {std::nanf(""), -8388608},
               {-3.0f * 65536.0f * kStep, -196608}};
  for (const auto& c : cases) {
    BYTE packed[3];
    PackFloatsTo24(&c.in, packed, 1);
    // The three bytes, lowest first, go into the upper part of a 32-bit word, and the signed shift
    // down by 8 then extends the sign. Bytes 00 00 80 become 0x80000000 and so -8388608.
    const int32_t got = static_cast<int32_t>(static_cast<uint32_t>(packed[0]) << 8 | static_cast<uint32_t>(packed[1]) << 16 |
                                             static_cast<uint32_t>(packed[2]) << 24) >> 8;
    EXPECT_EQ(got, c.out) << c.in / kStep << " steps";
  }
  // The same cases packed in one block, at every position of a run of eight.
  const size_t count = std::size(cases);
  // Leading zeros move every case through all eight positions. The block grows from 21 to 28
  // samples on the way, so every remainder after whole runs of eight occurs too.
  for (size_t shift = 0; shift < 8; ++shift) {
    std::vector<float> block(count + shift, 0.0f);
    for (size_t i = 0; i < count; ++i) block[shift + i] = cases[i].in;
    std::vector<BYTE> packed(3 * block.size());
    PackFloatsTo24(block.data(), packed.data(), block.size());
    for (size_t i = 0; i < count; ++i) {
      const BYTE* at = packed.data() + 3 * (shift + i);
      const int32_t got = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                                               static_cast<uint32_t>(at[2]) << 24) >> 8;
      EXPECT_EQ(got, cases[i].out) << cases[i].in / kStep << " steps at " << shift + i;
    }
  }
  // Every sample of a block, whatever its value, packs as one rounding in double precision would:
  // values around each step's midpoint, near the range's ends, tiny, huge and not numbers.
  std::vector<float> mixed;
  // Near the ends of the range a float cannot hold a quarter step and rounds it when the sum is
  // made. This does no harm, since the expected value is worked out from the float as stored.
  for (int32_t step : {0, 1, -1, 2, -3, 4095, -65536, 8388606, -8388607, 8388607, -8388608}) {
    for (float offset : {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f}) mixed.push_back((static_cast<float>(step) + offset) * kStep);
  }
  for (float odd : {1e-40f, -1e-40f, 1e-30f, 3e38f, -3e38f, inf, -inf, std::nanf(""), -std::nanf(""), 1.0f + kStep})
    mixed.push_back(odd);
  uint32_t seed = 12345;
  for (int i = 0; i < 4000; ++i) {
    // The fixed seed and the wrapping unsigned arithmetic give the same sequence on every run, so
    // a failing sample number can be found again.
    seed = seed * 1664525u + 1013904223u;
    float value;
    std::memcpy(&value, &seed, 4);
    // Odd turns use the raw bits as a float, which reaches every magnitude and also infinities and
    // NaN. Even turns give multiples of half a step between about -2 and 2, so that many are ties
    // and about half have to be clamped.
    mixed.push_back(i % 2 ? value : static_cast<float>(static_cast<int32_t>(seed) >> 6) * kStep * 0.5f);
  }
  std::vector<BYTE> packedMixed(3 * mixed.size());
  PackFloatsTo24(mixed.data(), packedMixed.data(), mixed.size());
  for (size_t i = 0; i < mixed.size(); ++i) {
    // The product is exact in double, so nearbyint rounds only once, with ties to even in the
    // default rounding mode. NaN is replaced beforehand because clamp would pass it through, and
    // its conversion to an integer is undefined.
    const double scaled = std::isnan(mixed[i]) ? -8388608.0 : std::nearbyint(static_cast<double>(mixed[i]) * 8388608.0);
    const auto expected = static_cast<int32_t>(std::clamp(scaled, -8388608.0, 8388607.0));
    const BYTE* at = packedMixed.data() + 3 * i;
    const int32_t got = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                                             static_cast<uint32_t>(at[2]) << 24) >> 8;
    // Stops at the first wrong sample, as there are over 4000 of them.
    ASSERT_EQ(got, expected) << "sample " << i << ": " << mixed[i];
  }
  std::vector<BYTE> all(3 * 4096);
  std::vector<float> floats(4096), back(4096);
  // Runs from -8382464 to 8378371 steps, inside the 24-bit range, so nothing is clamped. The odd
  // spacing of 4093 varies all three bytes, and each value is a whole step, so packing and
  // unpacking must return the identical floats.
  for (int i = 0; i < 4096; ++i) floats[static_cast<size_t>(i)] = static_cast<float>((i - 2048) * 4093) * kStep;
  PackFloatsTo24(floats.data(), all.data(), floats.size());
  UnpackPacked24(all.data(), back.data(), back.size());
  EXPECT_EQ(back, floats);
}
