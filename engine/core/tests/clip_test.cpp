// Clips and segments: edits at segment boundaries and beyond 2^31 frames, the lead, single-sample
// edits, rate changes, channel maps, and saving and loading through the chunk file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/chunk/chunk_file.h"
#include "engine/core/clip.h"
#include "engine/core/clip_records.h"
#include "engine/core/clip_segment.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// Too large for a signed 32-bit position but still below 2^32; the doubled value used further
// down, 6000000000, does not fit in 32 bits at all.
constexpr int64_t kFar = 3000000000LL;  // beyond 2^31

// Segments of a clip that meet end to end from 0, with the clip's end.
int64_t ContiguousEnd(IClip* clip) {
  // The walk starts at 0, so a clip with a lead passes too: its lead is listed as a silence
  // segment with key 0. An empty clip gives 0.
  int64_t end = 0;
  for (const SegmentInfo& s : Segments(clip)) {
    EXPECT_EQ(s.key, end) << "gap or overlap";
    // Taken from the segment's own key instead of adding to the running sum, so one gap is
    // reported once and not again at the segments after it.
    end = s.key + s.length;
  }
  return end;
}

// A clip of three stream segments [0,100) [100,300) [300,350) over ramps of their own.
ComPtr<IClip> ThreeSegments() {
  // The parts have ramps of their own that start again at frame 0, so a source offset in an
  // expected list tells how much was cut from the front of that part.
  ComPtr<IClip> clip = NewClip();
  const int64_t lengths[3] = {100, 200, 50};
  int64_t at = 0;
  for (int64_t n : lengths) {
    ComPtr<IClip> part = ClipOf(MakeRamp(n).Get());
    EXPECT_EQ(clip->InsertClip(part.Get(), at, 0), S_OK);
    at += n;
  }
  return clip;
}

TEST(Clip, LengthCountsTheContentAfterTheLead) {
  ComPtr<IClip> clip = NewClip();
  EXPECT_EQ(LengthOf(clip.Get()), 0);
  ComPtr<IClip> content = ClipOf(MakeRamp(500).Get());
  // Inserting at 1000 into an empty clip turns the 1000 frames before the content into the lead.
  // The lead is listed as a segment but is not counted in the length, which stays 500.
  ASSERT_EQ(clip->InsertClip(content.Get(), 1000, 0), S_OK);
  EXPECT_EQ(LeadOf(clip.Get()), 1000);
  EXPECT_EQ(LengthOf(clip.Get()), 500);
  const auto list = Segments(clip.Get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (SegmentInfo{0, kSilenceSegmentType, 1000, 0}));
  EXPECT_EQ(list[1], (SegmentInfo{1000, kStreamSegmentType, 500, 0}));
}

TEST(Clip, CopyIsContiguousAndPaddedPastTheEnd) {
  ComPtr<IClip> clip = NewClip();
  clip->InsertClip(ClipOf(MakeRamp(500).Get()).Get(), 1000, 0);
  ComPtr<IClip> whole, past;
  // A length of -1 means up to the end. The copy takes the lead along as ordinary content: it has
  // no lead of its own, and its length is 1000 + 500 = 1500.
  ASSERT_EQ(clip->CopyRange(whole.ReleaseAndGetAddressOf(), 0, -1), S_OK);
  EXPECT_EQ(LeadOf(whole.Get()), 0);
  EXPECT_EQ(LengthOf(whole.Get()), 1500);
  EXPECT_EQ(Segments(whole.Get())[0].type, kSilenceSegmentType);

  // The range 1400 to 1700 runs past the clip's end at 1500. Its first 100 frames are ramp frames
  // 400 to 499, hence source offset 400, and the 200 frames with nothing behind them become
  // silence, so the copy has the length asked for.
  ASSERT_EQ(clip->CopyRange(past.ReleaseAndGetAddressOf(), 1400, 300), S_OK);
  const auto list = Segments(past.Get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (SegmentInfo{0, kStreamSegmentType, 100, 400}));
  EXPECT_EQ(list[1], (SegmentInfo{100, kSilenceSegmentType, 200, 0}));
}

