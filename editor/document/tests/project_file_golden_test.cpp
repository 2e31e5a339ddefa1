// Generations 2 and 1 against files made from their layouts: every channel a track of the file,
// labels once per channel, and back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "editor/document/command_steps.h"
#include "editor/document/project_header.h"
#include "editor/document/track_commands.h"
#include "project_file_support.h"
#include "testing/test_support.h"

using namespace projtest;
using namespace project_test;
using vs::editortest::Difference;
using vs::editortest::TakeState;

namespace {

// A document with one stereo and one mono track is saved as generation 2 and as generation 1, and
// each file must equal, byte for byte, one assembled here from the layout structs. The assembled
// file is then loaded into another document, whose state must match what Kept derives from the
// saved one. Expected values are worked out by hand from SplitSpec, so a change there has to be
// carried into SplitMarkers and both tests. The last test checks the gain conversion that
// generation 1 levels depend on.
const char* const kCreator = "VelnorSound 5.00H R4";

// A stereo track and a mono one with a label each, a cue for all tracks and a section on the mono.
DocSpec SplitSpec(DWORD rate) {
  // The mono track ends at 50 + 800 = 850, inside the stereo track's 1200, so both tests expect a
  // project length of 1200.
  DocSpec spec;
  spec.rate = rate;
  TrackSpec stereo;
  stereo.channels = 2;
  stereo.frames = 1200;
  stereo.seed = 71;
  stereo.volume = 0.5f;
  stereo.group = 4;
  stereo.colour = 0x00204060;
  stereo.mute = true;
  stereo.stretched = true;
  stereo.silenced = 1;
  TrackSpec mono;
  mono.frames = 800;
  mono.start = 50;
  mono.seed = 72;
  mono.pan = 0.25f;
  mono.solo = true;
  spec.tracks = {stereo, mono};
  spec.labels = {"Pads", "Bass"};
  spec.markers = {{1, -1, 300, 300, "CUE-0001"}, {2, 1, 100, 600, "SECTION-0001"}};
  return spec;
}

// Channel c of interleaved 16-bit frames, and of interleaved 8-byte peak entries.
Bytes Channel(const Bytes& interleaved, size_t unit, int channels, int c) {
  // Starts at the channel's own unit and strides over whole frames: for 16-bit stereo and c = 1 it
  // takes bytes 2-3, 6-7 and so on. An incomplete unit at the end is dropped.
  Bytes out;
  for (size_t at = unit * c; at + unit <= interleaved.size(); at += unit * channels)
    out.insert(out.end(), interleaved.begin() + at, interleaved.begin() + at + unit);
  return out;
}

// Track numbers here count channels: the stereo track becomes 0 and 1, so the section on document
// track 1 moves to 2. The stereo label is doubled with a side suffix, the mono one stays plain.
// The order is part of the expected bytes.
std::vector<Marker> SplitMarkers() {
  return {{3, 1, -1, 300, 300, "CUE-0001"}, {0, 0, 0, 0, 0, "Pads - L"}, {0, 0, 1, 0, 0, "Pads - R"},
          {0, 0, 2, 0, 0, "Bass"}, {4, 2, 2, 100, 600, "SECTION-0001"}};
}

// Takes the values of a newly inserted track from a real document, so Kept needs no copy of the
// defaults. The command is executed directly, without the history.
DocumentState FreshMono() {
  TestDocument scratch;
  ComPtr<IEditCommand> insert = NewCommand<InsertTrackCommand>(nullptr, &scratch, 1, -1);
  insert->Execute();
  return TakeState(scratch);
}

class ProjectFileGolden : public ::testing::Test {
 protected:
  void SetUp() override { vs::editortest::UseStoreFolder(); }
};

}  // namespace

