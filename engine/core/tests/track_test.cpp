// Tracks: identity and names, mix values and their envelopes, channel routing of inserted clips,
// meters, format changes, and pasting with summing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/track.h"
#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// With a null name the track names itself after its id.
ComPtr<ITrack> NewTrack(WORD channels = 2, const char* name = nullptr) {
  ComPtr<ITrack> track;
  EXPECT_EQ(CreateTrack(name, ClipFormat{44100, 16, channels}, track.ReleaseAndGetAddressOf()), S_OK);
  return track;
}

std::string NameOf(ITrack* track) {
  char name[64] = {};
  EXPECT_EQ(AsTrack(track)->GetName(name, sizeof name), S_OK);
  return name;
}

// A length of -1 takes everything from frame 0 to the end.
ComPtr<IClip> ContentOf(ITrack* track) {
  ComPtr<IClip> clip;
  EXPECT_EQ(track->CopyRange(clip.ReleaseAndGetAddressOf(), 0, -1), S_OK);
  return clip;
}

// Ids come from a counter shared by the whole process, so the test compares them with each other
// and builds the expected names from the ids it reads. Fixed numbers would depend on which tests
// ran before.
TEST(Track, IdsAreSerialAndNameTheTrack) {
  ComPtr<ITrack> a = NewTrack(), b = NewTrack(), named = NewTrack(2, "Vocals");
  LONG ia = 0, ib = 0;
  a->GetTrackId(&ia);
  b->GetTrackId(&ib);
  EXPECT_EQ(ib, ia + 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "Track-%02d", static_cast<int>(ia));
  EXPECT_EQ(NameOf(a.Get()), expected);
  EXPECT_EQ(NameOf(named.Get()), "Vocals");
  // A short buffer still ends in a terminator.
  char small[4] = {'x', 'x', 'x', 'x'};
  AsTrack(named.Get())->GetName(small, sizeof small);
  EXPECT_STREQ(small, "Voc");

  a->SetFlag(kTrackMute | kTrackSolo, 1);
  a->SetSilenced(1);
  ComPtr<ITrack> copy;
  ASSERT_EQ(a->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  LONG ic = 0, flags = 0, silenced = 0;
  copy->GetTrackId(&ic);
  // A mask of -1 returns all flag bits at once. The selected bit is expected too, although the
  // test never set it, because a new track has it on.
  copy->GetFlag(-1, &flags);
  copy->GetSilenced(&silenced);
  // The named track took the id after b, so the clone's id is greater than ib but not the next
  // one. Its automatic name follows its own id and isn't copied from a.
  EXPECT_GT(ic, ib);
  std::snprintf(expected, sizeof expected, "Track-%02d", static_cast<int>(ic));
  EXPECT_EQ(NameOf(copy.Get()), expected);
  EXPECT_EQ(flags, kTrackSelected | kTrackMute | kTrackSolo);
  EXPECT_EQ(silenced, 1);
}

TEST(Track, MixValuesStartBySurroundAndKeepTheirLimits) {
  struct Case {
    WORD channels;
    float surround;
  };
  // Centre and LFE start at 1 only with more than two channels; volume and pan start at 1 and 0
  // for every layout tried.
  for (const Case& c : {Case{6, 1.0f}, Case{2, 0.0f}, Case{1, 0.0f}}) {
    ComPtr<ITrack> track = NewTrack(c.channels);
    float center = -1, lfe = -1, volume = -1, pan = -1;
    track->GetCenter(&center);
    track->GetLfe(&lfe);
    track->GetVolume(&volume);
    track->GetPan(&pan);
    EXPECT_EQ(center, c.surround);
    EXPECT_EQ(lfe, c.surround);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, 0.0f);
  }
  ComPtr<ITrack> track = NewTrack();
  LONG cutoff = 0;
  // The cutoff is held within 80 to 120, so 200 is stored as 120 and 10 as 80, without an error.
  track->SetLfeCutoff(200);
  track->GetLfeCutoff(&cutoff);
  EXPECT_EQ(cutoff, 120);
  track->SetLfeCutoff(10);
  track->GetLfeCutoff(&cutoff);
  EXPECT_EQ(cutoff, 80);
  // Only 1, 2 and 6 channels are accepted.
  EXPECT_EQ(track->SetChannels(4), E_NOTIMPL);
  ASSERT_EQ(track->SetChannels(6), S_OK);
  WORD channels = 0;
  track->GetChannels(&channels);
  EXPECT_EQ(channels, 6);
}

