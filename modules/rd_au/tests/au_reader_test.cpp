// The AU reader as VsStreams loads it: AU files made by sox, and by our writer, read with the samples
// sox decodes from them.
#include "modules/testing/bounded_child.h"
#include "modules/testing/reader_support.h"

namespace {

using namespace reader_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

TEST(AuReaderTest, FilesMadeBySoxReadWithTheirSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* sox;
    WORD tag;
    WORD bits;
    const char* encoding;
    int soxBits;
  };
  // The 24-bit and 32-bit integer files come twice: once read as float, once as PCM of their own
  // width. AU keeps 8-bit samples signed, but 8-bit wave PCM is unsigned, hence the "unsigned" in
  // the first case.
  const Case cases[] = {
      {"-e signed -b 8", 1, 8, "unsigned", 8},          {"-e signed -b 16", 1, 16, "signed", 16},
      {"-e signed -b 24", 3, 32, "floating-point", 32}, {"-e signed -b 32", 3, 32, "floating-point", 32},
      // Through the entry of their own width: bit-exact.
      {"-e signed -b 24", 1, 24, "signed", 24},         {"-e signed -b 32", 1, 32, "signed", 32},
      {"-e floating-point -b 32", 3, 32, "floating-point", 32},
      {"-e floating-point -b 64", 3, 32, "floating-point", 32},
      {"-e mu-law", 1, 16, "signed", 16},               {"-e a-law", 1, 16, "signed", 16},
  };
  for (const Case& c : cases) {
    const std::string path = Made("in.au");
    ASSERT_EQ(Shell(std::string("sox -n -r 8000 -c 2 ") + c.sox + " " + path + " synth 0.25 sine 440 sine 660 vol 0.6"), 0);
    Opened opened;
    Open(streams, path, opened);
    ASSERT_EQ(opened.result, S_OK) << c.sox;
    // Both sides count frames, not single samples: 0.25 s at 8000 Hz is 2000 although the file has
    // two channels.
    EXPECT_EQ(DurationFrames(opened.reader), std::stoull(Output("soxi -s " + path))) << c.sox;
    ASSERT_TRUE(Choose(opened.reader, c.tag, c.bits)) << c.sox;
    const std::vector<BYTE> ours = ReadAll(streams, opened.reader);
    const std::vector<BYTE> theirs = SoxSamples(path, c.encoding, c.soxBits);
    // Checked first because the float loop below indexes both vectors by the length of ours.
    ASSERT_EQ(ours.size(), theirs.size()) << c.sox;
    if (c.tag == 3) {
      const std::vector<float> a(reinterpret_cast<const float*>(ours.data()),
                                 reinterpret_cast<const float*>(ours.data()) + ours.size() / 4);
      const std::vector<float> b(reinterpret_cast<const float*>(theirs.data()),
                                 reinterpret_cast<const float*>(theirs.data()) + theirs.size() / 4);
      // Floats are compared with a tolerance rather than bit for bit; 1e-6 is about eight steps of
      // a 24-bit sample, each being 2^-23 or 1.2e-7.
      for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << c.sox << " " << i;
    } else {
      EXPECT_EQ(ours, theirs) << c.sox;
    }
  }
}

TEST(AuReaderTest, MulawSecondAndAttributes) {
  Streams streams;
  const std::string path = Made("mu.au");
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -e mu-law " + path + " synth 1 sine 440"), 0);
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  StreamPosition ms{kUnitMilliseconds, 0};
  opened.reader->GetDuration(nullptr, &ms);
  EXPECT_EQ(ms.value, 1000);
  // One second is 8000 mu-law bytes in the file, but each decodes to a 16-bit sample, so 16000
  // bytes come out.
  EXPECT_EQ(ReadAll(streams, opened.reader).size(), 16000u);
  IStreamAttributes* attributes = Query<IStreamAttributes>(opened.reader, "VNATTR  ");
  char text[64];
  LONG size = sizeof(text);
  ASSERT_EQ(attributes->GetAttribute("FormatType", 0, text, &size), S_OK);
  EXPECT_STREQ(text, "\x83\xCA-Law");
  LONG value = 0;
  size = 4;
  ASSERT_EQ(attributes->GetAttribute("AudioFileEncoding", 1, &value, &size), S_OK);
  // 1 is the AU header's own number for mu-law, passed on unchanged.
  EXPECT_EQ(value, 1);
  attributes->Release();
  // Seeking to frame 1000 places the reader at frame 1000.
  StreamPosition place{kUnitFrames, 1000};
  ISyncReader* sync = Query<ISyncReader>(opened.reader, "VNSYNCR ");
  ASSERT_EQ(sync->StartReading(), S_OK);
  sync->SetPosition(&place);
  StreamPosition now{kUnitFrames, 0};
  sync->GetPosition(&now);
  EXPECT_EQ(now.value, 1000);
  sync->StopReading();
  sync->Release();
}