TEST_F(ProjectFileGolden, Generation2SplitsTracksIntoChannelsAndComesBackAsMonoTracks) {
  const DocSpec spec = SplitSpec(44100);
  TestDocument doc(spec.rate, spec.bits);
  Build(doc, spec);
  FillHeader(doc);
  const std::string path = PathFor("golden2.vls");
  ASSERT_EQ(SaveFrom(doc, path, 2), 1);

  Project2 p;
  p.rate = 44100;
  p.length = 1200;
  p.creator = kCreator;
  // These 48 bytes are the workspace, whose 48000 is separate from the project's own rate of
  // 44100. The 9 lies at offset 44 here and is looked for at 54 in the loaded header.
  p.workspace = Writer().U32(512).U32(3).U32(0x25).U32(2).U32(0x40390000).U32(0x11).U32(48000).U16(16).U16(2).U16(1)
                    .Zeros(10).U16(9).U16(1).bytes;
  const Bytes stereoData = SamplesOf(spec.tracks[0], 16);
  const Bytes stereoPeaks = EnginePeaks(doc, 0);
  for (int c = 0; c < 2; ++c) {
    Track2 t;
    // Fractions are stored in ten-thousandths: volume 0.5 gives 5000, and the mono track's pan
    // 0.25 gives 2500. The two halves of the stereo track are panned fully left and right.
    t.volume = 5000;
    t.pan = c == 0 ? -10000 : 10000;
    t.mute = '1';
    t.stretched = '1';
    t.length = 1200;
    t.group = 4;
    t.colour = 0x00204060;
    t.data = Channel(stereoData, 2, 2, c);
    t.peaks = Channel(stereoPeaks, 8, 2, c);
    p.tracks.push_back(t);
  }
  Track2 mono;
  mono.pan = 2500;
  mono.solo = '1';
  mono.start = 50;
  mono.length = 800;
  mono.group = 0;
  // The spec sets no colour for this track, so the file must carry the one the document gave it.
  mono.colour = doc.GetTrackColor(1);
  mono.data = SamplesOf(spec.tracks[1], 16);
  mono.peaks = EnginePeaks(doc, 1);
  p.tracks.push_back(mono);
  p.markers = SplitMarkers();
  const Bytes expected = MakeGeneration2(p);
  const std::vector<uint8_t> written = ReadBytes(path);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);

  const std::string made = PathFor("made2.vls");
  Save(made, expected);
  // Starts with another rate and sample size than the file's, so loading has to replace a format
  // already set.
  TestDocument loaded(8000, 8);
  ASSERT_EQ(LoadInto(loaded, made, 2), 1);
  DocumentState kept = Kept(TakeState(doc), 2, FreshMono(), spec.tracks);
  kept.tracks[0].silenced = kept.tracks[1].silenced = 0;  // generation 2 keeps no silenced value
  EXPECT_EQ(Difference(kept, TakeState(loaded), false, true), "");
  // Pairs of mute and solo: both halves inherit the stereo track's mute, and the solo moves to the
  // third track.
  const std::vector<std::pair<LONG, LONG>> bits = {{1, 0}, {1, 0}, {0, 1}};
  EXPECT_EQ(MuteSolo(loaded), bits);
  MarkerRecord label;
  ASSERT_TRUE(loaded.GetTrackLabel(1, &label));
  EXPECT_STREQ(label.name, "Pads - R");
  EXPECT_EQ(ProjectHeader::Reader(loaded.GetHeaderBlock()).U16At(54), 9u);
  EXPECT_EQ(ProjectHeader::Reader(loaded.GetHeaderBlock()).U32At(12) & 0x7F, 0x25u);
}

