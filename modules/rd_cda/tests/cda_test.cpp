/*
 * Follows a track file's name to sectors on a disc: the name is parsed into a request, the request
 * is resolved against the disc's table, and the resulting sectors are read from a drive. The first
 * two tests are tables of cases on plain values and need no drive. The third joins the three
 * steps, loading the rip helper from the program's folder and reading a simulated disc whose bytes
 * follow a known pattern.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/tests/sim_fixture.h"
#include "modules/rd_cda/cd_rip_host.h"
#include "modules/rd_cda/cda_path.h"
#include "modules/rd_cda/cda_range.h"

namespace {

namespace cdt = vs::cd::testing;

// The letter comes out as an index from A, so D and d both give 3 and E gives 4. Track99 is
// accepted while Track0 and Track100 are refused, and a leading zero makes no difference to
// Track03.
TEST(CdaPath, NamesAndTheirRequests) {
  struct Case {
    const char* path;
    int32_t result;
    CdaRequest::Kind kind;
    int letter;
    long first, last;
  } cases[] = {
      {"D:\\Track03.cda", 0, CdaRequest::kTrack, 3, 3, 0},
      {"D:\\track3.cda", 0, CdaRequest::kTrack, 3, 3, 0},
      {"d:\\Track03.cda", 0, CdaRequest::kTrack, 3, 3, 0},
      {"E:\\Track99.cda", 0, CdaRequest::kTrack, 4, 99, 0},
      {"D:\\start=150_end=900.cda", 0, CdaRequest::kSectors, 3, 150, 900},
      {"D:\\St=2_Et=3.cda", 0, CdaRequest::kTracks, 3, 2, 3},
      {"D:\\Track0.cda", kCdaBadName}, {"D:\\Track00.cda", kCdaBadName}, {"D:\\Track100.cda", kCdaBadName},
      {"D:\\track.cda", kCdaBadName},  {"D:\\Track3x.cda", kCdaBadName}, {"D:\\start=9.cda", kCdaBadName},
      {"D:\\st=3_et=.cda", kCdaBadName}, {"D:\\song.cda", kCdaBadName}, {"", kCdaBadName},
      {"D:\\start=-1_end=3.cda", kCdaBadName},
  };
  for (const Case& c : cases) {
    CdaRequest r;
    ASSERT_EQ(ParseCdaPath(c.path, &r), c.result) << c.path;
    // A refused row leaves its other expected fields at zero, so nothing but the result is
    // compared for it.
    if (c.result) continue;
    EXPECT_EQ(r.kind, c.kind) << c.path;
    EXPECT_EQ(r.letter, c.letter) << c.path;
    EXPECT_EQ(r.first, c.first) << c.path;
    EXPECT_EQ(r.last, c.last) << c.path;
  }
}

CueSheet Track(uint8_t number, uint8_t type, uint32_t start, uint32_t length, uint32_t tail = 0) {
  CueSheet t{};
  t.track = number;
  t.trackType = type;
  t.startAddress = start;
  t.length = length;
  t.tail = tail;
  return t;
}

// A range ends one past its last sector: track 1 is 0 to 100, and track 4 ends at 300 + 100 - 2 =
// 398. A sector range may cross the data track as long as neither end lies in it, so 50 to 250
// passes and 50 to 150 fails, while a span of whole tracks may not include data at all.
TEST(CdaRange, TracksAndSectorsOfAMixedDisc) {
  // Audio 0-99, data 100-199, audio 200-299, audio 300-399 with a 2-sector tail.
  const CueSheet table[] = {Track(1, 1, 0, 100), Track(2, 3, 100, 100), Track(3, 1, 200, 100),
                            Track(4, 1, 300, 100, 2)};
  struct Case {
    const char* what;
    CdaRequest request;
    int32_t result;
    uint32_t start, end;
    // The zero-based table row in which the range starts: sectors 250 to 398 begin in track 3,
    // which is row 2.
    int entry;
  } cases[] = {
      {"track 1", {CdaRequest::kTrack, 3, 1, 0}, 0, 0, 100, 0},
      {"last track less its tail", {CdaRequest::kTrack, 3, 4, 0}, 0, 300, 398, 3},
      {"data track", {CdaRequest::kTrack, 3, 2, 0}, kCdaBadRange},
      {"beyond the table", {CdaRequest::kTrack, 3, 5, 0}, kCdaBadRange},
      {"tracks 3-4", {CdaRequest::kTracks, 3, 3, 4}, 0, 200, 398, 2},
      {"tracks over the data track", {CdaRequest::kTracks, 3, 1, 3}, kCdaBadRange},
      {"tracks reversed", {CdaRequest::kTracks, 3, 3, 1}, kCdaBadName},
      {"tracks from 0", {CdaRequest::kTracks, 3, 0, 2}, kCdaBadName},
      {"sectors passing over data", {CdaRequest::kSectors, 3, 50, 250}, 0, 50, 250, 0},
      {"sectors in the last track", {CdaRequest::kSectors, 3, 310, 398}, 0, 310, 398, 3},
      {"sectors to the end of the disc", {CdaRequest::kSectors, 3, 250, 398}, 0, 250, 398, 2},
      {"sectors past the end", {CdaRequest::kSectors, 3, 250, 399}, kCdaBadRange},
      {"sectors starting in data", {CdaRequest::kSectors, 3, 150, 250}, kCdaBadRange},
      {"sectors ending in data", {CdaRequest::kSectors, 3, 50, 150}, kCdaBadRange},
      {"sectors reversed", {CdaRequest::kSectors, 3, 9, 3}, kCdaBadRange},
  };
  for (const Case& c : cases) {
    CdaRange range;
    ASSERT_EQ(ResolveCdaRange(c.request, table, 4, &range), c.result) << c.what;
    if (c.result) continue;
    EXPECT_EQ(range.start, c.start) << c.what;
    EXPECT_EQ(range.end, c.end) << c.what;
    EXPECT_EQ(range.entry, c.entry) << c.what;
  }
  CdaRange range;
  // Track 1 resolved above, but with a row count of 0 it must be refused.
  EXPECT_EQ(ResolveCdaRange({CdaRequest::kTrack, 3, 1, 0}, table, 0, &range), kCdaBadRange);
}

TEST(CdaHost, LoadsTheRipHelperByPathAndReadsASimulatedTrack) {
  cdt::SimulatedOnly();
  vs::cd::sim::Reset();
  const auto image = cdt::MakeImage("host", {{.blocks = 120}, {.blocks = 95}});
  const int id = cdt::AddDrive("host", "product = HOSTED\ncue = " + image.cue + "\n");
  const char letter = vs::cd::sim::LetterOf(id);

  CdRipModule* rip = nullptr;
  {
    // Neither a folder without the helper nor a relative path may load, and both must leave the
    // caller's pointer null.
    CdRipHost missing;
    EXPECT_EQ(missing.Load(vs::testing::TestPath("nowhere"), &rip), kCdaNoModule);
    EXPECT_EQ(missing.Load("relative/folder", &rip), kCdaNoModule);
    EXPECT_EQ(rip, nullptr);
  }
  CdRipHost host;
  ASSERT_EQ(host.Load(vs::testing::ProgramDir(), &rip), 0);
  ASSERT_NE(rip, nullptr);
  rip->EnumerateDrives(0, 1, nullptr);
  CdaRequest request;
  // The lower-case letter checks that the parsed index still finds the drive.
  ASSERT_EQ(ParseCdaPath(std::string(1, static_cast<char>(std::tolower(letter))) + ":\\Track02.cda", &request), 0);
  CdRipDrive* drive = rip->FindDriveByLetter(request.letter);
  ASSERT_NE(drive, nullptr);
  unsigned count = 0, second = 0;
  CueSheet* table = nullptr;
  ASSERT_EQ(drive->ReadToc(&count, &second, 0, &table), 1u);
  CdaRange range;
  ASSERT_EQ(ResolveCdaRange(request, table, count, &range), 0);
  // The table belongs to the caller and came from malloc. It can go now, because reading needs
  // just the range's numbers.
  std::free(table);
  EXPECT_EQ(range.end - range.start, 95u);
  // Room for 27 sectors of 2352 bytes. The 95 sectors are read as three blocks of 27 and a last
  // one of 14.
  std::vector<uint8_t> buffer(27 * 2352);
  for (uint32_t at = range.start; at < range.end; at += 27) {
    const int n = static_cast<int>(std::min<uint32_t>(27, range.end - at));
    ASSERT_EQ(drive->ReadAudio(1, at, buffer.data(), n), 1);
    // Checking one byte in 97 keeps the loop short. As 97 shares no factor with 2352, neighbouring
    // sectors are sampled at different offsets.
    for (size_t k = 0; k < static_cast<size_t>(n) * 2352; k += 97)
      ASSERT_EQ(buffer[k], cdt::PatternByte(static_cast<uint64_t>(at) * 2352 + k)) << at;
  }
  EXPECT_EQ(rip->Release(), 0);
  vs::cd::sim::Reset();
}

}  // namespace
