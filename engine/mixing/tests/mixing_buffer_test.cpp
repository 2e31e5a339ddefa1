// The mixing buffer over a multitrack of the song model: which tracks take part, their channel
// offsets in routing mode, the master gain, silence, and blocks beyond the capacity.
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "engine/core/tests/song_test_support.h"
#include "engine/mixing/mixing_buffer.h"
#include "engine/mixing/tests/song_fixture.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;
using Samples = std::vector<int16_t>;

// The returned buffer is not prepared yet: until Prepare succeeds, MixTracks answers E_UNEXPECTED,
// as BlocksAndFailures checks.
ComPtr<IMixingBuffer> MakeBuffer() {
  ComPtr<IMixingBuffer> buffer;
  EXPECT_EQ(CreateMixingBuffer(buffer.ReleaseAndGetAddressOf()), S_OK);
  return buffer;
}

// `samples` counts single values over all output channels, `frames` counts frames, so two frames
// of four channels need 8 and 2. The 0x5555 fill serves twice: the last four values are a guard
// behind the block, and inside the block it makes expected zeros prove that silence was really
// written.
Samples Mix(IMixingBuffer* buffer, size_t samples, LONG frames) {
  Samples out(samples + 4, 0x5555);
  EXPECT_EQ(buffer->MixTracks(out.data(), frames), S_OK);
  EXPECT_EQ(Samples(out.end() - 4, out.end()), Samples(4, 0x5555)) << "written past the block";
  out.resize(samples);
  return out;
}

TEST(MixingBuffer, RoutingPlacesTracksSideBySide) {
  Song song(16);
  ITrack* a = song.Add(1);
  // With gains applied, volume 0.5 and pan 1 would turn the first frame's 10, 20 into 0, 10; the
  // test expects 10, 20.
  ITrack* b = song.Add(2, {0.5f, 1.0f, 0, 0, 0});  // routing applies no gain
  ITrack* c = song.Add(1);
  auto buffer = MakeBuffer();
  // Four outputs hold exactly the 1 + 2 + 1 channels of the tracks. The 0 after the capacity of 8
  // frames selects routing instead of mixing.
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 4, 16, 8, 0, 0, 0, 1, 5), S_OK);
  const Samples blockA{1, 2}, blockB{10, 20, 30, 40}, blockC{-1, -2};
  ASSERT_EQ(buffer->SetSourceBuffer(Song::Id(a), blockA.data()), S_OK);
  ASSERT_EQ(buffer->SetSourceBuffer(Song::Id(b), blockB.data()), S_OK);
  ASSERT_EQ(buffer->SetSourceBuffer(Song::Id(c), blockC.data()), S_OK);
  // Offsets 0, 1 and 3.
  EXPECT_EQ(Mix(buffer.Get(), 8, 2), (Samples{1, 10, 20, -1, 2, 30, 40, -2}));
}

// Tracks whose channels would lie beyond the output frame are left out, never written past it.
TEST(MixingBuffer, RoutedTracksThatDoNotFitAreLeftOut) {
  Song song(16);
  ITrack* a = song.Add(2);
  ITrack* b = song.Add(2);
  auto buffer = MakeBuffer();
  // The first track fills both outputs, so the second would start at channel 2 of a two-channel
  // frame. Prepare still succeeds; the omission shows only when a block is offered for that track.
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 16, 4, 0, 0, 0, 0, 5), S_OK);
  // The 100s are easy to spot: mixed in they would change 7 and 8, written past the frame they
  // would hit the guard in Mix.
  const Samples blockA{7, 8}, blockB{100, 100};
  EXPECT_EQ(buffer->SetSourceBuffer(Song::Id(a), blockA.data()), S_OK);
  EXPECT_EQ(buffer->SetSourceBuffer(Song::Id(b), blockB.data()), kMixingBufferUnknownTrack);
  EXPECT_EQ(Mix(buffer.Get(), 2, 1), (Samples{7, 8}));
}

