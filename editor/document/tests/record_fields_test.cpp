// The field walk of the command records: every kind written, read back and written again gives the
// same fixed bytes, and what does not fit the record is neither written nor read.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/document/edit_host.h"
#include "editor/document/edit_record.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace {

// Track ids are the track indexes plus 100.
class OffsetMarkers final : public EditMarkers {
 public:
  LONG Add(MarkerRecord*, LONG) override { return 0; }
  LONG Delete(LONG*, LONG, LONG) override { return 0; }
  LONG Replace(const MarkerRecord*, LONG, LONG) override { return 0; }
  LONG Set(MarkerRecord*, LONG) override { return 0; }
  LONG GetById(LONG, MarkerRecord*) override { return 0; }
  LONG GetCount(LONG) override { return 0; }
  LONG GetTrackLabel(LONG, MarkerRecord*) override { return 0; }
  // The offset keeps index and id apart, so a conversion that is left out or done twice changes
  // the bytes. Index 2 is id 102 and back.
  LONG TrackIndexToId(LONG index) override { return index + 100; }
  LONG TrackIdToIndex(LONG id) override { return id - 100; }
  LONG FindOverlapping(LONG, std::vector<MarkerRecord>*, int64_t, int64_t, LONG) override { return 0; }
  EditDocument* GetDocument() override { return nullptr; }
  LONG IsAttachedToView() override { return 0; }
  void SetCurrentMarkerId(LONG) override {}
};

// Holds one value of each kind that WalkSample visits; everything starts out zero or empty.
struct Sample {
  uint32_t word = 0;
  SampleRange range;
  std::string text;
  MarkerRecord label{};  // its track stored as an index
  MarkerRecord loop{};   // its track stored as it is
  StreamInstanceKey key{};
  std::vector<int32_t> list;
};

// The list's entries start at 888 and take four bytes each, so the record has room for exactly
// two.
constexpr size_t kSampleBytes = 896;

// Writing and reading both go through this one walk, so an offset cannot differ between the two
// directions. The fields must not overlap: each marker takes 284 bytes, from 28 to 312 and from
// 312 to 596.
void WalkSample(RecordFields& f, Sample& s) {
  f.Int(0, s.word);
  f.Range(4, s.range);
  f.Text(20, 8, s.text);
  f.Marker(28, s.label, true);
  f.Marker(312, s.loop, false);
  f.Key(596, s.key);
  WalkList(f, 884, 888, 4, s.list, [&](int32_t& value, size_t at) { f.Int(at, value); });
}

// Stores the low byte of each value from the given offset on and leaves the other bytes as they
// are. There is no range check, so the values must fit in the vector.
void Put(std::vector<BYTE>& bytes, size_t at, std::initializer_list<int> values) {
  for (const int value : values) bytes[at++] = static_cast<BYTE>(value);
}

// The sample is taken by value because the walk needs a reference it may change. A smaller size
// gives a record that ends before the later fields.
std::vector<BYTE> Written(Sample sample, EditMarkers* markers, size_t size = kSampleBytes) {
  EditRecordWriter record(size);
  WriteFields(record, markers, [&](RecordFields& fields) { WalkSample(fields, sample); });
  return std::vector<BYTE>(record.Data(), record.Data() + record.Size());
}

// The reader is made as long as the bytes given, so a short vector is read as a short record.
Sample Read(const std::vector<BYTE>& bytes, EditMarkers* markers) {
  EditRecordReader record(bytes.size());
  std::memcpy(record.Data(), bytes.data(), bytes.size());
  Sample sample;
  ReadFields(record, markers, [&](RecordFields& fields) { WalkSample(fields, sample); });
  return sample;
}

