// The AIFF writer as VsStreams loads it: WAV files made by sox run through the WAV reader into the
// AIFF writer; sox and ffprobe read the files it makes.
#include "modules/testing/chain_support.h"

#include "common/settings/default_params.h"
#include "common/stream/channel_table.h"

namespace {

using namespace chain_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// AIFF stores its sizes and counts with the high byte first: 0, 0, 0, 18 reads as 18. The casts
// come before the shifts, so a first byte of 0x80 or more is not shifted into the sign of an int.
DWORD Be32(const std::vector<BYTE>& b, size_t at) {
  return static_cast<DWORD>(b[at]) << 24 | static_cast<DWORD>(b[at + 1]) << 16 | static_cast<DWORD>(b[at + 2]) << 8 |
         b[at + 3];
}

// Sets the wanted file format through the writer's AIFF_Format attribute and lets the shared
// helper run the chain.
LONG Convert(Streams& streams, const std::string& in, const std::string& out, const WaveFormat& format) {
  return chain_test::Convert(streams, in, out, SetFormat("AIFF_Format", format));
}

// Takes each depth from sox through the writer, then checks the file three ways: its size and
// chunk fields by hand, its codec through ffprobe, and its samples through sox.
TEST(AiffWriterTest, WritesWhatSoxAndFfprobeRead) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* sox;  // how sox makes the WAV input
    WORD bits;        // the file's depth, 32 for float
    WORD channels;
    DWORD rate;
    const char* codec;
    const char* encoding;
  };
  const Case cases[] = {
      {"-b 16 -c 2 -r 44100", 16, 2, 44100, "pcm_s16be", "signed"},
      {"-b 8 -c 1 -r 8000", 8, 1, 8000, "pcm_s8", "unsigned"},  // odd frame count: the pad byte
      {"-b 24 -c 2 -r 48000", 24, 2, 48000, "pcm_s24be", "signed"},
      {"-b 32 -e float -c 1 -r 96000", 32, 1, 96000, "pcm_f32be", "floating-point"},
  };
  for (const Case& c : cases) {
    const std::string in = Made("in.wav");
    const std::string out = Made("out.aif");
    ASSERT_EQ(Shell(std::string("sox -n ") + c.sox + " " + in + " synth 0.300125 sine 440 sine 660 vol 0.6"), 0);
    // The frame count comes from the file sox made, not from the duration. At 8000 Hz, 0.300125 s
    // is 2401 frames, which gives the 8-bit mono case its odd number of sound bytes.
    const DWORD frames = static_cast<DWORD>(std::stoul(Output("soxi -s " + in)));
    WaveFormat format;
    if (c.bits == 32) {
      format.SetFloat32(c.rate, c.channels);
    } else {
      format.SetPcm(c.rate, c.bits, c.channels);
    }
    ASSERT_EQ(Convert(streams, in, out, format), static_cast<LONG>(0x03EA00CB)) << c.codec;
    const std::vector<BYTE> file = ReadBytes(out);
    ASSERT_GE(file.size(), 54u);
    // The depth is rounded up to whole bytes: 24 bits take 3, so a stereo frame takes 6.
    const DWORD sound = frames * c.channels * ((c.bits + 7) / 8);
    // The plain header is 12 bytes of FORM, 26 of COMM and 16 of SSND before the sound. The float
    // file is an AIFC, whose header is 38 bytes longer.
    const DWORD header = c.bits == 32 ? 92 : 54;
    EXPECT_EQ(file.size(), header + sound + sound % 2) << c.codec;  // odd sound data ends with a pad byte
    // The SSND size field lies 12 bytes before the sound. It counts the two 4-byte fields after it
    // but not the pad byte: 2401 sound bytes give 2409.
    EXPECT_EQ(Be32(file, header - 12), sound + 8) << c.codec;
    // The FORM size leaves out its own id and size field but does include the pad byte: 54 + 2401
    // + 1 - 8 = 2448.
    EXPECT_EQ(Be32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), c.bits == 32 ? "AIFC" : "AIFF");
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + out),
              std::string(c.codec) + "," + std::to_string(c.rate) + "," + std::to_string(c.channels));
    const int bits = c.bits;
    // Both files are read back in the same encoding and depth, so the byte order and sign
    // convention of each container drop out and only the sample values are compared.
    EXPECT_EQ(SoxSamples(out, c.encoding, bits), SoxSamples(in, c.encoding, bits)) << c.codec;
  }
}