TEST(MixingBuffer, MasterVolume) {
  const struct {
    float master;
    BOOL applyMix, useMaster;
    // Two mono frames, 100 and -100. Mixing puts each on both sides, so master 0.5 gives 50, 50,
    // -50, -50; routing keeps one value per frame.
    Samples expected;
  } cases[] = {
      {0.5f, 1, 1, {50, 50, -50, -50}},
      {0.5f, 1, 0, {100, 100, -100, -100}},
      {0.5f, 0, 1, {100, -100}},  // routing: no gain at all
      {0.0f, 1, 1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Song song(16);
    ITrack* track = song.Add(1);
    song.multitrack->SetMasterVolume(c.master);
    auto buffer = MakeBuffer();
    // Routing gives the mono track a single output channel, while the mix spreads it over two.
    const WORD outputs = c.applyMix ? 2 : 1;
    ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), outputs, 16, 4, c.applyMix, 0, 0, c.useMaster, 5), S_OK);
    const Samples block{100, -100};
    buffer->SetSourceBuffer(Song::Id(track), block.data());
    EXPECT_EQ(Mix(buffer.Get(), c.expected.size(), 2), c.expected) << c.master << " " << c.applyMix << c.useMaster;
  }
}

TEST(MixingBuffer, TrackFilters) {
  Song song(8);
  ITrack* selected = song.Add(1);
  ITrack* silenced = song.Add(1);
  ITrack* other = song.Add(1);
  // Clearing flag 1 takes this track out under filters 1 and 3; filter 0 ignores the flag.
  other->SetFlag(1, 0);
  silenced->SetSilenced(1);
  // 8-bit samples are unsigned around 128, so 138 stands for +10 and each track taking part raises
  // the output by 10.
  const std::vector<uint8_t> block{138};
  auto mixWith = [&](LONG filter) {
    auto buffer = MakeBuffer();
    EXPECT_EQ(buffer->Prepare(song.multitrack.Get(), 1, 8, 4, 1, 0, filter, 1, 5), S_OK);
    int taking = 0;
    // Only tracks that Prepare took in answer S_OK, so the sum counts them.
    for (ITrack* t : {selected, silenced, other}) taking += buffer->SetSourceBuffer(Song::Id(t), block.data()) == S_OK;
    std::vector<uint8_t> out(1);
    EXPECT_EQ(buffer->MixTracks(out.data(), 1), S_OK);
    return std::pair<int, int>{taking, out[0]};
  };
  // Three tracks give 128 + 3 x 10 = 158. Filter 1 drops the unflagged track, and filter 3 drops
  // the silenced one as well.
  EXPECT_EQ(mixWith(0), (std::pair<int, int>{3, 158}));
  EXPECT_EQ(mixWith(1), (std::pair<int, int>{2, 148}));
  EXPECT_EQ(mixWith(3), (std::pair<int, int>{1, 138}));
  // No selected track: nothing is mixed and the output is silence.
  for (ITrack* t : {selected, silenced}) t->SetFlag(1, 0);
  // An empty mix is still a success and writes the 8-bit midpoint, not 0.
  EXPECT_EQ(mixWith(1), (std::pair<int, int>{0, 128}));
}

TEST(MixingBuffer, PanBypassReachesOnlyLaterPreparations) {
  Song song(16);
  ITrack* track = song.Add(1, {0.5f, 1.0f, 0, 0, 0});
  auto buffer = MakeBuffer();
  const Samples block{100};
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 16, 4, 1, 0, 0, 0, 5), S_OK);
  // Set after Prepare, the bypass leaves the current mix alone: pan 1 at volume 0.5 still gives
  // gains 0 and 0.5.
  buffer->SetPanBypass(1);
  buffer->SetSourceBuffer(Song::Id(track), block.data());
  EXPECT_EQ(Mix(buffer.Get(), 2, 1), (Samples{0, 50}));
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 16, 4, 1, 0, 0, 0, 5), S_OK);
  buffer->SetSourceBuffer(Song::Id(track), block.data());
  // The bypass removes the pan only; the volume of 0.5 stays, now on both sides.
  EXPECT_EQ(Mix(buffer.Get(), 2, 1), (Samples{50, 50}));
}