TEST(RecordFields, EveryKindComesBackAsTheSameBytes) {
  OffsetMarkers markers;
  Sample sample;
  sample.word = 0x11223344u;
  sample.range = {0x0102, 0x0A0B0C};
  sample.text = "abcdef\xC3\xA9";  // the last character would cross the field's last byte
  sample.label = {3, 0, 102, 0x100, 0x200, "Cue"};
  sample.loop = {4, 4, 7, 0x300, 0x400, "Loop"};
  std::strcpy(sample.key.path, "a.wav");
  sample.key.lastWrite = {0x01020304u, 0x05060708u};
  sample.key.channels = 2;
  sample.key.bitsPerSample = 16;
  sample.key.sampleRate = 44100;
  sample.list = {7, -2};

  std::vector<BYTE> expected(kSampleBytes, 0);
  Put(expected, 0, {0x44, 0x33, 0x22, 0x11});
  Put(expected, 4, {0x02, 0x01});
  Put(expected, 12, {0x0C, 0x0B, 0x0A});
  Put(expected, 20, {'a', 'b', 'c', 'd', 'e', 'f'});
  // The label's id 102 is stored as index 2, while the loop's track further down stays 7.
  Put(expected, 28, {3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x01});
  Put(expected, 48, {0x00, 0x02});
  Put(expected, 56, {'C', 'u', 'e'});
  Put(expected, 312, {4, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 0x00, 0x03});
  Put(expected, 332, {0x00, 0x04});
  Put(expected, 340, {'L', 'o', 'o', 'p'});
  Put(expected, 596, {'a', '.', 'w', 'a', 'v'});
  Put(expected, 856, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05});
  // Channels and bits take two bytes each, then come two zero bytes that put the rate at 872.
  // 44100 is 0xAC44, low byte first.
  Put(expected, 866, {2, 0, 16, 0, 0, 0, 0x44, 0xAC});
  Put(expected, 884, {2, 0, 0, 0, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF});

  EXPECT_EQ(Written(sample, &markers), expected);
  const Sample back = Read(expected, &markers);
  EXPECT_EQ(back.word, sample.word);
  EXPECT_EQ(back.range, sample.range);
  // The field has eight bytes and ends in a zero, so seven are left for text. The two-byte
  // character would need the seventh and eighth, and is dropped whole rather than cut in half.
  EXPECT_EQ(back.text, "abcdef");
  EXPECT_EQ(back.label.track, 102);
  EXPECT_EQ(int64_t{back.label.end}, 0x200);  // a copy: the packed field is not aligned
  EXPECT_STREQ(back.label.name, "Cue");
  EXPECT_EQ(back.loop.track, 7);
  EXPECT_STREQ(back.key.path, "a.wav");
  EXPECT_EQ(back.key.sampleRate, 44100u);
  EXPECT_EQ(back.list, sample.list);
  // The shortened text must give the same bytes again, so the loss happens once and does not grow
  // with further rounds.
  EXPECT_EQ(Written(back, &markers), expected);
}

TEST(RecordFields, ReadingPutsRangesInOrderAndRefusesWhatTheEngineCannotHold) {
  std::vector<BYTE> bytes = Written(Sample{}, nullptr);
  // Start 9 and end 5 are in the wrong order and are expected back as 5 to 9.
  Put(bytes, 4, {9});
  Put(bytes, 12, {5});
  EditRecordReader record(bytes.size());
  std::memcpy(record.Data(), bytes.data(), bytes.size());
  SampleRange range;
  ReadFields(record, nullptr, [&](RecordFields& fields) { fields.Range(4, range); });
  EXPECT_EQ(range, (SampleRange{5, 9}));
  EXPECT_EQ(record.Bounded(), S_OK);

  // Sets the top byte of the end to 0x40, which makes it 2^62. The refusal is read from Bounded
  // after the walk, which is why this test uses the reader directly and not Read.
  Put(bytes, 12, {0, 0, 0, 0, 0, 0, 0, 0x40});
  std::memcpy(record.Data(), bytes.data(), bytes.size());
  ReadFields(record, nullptr, [&](RecordFields& fields) { fields.Range(4, range); });
  EXPECT_EQ(record.Bounded(), kTornRecord);
}

TEST(RecordFields, ANegativeCountReadsAsNoEntriesAndAKeyBeyondTheEndAsZero) {
  std::vector<BYTE> bytes(kSampleBytes, 0);
  // A count of -1 followed by a nonzero entry: the list must stay empty although there are bytes
  // to read.
  Put(bytes, 884, {0xFF, 0xFF, 0xFF, 0xFF, 1});
  EXPECT_TRUE(Read(bytes, nullptr).list.empty());

  // A record that ends inside the key: the key is not written, and reads as all zero.
  Sample sample;
  std::strcpy(sample.key.path, "cut.wav");
  // 700 falls inside the key's path, which runs from 596 to 856. No part of the key may be
  // written, so the whole record stays zero.
  const std::vector<BYTE> cut = Written(sample, nullptr, 700);
  EXPECT_EQ(cut, std::vector<BYTE>(700, 0));
  EXPECT_EQ(Read(cut, nullptr).key.path[0], '\0');
}

}  // namespace
