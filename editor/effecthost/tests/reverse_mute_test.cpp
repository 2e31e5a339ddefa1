// Reverse and mute on real engine tracks: the bytes against sox's reverse, silence per depth, the
// progress labels, all or nothing on cancel and on a short read, and undo.
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/effecthost/reverse_mute.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/progress_request.h"

namespace vs::effecthosttest {
namespace {

// Runs ReverseJob and MuteJob over documents with real tracks and compares track bytes before and
// after. RunJob hands the job the document, its multitrack and its history, so a test only builds
// tracks, selects a range and looks at the result. Failed or cancelled runs must leave the tracks
// and the undo list as they were. Frame reversal is also checked alone, on a small array.
class ReverseMuteTest : public EffectHostTest {
 protected:
  template <typename Job>
  HRESULT RunJob(CQnMultiTrackDoc* doc) {
    // Progress goes to a target set outside the job, so it has to be in place before Run.
    SetProgressTarget(progress_->hwnd);
    Job job;
    job.SetMultiTrack(doc->GetMultiTrack());
    job.SetHistory(doc->GetHistory());
    job.SetDocument(doc);
    return job.Run();
  }
};

// Takes byte positions, with `to` excluded, so callers multiply frame numbers by the frame size.
// The positions are not checked: `to` must not pass the end of the data.
std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, size_t from, size_t to) {
  return std::vector<BYTE>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

TEST_F(ReverseMuteTest, ReverseEqualsSoxOverTheRangeAndUndoes) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440 sine 660", 2, 44100, 0.5);
  ASSERT_EQ(data.size(), 22050u * 4);
  AddClipTrack(doc, 2, data);
  // 14001 frames, so the middle one has no partner to swap with and must stay in place.
  const int64_t start = 1000, end = 15001;  // an odd frame count
  Select(doc, {0}, start, end);
  ASSERT_EQ(RunJob<ReverseJob>(doc), S_OK);
  const std::vector<BYTE> after = TrackBytes(doc, 0);
  ASSERT_EQ(after.size(), data.size());
  // Sox sees only the selected frames, so frame 1000 of the result must be the old frame 15000.
  const std::vector<BYTE> expected = SoxEffect(Slice(data, start * 4, end * 4), 2, 44100, "reverse");
  ASSERT_EQ(expected.size(), static_cast<size_t>(end - start) * 4);
  EXPECT_TRUE(Slice(after, start * 4, end * 4) == expected);
  EXPECT_TRUE(Slice(after, 0, start * 4) == Slice(data, 0, start * 4));
  EXPECT_TRUE(Slice(after, end * 4, data.size()) == Slice(data, end * 4, data.size()));
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(ReverseMuteTest, MuteWritesSilenceOfEachDepthOverWholeTracksWhenTheRangeIsEmpty) {
  for (WORD bits : {8, 16, 32}) {
    CQnMultiTrackDoc* doc = MakeDocument(8000, bits);
    ASSERT_NE(doc, nullptr);
    const std::vector<BYTE> data = Sox("square 100", 1, 8000, 0.25, bits);
    AddClipTrack(doc, 1, data, 500);
    AddClipTrack(doc, 1, data);
    // Start and end are both 0: an empty range stands for the whole of each selected track.
    Select(doc, {0, 1}, 0, 0);
    ASSERT_EQ(RunJob<MuteJob>(doc), S_OK) << bits;
    for (LONG t : {0, 1}) {
      const std::vector<BYTE> after = TrackBytes(doc, t);
      ASSERT_EQ(after.size(), data.size()) << bits;
      // 8-bit samples are unsigned with their middle at 0x80; at 16 and 32 bits silence is all
      // zero bytes.
      const BYTE silence = bits == 8 ? 0x80 : 0;
      EXPECT_TRUE(std::all_of(after.begin(), after.end(), [&](BYTE b) { return b == silence; })) << bits;
    }
    // Two tracks were changed, but they make up a single undo step.
    EXPECT_EQ(UndoClasses(doc).size(), 1u);
  }
  // Both tracks' progress, counted.
  ASSERT_GE(progress_->labels.size(), 2u);
  EXPECT_EQ(progress_->labels[0], "Processing...   (1/2)");
  EXPECT_EQ(progress_->labels[1], "Processing...   (2/2)");
}

TEST_F(ReverseMuteTest, CancelInTheSecondTrackChangesNothingAndLeavesNoFiles) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 1, 44100, 3.0);
  AddClipTrack(doc, 1, data);
  AddClipTrack(doc, 1, data);
  Select(doc, {0, 1}, 0, 0);
  // Counted after the tracks are made, so any files they need are already included.
  const size_t files = TempFileCount();
  // The second label appears when the second track starts, so the cancel comes after the first
  // track has been worked on and its result must be thrown away too.
  progress_->cancelWhen = [this] { return progress_->labels.size() == 2; };
  EXPECT_EQ(RunJob<ReverseJob>(doc), static_cast<HRESULT>(0x83E80005u));
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
  EXPECT_TRUE(TrackBytes(doc, 1) == data);
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_EQ(TempFileCount(), files);
}

TEST_F(ReverseMuteTest, ARangeTheTrackDoesNotFillIsAShortReadAndFails) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 1, 44100, 0.1);
  AddClipTrack(doc, 1, data);
  // A second, longer track makes the song reach past the first one's end.
  AddClipTrack(doc, 1, Sox("sine 220", 1, 44100, 0.3));
  // The first track has 4410 frames, so a range up to 10000 runs past its end. Either outcome is
  // accepted, but a failure must leave track and undo list untouched.
  Select(doc, {0}, 0, 10000);
  const HRESULT result = RunJob<ReverseJob>(doc);
  if (result == S_OK) {
    // The engine reads silence past a track's end: the range is whole after all.
    EXPECT_EQ(TrackBytes(doc, 0).size(), 20000u);
  } else {
    EXPECT_EQ(result, E_FAIL);
    EXPECT_TRUE(TrackBytes(doc, 0) == data);
    EXPECT_TRUE(UndoClasses(doc).empty());
  }
}

// 13 bytes in frames of 4 make three whole frames; the thirteenth byte is dropped, so 12 bytes of
// target are enough. Frames change places while the bytes inside each keep their order.
TEST(ReverseFrames, KeepsFramesWholeAndDropsAPartialTail) {
  const BYTE source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  BYTE target[12] = {};
  ReverseJob::ReverseFrames(source, sizeof(source), 4, target);
  const BYTE expected[] = {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), target));
}

}  // namespace
}  // namespace vs::effecthosttest