// The run call is a faster way to the same numbers, so it is compared with GetMixParams position
// by position, first from the envelopes and then from the static values.
TEST(Track, MixParamsOfARunAreThoseOfEachPosition) {
  ComPtr<ITrack> track = NewTrack();
  track->InsertStreamInstance(MakeRamp(1000).Get(), 1000, 0);
  ComPtr<ITrackMixSource> mix;
  ComPtr<ITrackMixRun> runs;
  ASSERT_EQ(track.As(&mix), S_OK);
  ASSERT_EQ(track.As(&runs), S_OK);
  track->SetPan(-0.5f);
  ComPtr<IEnvelope> volume, pan;
  mix->GetEnvelope(kParamVolume, volume.ReleaseAndGetAddressOf());
  mix->GetEnvelope(kParamPan, pan.ReleaseAndGetAddressOf());
  // Points are relative to the track start, so they lie at 1000, 1300, 1301 and 1900 in the song.
  // The step between 300 and 301 would show an index that is off by one.
  const std::pair<int64_t, float> points[] = {{0, 0.0f}, {300, 1.0f}, {301, 0.2f}, {900, 0.7f}};
  for (const auto& [position, value] : points) volume->InsertPoint(position, value);
  pan->InsertPoint(100, 1.0f);
  pan->InsertPoint(500, -1.0f);
  for (const LONG useStatic : {0, 1}) {
    // Longer than a chunk of the run, from before the track to past it.
    std::vector<MixParams> run(1700);
    // 1700 positions from 600 reach 2299, across the track's start at 1000 and its end at 2000. In
    // chunks of 256 that is six full ones and a rest of 164.
    ASSERT_EQ(runs->GetMixParamsRun(600, run.size(), run.data(), useStatic), S_OK);
    for (size_t k = 0; k < run.size(); ++k) {
      MixParams one{};
      ASSERT_EQ(mix->GetMixParams(600 + static_cast<int64_t>(k), &one, useStatic), S_OK);
      // The bytes are compared, so both paths must round alike; values that are merely close fail.
      ASSERT_EQ(std::memcmp(&one, &run[k], sizeof one), 0) << "static " << useStatic << " at " << 600 + k;
    }
  }
  EXPECT_EQ(runs->GetMixParamsRun(0, 4, nullptr, 0), E_POINTER);
}

TEST(Track, AutomationAppliesInsideTheTrackOnly) {
  ComPtr<ITrack> track = NewTrack();
  track->InsertStreamInstance(MakeRamp(1000).Get(), 1000, 0);  // audio in [1000, 2000]
  ComPtr<ITrackMixSource> mix;
  ASSERT_EQ(track.As(&mix), S_OK);
  track->SetPan(-0.5f);
  ComPtr<IEnvelope> pan;
  mix->GetEnvelope(kParamPan, pan.ReleaseAndGetAddressOf());
  pan->InsertPoint(0, 1.0f);  // relative to the track start
  pan->InsertPoint(100, 0.0f);

  float value = 0;
  track->SetFlag(kTrackReadAutomation, 1);
  ASSERT_EQ(mix->GetParamAt(kParamPan, 500, &value), S_OK);
  EXPECT_EQ(value, -0.5f);  // before the track: the static value
  // Frame 1050 is 50 frames into the track, halfway between the points 1.0 at 0 and 0.0 at 100,
  // hence 0.5.
  mix->GetParamAt(kParamPan, 1050, &value);
  EXPECT_FLOAT_EQ(value, 0.5f);
  track->SetFlag(kTrackReadAutomation, 0);
  mix->GetParamAt(kParamPan, 1050, &value);
  EXPECT_EQ(value, -0.5f);

  MixParams params{};
  // The Auto call picks the static values or the envelopes by the read flag alone, so the same
  // position gives -0.5 with the flag off and 0.5 with it on.
  ASSERT_EQ(mix->GetMixParamsAuto(1050, &params), S_OK);
  EXPECT_EQ(params.leftRight, -0.5f);
  track->SetFlag(kTrackReadAutomation, 1);
  ASSERT_EQ(mix->GetMixParamsAuto(1050, &params), S_OK);
  EXPECT_FLOAT_EQ(params.leftRight, 0.5f);
  // The volume envelope has no points yet, so it yields its default of 1.0.
  EXPECT_EQ(params.level, 1.0f);
  EXPECT_EQ(mix->GetMixParams(0, nullptr, 0), E_POINTER);

  // Written automation lands as a point at the track-relative position.
  track->SetFlag(kTrackWriteAutomation, 1);
  ASSERT_EQ(mix->SetParamAt(kParamVolume, 1500, 0.25f), S_OK);
  ComPtr<IEnvelope> volume;
  mix->GetEnvelope(kParamVolume, volume.ReleaseAndGetAddressOf());
  DWORD points = 0;
  volume->GetPointCount(&points);
  EXPECT_EQ(points, 1u);
  volume->GetValueAt(500, &value);
  EXPECT_EQ(value, 0.25f);
  // Position 1500 lies inside the track and the write flag is on, yet the value must show up in
  // GetCenter and not as a point.
  mix->SetParamAt(kParamCenter, 1500, 0.75f);  // centre and LFE are always static
  track->GetCenter(&value);
  EXPECT_EQ(value, 0.75f);
  // Parameter indexes run from 0 to 4, so 5 is the first one refused.
  EXPECT_EQ(mix->GetParam(5, &value), E_INVALIDARG);
}