TEST(AuReaderTest, AnnotationsAreSkippedAndDamagedHeadersRefused) {
  Streams streams;
  const std::string path = Made("made.au");
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -e signed -b 16 " + path + " synth 0.1 sine 440"), 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  // AU header fields are big-endian; bytes 4 to 7 hold the offset of the sample data. The fixed
  // header is six 32-bit words, so 24 is the smallest offset that does not point into it.
  const DWORD offset = static_cast<DWORD>(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
  EXPECT_GE(offset, 24u);  // sox writes an annotation of its own
  Opened good;
  Open(streams, path, good);
  EXPECT_EQ(good.result, S_OK);
  // With the three upper bytes cleared the offset is exactly 23, one below the smallest possible,
  // and the open must fail.
  bytes[7] = 23;
  bytes[4] = bytes[5] = bytes[6] = 0;
  WriteBytes(path, bytes);
  Opened damaged;
  Open(streams, path, damaged);
  EXPECT_EQ(damaged.result, static_cast<HRESULT>(0x83EA0003));
}

TEST(AuReaderTest, IntegersOfEveryWidthRoundTripThroughTheWriterBitExact) {
  Streams streams;
  // The same file type is set for all three widths; the comparisons below expect each input's full
  // width to be kept all the same.
  const DWORD linear = 2;
  for (const int bits : {8, 16, 24}) {
    const std::string in = Made("in.wav");
    const std::string out = Made("linear.au");
    ASSERT_EQ(Shell("sox -n -r 8000 -c 2 -b " + std::to_string(bits) + " " + in + " synth 0.3 sine 300 sine 1200 vol 0.9"), 0);
    ASSERT_EQ(chain_test::Convert(streams, in, out,
                                  [&](IStreamAttributes* a) { return a->SetAttribute("Au_FileType", 1, &linear, 4); }),
              static_cast<LONG>(0x03EA00CB))
        << bits;
    const char* encoding = bits == 8 ? "unsigned" : "signed";
    const std::vector<BYTE> original = SoxSamples(in, encoding, bits);
    // Two empty results would compare equal, so the original must hold samples for the checks
    // below to mean anything.
    ASSERT_FALSE(original.empty());
    // sox reads the written file before our reader does, so a fault in the writer shows here and
    // one in the reader shows only in the last comparison.
    EXPECT_EQ(SoxSamples(out, encoding, bits), original) << bits;
    Opened opened;
    Open(streams, out, opened);
    ASSERT_EQ(opened.result, S_OK) << bits;
    ASSERT_TRUE(Choose(opened.reader, 1, static_cast<WORD>(bits))) << bits;
    EXPECT_EQ(ReadAll(streams, opened.reader), original) << bits;
  }
}

// A header whose data size is what the file holds, more, or "unknown".
TEST(AuReaderTest, DataSizesBeyondTheFileReadWhatIsThere) {
  Streams streams;
  const std::string path = Made("sized.au");
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -e signed -b 16 " + path + " synth 0.05 sine 440"), 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  const std::vector<BYTE> samples = SoxSamples(path, "signed", 16);
  // 0.05 s at 8000 Hz is 400 frames of two bytes.
  ASSERT_EQ(samples.size(), 800u);
  for (const DWORD declared : {0xFFFFFFFFu, 0x1FFFFFF0u, 800u}) {
    // The data size is the big-endian word at byte 8, written highest byte first: 800 is 0x320 and
    // becomes 0, 0, 3, 0x20. The two larger values promise more than the 800 bytes present, and
    // the length must still be 400 frames.
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<BYTE>(declared >> (24 - 8 * i));
    WriteBytes(path, bytes);
    Opened opened;
    Open(streams, path, opened);
    ASSERT_EQ(opened.result, S_OK) << declared;
    EXPECT_EQ(DurationFrames(opened.reader), 400u) << declared;
    EXPECT_EQ(ReadAll(streams, opened.reader), samples) << declared;
  }
  // ffmpeg writing to a pipe leaves the size "unknown"; sox's empty file likewise.
  const std::string piped = Made("piped.au");
  ASSERT_EQ(Shell("sh -c 'ffmpeg -y -f lavfi -i sine=f=440:d=0.1:r=8000 -c:a pcm_s16be -f au - > " + piped + "'"), 0);
  const std::vector<BYTE> pipedBytes = ReadBytes(piped);
  ASSERT_GT(pipedBytes.size(), 12u);
  // The AND of the four bytes is 0xFF only if each one is 0xFF, so this confirms that the file
  // really carries the unknown size.
  ASSERT_EQ(pipedBytes[8] & pipedBytes[9] & pipedBytes[10] & pipedBytes[11], 0xFF);
  Opened fromPipe;
  Open(streams, piped, fromPipe);
  ASSERT_EQ(fromPipe.result, S_OK);
  EXPECT_EQ(ReadAll(streams, fromPipe.reader), SoxSamples(piped, "signed", 16));
  EXPECT_EQ(DurationFrames(fromPipe.reader), 800u);
  const std::string empty = Made("empty.au");
  // Trimming to zero length leaves a header without samples. Such a file opens normally, with no
  // frames and nothing to read, and is not an error.
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -e signed -b 16 " + empty + " trim 0 0"), 0);
  Opened nothing;
  Open(streams, empty, nothing);
  ASSERT_EQ(nothing.result, S_OK);
  EXPECT_EQ(DurationFrames(nothing.reader), 0u);
  EXPECT_TRUE(ReadAll(streams, nothing.reader).empty());
}

// Tiny damaged headers read their samples or are refused at open, within little memory and time.
TEST(AuReaderTest, DamagedHeadersStayWithinBoundedMemoryAndTime) {
  struct Case {
    const char* name;
    DWORD rate;
    DWORD size;
    int exit;  // 0 read, 2 refused
  };
  // The rates 1536000 and 1536001 sit on either side of the highest accepted one: the first is
  // read, the second refused. The two oversized data sizes are no reason to refuse; only the 16
  // bytes present are read.
  const Case cases[] = {{"rate 0x7FFFFFFF", 0x7FFFFFFF, 16, 2}, {"rate 1536001", 1536001, 16, 2},
                        {"size 0x7FFFFFF0", 8000, 0x7FFFFFF0, 0}, {"size unknown", 1536000, 0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 bytes: 16-bit mono, 8 samples.
    std::vector<BYTE> bytes = {'.', 's', 'n', 'd', 0, 0, 0, 24};
    // The remaining header words in file order: data size, encoding 3 for 16-bit linear, rate, and
    // one channel. With the 8 bytes above and 16 bytes of samples this makes 40.
    for (const DWORD v : {c.size, 3u, c.rate, 1u}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (24 - 8 * i)));
    }
    for (BYTE i = 0; i < 16; ++i) bytes.push_back(i);
    const std::string path = Made("damaged.au");
    WriteBytes(path, bytes);
    // The read runs in a child process under limits, so a runaway allocation or loop ends there
    // and not in the test program. The exit code tells the outcomes apart: 0 read correctly, 2
    // refused as expected, 3 any other open failure, 4 wrong samples.
    const int exit = bounded::RunInChild(
        [&] {
          Streams streams;
          Opened opened;
          Open(streams, path, opened);
          if (opened.result == static_cast<HRESULT>(0x83EA0003)) return 2;
          if (opened.result != S_OK) return 3;
          const std::vector<BYTE> all = ReadAll(streams, opened.reader);
          // The first stored sample is the bytes 0, 1, big-endian for 1; as little-endian PCM it
          // must come out as 1, 0.
          return all.size() == 16 && all[0] == 1 && all[1] == 0 ? 0 : 4;
        },
        256, 20);
    EXPECT_EQ(exit, c.exit);
  }
}

TEST(AuReaderTest, G721FromOurWriterDecodesAsSoxDecodesIt) {
  Streams streams;
  const std::string in = Made("in.wav");
  const std::string out = Made("g721.au");
  ASSERT_EQ(Shell("sox -n -r 8000 -b 16 -c 1 " + in + " synth 0.5 sine 300 sine 1200 vol 0.4"), 0);
  // 23 is the AU encoding number for G.721.
  const DWORD type = 23;
  ASSERT_EQ(chain_test::Convert(streams, in, out,
                                [&](IStreamAttributes* a) { return a->SetAttribute("Au_FileType", 1, &type, 4); }),
            static_cast<LONG>(0x03EA00CB));
  Opened opened;
  Open(streams, out, opened);
  ASSERT_EQ(opened.result, S_OK);
  const std::vector<BYTE> ours = ReadAll(streams, opened.reader);
  // G.721 loses detail, so the reference is sox's decoding of the same AU file, not the original
  // WAV. Equality bit for bit needs the same predictor state at every sample, since an early
  // difference would carry into later ones.
  EXPECT_EQ(ours, SoxSamples(out, "signed", 16));
  EXPECT_FALSE(ours.empty());
}

}  // namespace