TEST(Clip, EditsAtSegmentBoundaries) {
  struct Case {
    const char* name;
    int64_t start, length;
    std::vector<SegmentInfo> expected;
  };
  // Expected segments are key, type, length and source offset, and type 0 is the stream segment
  // here. Deleting 50 to 150 leaves 50 frames of the first part; the second loses its first 50, so
  // it moves to key 50 with length 150 and offset 50, and the third moves from 300 to 200.
  const std::vector<Case> deletes = {
      {"a whole middle segment", 100, 200, {{0, 0, 100, 0}, {100, 0, 50, 0}}},
      {"across a boundary", 50, 100, {{0, 0, 50, 0}, {50, 0, 150, 50}, {200, 0, 50, 0}}},
      {"to the end", 300, -1, {{0, 0, 100, 0}, {100, 0, 200, 0}}},
      {"from the start, one frame", 0, 1, {{0, 0, 99, 1}, {99, 0, 200, 0}, {299, 0, 50, 0}}},
  };
  for (const Case& c : deletes) {
    SCOPED_TRACE(c.name);
    ComPtr<IClip> clip = ThreeSegments();
    ASSERT_EQ(clip->DeleteRange(c.start, c.length), S_OK);
    EXPECT_EQ(Segments(clip.Get()), c.expected);
  }

  // Insert at a boundary, replacing the next segment exactly.
  ComPtr<IClip> clip = ThreeSegments();
  // The third argument is the number of frames replaced. The 200 frames from 100 on give way to
  // 10, so the last segment moves from 300 to 110 and the clip is 160 frames long.
  ASSERT_EQ(clip->InsertClip(ClipOf(MakeRamp(10).Get()).Get(), 100, 200), S_OK);
  EXPECT_EQ(Segments(clip.Get()), (std::vector<SegmentInfo>{{0, 0, 100, 0}, {100, 0, 10, 0}, {110, 0, 50, 0}}));
  // Cut: copy then delete gives back the same frames.
  ComPtr<IClip> cut;
  // The range takes frames 95 to 99 of the first ramp and frames 0 to 4 of the inserted one. The
  // copy has to come before the delete, and the samples read from it afterwards show that it keeps
  // its frames when the clip loses them.
  ASSERT_EQ(clip->CopyRange(cut.ReleaseAndGetAddressOf(), 95, 10), S_OK);
  ASSERT_EQ(clip->DeleteRange(95, 10), S_OK);
  EXPECT_EQ(LengthOf(cut.Get()), 10);
  EXPECT_EQ(LengthOf(clip.Get()), 150);
  // The delete shortened segments on both sides of a boundary; what is left must have closed up
  // without a gap, 160 - 10 = 150.
  EXPECT_EQ(ContiguousEnd(clip.Get()), 150);
  LONG v = 0;
  ASSERT_EQ(cut->GetSample(0, 0, &v), S_OK);
  EXPECT_EQ(v, RampValue(95, 0));
  ASSERT_EQ(cut->GetSample(1, 5, &v), S_OK);
  EXPECT_EQ(v, RampValue(0, 1));  // first frame of the inserted ramp
}

TEST(Clip, LeadShrinksByWhatADeleteCoversAndGoesWithTheContent) {
  ComPtr<IClip> clip = NewClip();
  clip->InsertClip(ClipOf(MakeRamp(500).Get()).Get(), 1000, 0);
  ASSERT_EQ(clip->DeleteRange(800, 300), S_OK);  // 200 frames of lead, 100 of content
  EXPECT_EQ(LeadOf(clip.Get()), 800);
  EXPECT_EQ(LengthOf(clip.Get()), 400);
  // Deleting to the end from 0 removes the lead together with the content, so no silence segment
  // is left behind. A further delete finds nothing to remove and answers S_FALSE instead of an
  // error.
  ASSERT_EQ(clip->DeleteRange(0, -1), S_OK);
  EXPECT_EQ(LeadOf(clip.Get()), 0);
  EXPECT_TRUE(Segments(clip.Get()).empty());
  EXPECT_EQ(clip->DeleteRange(0, 10), S_FALSE);
}

TEST(Clip, TrimKeepsPositionsAndRefusesAnEmptyResult) {
  ComPtr<IClip> clip = NewClip();
  clip->InsertClip(ClipOf(MakeRamp(500).Get()).Get(), 1000, 0);
  // The clip ends at 1500, so nothing would be left. The call answers S_FALSE and keeps the clip
  // as it was, which the length of 500 confirms.
  EXPECT_EQ(clip->TrimToRange(5000, 10), S_FALSE);
  EXPECT_EQ(LengthOf(clip.Get()), 500);
  // Unlike a delete, a trim does not move what it keeps. The frames before 1100 join the lead,
  // which grows from 1000 to 1100, and position 1100 still gives ramp frame 100.
  ASSERT_EQ(clip->TrimToRange(1100, 50), S_OK);
  EXPECT_EQ(LeadOf(clip.Get()), 1100);
  EXPECT_EQ(LengthOf(clip.Get()), 50);
  LONG v = 0;
  clip->GetSample(0, 1100, &v);
  EXPECT_EQ(v, RampValue(100, 0));
}