TEST(Track, InsertedClipsOfFewerChannelsAreRouted) {
  struct Case {
    LONG insertMask;
    LONG routing;
  };
  // With mask 2 the mono clip goes to the right channel. With no mask set it takes the lowest
  // channels, which for one channel is bit 0, the left one.
  for (const Case& c : {Case{2, 2}, Case{kMaskNotSet, 1}}) {
    ComPtr<ITrack> track = NewTrack(2);
    track->InsertStreamInstance(MakeRamp(100, 2).Get(), 0, 0);
    track->SetInsertChannelMask(c.insertMask);
    ComPtr<IClip> mono = ClipOf(MakeRamp(50, 1).Get(), 0, -1, ClipFormat{44100, 16, 1});
    ASSERT_EQ(track->InsertClip(mono.Get(), 10, 50), S_OK);
    LONG output = 0;
    // The routing is left on the inserted clip itself, so it can be read back from there.
    mono->GetChannelMasks(&output, nullptr);
    EXPECT_EQ(output, c.routing);

    ComPtr<ISampleReader> reader;
    ASSERT_EQ(ContentOf(track.Get())->CreateReader(reader.ReleaseAndGetAddressOf(), 0), S_OK);
    // Starts at the insert position; 8 bytes are two stereo frames, with samples 0 and 1 from the
    // first and 2 and 3 from the second.
    reader->Seek(10);
    DWORD got = 0;
    const auto frame = ReadExactly(reader.Get(), 8, &got);
    ASSERT_EQ(got, 8u);
    // Mono frame 0 holds 0 and frame 1 holds 2; it reaches only the routed channel.
    if (c.routing == 2) {
      EXPECT_EQ(Sample16(frame, 0), 0);
      EXPECT_EQ(Sample16(frame, 1), 0);
      EXPECT_EQ(Sample16(frame, 3), 2);
      EXPECT_EQ(Sample16(frame, 2), 0);
    } else {
      EXPECT_EQ(Sample16(frame, 2), 2);
      EXPECT_EQ(Sample16(frame, 3), 0);
    }
  }
  ComPtr<ITrack> mono = NewTrack(1);
  mono->InsertStreamInstance(MakeRamp(100, 1).Get(), 0, 0);
  ComPtr<IClip> stereo = ClipOf(MakeRamp(50, 2).Get());
  // A clip with more channels than a track that already has audio is refused, and the unchanged
  // length shows that nothing was inserted.
  EXPECT_EQ(mono->InsertClip(stereo.Get(), 0, 0), kTooManyChannels);
  int64_t length = 0;
  mono->GetLength(&length);
  EXPECT_EQ(length, 100);
}

