// The AU writer as VsStreams loads it: WAV files made by sox run through the WAV reader into the AU
// writer in each encoding; sox and ffprobe read what it writes.
#include "modules/testing/chain_support.h"

namespace {

using namespace chain_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Reads four bytes from `at` as one big-endian number, the byte order of AU header fields. Nothing
// checks the range, so the caller makes sure that at + 3 lies inside the file.
DWORD Be32(const std::vector<BYTE>& b, size_t at) {
  return static_cast<DWORD>(b[at]) << 24 | static_cast<DWORD>(b[at + 1]) << 16 | static_cast<DWORD>(b[at + 2]) << 8 |
         b[at + 3];
}

// The lambda holds its own copy of `type`, so it can still pass that copy's address after AuType
// has returned. The 4 is the size of a DWORD in bytes.
ContainerSetup AuType(DWORD type) {
  return [type](IStreamAttributes* attributes) { return attributes->SetAttribute("Au_FileType", 1, &type, 4); };
}

TEST(AuWriterTest, EachEncodingReadsBackInSox) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* sox;   // the WAV input
    DWORD type;        // the container's choice
    DWORD code;        // the code in the file
    DWORD bytes;       // per sample
    const char* codec;
    const char* encoding;  // how to compare
    int bits;
  };
  // The row for type 2 appears with a 16-bit and with an 8-bit input: the same choice must give
  // code 3 for the first and code 2 for the second. In the other rows the code in the file equals
  // the type.
  const Case cases[] = {
      {"-b 16 -c 2", 2, 3, 2, "pcm_s16be", "signed", 16},
      {"-b 8 -c 1", 2, 2, 1, "pcm_s8", "unsigned", 8},
      {"-b 16 -c 1", 1, 1, 1, "pcm_mulaw", "mu-law", 8},
      {"-b 16 -c 2", 27, 27, 1, "pcm_alaw", "a-law", 8},
      {"-b 16 -c 1", 6, 6, 4, "pcm_f32be", "signed", 16},
      {"-b 16 -c 2", 7, 7, 8, "pcm_f64be", "signed", 16},
  };
  for (const Case& c : cases) {
    const std::string in = Made("in.wav");
    const std::string out = Made("out.au");
    ASSERT_EQ(Shell(std::string("sox -n -r 8000 ") + c.sox + " " + in + " synth 0.3 sine 440 sine 660 vol 0.5"), 0);
    ASSERT_EQ(chain_test::Convert(streams, in, out, AuType(c.type)), static_cast<LONG>(0x03EA00CB)) << c.codec;
    const std::vector<BYTE> file = ReadBytes(out);
    // The header checks below read up to byte 23, so a shorter file has to end the test here.
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), ".snd");
    EXPECT_EQ(Be32(file, 4), 24u);
    EXPECT_EQ(Be32(file, 12), c.code) << c.codec;
    // The size field counts the data after the 24-byte header. The first case has 0.3 s at 8000
    // Hz, 2400 frames, so 2400 * 2 channels * 2 bytes gives 9600.
    EXPECT_EQ(Be32(file, 8), file.size() - 24) << c.codec;
    const DWORD frames = static_cast<DWORD>(std::stoul(Output("soxi -s " + in)));
    const DWORD channels = Be32(file, 20);
    EXPECT_EQ(Be32(file, 8), frames * channels * c.bytes) << c.codec;
    EXPECT_EQ(Probe(out), std::string(c.codec) + ",8000," + std::to_string(channels));
    if (std::string(c.encoding) == "mu-law" || std::string(c.encoding) == "a-law") {
      // The coded bytes are what sox makes of the same samples, give or take one level.
      const std::vector<BYTE> theirs = SoxSamples(in, c.encoding, 8);
      ASSERT_EQ(theirs.size(), file.size() - 24);
      size_t apart = 0;
      // Counts the bytes that differ, not how far apart they are. The mono mu-law case has 2400
      // bytes, so 239 differences pass and 240 fail.
      for (size_t i = 0; i < theirs.size(); ++i) apart += theirs[i] != file[24 + i];
      EXPECT_LT(apart, theirs.size() / 10) << c.codec;
    } else {
      // Linear and floating-point output must lose nothing: sox decodes input and output to the
      // same sample form and the two must match exactly. A 32-bit float holds each 16-bit value
      // without rounding, so this is fair for the float rows too.
      EXPECT_EQ(SoxSamples(out, c.encoding, c.bits), SoxSamples(in, c.encoding, c.bits)) << c.codec;
    }
  }
}