TEST(Clip, PositionsBeyondTwoToTheThirtyOne) {
  ComPtr<IClip> clip = NewClip();
  ASSERT_EQ(clip->InsertClip(ClipOf(MakeRamp(1000).Get()).Get(), kFar, 0), S_OK);
  EXPECT_EQ(LeadOf(clip.Get()), kFar);
  EXPECT_EQ(LengthOf(clip.Get()), 1000);
  LONG v = 0;
  // Positions count from the start of the lead, not from the start of the content, so frame 7 of
  // the ramp is found at kFar + 7.
  ASSERT_EQ(clip->GetSample(1, kFar + 7, &v), S_OK);
  EXPECT_EQ(v, RampValue(7, 1));

  // A delete of 2.5e9 frames of lead: the intersection is taken in 64 bits.
  ASSERT_EQ(clip->DeleteRange(100, 2500000000LL), S_OK);
  // The deleted range, 100 to 2500000100, lies wholly inside the lead, which shrinks to 500000000.
  // The length 2500000000 would turn negative in a signed 32-bit value.
  EXPECT_EQ(LeadOf(clip.Get()), kFar - 2500000000LL);
  EXPECT_EQ(LengthOf(clip.Get()), 1000);

  // Setting the lead moves the content as a whole, here from 500000000 to 6000000000, and leaves
  // its frames alone.
  ASSERT_EQ(clip->SetLead(kFar * 2), S_OK);
  // The range starts 10 frames into the content and ends far beyond it. The trim keeps the 990
  // frames that exist and does not pad up to the end of the range, as a copy would.
  ASSERT_EQ(clip->TrimToRange(kFar * 2 + 10, 2500000000LL), S_OK);
  EXPECT_EQ(LeadOf(clip.Get()), kFar * 2 + 10);
  EXPECT_EQ(LengthOf(clip.Get()), 990);
  ComPtr<IClip> tail;
  // The trim kept positions, so 500 frames after the old start of the content is still ramp frame
  // 500, although the first 10 frames are gone.
  ASSERT_EQ(clip->CopyRange(tail.ReleaseAndGetAddressOf(), kFar * 2 + 500, -1), S_OK);
  EXPECT_EQ(LengthOf(tail.Get()), 500);
  tail->GetSample(0, 0, &v);
  EXPECT_EQ(v, RampValue(500, 0));
  EXPECT_EQ(ContiguousEnd(clip.Get()), kFar * 2 + 1000);
}

TEST(Clip, SetSampleChangesOneChannelOfOneFrame) {
  ComPtr<IClip> clip = ClipOf(MakeRamp(100).Get());
  // The edit replaces one frame in place: the other channel of that frame, the next frame and the
  // clip's length must all stay as they were.
  ASSERT_EQ(clip->SetSample(1, 40, -1234), S_OK);
  LONG left = 0, right = 0, next = 0;
  clip->GetSample(0, 40, &left);
  clip->GetSample(1, 40, &right);
  clip->GetSample(1, 41, &next);
  EXPECT_EQ(left, RampValue(40, 0));
  EXPECT_EQ(right, -1234);
  EXPECT_EQ(next, RampValue(41, 1));
  EXPECT_EQ(LengthOf(clip.Get()), 100);
  // Channels and frames count from 0, so channel 2 of a stereo clip and frame 100 of a 100-frame
  // clip are each the first value out of range.
  EXPECT_EQ(clip->SetSample(2, 40, 0), E_INVALIDARG);
  EXPECT_EQ(clip->GetSample(0, 100, &left), E_INVALIDARG);

  // Float: the untouched channel keeps its exact bits, not a 16-bit rounding of them.
  const ClipFormat stereoFloat{44100, 32, 2};
  std::vector<BYTE> data(8 * 4);
  const float values[8] = {0.123456789f, -0.987654321f, 0.5f, 0.25f, 0, 0, 0, 0};
  std::memcpy(data.data(), values, sizeof values);
  ComPtr<IClip> floats = ClipOf(MakeInstance(data, stereoFloat).Get(), 0, -1, stereoFloat);
  // Edits are given on the 16-bit scale even for float clips, so 16383 is stored as 16383 / 32767,
  // about 0.49998. The left channel is compared exactly afterwards, because a trip through 16 bits
  // would change 0.123456789.
  ASSERT_EQ(floats->SetSample(1, 0, 16383), S_OK);
  ComPtr<ISampleReader> reader;
  floats->CreateReader(reader.ReleaseAndGetAddressOf(), 0);
  float frame[2] = {};
  DWORD got = 0;
  // 8 bytes are one stereo float frame. Reading the raw frame shows the stored bits, which
  // GetSample would hide by converting to the 16-bit scale.
  reader->Read(frame, 8, &got);
  EXPECT_EQ(frame[0], values[0]);
  EXPECT_FLOAT_EQ(frame[1], 16383.0f / 32767.0f);
}

