// Cue points, sections and the loop: written beside a module's file, read back through the extras
// and convert calls, and bounded where a file lies about its counts.
#include "fileio/tests/fileio_test_support.h"

namespace fileio_test {
namespace {

using MarkersTest = Helper;

fileio::FileMarkers Sample() {
  fileio::FileMarkers markers;
  markers.markers.push_back({kFileMarkerCue, 100, 100, "first"});
  markers.markers.push_back({kFileMarkerSection, 1000, 3000, "a section \xC3\xA9"});
  markers.markers.push_back({kFileMarkerCue, 3500, 3500, ""});
  markers.loop = true;
  markers.loopStart = 200;
  markers.loopEnd = 3999;
  return markers;
}

struct Extras {
  WORD count = 0;
  BYTE* markers = nullptr;
  void* loop = nullptr;
  ~Extras() {
    fileio::FreeLocked(markers);
    fileio::FreeLocked(loop);
  }
};

TEST_F(MarkersTest, WaveAndAiffRoundTripThroughTheExtras) {
  for (const char* name : {"marked.wav", "marked.aiff"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name, "-r 8000 -b 16 -c 1");
    const LONG kind = std::string(name).ends_with("wav") ? kFileKindWave : kFileKindAiff;
    ASSERT_EQ(fileio::AppendFileMarkers(path.c_str(), kind, 8000, Sample()), S_OK);
    // Peers still read the file whole.
    EXPECT_EQ(chain_test::Output("soxi -s " + path), "4000");
    BYTE record[kFileInfoRecordSize] = {};
    ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
    EXPECT_EQ(FileInfoRecord::Read(record).length, 4000);
    Extras extras;
    WORD word = 0;
    void* extra1 = nullptr;
    ASSERT_EQ(helper->GetFileExtras(path.c_str(), record, &extras.count, &extras.markers, &word, &extra1, &extras.loop),
              S_OK);
    fileio::FileMarkers back;
    ASSERT_EQ(fileio::MarkersFromBlock(extras.markers, extras.count, back), S_OK);
    const size_t expected = kind == kFileKindWave ? 3 : 3;
    ASSERT_EQ(back.markers.size(), expected);
    EXPECT_EQ(back.markers[0].start, 100);
    EXPECT_EQ(back.markers[0].name, "first");
    EXPECT_EQ(back.markers[1].start, 1000);
    EXPECT_EQ(back.markers[1].name, "a section \xC3\xA9");
    // AIFF marks are points: the section's length stays in WAV only.
    EXPECT_EQ(back.markers[1].type, kind == kFileKindWave ? kFileMarkerSection : kFileMarkerCue);
    if (kind == kFileKindWave) {
      EXPECT_EQ(back.markers[1].end, 3000);
    }
    EXPECT_EQ(back.markers[2].start, 3500);
    // Every record names all tracks.
    int32_t track = 0;
    std::memcpy(&track, extras.markers + 8, 4);
    EXPECT_EQ(track, -1);
    ASSERT_NE(extras.loop, nullptr);
    const LoopRecord loop = LoopRecord::Read(static_cast<BYTE*>(extras.loop));
    EXPECT_EQ(loop.loop, 1);
    EXPECT_EQ(loop.start, 200u);
    EXPECT_EQ(loop.end, 3999u);
  }
}

// A WAV file of 4000 frames with the given chunks after its data.
std::string WaveWith(const std::string& name, const std::vector<BYTE>& chunks) {
  const std::string path = Fixture(name, "-r 8000 -b 16 -c 1");
  std::vector<BYTE> bytes = ReadBytes(path);
  bytes.insert(bytes.end(), chunks.begin(), chunks.end());
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  std::memcpy(&bytes[4], &riff, 4);
  wave_test::WriteBytes(path, bytes);
  return path;
}

void Put32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutId(std::vector<BYTE>& out, const char* id) { out.insert(out.end(), id, id + 4); }

TEST_F(MarkersTest, LyingChunksAreBoundedAndBadMarkersDropped) {
  struct Case {
    const char* name;
    std::vector<BYTE> chunks;
    size_t markers;
    bool loop;
  };
  std::vector<Case> cases;
  {
    // A cue count far above what the chunk holds: one point is there.
    std::vector<BYTE> c;
    PutId(c, "cue ");
    Put32(c, 28);
    Put32(c, 1000000);
    for (uint32_t v : {1u, 10u, 0x61746164u, 0u, 0u, 10u}) Put32(c, v);
    cases.push_back({"count.wav", c, 1, false});
  }
  {
    // A point past the end, and a label without a terminator that fills its chunk.
    std::vector<BYTE> c;
    PutId(c, "cue ");
    Put32(c, 52);
    Put32(c, 2);
    for (uint32_t v : {1u, 10u, 0x61746164u, 0u, 0u, 10u, 2u, 9000u, 0x61746164u, 0u, 0u, 9000u}) Put32(c, v);
    PutId(c, "LIST");
    Put32(c, 4 + 8 + 4 + 300);
    PutId(c, "adtl");
    PutId(c, "labl");
    Put32(c, 4 + 300);
    Put32(c, 1);
    c.insert(c.end(), 300, 'n');
    cases.push_back({"label.wav", c, 1, false});
  }
  {
    // A loop that ends before it starts, and one whose chunk claims more loops than it holds.
    std::vector<BYTE> c;
    PutId(c, "smpl");
    Put32(c, 60);
    for (int i = 0; i < 7; ++i) Put32(c, 0);
    Put32(c, 5);
    Put32(c, 0);
    for (uint32_t v : {0u, 0u, 3000u, 100u, 0u, 0u}) Put32(c, v);
    cases.push_back({"loop.wav", c, 0, false});
  }
  {
    // A chunk whose size runs past the end of the file.
    std::vector<BYTE> c;
    PutId(c, "cue ");
    Put32(c, 0x7FFFFFF0);
    Put32(c, 3);
    cases.push_back({"past.wav", c, 0, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WaveWith(c.name, c.chunks);
    fileio::FileMarkers read;
    ASSERT_EQ(fileio::ReadFileMarkers(path.c_str(), kFileKindWave, 4000, read), S_OK);
    EXPECT_EQ(read.markers.size(), c.markers);
    EXPECT_EQ(read.loop, c.loop);
    for (const auto& marker : read.markers) EXPECT_LE(marker.name.size(), 255u);
  }
  // A name cut on a whole character.
  EXPECT_EQ(fileio::CutName(std::string(254, 'a') + "\xC3\xA9"), std::string(254, 'a'));
}

TEST_F(MarkersTest, CallerBlocksAreChecked) {
  fileio::FileMarkers out;
  WORD count = 0;
  BYTE* block = fileio::MarkerBlock(Sample(), &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(fileio::MarkersFromBlock(block, 3, out), S_OK);
  EXPECT_EQ(out.markers.size(), 3u);
  // More records than the block holds.
  EXPECT_EQ(fileio::MarkersFromBlock(block, 4, out), E_INVALIDARG);
  EXPECT_EQ(fileio::MarkersFromBlock(nullptr, 2, out), E_POINTER);
  EXPECT_EQ(fileio::MarkersFromBlock(block, -1, out), E_INVALIDARG);
  fileio::FreeLocked(block);
}

}  // namespace
}  // namespace fileio_test
