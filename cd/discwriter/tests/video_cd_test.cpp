// Video CD sectors cut out of MPEG-1 system streams: made-up packs of each kind, a stream ffmpeg
// makes, files that are no such stream, and the sector source's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cd/discwriter/video_cd.h"
#include "cd/pz_kit.h"
#include "testing/test_support.h"

namespace {

using discwriter::CountVideoCdSectors;
using discwriter::VideoCdEntry;
using discwriter::VideoCdSectorSource;
// The checks below rely on this layout: a 4-byte subheader, the same 4 bytes again, 2324 bytes of
// data and 4 zero bytes.
constexpr int kSector = discwriter::kVideoCdSector;

// A pack of `bytes` whose start code after the 12-byte pack header names `stream`.
std::string Pack(uint8_t stream, size_t bytes, int seed, bool end = false) {
  std::string p(bytes, '\0');
  // The | 1 makes each filler byte odd, so no zero occurs in it. The filler can then never look
  // like a start code, which begins 00 00 01, and a padding pack can never look like an empty
  // sector. The seed makes packs differ, so a wrong order is noticed.
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<char>((i * 31 + seed * 7) | 1);
  // 00 00 01 BA opens the pack header, and the second start code, at byte 12, ends with the stream
  // number that decides the kind of sector. A pack needs at least these 16 bytes, and 4 more when
  // it carries the end code.
  const uint8_t head[16] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, stream};
  std::memcpy(p.data(), head, 16);
  if (end) {
    // The code that ends an MPEG program stream. It replaces the last four filler bytes, so the
    // pack keeps its size.
    const uint8_t code[4] = {0, 0, 1, 0xB9};
    std::memcpy(p.data() + bytes - 4, code, 4);
  }
  return p;
}

// The sectors received before the first refusal, and that refusal's code; failure stays 0 when the
// full count came.
struct Delivered {
  std::vector<std::vector<uint8_t>> sectors;
  int32_t failure = 0;
};

// Plays the kit's part towards the source: request 1 opens, 2 fetches one sector per call, 3
// closes. The same entry goes into each call. After a refusal the loop ends but the close is still
// made.
Delivered Deliver(const std::string& path, int32_t count) {
  VideoCdEntry entry;
  std::snprintf(entry.sourcePath, sizeof entry.sourcePath, "%s", path.c_str());
  entry.sectorCount = count;
  entry.fileNumber = 1;
  Delivered out;
  EXPECT_EQ(VideoCdSectorSource(&entry, 1, nullptr, 0, nullptr), PZ_OK);
  for (int32_t i = 0; i < count; ++i) {
    // Filled with 0xEE so that bytes the source fails to write do not pass for the zeros that the
    // tests look for.
    std::vector<uint8_t> sector(kSector, 0xEE);
    int32_t length = 0;
    const int32_t r = VideoCdSectorSource(&entry, 2, sector.data(), kSector, &length);
    if (r != PZ_OK) {
      out.failure = r;
      break;
    }
    EXPECT_EQ(length, kSector);
    out.sectors.push_back(sector);
  }
  EXPECT_EQ(VideoCdSectorSource(&entry, 3, nullptr, 0, nullptr), PZ_OK);
  return out;
}

// The file's bytes as the sectors carry them: 2324 of a video or padding pack, and of an audio
// pack its 2304 or, where the stream pads its audio packs with zeros to 2324, those too.
std::string Joined(const Delivered& d, size_t audioBytes = 2304) {
  // Byte 1 is the channel and byte 2 the submode: 0x62 and 0x63 are video, 0x64 and 0x65 audio,
  // where the odd value marks the stream's end. Padding packs and empty sectors share channel 0
  // and 0x60, so they are told apart by whether the data is all zero.
  std::string bytes;
  for (const auto& s : d.sectors) {
    if (s[1] == 1 && (s[2] == 0x62 || s[2] == 0x63)) bytes.append(reinterpret_cast<const char*>(&s[8]), 2324);
    if (s[1] == 1 && (s[2] == 0x64 || s[2] == 0x65)) bytes.append(reinterpret_cast<const char*>(&s[8]), audioBytes);
    if (s[1] == 0 && s[2] == 0x60 && s[3] == 0 && !std::all_of(s.begin() + 8, s.end(), [](uint8_t b) { return b == 0; }))
      bytes.append(reinterpret_cast<const char*>(&s[8]), 2324);
  }
  return bytes;
}

TEST(VideoCdSectors, VideoPacksMakeATrackWithEmptySectorsAroundIt) {
  std::string file;
  for (int i = 0; i < 100; ++i) file += Pack(0xE0, 2324, i, i == 99);
  const std::string path = vs::testing::TestPath("video.mpg");
  vs::testing::WriteFile(path, file);
  // A track is its packs plus 75 empty sectors, 30 in front and 45 behind: 30 + 100 + 45 = 175.
  ASSERT_EQ(CountVideoCdSectors(path.c_str()), 175);
  const Delivered d = Deliver(path, 175);
  ASSERT_EQ(d.sectors.size(), 175u);
  for (int i = 0; i < 175; ++i) {
    const auto& s = d.sectors[i];
    // Packs fill sectors 30 to 129. The last of them carries the end code and so has 0x63 instead
    // of 0x62.
    const bool data = i >= 30 && i < 130;
    const uint8_t submode = !data ? 0x60 : i == 129 ? 0x63 : 0x62;
    const std::vector<uint8_t> head = {1, static_cast<uint8_t>(data ? 1 : 0), submode, static_cast<uint8_t>(data ? 0x0F : 0)};
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 4), head) << i;
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 4, s.begin() + 8), head) << i;
    EXPECT_EQ(std::vector<uint8_t>(s.end() - 4, s.end()), std::vector<uint8_t>(4, 0)) << i;
  }
  EXPECT_EQ(Joined(d), file);
}