TEST(AuWriterTest, G721DecodesInSox) {
  Streams streams;
  const std::string in = Made("in.wav");
  const std::string out = Made("out.au");
  ASSERT_EQ(Shell("sox -n -r 8000 -b 16 -c 1 " + in + " synth 0.5 sine 300 sine 1200 vol 0.4"), 0);
  ASSERT_EQ(chain_test::Convert(streams, in, out, AuType(23)), static_cast<LONG>(0x03EA00CB));
  const std::vector<BYTE> file = ReadBytes(out);
  EXPECT_EQ(Be32(file, 12), 23u);
  const DWORD frames = static_cast<DWORD>(std::stoul(Output("soxi -s " + in)));
  // Each sample takes four bits, so two share a byte: 0.5 s at 8000 Hz is 4000 frames and 2000
  // data bytes.
  EXPECT_EQ(Be32(file, 8), frames / 2);
  const std::vector<int16_t> decoded = Samples16(SoxSamples(out, "signed", 16));
  const std::vector<int16_t> original = Samples16(SoxSamples(in, "signed", 16));
  ASSERT_GE(decoded.size(), original.size() - 800);  // a dropped odd sample per block at most
  // This coding is lossy, so the decoded samples are judged by their signal-to-noise ratio and not
  // by equality.
  EXPECT_GT(BestSnr(original, decoded, 1, 0), 15.0);
}

TEST(AuWriterTest, ContainerAttributesAndDescription) {
  Streams streams;
  IStreamObject* settings = streams.Create<IStreamObject>("VNAUWC  ");
  ASSERT_NE(settings, nullptr);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  IWriterSettings* container = Query<IWriterSettings>(settings, "VNAUWC  ");
  EXPECT_EQ(Query<IStreamObject>(settings, "VNESFRG "), nullptr);
  // 0x117 is 279, and its low byte 0x17 is 23. The read below expects 23, so a value wider than a
  // byte must come back cut to its low byte.
  const DWORD type = 0x117;
  EXPECT_EQ(attributes->SetAttribute("Au_FileType", 1, &type, 4), S_OK);
  DWORD read = 0;
  LONG size = 0;
  EXPECT_EQ(attributes->GetAttribute("Au_FileType", 1, &read, &size), S_OK);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(read, 23u);
  WaveFormat format;
  format.SetPcm(8000, 8, 1);
  // 16 bytes cover the plain PCM fields of the format, without the extra-size field that can
  // follow them.
  EXPECT_EQ(attributes->SetAttribute("Au_Format", 3, format.Bytes(), 16), S_OK);
  const DWORD linear = 2;
  attributes->SetAttribute("Au_FileType", 1, &linear, 4);
  char text[128];
  // The returned length sets how much of the buffer is compared, so the check does not depend on a
  // terminator. The text must combine both attributes, the linear type and the 8000 Hz, 8-bit mono
  // format.
  const LONG length = container->GetDescription(text, sizeof(text));
  EXPECT_EQ(std::string(text, length), "Au(Au(Linear)) 8000Hz 8bit Mono");
  char extension[8];
  EXPECT_EQ(container->GetDefaultExtension(extension, sizeof(extension)), 2);
  EXPECT_EQ(std::string(extension, 2), "au");
  EXPECT_EQ(attributes->GetAttribute("MaxFileSize", 2, text, &size), E_FAIL);
  // The created object and the two interfaces queried from it each hold a reference, so three
  // releases are needed.
  attributes->Release();
  container->Release();
  settings->Release();
}

}  // namespace
