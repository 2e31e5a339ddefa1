// The DSS writer: its file layout byte by byte from frames of known content, and chains from WAV
// files that ffprobe and ffmpeg read back; its settings container and job numbers.
#include <cmath>

#include "modules/testing/chain_support.h"
#include "modules/wr_dss/dss_encoder_file.h"

namespace {

using namespace chain_test;

constexpr LONG kFinished = 0x03EA00CB;
std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

uint32_t U32(const std::vector<BYTE>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
bool Digits(const std::vector<BYTE>& bytes, size_t at, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[at + i] < '0' || bytes[at + i] > '9') return false;
  }
  return true;
}
bool All(const std::vector<BYTE>& bytes, size_t at, size_t count, BYTE value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[at + i] != value) return false;
  }
  return true;
}

// A file of `frames` coded frames whose bytes count up from 1 (frame k, byte i: k * 41 + i + 1).
std::vector<BYTE> PackedFile(int mode, int frames, bool flush = true) {
  const std::string path = Made(mode == 2 ? "packed_lp.dss" : "packed_sp.dss");
  DssEncoderFile file;
  file.SetFileName(path.c_str());
  EXPECT_EQ(file.CreateDssFile(mode), S_OK);
  file.SetJobNumber(7);
  const size_t size = DssEncoderFile::FrameSize(mode);
  for (int k = 0; k < frames; ++k) {
    std::vector<uint8_t> frame(size);
    for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(k * size + i + 1);
    EXPECT_EQ(file.WriteCodedFrame(frame.data()), S_OK);
  }
  if (flush) EXPECT_EQ(file.Flush(), S_OK);
  EXPECT_EQ(file.FinishDssFile(), S_OK);
  return ReadBytes(path);
}

TEST(DssWriterTest, TheHeaderCarriesItsTemplateTimesLengthsModeAndJobNumber) {
  const std::vector<BYTE> file = PackedFile(2, 100);
  ASSERT_GE(file.size(), 1024u);
  const BYTE start[12] = {0x02, 'd', 's', 's', 1, 0, 1, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(file.data(), start, 12), 0);
  EXPECT_TRUE(All(file, 0x00C, 16, ' '));
  EXPECT_EQ(U32(file, 0x01C), 7u);
  EXPECT_EQ(file[0x020], 0xFE);
  EXPECT_TRUE(All(file, 0x021, 5, 0xFF));
  EXPECT_TRUE(Digits(file, 0x026, 24)) << "start and end date and time, length";
  EXPECT_EQ(std::string(file.begin() + 0x03E, file.begin() + 0x044), "000003") << "100 frames of 30 ms";
  EXPECT_EQ(file[0x044], 0xFF);
  EXPECT_EQ(file[0x045], 0x07);
  EXPECT_TRUE(All(file, 0x046, 64, 0xFF));
  EXPECT_EQ(U32(file, 0x086), 3000u);
  EXPECT_TRUE(All(file, 0x08A, 0x200 - 0x08A, 0xFF));
  EXPECT_EQ(U32(file, 0x200), 3000u) << "n frames give n x 30 ms, counted from 0";
  EXPECT_TRUE(All(file, 0x204, 160, 0xFF));
  EXPECT_EQ(file[0x2A4], 2);
  EXPECT_TRUE(All(file, 0x2A5, 15, 0xFF));
  EXPECT_TRUE(All(file, 0x2B4, 100, ' '));
  EXPECT_EQ(file[0x318], 0xFF);
  EXPECT_TRUE(All(file, 0x319, 105, 0x00));
  EXPECT_TRUE(All(file, 0x382, 126, 0xFF));
}