// The road of a drop: a range copied from a mono track goes into a stereo track's second channel.
// Sample values, the pencil's edit and the source track all see the routing as playback does.
TEST(Track, AMonoRangeRoutedToTheSecondChannelReadsThereSampleBySample) {
  ComPtr<ITrack> mono = NewTrack(1), stereo = NewTrack(2);
  ASSERT_EQ(mono->InsertStreamInstance(MakeRamp(50, 1).Get(), 0, 0), S_OK);
  ASSERT_EQ(stereo->InsertStreamInstance(MakeRamp(100, 2).Get(), 0, 0), S_OK);
  ComPtr<IClip> copy;
  ASSERT_EQ(mono->CopyRange(copy.ReleaseAndGetAddressOf(), 10, 30), S_OK);
  stereo->SetInsertChannelMask(2);
  // Nothing is replaced, so the 30 copied frames push the rest back. Stereo frame 20 + i then
  // holds mono frame 10 + i.
  ASSERT_EQ(stereo->InsertClip(copy.Get(), 20, 0), S_OK);
  for (int64_t i = 0; i < 30; i += 7) {
    LONG left = -1, right = -1, source = -1;
    ASSERT_EQ(stereo->GetSample(0, 20 + i, &left), S_OK);
    ASSERT_EQ(stereo->GetSample(1, 20 + i, &right), S_OK);
    EXPECT_EQ(left, 0) << "frame " << i;
    EXPECT_EQ(right, RampValue(10 + i, 0)) << "frame " << i;
    ASSERT_EQ(mono->GetSample(0, 10 + i, &source), S_OK);
    EXPECT_EQ(source, RampValue(10 + i, 0)) << "the source track keeps its own routing";
  }
  LONG beyond = 0;
  EXPECT_EQ(stereo->GetSample(2, 25, &beyond), E_INVALIDARG);

  // A pencil edit of the second channel keeps the first one silent.
  ASSERT_EQ(stereo->SetSample(1, 25, 1000), S_OK);
  ComPtr<ISampleReader> reader;
  ASSERT_EQ(ContentOf(stereo.Get())->CreateReader(reader.ReleaseAndGetAddressOf(), 0), S_OK);
  // Three frames from 24 on show the edited frame 25 between two untouched neighbours. Stereo
  // frame 24 is the copy's frame 4 and so the mono track's frame 14, which is where the 24 - 10
  // comes from.
  reader->Seek(24);
  DWORD got = 0;
  const auto frames = ReadExactly(reader.Get(), 12, &got);
  ASSERT_EQ(got, 12u);
  EXPECT_EQ(Sample16(frames, 0), 0);
  EXPECT_EQ(Sample16(frames, 1), RampValue(24 - 10, 0));
  EXPECT_EQ(Sample16(frames, 2), 0);
  EXPECT_EQ(Sample16(frames, 3), 1000);
  EXPECT_EQ(Sample16(frames, 4), 0);
  EXPECT_EQ(Sample16(frames, 5), RampValue(26 - 10, 0));
  WORD channels = 0;
  // The insert widened the copied clip to two channels; the track it was copied from must still
  // have one.
  mono->GetChannels(&channels);
  EXPECT_EQ(channels, 1);
}

TEST(Track, StreamInstanceIntoAnEmptyTrackTakesItsChannels) {
  ComPtr<ITrack> track = NewTrack(2);
  // A value that differs from both defaults, so the final 1.0 proves that the change to six
  // channels set the centre level anew.
  track->SetCenter(0.5f);
  ASSERT_EQ(track->InsertStreamInstance(MakeRamp(10, 6).Get(), 0, 0), S_OK);
  WORD channels = 0;
  float center = 0;
  track->GetChannels(&channels);
  track->GetCenter(&center);
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(center, 1.0f);
}

TEST(Track, MetersKeepTheirPeakUntilRead) {
  ComPtr<ITrack> track = NewTrack();
  const float levels[6] = {0.5f, 0.25f, 0, 0, 0, 0};
  track->UpdatePeakLevels(levels, 0);
  const float lower[6] = {0.1f, 0.75f, 0, 0, 0, 0};
  track->UpdatePeakLevels(lower, 0);
  LONG read[6] = {};
  track->ReadPeakLevels(read);
  // The peaks of the two updates are kept per channel: 0.5 * 32767 is 16383.5 and 0.75 * 32767 is
  // 24575.25, both cut to whole numbers.
  EXPECT_EQ(read[0], 16383);
  EXPECT_EQ(read[1], 24575);
  track->ReadPeakLevels(read);
  // Reading takes the peak away, so a second read without an update in between gives 0.
  EXPECT_EQ(read[0], 0);
  track->UpdatePeakLevels(levels, 1);  // not record enabled: ignored
  track->ReadPeakLevels(read);
  EXPECT_EQ(read[0], 0);
  LONG a = -1, b = -1;
  AsTrack(track.Get())->UpdatePeakMax(5, 9, 0);
  AsTrack(track.Get())->UpdatePeakMax(7, 3, 0);
  AsTrack(track.Get())->ReadPeakMax(&a, &b);
  // The two maxima are independent: 7 comes from the second update and 9 from the first.
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 9);
}

