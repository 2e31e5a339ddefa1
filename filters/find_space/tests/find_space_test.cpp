// The find-space detection on synthetic blocks, and the filter behind the graph source over
// sox-made tone and silence.
#include <gtest/gtest.h>

#include "com/task_memory.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/find_space/find_space_interface.h"
#include "filters/find_space/space_detector.h"
#include "filters/graph_source/graph_source_interface.h"

namespace filtertest {
namespace {

std::vector<int16_t> Block(DWORD frames, WORD channels, int16_t value) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

void Feed(SpaceDetector& d, const std::vector<int16_t>& block) {
  d.Step(block.data(), static_cast<DWORD>(block.size() * 2));
}

TEST(SpaceDetector, ArmingCountFollowsTheBufferSize) {
  struct Case {
    LONG silenceMs;
    LONG bufferBytes;
    LONG blocks;
  };
  const Case cases[] = {
      {500, 17640, 5},       // the graph source's 100 ms buffers
      {500, 4400, 20},
      {500, 100000000, 1},   // the formula's 0 is taken as one block
      {30000, 17640, 300},   // past 32 bits on the way
  };
  for (const Case& c : cases) {
    SpaceDetector d;
    d.SetParameters(200, 3000, c.silenceMs);
    d.Start(2, 44100, c.bufferBytes);
    EXPECT_EQ(d.BlocksNeeded(), c.blocks) << c.bufferBytes;
  }
}

TEST(SpaceDetector, FindsWhereSoundResumesAfterEnoughQuietBlocks) {
  SpaceDetector d;
  d.SetParameters(200, 3000, 500);
  d.Start(2, 44100, 4400 * 50);  // one block is enough: two are still needed to arm
  const auto quiet = Block(1100, 2, 0);
  const auto loud = Block(1100, 2, 1000);
  Feed(d, quiet);
  Feed(d, loud);  // one quiet block: not armed
  EXPECT_TRUE(d.Points().empty());
  Feed(d, quiet);
  Feed(d, quiet);
  Feed(d, loud);  // armed after two: found at the fifth block
  Feed(d, quiet);
  Feed(d, loud);  // interrupted: the count restarts
  Feed(d, quiet);
  Feed(d, quiet);  // trailing quiet: nothing
  ASSERT_EQ(d.Points(), (std::vector<int64_t>{4 * 2200}));
  EXPECT_EQ(d.Points()[0] / 2, 4 * 1100) << "a 4400-byte stereo block advances 1100 frames";
}

TEST(SpaceDetector, FloorLimitAndTheLargestMagnitude) {
  struct Case {
    LONG floor, limit;
    std::vector<int16_t> values;  // one stereo frame
    bool loud;
  };
  const Case cases[] = {
      {200, 3000, std::vector<int16_t>(4000, 200), false},  // at the floor adds nothing however many
      {200, 0, {0, 0}, false},             // digital silence is quiet for any limit >= 0
      {200, -1, {0, 0}, true},             // a negative limit makes every block loud
      {200, 65535, {-32768, 0}, true},     // -32768 adds 32768
      {200, 65536, {-32768, 0}, false},
      {0, 3000, {0, 1501}, true},          // any channel makes the block loud
  };
  for (const Case& c : cases) {
    SpaceDetector d;
    d.SetParameters(c.floor, c.limit, 500);
    d.Start(2, 44100, 100000000);  // arms after two quiet blocks
    Feed(d, Block(1, 2, 0));
    Feed(d, Block(1, 2, 0));
    if (c.limit < 0) {
      EXPECT_TRUE(d.Points().empty());
      continue;
    }
    Feed(d, c.values);
    EXPECT_EQ(d.Points().size(), c.loud ? 1u : 0u) << c.limit << " " << c.values[0];
  }
}

TEST(SpaceDetector, ANegativeLimitFindsNothing) {
  SpaceDetector d;
  d.SetParameters(200, -1, 500);
  d.Start(1, 44100, 4);
  for (int i = 0; i < 10; ++i) Feed(d, Block(10, 1, 0));
  EXPECT_TRUE(d.Points().empty());
}

class FindSpaceTest : public FilterTest {
 protected:
  FilterLibrary findLib{"VsFindSpace"};
  FilterLibrary sourceLib{"VsGraphSource"};
};

TEST_F(FindSpaceTest, FindsTheResumePositionsBehindTheGraphSource) {
  const std::vector<std::string> format{"-r", "44100", "-n", "-b", "16", "-c", "2"};
  auto piece = [&](const std::string& name, const std::string& seconds, const std::string& volume) {
    std::vector<std::string> args = format;
    args.insert(args.end(), {"OUT", "synth", seconds, "sine", "440", "vol", volume});
    return Sox(name, args);
  };
  const std::string lead = piece("lead.wav", "0.7", "0");
  const std::string tone = piece("tone.wav", "1.0", "0.5");
  const std::string gap = piece("gap.wav", "0.8", "0");
  const std::string tone2 = piece("tone2.wav", "0.5", "0.5");
  const std::string tail = piece("tail.wav", "0.6", "0");
  const std::string all = Sox("all.wav", {lead, tone, gap, tone2, tail, "OUT"});
  Song song;
  song.Add(all);

  PlayingSource playing(sourceLib, song.multitrack.Get());
  ComPtr<IBaseFilter> source = playing.filter;
  ComPtr<IGraphSource> gs = playing.control;
  ASSERT_EQ(gs->SetBufferLength(100), S_OK);
  ASSERT_EQ(gs->SetOutputBits(16), S_OK);
  ComPtr<IBaseFilter> finder = findLib.Create(CLSID_FindSpace);
  ComPtr<IFindSpace> find;
  ASSERT_EQ(finder.As(&find), S_OK);
  EXPECT_EQ(find->SetSpaceParameters(200, 3000, 500), 0);
  Graph graph;
  ASSERT_EQ(graph.Chain({source.Get(), finder.Get()}), S_OK);
  ASSERT_EQ(graph.RunToEnd(), EC_COMPLETE);
  // Sound resumes at 0.7 s and at 2.5 s; the trailing silence gives nothing.
  ASSERT_EQ(find->GetSpaceCount(), 2);
  EXPECT_EQ(find->GetSpacePosition(0) / 2, 30870);
  EXPECT_EQ(find->GetSpacePosition(1) / 2, 110250);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(finder.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_FindSpacePropertyPage);
  CoTaskMemFree(ids.pElems);
}

TEST_F(FindSpaceTest, RefusesEverythingButSixteenBitPcm) {
  ComPtr<IBaseFilter> finder = findLib.Create(CLSID_FindSpace);
  ComPtr<IPin> in = PinOf(finder.Get(), PINDIR_INPUT);
  struct Case {
    bool isFloat;
    WORD bits;
    bool extensible;
    bool accepted;
  };
  const Case cases[] = {
      {false, 16, false, true}, {false, 16, true, true}, {false, 8, false, false},
      {false, 24, false, false}, {false, 32, false, false}, {true, 32, false, false},
  };
  for (const Case& c : cases) {
    WaveFormat format;
    if (c.isFloat) {
      format.SetFloat32(44100, 2);
    } else if (c.extensible) {
      format.SetExtensiblePcm(44100, c.bits, 2, 0, 0);
    } else {
      format.SetPcm(44100, c.bits, 2);
    }
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&GUID_NULL);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(format.Bytes(), format.GetSize());
    EXPECT_EQ(in->QueryAccept(&mt) == S_OK, c.accepted) << c.bits << " " << c.isFloat;
  }
}

}  // namespace
}  // namespace filtertest