TEST_F(ProjectFileGolden, Generation1WritesTheFlatLayoutAndReadsItBack) {
  const DocSpec spec = SplitSpec(48000);
  TestDocument doc(spec.rate, spec.bits);
  Build(doc, spec);
  FillHeader(doc);
  const std::string path = PathFor("golden1.vls");
  ASSERT_EQ(SaveFrom(doc, path, 1), 1);

  Project1 p;
  p.rate = 48000;
  p.bits = 16;
  p.length = 1200;
  p.markerOffset = true;
  // Two bytes shorter than the generation 2 workspace. The 5 at offset 34 and the 9 at 44 are
  // expected ten bytes further on in the loaded header, at 44 and 54, while the leading 512 moves
  // by four.
  p.block = Writer().U32(512).U32(3).U32(0x25).U32(2).U32(0x40390000).U32(0x11).U32(48000).U16(16).U16(2).U16(1)
                .U8(5).U8(0).U32(0).U32(0).U16(9).bytes;
  const Bytes stereoData = SamplesOf(spec.tracks[0], 16);
  // Half gain is 20 * log10(0.5) = -6.02 decibels, stored as -602.
  const int32_t half = projfmt::GainToHundredths(5000.0);
  EXPECT_EQ(half, -602);
  for (int c = 0; c < 2; ++c) {
    Track1 t;
    t.level = half;
    t.pan = c == 0 ? -10000 : 10000;
    t.mute = '1';
    t.colour = 0x00204060;
    t.data = Channel(stereoData, 2, 2, c);
    p.tracks.push_back(t);
  }
  Track1 mono;
  mono.pan = 2500;
  mono.start = 50;
  mono.colour = doc.GetTrackColor(1);
  mono.data = SamplesOf(spec.tracks[1], 16);
  p.tracks.push_back(mono);
  p.markers = SplitMarkers();
  const Bytes expected = MakeGeneration1(p);
  const std::vector<uint8_t> written = ReadBytes(path);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(projfmt::DetectGeneration(path.c_str()), 1);

  const std::string made = PathFor("made1.vls");
  Save(made, expected);
  TestDocument loaded;
  ASSERT_EQ(LoadInto(loaded, made, 1), 1);
  EXPECT_TRUE(loaded.host.messageBoxes.empty());
  EXPECT_EQ(Difference(Kept(TakeState(doc), 1, FreshMono(), spec.tracks), TakeState(loaded), false, true), "");
  // The legacy workspace: the header cleared, its size word 1014, the fields from the block.
  const BYTE* header = loaded.GetHeaderBlock();
  EXPECT_EQ(ProjectHeader::Reader(header).U32At(0), 1014u);
  EXPECT_EQ(ProjectHeader::Reader(header).U32At(4), 512u);
  EXPECT_EQ(ProjectHeader::Reader(header).U32At(12), 0x25u);
  EXPECT_EQ(header[44], 5);
  EXPECT_EQ(ProjectHeader::Reader(header).U16At(54), 9u);
}

TEST_F(ProjectFileGolden, HundredthsOfADecibel) {
  struct Row {
    double gain;
    int32_t hundredths;
  };
  // Unity gain is 10000. A gain of 1 is exactly -80 decibels, which is also the floor for zero and
  // negative gains, where no logarithm exists.
  const Row rows[] = {{10000, 0}, {5000, -602}, {20000, 602}, {1, -8000}, {0, -8000}, {-5, -8000}, {100000, 2000}};
  for (const Row& row : rows) EXPECT_EQ(projfmt::GainToHundredths(row.gain), row.hundredths) << row.gain;
  EXPECT_DOUBLE_EQ(projfmt::HundredthsToGain(0), 10000.0);
  EXPECT_NEAR(projfmt::HundredthsToGain(-602), 5000.0, 1.0);
  // The cap starts before the formula reaches it: 349 still gives 14945.1, but 350 would give
  // about 14962 and reads as 15000. A gain of 20000, written as 602, therefore comes back as
  // 15000.
  EXPECT_NEAR(projfmt::HundredthsToGain(349), 14945.1, 0.1);
  // The cap: 350 and above read as 15000.
  for (const int32_t capped : {350, 351, 602, 2000}) EXPECT_DOUBLE_EQ(projfmt::HundredthsToGain(capped), 15000.0);
}