TEST(MixingBuffer, BlocksAndFailures) {
  Song song(16);
  ITrack* track = song.Add(2);
  auto buffer = MakeBuffer();
  Samples out(4);
  EXPECT_EQ(buffer->MixTracks(out.data(), 1), E_UNEXPECTED) << "no Prepare yet";
  // A stereo track into a mono mix is refused; 24-bit output is refused.
  EXPECT_EQ(buffer->Prepare(song.multitrack.Get(), 1, 16, 4, 1, 0, 0, 0, 5), E_INVALIDARG);
  EXPECT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 24, 4, 1, 0, 0, 0, 5), E_INVALIDARG);
  EXPECT_EQ(buffer->Prepare(nullptr, 2, 16, 4, 1, 0, 0, 0, 5), E_POINTER);
  // Frames beyond the capacity come out as silence.
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 16, 2, 1, 0, 0, 0, 5), S_OK);
  // Three stereo frames against a capacity of two: 5 and 6 must not reach the output.
  const Samples block{1, 2, 3, 4, 5, 6};
  buffer->SetSourceBuffer(Song::Id(track), block.data());
  EXPECT_EQ(Mix(buffer.Get(), 6, 3), (Samples{1, 2, 3, 4, 0, 0}));
}

// Two tracks read through their playback sources from stream instances and mixed at unity: the
// output is the exact sum, block after block; past the tracks' end the blocks are silence.
TEST(MixingBuffer, TracksReadFromStreamInstances) {
  Song song(16);
  ITrack* a = song.Add(2);
  ITrack* b = song.Add(2, {1.0f, 0.5f, 0, 0, 0});
  ASSERT_EQ(a->InsertStreamInstance(songtest::MakeRamp(100).Get(), 0, 0), S_OK);
  ASSERT_EQ(b->InsertStreamInstance(songtest::MakeRamp(100).Get(), 0, 0), S_OK);
  auto buffer = MakeBuffer();
  // The source kind passed here is the one the test reads from below.
  ASSERT_EQ(buffer->Prepare(song.multitrack.Get(), 2, 16, 64, 1, 0, 0, 1, kPlaybackSourceKind), S_OK);
  std::vector<vs::com::ComPtr<ITrackSampleSource>> sources(2);
  ASSERT_EQ(a->GetSampleSource(sources[0].ReleaseAndGetAddressOf(), kPlaybackSourceKind), S_OK);
  ASSERT_EQ(b->GetSampleSource(sources[1].ReleaseAndGetAddressOf(), kPlaybackSourceKind), S_OK);
  std::vector<Samples> blocks(2, Samples(128));
  int64_t frame = 0;
  for (int block = 0; block < 2; ++block) {
    DWORD got[2] = {};
    for (int t = 0; t < 2; ++t) {
      // A 16-bit stereo frame is 4 bytes, so this asks for 64 frames. The second read gets only
      // the 36 left of 100.
      ASSERT_EQ(sources[t]->Read(blocks[t].data(), 64 * 4, &got[t]), S_OK);
      buffer->SetSourceBuffer(Song::Id(t ? b : a), blocks[t].data());
    }
    // One frame count drives the mix of both tracks, so their reads must be equally long.
    ASSERT_EQ(got[0], got[1]);
    const LONG frames = static_cast<LONG>(got[0] / 4);
    ASSERT_EQ(frames, block == 0 ? 64 : 36);
    const Samples out = Mix(buffer.Get(), 2 * frames, frames);
    // `frame` runs on across the blocks, so the second block is compared with the ramp from frame
    // 64.
    for (LONG i = 0; i < frames; ++i, ++frame) {
      // b at pan 0.5: left x 0.5, truncated; right unchanged.
      const int left = songtest::RampValue(frame, 0), right = songtest::RampValue(frame, 1);
      // The product is cut toward zero before the sum: a left value of 5 gives 5 + 2 = 7, and -5
      // gives -5 - 2 = -7.
      ASSERT_EQ(out[2 * i], static_cast<int16_t>(left + static_cast<int>(left * 0.5))) << frame;
      ASSERT_EQ(out[2 * i + 1], static_cast<int16_t>(2 * right)) << frame;
    }
  }
}

}  // namespace