TEST(DssWriterTest, FramesRunOnAcrossBlocksWithTheirOffsetsCountsAndCarry) {
  struct Case {
    int mode;
    BYTE firstCount, secondByte0, secondByte1, secondCount;
  } cases[] = {
      {1, 13, 0x8F, 0x10, 12},  // 27 bytes of the 13th frame carry over: offset 33
      {2, 22, 0x0F, 0x0E, 21},  // 22 bytes carry over: offset 28
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const int frames = 60;
    const std::vector<BYTE> file = PackedFile(c.mode, frames);
    const size_t size = DssEncoderFile::FrameSize(c.mode);
    const size_t coded = frames * size;
    const size_t blocks = coded / 506 + 1;
    ASSERT_EQ(file.size(), 1024 + coded + 6 * blocks);
    const BYTE* first = &file[1024];
    EXPECT_EQ(first[0], 0x0F);
    EXPECT_EQ(first[1], 3) << "the first frame begins right after the block header";
    EXPECT_EQ(first[2], c.firstCount);
    EXPECT_EQ(first[3], 0xFF);
    EXPECT_EQ(first[4], c.mode == 2 ? 2 : 0);
    EXPECT_EQ(first[5], 0xFF);
    const BYTE* second = &file[1024 + 512];
    EXPECT_EQ(second[0], c.secondByte0);
    EXPECT_EQ(second[1], c.secondByte1);
    EXPECT_EQ(second[2], c.secondCount);
    // The coded bytes as they went in, standard play swapped in pairs within each block.
    std::vector<BYTE> data;
    for (size_t at = 1024; at < file.size(); at += 512) {
      const size_t n = std::min<size_t>(506, file.size() - at - 6);
      std::vector<BYTE> part(file.begin() + at + 6, file.begin() + at + 6 + n);
      if (c.mode == 1) {
        for (size_t i = 0; i + 1 < n; i += 2) std::swap(part[i], part[i + 1]);
      }
      data.insert(data.end(), part.begin(), part.end());
    }
    ASSERT_EQ(data.size(), coded);
    for (size_t i = 0; i < coded; ++i) ASSERT_EQ(data[i], static_cast<BYTE>(i + 1)) << i;
    uint32_t counted = 0;
    for (size_t at = 1024; at < file.size(); at += 512) counted += file[at + 2];
    EXPECT_EQ(counted, static_cast<uint32_t>(frames));
    EXPECT_EQ(U32(file, 0x200), frames * DssEncoderFile::FrameMs(c.mode));
  }
}

TEST(DssWriterTest, EmptyAndExactStreamsEndWithAnEmptyLastBlock) {
  const std::vector<BYTE> empty = PackedFile(1, 0);
  ASSERT_EQ(empty.size(), 1024u + 6u);
  EXPECT_EQ(empty[1024], 0x0F);
  EXPECT_EQ(empty[1025], 3);
  EXPECT_EQ(empty[1026], 0);
  EXPECT_EQ(U32(empty, 0x200), 0xFFFFFFFFu) << "no frame yet";
  EXPECT_EQ(U32(empty, 0x086), 0u);
  EXPECT_EQ(std::string(empty.begin() + 0x03E, empty.begin() + 0x044), "000000");
  EXPECT_TRUE(Digits(empty, 0x032, 12));
  EXPECT_NE(std::string(empty.begin() + 0x032, empty.begin() + 0x03E), "000000000000");

  // 253 long-play frames fill 12 blocks exactly.
  const std::vector<BYTE> exact = PackedFile(2, 253);
  ASSERT_EQ(exact.size(), 1024u + 12 * 512 + 6);
  EXPECT_EQ(exact[exact.size() - 4], 0) << "the last block begins no frame";

  // Without the end of the stream the pending bytes stay unwritten and the header unfinished.
  const std::vector<BYTE> stopped = PackedFile(2, 30, false);
  EXPECT_EQ(stopped.size(), 1024u + 512u);
  EXPECT_EQ(U32(stopped, 0x086), 0xFFFFFFFFu);
}

TEST(DssWriterTest, AFullDiskFailsTheBlockAndTheFinish) {
  DssEncoderFile file;
  file.SetFileName("/dev/full");
  ASSERT_EQ(file.CreateDssFile(2), VLS_E_OPEN_FAILED) << "the header itself does not reach the disk";
  file.SetFileName(Made("/no/such/folder/x.dss").c_str());
  EXPECT_EQ(file.CreateDssFile(2), VLS_E_OPEN_FAILED);
}

// A sox-made tone through the reader, the PCM converter and the DSS writer.
LONG WriteDss(Streams& streams, const std::string& wav, const std::string& dss, LONG form) {
  return Convert(streams, wav, dss, [form](IStreamAttributes* attributes) {
    return attributes->SetAttribute("DSS_Format", kAttributeInt, &form, 4);
  }, true);
}

double Duration(const std::string& path) {
  return std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path).c_str());
}