TEST(Clip, RateChangesRescaleBoundariesCumulativelyAndDropNothing) {
  // Three segments of 3 frames: each alone would shrink to 1 and leave gaps.
  ComPtr<IClip> clip = NewClip();
  for (int i = 0; i < 3; ++i) clip->InsertClip(ClipOf(MakeRamp(3).Get()).Get(), i * 3, 0);
  ASSERT_EQ(clip->ChangeRate(16, 22050), S_OK);
  // Boundaries are scaled, not lengths: 0, 3, 6 and 9 halve to 0, 1.5, 3 and 4.5 and round down to
  // 0, 1, 3 and 4. The lengths are the differences 1, 2 and 1, so the segments still meet.
  EXPECT_EQ(Segments(clip.Get()), (std::vector<SegmentInfo>{{0, 0, 1, 0}, {1, 0, 2, 0}, {3, 0, 1, 0}}));
  EXPECT_EQ(LengthOf(clip.Get()), 4);

  // Two one-frame sample segments meet at one key: the one that shrank to nothing gives way.
  ComPtr<IClip> edited = ClipOf(MakeRamp(20).Get());
  edited->SetLead(1000);
  edited->SetSample(0, 1010, 5);
  edited->SetSample(0, 1011, 6);
  // The edited frames at 1010 and 1011 both scale to 505. The first now runs from 505 to 505 and
  // is empty, while the second runs from 505 to 506 and keeps the key.
  ASSERT_EQ(edited->ChangeRate(16, 22050), S_OK);
  EXPECT_EQ(LeadOf(edited.Get()), 500);
  EXPECT_EQ(ContiguousEnd(edited.Get()), 510);
  ClipFormat format;
  edited->GetFormat(&format);
  EXPECT_EQ(format.sampleRate, 22050u);

  // Segments shared with another clip keep their own positions there.
  ComPtr<IClip> source = ClipOf(MakeRamp(3000).Get());
  ComPtr<IClip> holder = NewClip();
  holder->InsertClip(source.Get(), 0, 0);
  // Doubling the rate doubles the holder's 3000 frames to 6000. The source clip must not see this,
  // although its segment went into the holder.
  ASSERT_EQ(holder->ChangeRate(16, 88200), S_OK);
  EXPECT_EQ(LengthOf(holder.Get()), 6000);
  EXPECT_EQ(LengthOf(source.Get()), 3000);
}

TEST(ClipSegments, ChannelMapsRemapFromTheCurrentMap) {
  struct Case {
    LONG output, source;
    LONG a, b;
  };
  // Bit n of a mask stands for channel n. An entry names the source channel that feeds that
  // output, and -1 means none. With source mask 2 just channel 1 is left, and it goes to the first
  // output, giving 1 and -1.
  for (const Case& c : {Case{kMaskNotSet, kMaskNotSet, 0, 1}, Case{1, kMaskNotSet, 0, -1}, Case{kMaskNotSet, 2, 1, -1},
                        Case{1, 1, 0, -1}}) {
    SegmentChannelMap map;
    map.SetChannels(2, 2);
    map.Remap(c.output, c.source);
    EXPECT_EQ(map.Entries(), (std::vector<LONG>{c.a, c.b}));
  }
  // More source channels than the map has entries: the extra ones stay unrouted.
  SegmentChannelMap wide;
  wide.SetChannels(2, 6);
  // Bits 4 and 5 select source channels 4 and 5, while the map has two entries. No output may be
  // given a source from outside the map.
  wide.Remap(kMaskNotSet, 0x30);
  EXPECT_EQ(wide.Entries(), (std::vector<LONG>{-1, -1}));
}

