// The RAW writer as VsStreams loads it: WAV files made by sox run through the WAV reader into the
// RAW writer in each layout; sox reads the bare samples back with the same layout.
#include "modules/testing/chain_support.h"

namespace {

using namespace chain_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Returns a function that sets up the container later. It captures its arguments by value because
// they are gone by the time it runs. The first attribute that fails ends the setup and its code is
// passed on.
ContainerSetup Layout(WORD tag, WORD bits, WORD channels, DWORD dataType, DWORD orderType) {
  return [=](IStreamAttributes* attributes) {
    WaveFormat format;
    format.SetPcm(44100, bits, channels);
    // The tag comes after SetPcm, which fills in the structure as PCM; in the other order the
    // mu-law and A-law cases would lose their tags.
    format.SetFormatTag(tag);
    HRESULT result = attributes->SetAttribute("RAW_Format", 3, format.Bytes(), 18);
    if (SUCCEEDED(result)) result = attributes->SetAttribute("RAW_DataType", 1, &dataType, 4);
    if (SUCCEEDED(result)) result = attributes->SetAttribute("RAW_OrderType", 1, &orderType, 4);
    // Deliberately not zero: with 0 the size check on the finished file could not show that header
    // bytes are left out.
    const DWORD header = 100;
    if (SUCCEEDED(result)) result = attributes->SetAttribute("RAW_HeaderSize", 1, &header, 4);
    return result;
  };
}

TEST(RawWriterTest, EachLayoutReadsBackInSox) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    WORD tag;
    WORD bits;
    DWORD dataType;
    DWORD orderType;
    const char* soxLayout;  // how sox reads the file
    DWORD bytes;
  };
  // Each row pairs a container layout with the sox options that describe the same bytes. The tag
  // outranks the bit count: mu-law and A-law rows say 16 bits, yet the file holds one byte a
  // sample.
  const Case cases[] = {
      {1, 16, 1, 0, "-e signed -b 16 -L", 2},   {1, 16, 1, 1, "-e signed -b 16 -B", 2},
      {1, 16, 0, 0, "-e unsigned -b 16 -L", 2}, {1, 8, 0, 0, "-e unsigned -b 8", 1},
      {1, 8, 1, 0, "-e signed -b 8", 1},        {1, 24, 1, 1, "-e signed -b 24 -B", 3},
      {3, 32, 1, 0, "-e floating-point -b 32 -L", 4}, {7, 16, 0, 0, "-e mu-law -b 8", 1},
      {6, 16, 0, 0, "-e a-law -b 8", 1},
  };
  const std::string in = Made("in.wav");
  // The two channels carry different tones, 440 and 660 Hz, so swapped or mixed channels would not
  // compare as equal.
  ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 2 " + in + " synth 0.2 sine 440 sine 660 vol 0.5"), 0);
  // soxi -s prints the samples per channel, which is the frame count: 0.2 s at 44100 Hz makes
  // 8820.
  const DWORD frames = static_cast<DWORD>(std::stoul(Output("soxi -s " + in)));
  for (const Case& c : cases) {
    const std::string out = Made("out.raw");
    ASSERT_EQ(chain_test::Convert(streams, in, out, Layout(c.tag, c.bits, 2, c.dataType, c.orderType)),
              static_cast<LONG>(0x03EA00CB))
        << c.soxLayout;
    // With 8820 stereo frames the 24-bit layout must give 8820 * 2 * 3 = 52920 bytes, and one
    // header byte more would fail.
    const std::vector<BYTE> file = ReadBytes(out);
    // No header bytes, whatever the container's header size.
    EXPECT_EQ(file.size(), frames * 2 * c.bytes) << c.soxLayout;
    // A bare file says nothing about itself, so sox is told the rate, the channels and the sample
    // layout. It converts the result to signed 16 bits to match the original.
    const std::vector<int16_t> back =
        Samples16(SoxSamples(out, "signed", 16, std::string("-t raw -r 44100 -c 2 ") + c.soxLayout));
    const std::vector<int16_t> original = Samples16(SoxSamples(in, "signed", 16));
    ASSERT_EQ(back.size(), original.size()) << c.soxLayout;
    // Integer layouts of 16 bits or more and 32-bit float hold a 16-bit source exactly, so the
    // samples must be identical. The 8-bit, mu-law and A-law layouts lose precision and are judged
    // by signal-to-noise ratio, with a lower limit for the two logarithmic ones.
    if (c.bits >= 16 && c.tag != 6 && c.tag != 7) {
      EXPECT_EQ(back, original) << c.soxLayout;
    } else {
      EXPECT_GT(BestSnr(original, back, 2), c.bits == 8 ? 35.0 : 30.0) << c.soxLayout;
    }
  }
}

TEST(RawWriterTest, ContainerDescribesItsLayout) {
  Streams streams;
  IStreamObject* settings = streams.Create<IStreamObject>("VNRAWWC ");
  ASSERT_NE(settings, nullptr);
  IWriterSettings* container = Query<IWriterSettings>(settings, "VNRAWWC ");
  char text[128];
  const LONG length = container->GetDescription(text, sizeof(text));
  // Nothing has been set yet, so this text also fixes the defaults: data type 0 reads as unsigned
  // and order type 0 as little endian.
  EXPECT_EQ(std::string(text, length), "Raw(PCM) 16bits stereo \r\nUnsigned Little endian");
  IStreamObject* other = streams.Create<IStreamObject>("VNRAWWC ");
  IStreamAttributes* attributes = Query<IStreamAttributes>(other, "VNATTR  ");
  const DWORD signedType = 1;
  attributes->SetAttribute("RAW_DataType", 1, &signedType, 4);
  EXPECT_EQ(container->IsEqual(other), 1);  // data type and byte order are not compared
  const DWORD header = 44;
  // One container now has 44 header bytes and the other 0, which is enough to make them unequal.
  attributes->SetAttribute("RAW_HeaderSize", 1, &header, 4);
  EXPECT_EQ(container->IsEqual(other), 0);
  DWORD read = 0;
  LONG size = 0;
  EXPECT_EQ(attributes->GetAttribute("RAW_HeaderSize", 1, &read, &size), S_OK);
  EXPECT_EQ(read, 44u);
  EXPECT_EQ(size, 4);
  // Each Query added a reference of its own, so interfaces and objects are released separately.
  attributes->Release();
  other->Release();
  container->Release();
  settings->Release();
}

}  // namespace