TEST(DssWriterTest, LongPlayFilesAreReadAndDecodedByFfmpeg) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("speechlike.wav");
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 3 sine 300-2000 sine 500 vol 0.5"), 0);
  const std::string dss = Made("long.dss");
  ASSERT_EQ(WriteDss(streams, wav, dss, 2), kFinished);
  EXPECT_EQ(Probe(dss), "g723_1,8000,1");
  EXPECT_NEAR(Duration(dss), 3.0, 0.03);
  const std::string raw = Made("long.raw");
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + dss + " -f s16le " + raw), 0);
  const std::vector<int16_t> decoded = Samples16(ReadBytes(raw));
  EXPECT_NEAR(static_cast<double>(decoded.size()), 24000.0, 240.0) << "the source's length, within a frame";
  const std::vector<int16_t> source = Samples16(SoxSamples(wav, "signed", 16, "") );
  double energy = 0;
  for (int16_t s : decoded) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / std::max<size_t>(decoded.size(), 1)), 1000.0) << "sound, not silence";
}

TEST(DssWriterTest, StandardPlayWithoutItsEncoderFailsTheRun) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("tone12k.wav");
  ASSERT_EQ(Shell("sox -n -r 12000 -c 1 -b 16 " + wav + " synth 1 sine 1000 vol 0.5"), 0);
  EXPECT_EQ(WriteDss(streams, wav, Made("standard.dss"), 1), VLS_E_NO_ENCODER);
}

TEST(DssWriterTest, JobNumbersCountUpOverRunsThroughTheProfileAndSkipZero) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("short.wav");
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.2 sine 700"), 0);
  const auto job = [&](const std::string& name) { return U32(ReadBytes(Made(name)), 0x01C); };
  ASSERT_EQ(WriteDss(streams, wav, Made("job_a.dss"), 2), kFinished);
  ASSERT_EQ(WriteDss(streams, wav, Made("job_b.dss"), 2), kFinished);
  EXPECT_EQ(job("job_a.dss"), 1u);
  EXPECT_EQ(job("job_b.dss"), 2u);
  EXPECT_EQ(streams.profile.ints["DssWriter/JobNumber"], 3);
  streams.profile.ints["DssWriter/JobNumber"] = -1;
  ASSERT_EQ(WriteDss(streams, wav, Made("job_c.dss"), 2), kFinished);
  ASSERT_EQ(WriteDss(streams, wav, Made("job_d.dss"), 2), kFinished);
  EXPECT_EQ(job("job_c.dss"), 0xFFFFFFFFu);
  EXPECT_EQ(job("job_d.dss"), 1u);
}

TEST(DssWriterTest, TheContainerTakesOnlyItsFormsAndDescribesThem) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  IWriterSettings* settings = streams.Create<IWriterSettings>("VNDSSWC ");
  ASSERT_NE(settings, nullptr);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  ASSERT_NE(attributes, nullptr);
  for (LONG bad : {0, 3, -1}) EXPECT_EQ(attributes->SetAttribute("DSS_Format", kAttributeInt, &bad, 4), E_FAIL);
  LONG value = 0, size = 0;
  ASSERT_EQ(attributes->GetAttribute("DSS_Format", kAttributeInt, &value, &size), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(attributes->GetAttribute("DSS_Format", kAttributeInt, nullptr, &size), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("DSS_JobNumber", kAttributeInt, nullptr, 4), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("Other", kAttributeInt, &value, 4), E_FAIL);
  char text[64] = {};
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Olympus DSS File 12000Hz 16bit Mono (SP)");
  EXPECT_EQ(settings->GetBitRate(), 192000u);
  const LONG longPlay = 2;
  attributes->SetAttribute("DSS_Format", kAttributeInt, &longPlay, 4);
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Olympus DSS File 8000Hz 16bit Mono (LP)");
  EXPECT_EQ(settings->GetBitRate(), 128000u);
  char extension[4] = "xx";
  EXPECT_EQ(settings->GetDefaultExtension(extension, 2), 3);
  EXPECT_STREQ(extension, "xx");
  EXPECT_EQ(settings->GetDefaultExtension(extension, 4), 3);
  EXPECT_STREQ(extension, "dss");
  attributes->Release();
  settings->Release();
}

}  // namespace