TEST(ClipSegments, DepthsASegmentCannotReadAreRefusedAndNeverRead) {
  // A 24-bit sample followed by the next one's first byte: read as a float it would be 0.75.
  const BYTE packed[4] = {0x00, 0x00, 0x40, 0x3F};
  // Read as a little-endian float the four bytes are 0x3F400000, or 0.75, which gives 24575 once
  // 24575.25 is cut to a whole number. An answer of 0 for 24 bits shows that the sample was not
  // taken for a float.
  EXPECT_EQ(SampleOnShortScale(packed, 24, 0), 0);
  EXPECT_EQ(SampleOnShortScale(packed, 32, 0), 24575);

  ComPtr<IClipSegment> sample;
  ASSERT_EQ(CreateSegmentOfType(kSampleSegmentType, ClipFormat{44100, 16, 2}, nullptr, sample.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IClip> clip = ClipOf(MakeRamp(2000).Get(), 1000, 500);
  ComPtr<IClipSegment> stream;
  int64_t key = 0;
  // This is the segment held by the clip itself, so the loop below tries the refusals on a stream
  // segment in use as well as on a free-standing sample segment.
  ASSERT_EQ(AsClip(clip.Get())->FindSegmentAt(0, stream.ReleaseAndGetAddressOf(), &key), S_OK);
  ClipFormat before{};
  clip->GetFormat(&before);
  int64_t length = 0;
  clip->GetLength(&length);
  for (const WORD bits : {0, 20, 24, 64}) {
    SCOPED_TRACE(bits);
    const ClipFormat odd{44100, bits, 2};
    EXPECT_EQ(sample->SetFormat(&odd), E_INVALIDARG);
    EXPECT_EQ(stream->SetFormat(&odd), E_INVALIDARG);
    EXPECT_EQ(clip->SetFormat(&odd), E_INVALIDARG);
    EXPECT_EQ(clip->ChangeRate(bits, 48000), E_INVALIDARG);
    EXPECT_EQ(stream->ChangeRate(bits, 48000), E_INVALIDARG);
  }
  // A refused call must leave nothing half changed. Had the rate change gone through before the
  // depth was checked, the 500 frames would have become 544 at 48000.
  ClipFormat after{};
  clip->GetFormat(&after);
  EXPECT_EQ(after.bitsPerSample, before.bitsPerSample);
  EXPECT_EQ(after.sampleRate, before.sampleRate);
  int64_t lengthAfter = 0;
  clip->GetLength(&lengthAfter);
  EXPECT_EQ(lengthAfter, length);
  ClipFormat held{};
  sample->GetFormat(&held);
  EXPECT_EQ(held.bitsPerSample, 16);
}

// Widened and routed to its second channel, a mono frame is read and written there; its first
// channel has no source and stays silent.
TEST(ClipSegments, ARoutedSampleSegmentKeepsItsValueInTheRoutedChannel) {
  ComPtr<IClipSegment> segment;
  ASSERT_EQ(CreateSegmentOfType(kSampleSegmentType, ClipFormat{44100, 16, 1}, nullptr, segment.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(segment->SetSample(0, 0, 300), S_OK);
  const ClipFormat stereo{44100, 16, 2};
  // The order matters: the frame is mono until it is widened, and output mask 2 names a second
  // channel that exists from here on.
  ASSERT_EQ(segment->SetFormat(&stereo), S_OK);
  ASSERT_EQ(segment->SetChannelMasks(2, kMaskNotSet), S_OK);
  LONG first = -1, second = -1;
  ASSERT_EQ(segment->GetSample(0, 0, &first), S_OK);
  ASSERT_EQ(segment->GetSample(1, 0, &second), S_OK);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 300);
  // Reading the unrouted channel succeeds with 0, but writing to it is refused, since no stored
  // sample stands behind it to take the value.
  EXPECT_EQ(segment->SetSample(0, 0, 5), E_INVALIDARG);
  ASSERT_EQ(segment->SetSample(1, 0, -7), S_OK);
  segment->GetSample(0, 0, &first);
  segment->GetSample(1, 0, &second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -7);
}

TEST(ClipSegments, SampleValuesOnTheShortScale) {
  struct Case {
    float stored;
    LONG read;
  };
  // Values beyond full scale are clamped to the 16-bit limits, which differ by one: 32767 above
  // and -32768 below. 0.5 scales to 16383.5 and is cut to 16383.
  for (const Case& c : {Case{1.5f, 32767}, Case{-1.5f, -32768}, Case{0.5f, 16383}}) {
    BYTE frame[4];
    std::memcpy(frame, &c.stored, 4);
    EXPECT_EQ(SampleOnShortScale(frame, 32, 0), c.read);
  }
  ComPtr<IClipSegment> segment;
  ASSERT_EQ(CreateSegmentOfType(kSampleSegmentType, ClipFormat{44100, 8, 1}, nullptr, segment.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(segment->SetSample(0, 0, 100), S_OK);
  // 8-bit samples are stored unsigned around 128, so 100 is stored as 228. The value is not scaled
  // up to 16 bits; it reads back as 100.
  EXPECT_EQ(AsSegment(segment.Get()) ? static_cast<CSampleSegment*>(AsSegment(segment.Get()))->Frame()[0] : 0, 228);
  LONG v = 0;
  segment->GetSample(0, 0, &v);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(segment->GetSample(1, 0, &v), E_INVALIDARG);  // beyond the frame

  ComPtr<IClip> clip = ClipOf(MakeRamp(2000).Get(), 1000, 500);
  ComPtr<IClipSegment> stream, sub;
  int64_t key = 0;
  ASSERT_EQ(AsClip(clip.Get())->FindSegmentAt(0, stream.ReleaseAndGetAddressOf(), &key), S_OK);
  // The start is relative to the segment, not to the source. The segment itself begins at source
  // frame 1000, so the sub-segment begins at 1200.
  ASSERT_EQ(stream->CreateSubSegment(sub.ReleaseAndGetAddressOf(), 200, 300), S_OK);
  int64_t offset = 0, length = 0;
  sub->GetSourceOffset(&offset);
  sub->GetLength(&length);
  EXPECT_EQ(offset, 1200);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(stream->GetSample(5, 0, &v), E_INVALIDARG);
}

// ---- saving and loading ----

struct Releaser {
  // Chunk files are reference counted, so the smart pointer gives up its reference here instead of
  // deleting the object.
  void operator()(IChunkFile* file) const { file->Release(); }
};
using ChunkFilePtr = std::unique_ptr<IChunkFile, Releaser>;

ChunkFilePtr OpenChunks(const std::string& path, DWORD mode) {
  ChunkFilePtr file(CreateChunkFile());
  file->SetFileName(path.c_str());
  file->Open(mode);
  return file;
}

HRESULT SaveClip(IClip* clip, const std::string& path) {
  ChunkFilePtr file = OpenChunks(path, kStreamFileCreate);
  ComPtr<IClipItem> item;
  EXPECT_EQ(clip->QueryInterface(IID_IClipItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
  const HRESULT result = item->Save(file.get());
  // Closed before returning, because the callers go on to read the same path back, as a clip or as
  // raw bytes.
  file->Close();
  return result;
}

HRESULT LoadClip(const std::string& path, ComPtr<IClip>* out) {
  ChunkFilePtr file = OpenChunks(path, kStreamFileRead);
  *out = NewClip();
  ComPtr<IClipItem> item;
  EXPECT_EQ((*out)->QueryInterface(IID_IClipItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
  const HRESULT result = item->Load(file.get());
  file->Close();
  return result;
}

// A clip with a lead, a stream segment with channel masks and an edited frame.
ComPtr<IClip> Sample() {
  // The stream covers positions 50 to 250 from source frame 10 on. The edit at 60 splits it, so
  // there are four segments: silence 0 to 50, stream 50 to 60, the edited frame 60 to 61, and
  // stream 61 to 250.
  ComPtr<IClip> clip = NewClip();
  clip->InsertClip(ClipOf(MakeRamp(300).Get(), 10, 200).Get(), 50, 0);
  clip->SetSample(0, 60, 77);
  clip->SetChannelMasks(1, kMaskNotSet);
  return clip;
}

TEST(ClipFiles, SaveAndLoadKeepSegmentsMasksAndFrames) {
  ComPtr<IClip> clip = Sample();
  const std::string path = vs::testing::TestPath("clip.chunks");
  ASSERT_EQ(SaveClip(clip.Get(), path), S_OK);
  ComPtr<IClip> loaded;
  ASSERT_EQ(LoadClip(path, &loaded), S_OK);
  EXPECT_EQ(Segments(loaded.Get()), Segments(clip.Get()));
  EXPECT_EQ(LeadOf(loaded.Get()), 50);
  LONG output = 0, source = 0;
  loaded->GetChannelMasks(&output, &source);
  EXPECT_EQ(output, 1);
  EXPECT_EQ(source, kMaskNotSet);
  LONG v = 0;
  loaded->GetSample(0, 60, &v);
  EXPECT_EQ(v, 77);
  loaded->GetSample(0, 61, &v);
  // Position 61 lies 11 frames into the content, and the content starts at source frame 10, hence
  // ramp frame 21.
  EXPECT_EQ(v, RampValue(21, 0));
  // The masks reached the stream segment: its right channel reads silent.
  ComPtr<ISampleReader> reader;
  loaded->CreateReader(reader.ReleaseAndGetAddressOf(), 0);
  reader->Seek(61);
  DWORD got = 0;
  const auto frame = ReadExactly(reader.Get(), 4, &got);
  EXPECT_EQ(Sample16(frame, 0), RampValue(21, 0));
  EXPECT_EQ(Sample16(frame, 1), 0);
}

// Gives the position of the data of the nth chunk with this id, counting from 0, or npos when
// there are fewer. The search resumes one byte after the last hit so that it doesn't find the same
// chunk again.
size_t DataOf(const std::string& bytes, const char* id, int nth = 0) {
  size_t at = 0;
  for (int i = 0; i <= nth; ++i) {
    at = bytes.find(id, i ? at + 1 : 0);
    if (at == std::string::npos) return at;
  }
  // Skips the 8 bytes of the id and the 8 bytes of the size field that follows it.
  return at + 16;
}

// The records keep their byte layout: each chunk's size field says exactly the record's size.
TEST(ClipFiles, SavedRecordsHaveTheirExactSizes) {
  const std::string path = vs::testing::TestPath("sizes.chunks");
  ASSERT_EQ(SaveClip(Sample().Get(), path), S_OK);
  const std::string bytes = vs::testing::ReadFile(path);
  auto sizeOf = [&](const char* id, int nth) {
    const size_t data = DataOf(bytes, id, nth);
    EXPECT_NE(data, std::string::npos) << id << nth;
    if (data == std::string::npos) return uint64_t{0};
    uint64_t size = 0;
    // The size is the little-endian 64-bit value just before the data. The cast to uint8_t
    // matters: where char is signed, a byte of 0x80 or more would otherwise fill the upper bits
    // with ones.
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[data - 8 + i])) << (8 * i);
    return size;
  };
  EXPECT_EQ(sizeOf("VNCLPDAT", 0), kClipRecordSize);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sizeOf("VNCLLHDR", i), kSegmentHeaderSize) << i;
  EXPECT_EQ(sizeOf("VNCLLDAT", 0), 16u) << "the lead's silence";
  EXPECT_EQ(sizeOf("VNCLLDAT", 1), kStreamSegmentRecordSize);
  EXPECT_EQ(sizeOf("VNCLLDAT", 2), 4u + 23) << "one stereo 16-bit frame";
}

// A pencilled frame of a mono range dropped onto one channel of a stereo track plays and reads
// in that channel, takes a pencil edit of the other, and comes back the same after saving.
TEST(ClipFiles, APencilledMonoFrameRoutedIntoAStereoTrackKeepsItsChannel) {
  auto newTrack = [](WORD channels) {
    ComPtr<ITrack> track;
    EXPECT_EQ(CreateTrack(nullptr, ClipFormat{44100, 16, channels}, track.ReleaseAndGetAddressOf()), S_OK);
    return track;
  };
  for (const LONG mask : {1, 2}) {
    SCOPED_TRACE(mask);
    const int routed = mask == 1 ? 0 : 1;
    ComPtr<ITrack> mono = newTrack(1), stereo = newTrack(2);
    ASSERT_EQ(mono->InsertStreamInstance(MakeRamp(50, 1).Get(), 0, 0), S_OK);
    ASSERT_EQ(stereo->InsertStreamInstance(MakeRamp(100, 2).Get(), 0, 0), S_OK);
    // Frame 15 of the mono track is frame 5 of the range copied from 10, and it lands on frame 25
    // when the range is inserted at 20.
    ASSERT_EQ(mono->SetSample(0, 15, 1000), S_OK);
    ComPtr<IClip> range;
    ASSERT_EQ(mono->CopyRange(range.ReleaseAndGetAddressOf(), 10, 30), S_OK);
    // Must be set before the insert, which it steers. Mask 1 routes the mono range to the left
    // channel and mask 2 to the right.
    stereo->SetInsertChannelMask(mask);
    ASSERT_EQ(stereo->InsertClip(range.Get(), 20, 0), S_OK);

    // Frames 24..26 of the stereo track: the pencilled one (25) between two of the file.
    auto expectRouted = [&](IClip* clip, LONG other) {
      // The neighbours come from the mono ramp: stereo frames 24 and 26 are its frames 14 and 16.
      // Both GetSample and a reader are checked, so editing and playback have to agree.
      const LONG want[3] = {RampValue(14, 0), 1000, RampValue(16, 0)};
      ComPtr<ISampleReader> reader;
      ASSERT_EQ(clip->CreateReader(reader.ReleaseAndGetAddressOf(), 0), S_OK);
      reader->Seek(24);
      DWORD got = 0;
      const auto frames = ReadExactly(reader.Get(), 12, &got);
      ASSERT_EQ(got, 12u);
      for (int f = 0; f < 3; ++f) {
        // The insert replaced nothing, so the other channel has no audio in the inserted frames.
        // Just frame 25 can hold a value there, once it has been edited.
        const LONG silent = f == 1 ? other : 0;
        LONG a = -1, b = -1;
        ASSERT_EQ(clip->GetSample(routed, 24 + f, &a), S_OK);
        ASSERT_EQ(clip->GetSample(1 - routed, 24 + f, &b), S_OK);
        EXPECT_EQ(a, want[f]) << "frame " << 24 + f;
        EXPECT_EQ(b, silent) << "frame " << 24 + f;
        EXPECT_EQ(Sample16(frames, 2 * f + routed), want[f]) << "played, frame " << 24 + f;
        EXPECT_EQ(Sample16(frames, 2 * f + 1 - routed), silent) << "played, frame " << 24 + f;
      }
    };
    ComPtr<IClip> content;
    ASSERT_EQ(stereo->CopyRange(content.ReleaseAndGetAddressOf(), 0, -1), S_OK);
    expectRouted(content.Get(), 0);

    const std::string path = vs::testing::TestPath("routed" + std::to_string(mask) + ".chunks");
    ASSERT_EQ(SaveClip(content.Get(), path), S_OK);
    ComPtr<IClip> loaded;
    ASSERT_EQ(LoadClip(path, &loaded), S_OK);
    expectRouted(loaded.Get(), 0);

    // A pencil edit of the other channel keeps the routed value beside it.
    ASSERT_EQ(stereo->SetSample(1 - routed, 25, -500), S_OK);
    ASSERT_EQ(stereo->CopyRange(content.ReleaseAndGetAddressOf(), 0, -1), S_OK);
    expectRouted(content.Get(), -500);
    LONG source = 0;
    ASSERT_EQ(mono->GetSample(0, 15, &source), S_OK);
    EXPECT_EQ(source, 1000) << "the source track keeps its frame";
  }
}

TEST(ClipFiles, DamagedRecordsAreRefused) {
  const std::string good = vs::testing::TestPath("good.chunks");
  ASSERT_EQ(SaveClip(Sample().Get(), good), S_OK);
  const std::string bytes = vs::testing::ReadFile(good);
  const size_t clipData = DataOf(bytes, "VNCLPDAT");
  // Saved segments come in order of position, so the data chunks are the lead's silence, the
  // stream before the edit and then the edited frame.
  const size_t streamData = DataOf(bytes, "VNCLLDAT", 1);  // the lead's silence comes first
  const size_t frameData = DataOf(bytes, "VNCLLDAT", 2);
  ASSERT_NE(streamData, std::string::npos);
  ASSERT_NE(frameData, std::string::npos);

  struct Damage {
    const char* name;
    size_t at;
    std::string with;
  };
  // Read as a signed 64-bit number these bytes are -1, which makes the lead, offset or length
  // negative.
  const std::string far(8, '\xFF');
  // Strings that contain zero bytes are given an explicit length, as they would otherwise end at
  // the first zero. The clip record starts with the rate in 4 bytes, then depth and channels in 2
  // each, then the lead in 8. The frame size of 6 contradicts the 4 bytes of a stereo 16-bit
  // frame.
  const std::vector<Damage> damages = {
      {"zero rate", clipData, std::string(4, '\0')},
      {"rate too high", clipData, std::string("\x01\x00\x10\x00", 4)},
      {"12 bits", clipData + 4, std::string("\x0C\x00", 2)},
      {"3 channels", clipData + 6, std::string("\x03\x00", 2)},
      {"negative lead", clipData + 8, far},
      {"stream path without an end", streamData, std::string(260, 'a')},
      {"stream key with 0 channels", streamData + 270, std::string("\x00\x00", 2)},
      {"negative offset", streamData + 288, far},
      {"negative length", streamData + 296, far},
      {"frame size of another format", frameData + 16, std::string("\x06\x00\x00\x00", 4)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string damaged = bytes;
    // Overwrites as many bytes as it inserts, so later offsets and the chunks' size fields stay
    // correct and the changed value is the sole damage.
    damaged.replace(d.at, d.with.size(), d.with);
    const std::string path = vs::testing::TestPath("damaged.chunks");
    vs::testing::WriteFile(path, damaged);
    ComPtr<IClip> loaded;
    EXPECT_EQ(LoadClip(path, &loaded), E_FAIL);
  }

  // A stream whose instance is gone loads, and plays and samples as silence.
  std::string orphan = bytes;
  const size_t name = orphan.find("source", streamData);
  // The match has to lie within the 260 bytes of the path field; anywhere else the change would
  // damage something other than the file name.
  ASSERT_LT(name, streamData + 260);
  orphan[name] = 'X';
  const std::string orphanPath = vs::testing::TestPath("orphan.chunks");
  vs::testing::WriteFile(orphanPath, orphan);
  ComPtr<IClip> orphaned;
  ASSERT_EQ(LoadClip(orphanPath, &orphaned), S_OK);
  EXPECT_EQ(LengthOf(orphaned.Get()), 200);
  LONG v = -1;
  EXPECT_EQ(orphaned->GetSample(0, 55, &v), S_OK);
  EXPECT_EQ(v, 0);
  ComPtr<ISampleReader> silent;
  ASSERT_EQ(orphaned->CreateReader(silent.ReleaseAndGetAddressOf(), 0), S_OK);
  // 40 bytes are the 10 stereo frames from 50 to 60, exactly the segment whose name was changed.
  // The read stops before the edited frame at 60, which holds 77.
  silent->Seek(50);
  DWORD got = 0;
  const auto frames = ReadExactly(silent.Get(), 40, &got);
  EXPECT_EQ(got, 40u);
  EXPECT_EQ(frames, std::vector<BYTE>(40, 0));

  // An unknown segment type is skipped, not refused.
  std::string unknown = bytes;
  const size_t header = DataOf(bytes, "VNCLLHDR", 1);
  // The type is the first 4 bytes of the segment header. Header 1 belongs to the stream from 50 to
  // 60, so the loaded clip lists three segments where the saved one has four.
  unknown.replace(header, 4, std::string("\x09\x00\x00\x00", 4));
  const std::string path = vs::testing::TestPath("unknown.chunks");
  vs::testing::WriteFile(path, unknown);
  ComPtr<IClip> loaded;
  ASSERT_EQ(LoadClip(path, &loaded), S_OK);
  EXPECT_EQ(Segments(loaded.Get()).size(), Segments(Sample().Get()).size() - 1);
}

}  // namespace