TEST(VideoCdSectors, AudioAndPaddingPacksAndTheSystemHeader) {
  std::string audio = Pack(0xC0, 2304, 1, true);
  std::string system = Pack(0xBB, 2324, 2);
  // Byte 24 is the first stream number listed in the system header: 12 bytes of pack header, 4 of
  // start code, 2 of length and 6 of fixed fields come before it. Naming a video stream there
  // makes the sector a video one, 0x62 at sector 31.
  system[24] = static_cast<char>(0xE0);  // a system header before a video stream
  // The second audio pack is followed by 20 zeros, 2304 + 20 = 2324, while the first has the next
  // pack right behind it. Both forms have to be recognized in one file.
  const std::string file = audio + system + Pack(0xBE, 2324, 3) + Pack(0xC0, 2304, 4) + std::string(20, '\0');
  const std::string path = vs::testing::TestPath("mixed.mpg");
  vs::testing::WriteFile(path, file);
  // The 20 zeros belong to the audio pack before them and do not make a fifth sector.
  ASSERT_EQ(CountVideoCdSectors(path.c_str()), 4 + 75);
  const Delivered d = Deliver(path, 79);
  ASSERT_EQ(d.sectors.size(), 79u);
  EXPECT_EQ(d.sectors[30][2], 0x65) << "an audio pack that ends the stream";
  EXPECT_EQ(d.sectors[30][3], 0x7F);
  EXPECT_TRUE(std::all_of(d.sectors[30].begin() + 8 + 2304, d.sectors[30].end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(d.sectors[31][2], 0x62);
  EXPECT_EQ(d.sectors[32][1], 0);
  EXPECT_EQ(d.sectors[32][2], 0x60);
  EXPECT_EQ(d.sectors[33][2], 0x64);
  // Joined takes 2304 bytes of an audio sector by default, so the 20 trailing zeros are left out
  // of the comparison.
  EXPECT_EQ(Joined(d), file.substr(0, file.size() - 20));
}

TEST(VideoCdSectors, FilesThatAreNoStreamGiveNoTrack) {
  const std::string noise = vs::testing::TestPath("noise.mpg");
  vs::testing::WriteFile(noise, std::string(10000, 'n'));
  EXPECT_EQ(CountVideoCdSectors(noise.c_str()), 0);
  // A video pack cut short.
  const std::string cut = vs::testing::TestPath("cut.mpg");
  // 14 bytes short of the 2324 a video pack must have.
  vs::testing::WriteFile(cut, Pack(0xE0, 2310, 1));
  EXPECT_EQ(CountVideoCdSectors(cut.c_str()), 0);
  EXPECT_EQ(CountVideoCdSectors(vs::testing::TestPath("none.mpg").c_str()), 0);
  const std::string empty = vs::testing::TestPath("empty.mpg");
  vs::testing::WriteFile(empty, "");
  // An empty file is not an error: it has no packs, so the 75 surrounding sectors remain. A file
  // with unusable contents gives 0 instead.
  EXPECT_EQ(CountVideoCdSectors(empty.c_str()), 75);

  // The source refuses what it cannot form, and bad calls.
  EXPECT_EQ(Deliver(noise, 100).failure, PZ_INTERNAL_ERROR);
  // Deliver expects the opening to succeed, so for these files the refusal comes when sectors are
  // fetched. A missing file already fails on opening, with 27 below.
  EXPECT_EQ(Deliver(cut, 100).failure, PZ_INTERNAL_ERROR);
  EXPECT_EQ(VideoCdSectorSource(nullptr, 2, nullptr, 0, nullptr), PZ_PARAMETER_ERROR);
  VideoCdEntry missing;
  std::snprintf(missing.sourcePath, sizeof missing.sourcePath, "%s", vs::testing::TestPath("none.mpg").c_str());
  EXPECT_EQ(VideoCdSectorSource(&missing, 1, nullptr, 0, nullptr), 27);
  uint8_t small[100];
  // A buffer of 100 bytes cannot hold a sector, and the call is refused as a parameter error.
  EXPECT_EQ(VideoCdSectorSource(&missing, 2, small, sizeof small, nullptr), PZ_PARAMETER_ERROR);
}

TEST(VideoCdSectors, AStreamMadeForVideoCdsIsCutIntoItsPacks) {
  const std::string path = vs::testing::TestPath("ntsc.mpg");
  // ffmpeg has to be on the path, otherwise the test fails at the next check. The file's path goes
  // into the shell command unquoted, so the test folder must not contain spaces.
  const std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
                              "sine=frequency=440:sample_rate=44100 -t 2 -target ntsc-vcd -y " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string file = vs::testing::ReadFile(path);
  const int32_t count = CountVideoCdSectors(path.c_str());
  // 75 would mean that nothing but empty sectors was found.
  ASSERT_GT(count, 75);
  const Delivered d = Deliver(path, count);
  ASSERT_EQ(d.failure, 0);
  // These audio packs are padded to 2324 bytes, so 2324 is passed for them too and the result must
  // equal the entire file. The sizes are compared first because the comparison of contents prints
  // no detail when it fails.
  EXPECT_EQ(Joined(d, 2324).size(), file.size());
  EXPECT_TRUE(Joined(d, 2324) == file);
}

}  // namespace
