// What the save road decides from the mix: whether a plain write keeps the sound, how many channels
// a mixdown takes, the range and channel count of the tracks, and the markers at a new rate.
#include "editor/document/tests/doc_fixture.h"

namespace vs::doctest {
namespace {

using MixdownTest = DocumentTest;

// The defaults are neutral, so {2} alone is a stereo track at unity volume, panned to the centre.
struct TrackSetup {
  WORD channels;
  float volume = 1.0f;
  float pan = 0.0f;
  // Points of the volume (0) or pan (1) envelope, all at this value; NaN for none.
  LONG envelope = -1;
  // Read only when envelope is 0 or more.
  float pointValue = 0.0f;
};

// An expected 1 means that the tracks must be mixed before saving, 0 that a plain write will do.
struct MixCase {
  const char* name;
  std::vector<TrackSetup> tracks;
  LONG kind;
  LONG automation;
  float master;
  LONG expected;
};

ComPtr<ITrack> TrackAt(CQnMultiTrackDoc* document, LONG index) {
  ComPtr<ITrack> track;
  document->GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

TEST_F(MixdownTest, NeedsMixdownAnswersWhetherAPlainWriteKeepsTheSound) {
  // Two mono tracks panned hard left and hard right already match the channels of a stereo file in
  // order; swapped or centred they do not. While automation is read, points replace the track's
  // fixed value: a pan of 0.5 with points at 0 counts as centred.
  const MixCase cases[] = {
      {"stereo at unity", {{2}}, kFileKindWave, 0, 1.0f, 0},
      {"mono at unity", {{1}}, kFileKindWave, 0, 1.0f, 0},
      {"stereo quieter", {{2, 0.5f}}, kFileKindWave, 0, 1.0f, 1},
      {"stereo panned", {{2, 1.0f, 0.25f}}, kFileKindWave, 0, 1.0f, 1},
      {"master at half", {{2}}, kFileKindWave, 0, 0.5f, 1},
      {"two mono hard left and right", {{1, 1.0f, -1.0f}, {1, 1.0f, 1.0f}}, kFileKindWave, 0, 1.0f, 0},
      {"two mono swapped", {{1, 1.0f, 1.0f}, {1, 1.0f, -1.0f}}, kFileKindWave, 0, 1.0f, 1},
      {"two mono centred", {{1}, {1}}, kFileKindWave, 0, 1.0f, 1},
      {"two stereo into WAV", {{2}, {2}}, kFileKindWave, 0, 1.0f, 1},
      {"two stereo into AIFF", {{2}, {2}}, kFileKindAiff, 0, 1.0f, 0},
      // Envelopes count only while automation is read; a unity volume envelope is neutral, a
      // silenced one is not.
      {"unity volume points", {{2, 1.0f, 0.0f, kParamVolume, 1.0f}}, kFileKindWave, 1, 1.0f, 0},
      {"silent volume points", {{2, 1.0f, 0.0f, kParamVolume, 0.0f}}, kFileKindWave, 1, 1.0f, 1},
      {"silent points unread", {{2, 1.0f, 0.0f, kParamVolume, 0.0f}}, kFileKindWave, 0, 1.0f, 0},
      {"centred pan points", {{2, 1.0f, 0.5f, kParamPan, 0.0f}}, kFileKindWave, 1, 1.0f, 0},
      {"hard left pan points", {{1, 1.0f, 0.0f, kParamPan, -1.0f}, {1, 1.0f, 0.0f, kParamPan, 1.0f}}, kFileKindWave, 1,
       1.0f, 0},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    CQnMultiTrackDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    IMultiTrack* multi = doc->GetMultiTrack();
    // A new document has a track of its own, which would otherwise count in the answer.
    ASSERT_GE(multi->RemoveTrack(0), 0);
    for (const TrackSetup& setup : c.tracks) {
      AddTrack(doc, setup.channels, 1000);
      // The new track is the last one, hence count minus one.
      ComPtr<ITrack> track = TrackAt(doc, doc->GetTrackCount() - 1);
      track->SetVolume(setup.volume);
      track->SetPan(setup.pan);
      if (setup.envelope >= 0) {
        ComPtr<ITrackMixSource> mix;
        ComPtr<IEnvelope> envelope;
        ASSERT_GE(track.As(&mix), 0);
        ASSERT_GE(mix->GetEnvelope(setup.envelope, envelope.ReleaseAndGetAddressOf()), 0);
        // Two points of equal value make a flat envelope, so one number describes the whole curve.
        ASSERT_GE(envelope->InsertPoint(10, setup.pointValue), 0);
        ASSERT_GE(envelope->InsertPoint(500, setup.pointValue), 0);
      }
    }
    multi->SetMasterVolume(c.master);
    // A 0 leaves the points in place but unread, which is why the silent envelope does no harm in
    // "silent points unread".
    multi->SetReadAutomation(c.automation);
    EXPECT_EQ(doc->NeedsMixdown(c.kind), c.expected);
    doc->OnCloseDocument();
  }
}

TEST_F(MixdownTest, MixdownChannelsFollowTheTracksAndTheirPans) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  IMultiTrack* multi = doc->GetMultiTrack();
  ASSERT_GE(multi->RemoveTrack(0), 0);
  AddTrack(doc, 1, 100);
  EXPECT_EQ(doc->ChooseMixdownChannels(0), 1);
  EXPECT_EQ(doc->ChooseMixdownChannels(1), 1) << "one centred mono track";
  TrackAt(doc, 0)->SetPan(-0.5f);
  // A centred mono track fits in one channel, but a pan needs two to be heard.
  EXPECT_EQ(doc->ChooseMixdownChannels(1), 2) << "a panned mono track";
  AddTrack(doc, 2, 100);
  EXPECT_EQ(doc->ChooseMixdownChannels(1), 2) << "not every track mono";
  // This adds up the channels of the tracks, 1 + 2, whatever the mixdown would take.
  EXPECT_EQ(doc->GetTotalChannelCount(), 3);
}

TEST_F(MixdownTest, MixRangeSpansTheTracksWithDataIn64Bits) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 1000);
  AddTrack(doc, 1, 500);
  TrackAt(doc, 1)->SetStart(200);
  // Three thousand million is above 2,147,483,647, so a step done in signed 32 bits would spoil
  // the sums below.
  TrackAt(doc, 2)->SetStart(3000000000LL);
  int64_t start = -1, end = -1;
  // The range runs from 200 to 3,000,000,500, which is 3,000,000,300 long. The document's own
  // empty track 0 does not pull the start down to 0.
  EXPECT_EQ(doc->GetMixRange(&start, &end, FALSE), 3000000000LL + 300);
  EXPECT_EQ(start, 200);
  EXPECT_EQ(end, 3000000000LL + 500);
  doc->GetEditTool()->SelectTrack(-1, 0);
  EXPECT_EQ(doc->GetMixRange(&start, &end, TRUE), 0) << "no track selected";
  // Both ends are reset, not left at the values of the call before.
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  doc->GetEditTool()->SelectTrack(1, 1);
  // Track 1 alone runs from 200 to 1200.
  EXPECT_EQ(doc->GetMixRange(&start, &end, TRUE), 1000);
}

