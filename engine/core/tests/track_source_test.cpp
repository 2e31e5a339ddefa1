// Track sample sources: range sources with and without their loop flag, position control, and the
// playback source that enters the song's loop range and wraps at its end.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// Each test starts from a new song whose single stereo track holds a 3000-frame ramp at frame 0.
// The samples are 16 bits wide, so one frame is 4 bytes in the byte counts below.
class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMultiTrack(song_.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(song_->CreateTrack(nullptr, 2, track_.ReleaseAndGetAddressOf(), -1), S_OK);
    ASSERT_EQ(track_->InsertStreamInstance(MakeRamp(3000).Get(), 0, 0), S_OK);
    ASSERT_EQ(song_.As(&selection_), S_OK);
  }
  // Uses EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns one.
  ComPtr<ITrackSampleSource> Source(LONG kind) {
    ComPtr<ITrackSampleSource> source;
    EXPECT_EQ(track_->GetSampleSource(source.ReleaseAndGetAddressOf(), kind), S_OK);
    return source;
  }
  // The position starts at -1, so a call that reports success without writing can't pass for frame
  // 0.
  static int64_t PositionOf(ITrackSampleSource* source) {
    ComPtr<IPositionControl> control;
    EXPECT_EQ(source->QueryInterface(IID_IPositionControl, control.ReleaseAndGetVoidAddressOf()), S_OK);
    int64_t position = -1;
    EXPECT_EQ(control->GetPosition(&position), S_OK);
    return position;
  }
  static void MoveTo(ITrackSampleSource* source, int64_t position) {
    ComPtr<IPositionControl> control;
    source->QueryInterface(IID_IPositionControl, control.ReleaseAndGetVoidAddressOf());
    EXPECT_EQ(control->SetPosition(&position), S_OK);
  }
  // Eight guard bytes of 0xEE follow the requested size, so a source that writes past its buffer
  // is caught here. Only the first `got` bytes of the result count as read.
  static std::vector<BYTE> Read(ITrackSampleSource* source, DWORD bytes, DWORD* got) {
    std::vector<BYTE> buffer(bytes + 8, 0xEE);
    EXPECT_EQ(source->Read(buffer.data(), bytes, got), S_OK);
    for (size_t i = bytes; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    buffer.resize(bytes);
    return buffer;
  }

  ComPtr<IMultiTrack> song_;
  ComPtr<ITrack> track_;
  ComPtr<IMultiTrackSelection> selection_;
};

TEST_F(Sources, OneSourcePerKindWhileHeld) {
  ComPtr<ITrackSampleSource> a = Source(0), b = Source(0), playback = Source(kPlaybackSourceKind);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(a.Get(), playback.Get());
  // Both references must go before the next request, as a source that is still held would be
  // handed out again.
  a.Reset();
  b.Reset();
  ComPtr<ITrackSampleSource> again = Source(0);  // made anew from the current selection
  EXPECT_EQ(PositionOf(again.Get()), 0);
  LONG flag = 0;
  EXPECT_EQ(playback->GetLoopFlag(&flag), E_NOTIMPL);
  EXPECT_EQ(track_->GetSampleSource(nullptr, 0), E_POINTER);
}

TEST_F(Sources, RangeSourceStopsAtItsEndUnlessItLoops) {
  // Set before the source is requested, since a range source takes its range from the selection
  // when it is made.
  selection_->SetSelection(100, 200);
  ComPtr<ITrackSampleSource> source = Source(0);
  EXPECT_EQ(PositionOf(source.Get()), 100);
  DWORD got = 0;
  auto bytes = Read(source.Get(), 800, &got);
  // The range has 100 frames of 4 bytes, so 400 of the 800 bytes arrive. The next read still
  // succeeds but returns 0 bytes, which is how the end shows.
  EXPECT_EQ(got, 400u);
  EXPECT_EQ(Sample16(bytes, 0), RampValue(100, 0));
  EXPECT_EQ(PositionOf(source.Get()), 200);
  Read(source.Get(), 800, &got);
  EXPECT_EQ(got, 0u);

  source->SetLoopFlag(1);
  source->Rewind();
  bytes = Read(source.Get(), 800, &got);
  // 200 frames are two passes over the range. Sample 199 is the right channel of frame 199, and
  // sample 200 is the left channel of frame 100 again.
  EXPECT_EQ(got, 800u);
  EXPECT_EQ(Sample16(bytes, 199), RampValue(199, 1));
  EXPECT_EQ(Sample16(bytes, 200), RampValue(100, 0));
  EXPECT_EQ(Sample16(bytes, 399), RampValue(199, 1));
  // After exactly two passes the source rests at the end of the range instead of already standing
  // at 100.
  EXPECT_EQ(PositionOf(source.Get()), 200);
}