TEST(AiffWriterTest, HeaderOfAStereoFile) {
  Streams streams;
  const std::string in = Made("in.wav");
  const std::string out = Made("out.aif");
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + in + " synth 0.1 sine 440"), 0);
  const DWORD n = static_cast<DWORD>(std::stoul(Output("soxi -s " + in)));
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  ASSERT_EQ(Convert(streams, in, out, format), static_cast<LONG>(0x03EA00CB));
  const std::vector<BYTE> b = ReadBytes(out);
  // Two channels of 2 bytes make 4 bytes a frame, which is always even, so no pad byte follows.
  ASSERT_EQ(b.size(), 54u + 4 * n);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
  EXPECT_EQ(Be32(b, 4), 46 + 4 * n);
  // Covers the form type, the COMM id, its size of 18 and the channel count of 2.
  const std::vector<BYTE> comm(b.begin() + 8, b.begin() + 22);
  EXPECT_EQ(comm, (std::vector<BYTE>{'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 2}));
  EXPECT_EQ(Be32(b, 22), n);
  // The depth of 16 is followed by the rate as an 80-bit extended float. The exponent 0x400E is
  // 16383 + 15 and the leading mantissa bits 0xAC44 are 44100, so the value is 44100 exactly.
  const std::vector<BYTE> rest(b.begin() + 26, b.begin() + 42);
  EXPECT_EQ(rest, (std::vector<BYTE>{0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D'}));
  EXPECT_EQ(Be32(b, 42), 4 * n + 8);
  // The offset and block size of SSND are both zero: the sound starts right after them, at byte
  // 54.
  EXPECT_EQ(Be32(b, 46), 0u);
  EXPECT_EQ(Be32(b, 50), 0u);
}

TEST(AiffWriterTest, SixChannelsGoToTheFileInTheTablesOrder) {
  Streams streams;
  // Table order L, R, Ls, Rs, C, Lfe for six channels, set through the channel-table object.
  IStreamObject* writer = streams.Create<IStreamObject>("VNAIFW  ");
  ASSERT_NE(writer, nullptr);
  IDefaultParams* tables = Query<IDefaultParams>(writer, "VNDEFPRM");
  // The tables belong to the module and not to this writer, so they stay usable after it is
  // released.
  writer->Release();
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->Reload(), S_OK);
  ChannelTable table;
  table.count = table.speakerCount = 6;
  // Entry c names the input channel that goes to file channel c: file channel 2 takes input
  // channel 4, which is Ls.
  const BYTE order[6] = {0, 1, 4, 5, 2, 3};
  for (int i = 0; i < 6; ++i) {
    table.order[i] = order[i];
    table.speakers[i] = static_cast<BYTE>(i);
  }
  BYTE bytes[72];
  table.ToBytes(bytes);
  EXPECT_EQ(tables->SetAttribute("AIFF_ChannelTbl_6", 3, bytes, 72), S_OK);
  // A wrong first byte must be refused without harming the table set before it, because the
  // conversion below depends on that one.
  bytes[0] = 5;
  EXPECT_EQ(tables->SetAttribute("AIFF_ChannelTbl_6", 3, bytes, 72), E_INVALIDARG);
  EXPECT_EQ(tables->IsModified(), 1);
  ASSERT_EQ(tables->Save(), S_OK);
  EXPECT_EQ(tables->IsModified(), 0);

  // Channel k of the input holds the constant 1000 * (k + 1).
  const std::string in = Made("six.wav");
  const std::string out = Made("six.aif");
  std::string remix;
  for (int k = 0; k < 6; ++k) remix += " -n";
  // A sine of 0 Hz is silence, dcshift lifts it to about 999 in 16 bits, and remix multiplies each
  // channel by its number. The levels all differ, so a swapped channel shows.
  ASSERT_EQ(Shell("sox -n -b 16 -c 6 -r 48000 " + in + " synth 0.1 sine 0 sine 0 sine 0 sine 0 sine 0 sine 0 "
                  "dcshift 0.0305 remix 1v1 2v2 3v3 4v4 5v5 6v6"),
            0);
  WaveFormat format;
  format.SetPcm(48000, 16, 6);
  ASSERT_EQ(Convert(streams, in, out, format), static_cast<LONG>(0x03EA00CB));
  const std::vector<int16_t> source = Samples16(SoxSamples(in, "signed", 16));
  const std::vector<int16_t> written = Samples16(SoxSamples(out, "signed", 16));
  ASSERT_EQ(source.size(), written.size());
  ASSERT_GE(source.size(), 60u);
  // L R C Lfe Ls Rs arrive; the file holds L R Ls Rs C Lfe.
  const int from[6] = {0, 1, 4, 5, 2, 3};
  // Index 60 is the start of frame 10, at six samples a frame. For c = 2, written[62] must equal
  // source[64].
  for (int c = 0; c < 6; ++c) EXPECT_EQ(written[60 + c], source[60 + from[c]]) << c;
}

}  // namespace
