/*
 * Checks how WAV files are read and written, at the level of single header bytes. The first test
 * assembles files from chunks with Le, Fmt and Wav, including cut and misordered ones, and
 * compares what PzAudioInfo reports. The second goes the other way: it writes samples through a
 * handle, closes it so that the file is complete, and then checks the file both with PzAudioInfo
 * and byte by byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cd/pz_kit.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Puts the lowest byte first and drops what does not fit in `bytes`: Le(44100, 4) gives 44 AC 00
// 00.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A plain body has 16 bytes. The extensible one has 40: tag 0xFFFE comes first, and the real tag
// moves into the first two bytes of the sub-format, whose other 14 bytes are filler.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool extensible = false) {
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string body = Le(extensible ? 0xFFFE : tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) +
                     Le(align, 2) + Le(bits, 2);
  if (extensible) body += Le(22, 2) + Le(bits, 2) + Le(3, 4) + Le(tag, 2) + std::string(14, '\x11');
  return "fmt " + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// The RIFF size counts "WAVE" and the chunks but not the eight bytes before them, hence the 4.
std::string Wav(const std::string& chunks) { return "RIFF" + Le(4 + chunks.size(), 4) + "WAVE" + chunks; }

TEST(PzWav, HeadersGiveTheirFormatAndTheDataPresent) {
  const std::string pcm = Fmt(1, 2, 44100, 16);
  const std::string data = "data" + Le(8, 4) + std::string(8, '\x7f');
  // The offsets add up from the chunk sizes: 12 bytes of RIFF header, 24 of format chunk and 8 of
  // data header make 44. The extensible format chunk takes 48 and gives 68; the LIST chunk, padded
  // from 3 bytes to 4, adds 12 and gives 56.
  struct Case {
    const char* what;
    std::string bytes;
    int32_t result;
    int32_t cdAudio;
    int64_t offset, size;
  } cases[] = {
      {"plain", Wav(pcm + data), PZ_OK, 1, 44, 8},
      {"extensible", Wav(Fmt(1, 2, 44100, 16, true) + data), PZ_OK, 1, 68, 8},
      {"odd chunk before the format", Wav("LIST" + Le(3, 4) + std::string("abc\0", 4) + pcm + data), PZ_OK, 1, 56, 8},
      {"mono", Wav(Fmt(1, 1, 44100, 16) + data), PZ_OK, 0, 44, 8},
      {"48 kHz", Wav(Fmt(1, 2, 48000, 16) + data), PZ_OK, 0, 44, 8},
      {"float", Wav(Fmt(3, 2, 44100, 32) + data), PZ_OK, 0, 44, 8},
      {"data claims more", Wav(pcm + "data" + Le(1000000, 4) + std::string(6, 'x')), PZ_OK, 1, 44, 6},
      {"cut in the RIFF header", "RIFF\x10\0\0", PZ_PARAMETER_ERROR, 0, 0, 0},
      {"not a WAV", "RIFF" + Le(4, 4) + "AVI " + pcm, PZ_PARAMETER_ERROR, 0, 0, 0},
      {"no data chunk", Wav(pcm), PZ_PARAMETER_ERROR, 0, 0, 0},
      {"data before the format", Wav(data + pcm), PZ_PARAMETER_ERROR, 0, 0, 0},
      {"format chunk cut", Wav("fmt " + Le(16, 4) + "\1\0\2\0"), PZ_PARAMETER_ERROR, 0, 0, 0},
      {"huge format chunk", Wav("fmt " + Le(0xFFFFFFF0u, 4) + pcm.substr(8) + data), PZ_PARAMETER_ERROR, 0, 0, 0},
      {"extensible cut", Wav("fmt " + Le(18, 4) + pcm.substr(8) + "\0\0" + data).replace(20, 2, Le(0xFFFE, 2)),
       PZ_PARAMETER_ERROR, 0, 0, 0},
      {"empty", "", PZ_PARAMETER_ERROR, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string path = TestPath("case.wav");
    WriteFile(path, c.bytes);
    // No row expects -1, so an output that is left unwritten fails its comparison.
    int32_t cdAudio = -1, sectors = -1;
    int64_t offset = -1, size = -1;
    EXPECT_EQ(PzAudioInfo(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &offset, &size, &sectors,
                          &cdAudio, nullptr),
              c.result)
        << c.what;
    // For a refused file just the result code counts; the zeros in its row are never compared.
    if (c.result != PZ_OK) continue;
    EXPECT_EQ(cdAudio, c.cdAudio) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    // A started sector counts as a whole one, so 8 bytes and 6 bytes both give 1.
    EXPECT_EQ(sectors, 1) << c.what;
  }
  EXPECT_EQ(PzAudioInfo(TestPath("none.wav").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr),
            PZ_FILE_NOT_FOUND);
}

TEST(PzWav, WrittenTracksReadBackWithTheirSamples) {
  std::string path = TestPath("track.wav");
  uint32_t handle = 0;
  ASSERT_EQ(PzWAVWriteOpen(&handle, path.c_str(), 0, 0), PZ_OK);
  // Three sectors and one 4-byte frame, 7060 bytes, so the last sector is a partial one.
  std::vector<uint8_t> samples(2352 * 3 + 4);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(PzWAVWrite(handle, samples.data(), 2352), PZ_OK);
  EXPECT_EQ(PzWAVWrite(handle, samples.data() + 2352, 3), PZ_PARAMETER_ERROR);  // not whole frames
  EXPECT_EQ(PzWAVWrite(handle, nullptr, 4), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzWAVWrite(handle, samples.data() + 2352, static_cast<uint32_t>(samples.size() - 2352)), PZ_OK);
  EXPECT_EQ(PzWAVWriteClose(handle), PZ_OK);
  // The first close ends the handle, so closing or writing again must be refused.
  EXPECT_EQ(PzWAVWriteClose(handle), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzWAVWrite(handle, samples.data(), 4), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzWAVWriteClose(12345), PZ_PARAMETER_ERROR);

  int32_t tag = 0, channels = 0, rate = 0, bits = 0, sectors = 0, cdAudio = 0;
  int64_t offset = 0, size = 0;
  ASSERT_EQ(PzAudioInfo(path.c_str(), &tag, &channels, &rate, &bits, nullptr, nullptr, &offset, &size, &sectors,
                        &cdAudio, nullptr),
            PZ_OK);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(cdAudio, 1);
  // Also shows that the two refused writes added nothing to the file.
  EXPECT_EQ(size, static_cast<int64_t>(samples.size()));
  EXPECT_EQ(sectors, 4);
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 44 + samples.size());
  // The RIFF size at offset 4 is the 44-byte header less 8, plus the samples: 36 + 7060 = 7096.
  EXPECT_EQ(bytes.substr(4, 4), Le(36 + samples.size(), 4));
  EXPECT_EQ(bytes.substr(44), std::string(samples.begin(), samples.end()));

  // With 0 as the third argument an existing file is kept; with 1, further down, it is replaced.
  EXPECT_EQ(PzWAVWriteOpen(&handle, path.c_str(), 0, 0), PZ_PATH_EXISTS);
  std::string victim = TestPath("victim.txt"), link = TestPath("link.wav");
  WriteFile(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // Even when replacing is allowed, a symbolic link must not be followed, or the file it points to
  // would be overwritten.
  EXPECT_NE(PzWAVWriteOpen(&handle, link.c_str(), 1, 0), PZ_OK);
  EXPECT_EQ(ReadFile(victim), "keep");
  ASSERT_EQ(PzWAVWriteOpen(&handle, path.c_str(), 1, 0), PZ_OK);
  EXPECT_EQ(PzWAVWriteClose(handle), PZ_OK);
  // Nothing was written this time, so just the header is left and the old samples are gone.
  EXPECT_EQ(ReadFile(path).size(), 44u);
}

}  // namespace