TEST_F(Sources, PositionsAreClampedToTheRange) {
  ComPtr<ITrackSampleSource> source = Source(0);
  const int64_t start = 10, end = 20;
  ASSERT_EQ(source->SetLoopRange(&start, &end), S_OK);
  MoveTo(source.Get(), -5);
  EXPECT_EQ(PositionOf(source.Get()), 10);
  MoveTo(source.Get(), 50);
  // The end itself is a valid position, so 50 becomes 20 and not 19.
  EXPECT_EQ(PositionOf(source.Get()), 20);
  // A negative end reaches to the end of the song.
  const int64_t open = -1;
  source->SetLoopRange(&start, &open);
  int64_t s = 0, e = 0;
  source->GetLoopRange(&s, &e);
  EXPECT_EQ(e, 3000);
  // The multitrack moves every playback source.
  ComPtr<ITrackSampleSource> playback = Source(kPlaybackSourceKind);
  ComPtr<IPositionControl> songPosition;
  song_.As(&songPosition);
  const int64_t at = 1234;
  ASSERT_EQ(songPosition->SetPosition(&at), S_OK);
  EXPECT_EQ(PositionOf(playback.Get()), 1234);
}

TEST_F(Sources, PlaybackEntersTheLoopRangeAndWrapsAtItsEnd) {
  const int64_t loopStart = 1000, loopEnd = 2000;
  song_->SetLoopRange(&loopStart, &loopEnd);
  song_->SetLoopMode(1);
  ComPtr<ITrackSampleSource> source = Source(kPlaybackSourceKind);
  MoveTo(source.Get(), 500);
  DWORD got = 0;
  const DWORD block = 250 * 4;
  // Six reads of 250 frames go from 500 through the loop start at 1000 up to 2000. Arriving at the
  // loop end doesn't wrap yet, so the last expected position is 2000.
  for (int64_t expected = 750; expected <= 2000; expected += 250) {
    Read(source.Get(), block, &got);
    ASSERT_EQ(got, block);
    ASSERT_EQ(PositionOf(source.Get()), expected);
  }
  // The wrap happens at the start of this read: it delivers frames 1000 to 1249 and leaves the
  // position at 1250.
  const auto wrapped = Read(source.Get(), block, &got);
  EXPECT_EQ(got, block);
  EXPECT_EQ(Sample16(wrapped, 0), RampValue(1000, 0));
  EXPECT_EQ(PositionOf(source.Get()), 1250);
}

TEST_F(Sources, PlaybackEndsWithAShortBlockWhenNotLooping) {
  ComPtr<ITrackSampleSource> source = Source(kPlaybackSourceKind);
  MoveTo(source.Get(), 2900);
  DWORD got = 0;
  Read(source.Get(), 1000, &got);
  EXPECT_EQ(got, 400u);  // the song ends at 3000
  Read(source.Get(), 1000, &got);
  EXPECT_EQ(got, 0u);
  // Past the clip but inside the range, blocks are full of silence.
  selection_->SetSelection(0, 5000);
  // Without this the old source would still be held while the next one is requested, and the track
  // would hand back the same object.
  source.Reset();
  source = Source(kPlaybackSourceKind);
  MoveTo(source.Get(), 2990);
  // 100 frames from 2990 are 10 frames of ramp and 90 of silence. Sample 19 is the right channel
  // of frame 2999, and sample 20 is the first silent one.
  const auto bytes = Read(source.Get(), 400, &got);
  EXPECT_EQ(got, 400u);
  EXPECT_EQ(Sample16(bytes, 19), RampValue(2999, 1));
  EXPECT_EQ(Sample16(bytes, 20), 0);
}

}  // namespace
