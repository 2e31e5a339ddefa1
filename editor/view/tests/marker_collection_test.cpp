// The marker collection: ids as positions, the counters and the loop flag, the range and nearest
// searches, default labels, and records from files that must be refused or repaired.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/document/testing/test_document.h"
#include "editor/document/marker_collection.h"

namespace {

// A track of -1 stands for all tracks. The id is left as the record's default, since Add assigns
// it.
MarkerRecord Marker(LONG type, int64_t start, int64_t end, LONG track = -1, const char* name = "") {
  MarkerRecord record;
  record.type = type;
  record.track = track;
  record.start = start;
  record.end = end;
  SetMarkerName(record, name);
  return record;
}

std::vector<LONG> Ids(const std::vector<MarkerRecord>& records) {
  std::vector<LONG> ids;
  for (const MarkerRecord& record : records) ids.push_back(record.id);
  return ids;
}

TEST(MarkerCollectionTest, IdsArePositionsThatDeletingNeverFrees) {
  MarkerCollection markers;
  MarkerRecord cue = Marker(kMarkerCue, 10, 10), section = Marker(kMarkerSection, 20, 40), label = Marker(0, 0, 0, 3);
  EXPECT_EQ(markers.Add(&cue), 1);
  EXPECT_EQ(markers.Add(&section), 1);
  EXPECT_EQ(markers.Add(&label), 1);
  // Add writes the new id back into the caller's record. Ids start at 1, so an id is the position
  // plus one.
  EXPECT_EQ(std::vector<LONG>({cue.id, section.id, label.id}), std::vector<LONG>({1, 2, 3}));
  EXPECT_EQ(markers.GetCount(-1), 3);

  LONG id = 2;
  EXPECT_EQ(markers.Delete(&id), 1);
  MarkerRecord second = Marker(kMarkerCue, 50, 50);
  markers.Add(&second);
  // The deleted record still holds position 1, so the fourth marker gets id 4 and not the freed 2.
  EXPECT_EQ(second.id, 4);
  MarkerRecord found;
  EXPECT_EQ(markers.GetById(2, &found), 1);
  // A deleted record stays in place with its id negated. Its old id still reaches it by GetById,
  // but GetTypeById tells the states apart: 2 gives 0, and -2 gives the type.
  EXPECT_EQ(found.id, -2);
  // GetAt counts from 0, so position 1 is the record of id 2.
  EXPECT_EQ(markers.GetAt(1, &found), 1);
  EXPECT_EQ(found.id, -2);
  EXPECT_EQ(markers.GetTypeById(2), 0);
  EXPECT_EQ(markers.GetTypeById(-2), kMarkerSection);
  EXPECT_EQ(markers.GetCount(kMarkerSection), 1);  // deleting never counts down

  // Replace with the positive id restores it in place.
  found.id = 2;
  EXPECT_EQ(markers.Replace(&found), 1);
  EXPECT_EQ(markers.GetTypeById(2), kMarkerSection);

  std::vector<MarkerRecord> all;
  markers.GetAll(&all);
  // Id 3 is absent because it is a label, of type 0, and GetAll leaves labels out.
  EXPECT_EQ(Ids(all), std::vector<LONG>({1, 2, 4}));
  markers.RemoveAll();
  EXPECT_EQ(markers.GetCount(-1), 0);
  EXPECT_EQ(markers.Size(), 0);
}

TEST(MarkerCollectionTest, OneLiveLoopAtATime) {
  MarkerCollection markers;
  MarkerRecord loop = Marker(kMarkerLoop, 0, 100), second = Marker(kMarkerLoop, 5, 50);
  EXPECT_EQ(markers.Add(&loop), 1);
  // The refused loop is not stored, so it uses up no id.
  EXPECT_EQ(markers.Add(&second), 0);
  EXPECT_EQ(markers.Size(), 1);
  EXPECT_EQ(markers.Delete(loop), 1);
  // For loops, GetCount is a flag of 0 or 1 for a live loop, while LoopCounter goes on counting:
  // after the second loop it is 2 and the flag is 1.
  EXPECT_EQ(markers.GetCount(kMarkerLoop), 0);
  EXPECT_EQ(markers.Add(&second), 1);
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(markers.GetCount(kMarkerLoop), 1);
  EXPECT_EQ(markers.LoopCounter(), 2);
  EXPECT_EQ(markers.GetCount(-1), 2);

  // Replacing with the negated id works as a deletion and with the positive id as a restore, so
  // the loop flag has to follow both.
  second.id = -2;
  markers.Replace(&second);
  EXPECT_EQ(markers.GetCount(kMarkerLoop), 0);
  second.id = 2;
  markers.Replace(&second);
  EXPECT_EQ(markers.GetCount(kMarkerLoop), 1);

  // The loop is live at this point. RemoveAll must clear the flag too, or the next loop would be
  // refused, and numbering starts again at 1.
  markers.RemoveAll();
  MarkerRecord fresh = Marker(kMarkerLoop, 1, 2);
  EXPECT_EQ(markers.Add(&fresh), 1);
  EXPECT_EQ(fresh.id, 1);
}

TEST(MarkerCollectionTest, RangeSearchBoundaries) {
  MarkerCollection markers;
  MarkerRecord records[] = {
      Marker(kMarkerCue, 100, 100),           // 1: a point at S
      Marker(kMarkerSection, 50, 100),        // 2: ends at S
      Marker(kMarkerSection, 150, 300),       // 3: inside, then past E
      Marker(kMarkerSection | kMarkerExcluded, 120, 130),  // 4: excluded
      Marker(kMarkerCue, 250, 250, 7),        // 5: of another track
      Marker(kMarkerCue, 5000, 5000),         // 6: far ahead
  };
  for (MarkerRecord& record : records) markers.Add(&record);
  LONG deleted = 6;
  std::vector<MarkerRecord> out;
  // For 100 to 200, the point at 100 counts but the section that ends at 100 does not overlap. The
  // section from 150 to 300 overlaps but is not inside. With an end of 300 it is inside, so that
  // bound is inclusive. A filter of -1 takes any type.
  struct Case {
    int64_t s, e;
    LONG filter;
    std::vector<LONG> overlapping, inside;
  } cases[] = {
      {100, 200, -1, {1, 3}, {1}},
      {100, 300, -1, {1, 3}, {1, 3}},
      {100, -1, -1, {1, 3, 6}, {}},  // a negative E: no upper bound, and nothing is inside it
      {100, 0x7FFFFFFF00000000LL, kMarkerCue, {1, 6}, {1, 6}},
      {301, 400, -1, {}, {}},
  };
  for (const Case& c : cases) {
    // The same vector is passed to each search, so a search must replace its content and not add
    // to it.
    markers.FindOverlapping(-1, &out, c.s, c.e, c.filter);
    EXPECT_EQ(Ids(out), c.overlapping) << c.s << ".." << c.e;
    markers.FindInside(-1, &out, c.s, c.e, c.filter);
    EXPECT_EQ(Ids(out), c.inside) << c.s << ".." << c.e;
  }
  markers.Delete(&deleted);
  // The return value is the number found. With marker 6 deleted, markers 1 and 3 are left.
  EXPECT_EQ(markers.FindOverlapping(-1, &out, 100, -1, -1), 2);
}

TEST(MarkerCollectionTest, NearestLooksBothWaysFromInsideASection) {
  MarkerCollection markers;
  MarkerRecord section = Marker(kMarkerSection, 100, 200);
  markers.Add(&section);
  // From 150, the end at 200 is the target ahead and the start at 100 the one behind, and both
  // belong to marker 1.
  EXPECT_EQ(markers.FindNearest(-1, 150, 1, -1, 0), 1);
  EXPECT_EQ(markers.FindNearest(-1, 150, -1, -1, 0), 1);
  // A position is not its own target. From the section's end there is nothing ahead, and from its
  // start nothing behind.
  EXPECT_EQ(markers.FindNearest(-1, 200, 1, -1, 0), -1);
  EXPECT_EQ(markers.FindNearest(-1, 100, -1, -1, 0), -1);

  MarkerRecord before = Marker(kMarkerCue, 40, 40), after = Marker(kMarkerCue, 260, 260), label = Marker(0, 0, 0);
  markers.Add(&before);
  markers.Add(&after);
  markers.Add(&label);
  EXPECT_EQ(markers.FindNearest(-1, 230, 0, -1, 0), 1);  // 30 to the section's end and to the cue: earlier wins
  // One sample further the balance tips: 31 back to the section's end, 29 on to the cue at 260.
  EXPECT_EQ(markers.FindNearest(-1, 231, 0, -1, 0), 3);
  EXPECT_EQ(markers.FindNearest(-1, 229, 0, -1, 0), 1);
  // The filter skips the section, so the search goes back to the cue at 40.
  EXPECT_EQ(markers.FindNearest(-1, 90, -1, kMarkerCue, 0), 2);
  EXPECT_EQ(markers.FindNearest(-1, -5, -1, -1, 0), -1);  // labels are never targets
}

TEST(MarkerCollectionTest, TrackLabelsAreNumberedFromTheLabelCounter) {
  vs::editortest::TestDocument doc;
  IMultiTrack* multiTrack = doc.GetMultiTrack();
  for (int i = 0; i < 3; ++i) {
    ComPtr<ITrack> track;
    multiTrack->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1);
  }
  MarkerCollection markers;
  // The document supplies the mapping between track indexes and track ids, on which the calls
  // below rely.
  markers.AttachView(&doc, nullptr);
  MarkerRecord label;
  // The tracks are labelled in the order 2, 0, 1, so index 2 becomes Track1. This shows that the
  // number comes from the counter and not from the track's position. GetTrackLabel returns 0 when
  // it fills in a default, which is not stored until Set.
  for (LONG t : {2, 0, 1}) {
    EXPECT_EQ(markers.GetTrackLabel(t, &label), 0);
    EXPECT_EQ(label.track, doc.TrackIdOfIndex(t));
    EXPECT_EQ(markers.Set(&label), 1);
  }
  std::vector<std::string> names;
  for (LONG t = 0; t < 3; ++t) {
    ASSERT_EQ(markers.GetTrackLabel(t, &label), 1);
    names.push_back(MarkerName(label));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Track2", "Track3", "Track1"}));
  // A track whose only label is deleted gets a new default one.
  LONG id = 1;
  markers.Delete(&id);
  EXPECT_EQ(markers.GetTrackLabel(2, &label), 0);
  // An id of 0 marks a default that is not in the collection. Its number is 4 because deleting a
  // label does not count down the three already given.
  EXPECT_EQ(label.id, 0);
  EXPECT_EQ(MarkerName(label), "Track4");
  EXPECT_EQ(markers.TrackIdToIndex(-1), -1);
  EXPECT_EQ(markers.TrackIdToIndex(doc.TrackIdOfIndex(1)), 1);
  // A marker of a track is found through its index; an all-tracks search does not see it.
  MarkerRecord cue = Marker(kMarkerCue, 10, 10, doc.TrackIdOfIndex(1));
  markers.Add(&cue);
  std::vector<MarkerRecord> out;
  EXPECT_EQ(markers.FindOverlapping(1, &out, 0, 20, -1), 2);  // with the track's label at 0
  EXPECT_EQ(markers.FindOverlapping(1, &out, 0, 20, kMarkerCue), 1);
  EXPECT_EQ(markers.FindOverlapping(-1, &out, 0, 20, -1), 0);
  // Track 0 has nothing but its label, and a label is no target.
  EXPECT_EQ(markers.FindNearest(0, 0, 1, -1, 0), -1);
  EXPECT_EQ(markers.FindNearest(1, 0, 1, kMarkerCue, 0), cue.id);
  // Selected tracks only.
  doc.SelectTrack(-1, 0);
  // The last argument limits an all-tracks search to selected tracks. With none selected the cue
  // on track 1 is not found, and selecting that track brings it back.
  EXPECT_EQ(markers.FindNearest(-1, 0, 1, kMarkerCue, 1), -1);
  doc.SelectTrack(1, 1);
  EXPECT_EQ(markers.FindNearest(-1, 0, 1, kMarkerCue, 1), cue.id);
}

TEST(MarkerCollectionTest, RecordsFromFilesAreRefusedOrRepaired) {
  MarkerCollection markers;
  for (LONG kind : {3, 5, 0xFF}) {
    MarkerRecord odd = Marker(kind, 1, 2);
    EXPECT_EQ(markers.Add(&odd), 0) << kind;
  }
  EXPECT_EQ(markers.GetCount(-1), 0);
  MarkerRecord cue = Marker(kMarkerCue, 1, 1);
  std::memset(cue.name, 'a', sizeof(cue.name));  // no terminator
  ASSERT_EQ(markers.Add(&cue), 1);
  MarkerRecord stored;
  markers.GetById(1, &stored);
  EXPECT_EQ(MarkerName(stored), std::string(255, 'a'));
  EXPECT_EQ(stored.name[255], 0);

  // With one record stored, 0 is never an id, 2 is one past the end, and -2 has no record to
  // match. INT32_MIN cannot be negated in 32 bits, so it needs a check before any sign change.
  for (LONG id : {0, 2, -2, static_cast<LONG>(INT32_MIN), INT32_MAX}) {
    MarkerRecord record = Marker(kMarkerCue, 5, 5);
    record.id = id;
    EXPECT_EQ(markers.Replace(&record), 0) << id;
    LONG deleted = id;
    EXPECT_EQ(markers.Delete(&deleted), 0) << id;
    EXPECT_EQ(markers.GetById(id, &stored), 0) << id;
    EXPECT_EQ(markers.GetTypeById(id), 0) << id;
  }
  MarkerRecord odd = stored;
  odd.type = 3;
  EXPECT_EQ(markers.Replace(&odd), 0);
  // A refused replacement must leave the stored record as it was.
  EXPECT_EQ(markers.GetTypeById(1), kMarkerCue);

  // The stored form: field by field, little-endian, the name cut on a whole character.
  MarkerRecord wide = Marker(kMarkerSection | kMarkerExcluded, -2, 0x0102030405060708LL, -1);
  wide.id = 7;
  std::string name(254, 'b');
  name += "\xC3\xA9";  // a two-byte character that does not fit the 255 bytes
  SetMarkerName(wide, name);
  // 254 letters and the two-byte character make 256 bytes. Cutting at 255 would leave half a
  // character, so the whole character is dropped.
  EXPECT_EQ(MarkerName(wide), std::string(254, 'b'));
  BYTE bytes[kMarkerRecordBytes];
  WriteMarkerRecord(wide, bytes);
  // Four bytes each for id, type and track, then eight each for start and end, so the name begins
  // at byte 28. The type 0x102 is stored as 2, 1, and the start of -2 as 0xFE followed by seven
  // 0xFF.
  const BYTE head[] = {7, 0, 0, 0, 2, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1, 'b'};
  EXPECT_EQ(std::memcmp(bytes, head, sizeof(head)), 0);
  MarkerRecord back;
  ASSERT_TRUE(ReadMarkerRecord(bytes, &back));
  EXPECT_EQ(int64_t{back.end}, int64_t{wide.end});
  EXPECT_EQ(MarkerName(back), MarkerName(wide));
  // Byte 4 is the low byte of the type. Changing it from 2 to 3 gives one of the kinds that Add
  // refuses above.
  bytes[4] = 3;
  EXPECT_FALSE(ReadMarkerRecord(bytes, &back));
}

}  // namespace