TEST_F(MixdownTest, RescaleMarkersMovesEveryMarkerButTheLabels) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 100000);
  MarkerCollection& markers = doc->Markers();
  auto add = [&](LONG type, int64_t start, int64_t end) {
    MarkerRecord record{};
    record.type = type;
    record.track = type == kFileMarkerLoop ? -1 : doc->GetTrackId(1);
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "m%d", static_cast<int>(type));
    // EXPECT is used because an ASSERT cannot stand in a lambda that returns a value.
    EXPECT_TRUE(markers.Add(&record));
    // Add has written the new id into the record.
    return record.id;
  };
  const LONG cue = add(kFileMarkerCue, 44100, 44100);
  const LONG section = add(kFileMarkerSection, 1000, 88201);
  const LONG loop = add(kFileMarkerLoop, 3, 80001);
  std::vector<MarkerRecord> before;
  markers.GetAll(&before);
  // The rate is halved and odd positions round down: 88201 becomes 44100, 3 becomes 1 and 80001
  // becomes 40000.
  doc->RescaleMarkers(44100, 22050);
  MarkerRecord record;
  ASSERT_TRUE(markers.GetById(cue, &record));
  EXPECT_EQ(record.start, 22050);
  ASSERT_TRUE(markers.GetById(section, &record));
  EXPECT_EQ(record.start, 500);
  EXPECT_EQ(record.end, 44100);
  ASSERT_TRUE(markers.GetById(loop, &record));
  EXPECT_EQ(record.start, 1);
  EXPECT_EQ(record.end, 40000);
  for (const MarkerRecord& old : before) {
    // The low byte of the type holds the kind of marker, so flags above it do not hide a label.
    if ((old.type & 0xFF) != kMarkerLabel) continue;
    ASSERT_TRUE(markers.GetById(old.id, &record));
    EXPECT_EQ(record.start, old.start);
    EXPECT_EQ(record.end, old.end);
  }
}

}  // namespace
}  // namespace vs::doctest