TEST(Track, FormatChangeRescalesClipAndEnvelopes) {
  ComPtr<ITrack> track = NewTrack();
  track->InsertStreamInstance(MakeRamp(1000).Get(), 2000, 0);
  ComPtr<ITrackMixSource> mix;
  track.As(&mix);
  ComPtr<IEnvelope> volume;
  mix->GetEnvelope(kParamVolume, volume.ReleaseAndGetAddressOf());
  volume->InsertPoint(441, 0.5f);
  // Asking for the format the track already has reports S_FALSE.
  EXPECT_EQ(track->SetFormat(16, 44100), S_FALSE);
  ASSERT_EQ(track->SetFormat(16, 22050), S_OK);
  int64_t start = 0, length = 0, before = 0, after = 0;
  track->GetStart(&start);
  track->GetLength(&length);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(length, 500);
  // The envelope point must move with the audio. At half the rate frame 441 becomes 220.5, stored
  // as 220, which is the first point after position 0.
  volume->GetNeighbourPoints(0, &before, &after);
  EXPECT_EQ(after, 220);
}

TEST(Track, MixPasteSumsWhatRunsPastTheReplacedLength) {
  ComPtr<ITrack> track = NewTrack(1);
  // 100 frames of 1000 on the track, then a paste of 50 frames of 10 at 20 replacing 10.
  std::vector<BYTE> base(200), paste(100);
  for (int i = 0; i < 100; ++i) {
    const int16_t v = 1000;
    std::memcpy(&base[i * 2], &v, 2);
  }
  for (int i = 0; i < 50; ++i) {
    const int16_t v = 10;
    std::memcpy(&paste[i * 2], &v, 2);
  }
  const ClipFormat mono{44100, 16, 1};
  ASSERT_EQ(track->InsertStreamInstance(MakeInstance(base, mono).Get(), 0, 0), S_OK);
  // Frames 20 to 29 are replaced by the first 10 frames of the paste. The other 40 are added to
  // frames 30 to 69, and from 70 on the track is as before.
  ASSERT_EQ(track->MixStreamInstance(MakeInstance(paste, mono).Get(), 20, 10), S_OK);
  int64_t length = 0;
  track->GetLength(&length);
  EXPECT_EQ(length, 100);  // the paste replaces 10 frames and sums the rest in place
  LONG v = 0;
  track->GetSample(0, 19, &v);
  EXPECT_EQ(v, 1000);
  track->GetSample(0, 25, &v);
  EXPECT_EQ(v, 10);  // replaced
  track->GetSample(0, 35, &v);
  EXPECT_EQ(v, 1010);  // summed with what followed
  track->GetSample(0, 75, &v);
  EXPECT_EQ(v, 1000);
}

}  // namespace

namespace {

TEST(Track, MixPasteThatFitsOnlyReplaces) {
  ComPtr<ITrack> track = NewTrack(2);
  track->InsertStreamInstance(MakeRamp(3000).Get(), 0, 0);
  ComPtr<IStreamInstance> paste = MakeRamp(1000);
  // The paste is exactly as long as the range it replaces, so nothing is left to sum: frames 100
  // to 1099 become the paste's 0 to 999, and frame 1100 stays where it was.
  ASSERT_EQ(track->MixStreamInstance(paste.Get(), 100, 1000), S_OK);
  int64_t length = 0;
  track->GetLength(&length);
  EXPECT_EQ(length, 3000);
  LONG v = 0;
  track->GetSample(0, 100, &v);
  EXPECT_EQ(v, RampValue(0, 0));
  track->GetSample(0, 1099, &v);
  EXPECT_EQ(v, RampValue(999, 0));
  track->GetSample(0, 1100, &v);
  EXPECT_EQ(v, RampValue(1100, 0));
  // Summing needs both sides in the track's layout.
  EXPECT_EQ(track->MixStreamInstance(MakeRamp(100, 1).Get(), 0, 10), E_NOTIMPL);
}

}  // namespace
