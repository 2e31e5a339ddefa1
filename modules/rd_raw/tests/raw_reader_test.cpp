// The RAW reader as VsStreams loads it: raw files made by sox in each layout, read once the layout
// is applied from a RAW writer's settings container.
#include "modules/testing/reader_support.h"

#include "common/stream/raw_reader.h"

namespace {

using namespace reader_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// A RAW writer's container holding the layout.
IStreamObject* Container(Streams& streams, WORD tag, WORD bits, WORD channels, DWORD rate, DWORD header, DWORD dataType,
                         DWORD orderType) {
  // The caller owns the returned container and has to release it; the attribute interface queried
  // from it is released before returning.
  IStreamObject* container = streams.Create<IStreamObject>("VNRAWWC ");
  IStreamAttributes* attributes = Query<IStreamAttributes>(container, "VNATTR  ");
  WaveFormat format;
  // SetPcm fills the structure as integer PCM and the tag is replaced afterwards. In the opposite
  // order SetPcm would put the PCM tag back and the mu-law, A-law and float layouts would be lost.
  format.SetPcm(rate, bits, channels);
  format.SetFormatTag(tag);
  // 18 bytes is a WAVEFORMATEX including its trailing extra-size field.
  attributes->SetAttribute("RAW_Format", 3, format.Bytes(), 18);
  attributes->SetAttribute("RAW_HeaderSize", 1, &header, 4);
  attributes->SetAttribute("RAW_DataType", 1, &dataType, 4);
  attributes->SetAttribute("RAW_OrderType", 1, &orderType, 4);
  attributes->Release();
  return container;
}

HRESULT Apply(IStreamReader* reader, IStreamObject* container) {
  IRawWriterSettings* apply = Query<IRawWriterSettings>(reader, "VNRAWRCG");
  // A reader without the interface yields E_NOINTERFACE, so the caller's assertion reports it and
  // no null pointer is called.
  const HRESULT result = apply ? apply->ApplyWriterSettings(container) : E_NOINTERFACE;
  if (apply) apply->Release();
  return result;
}

TEST(RawReaderTest, EachLayoutReadsWithSoxsSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // The first four fields are the layout given to the reader, soxLayout is the same layout in
  // sox's options, and the last three name the output format chosen for the comparison.
  struct Case {
    WORD tag;
    WORD bits;
    DWORD dataType;
    DWORD orderType;
    const char* soxLayout;
    WORD outTag;
    WORD outBits;
    const char* encoding;
  };
  // Data type 1 goes with signed samples and 0 with unsigned, order 1 with big-endian and 0 with
  // little-endian, as the sox options in the rows show. Signed 8-bit data is still compared as
  // unsigned, because 8-bit PCM in a wave format is unsigned. The mu-law and A-law rows state 16
  // bits, the decoded width, although the file holds 8 bits per sample.
  const Case cases[] = {
      {1, 8, 0, 0, "-e unsigned -b 8", 1, 8, "unsigned"},
      {1, 8, 1, 0, "-e signed -b 8", 1, 8, "unsigned"},
      {1, 16, 1, 0, "-e signed -b 16 -L", 1, 16, "signed"},
      {1, 16, 1, 1, "-e signed -b 16 -B", 1, 16, "signed"},
      {1, 16, 0, 1, "-e unsigned -b 16 -B", 1, 16, "signed"},
      {1, 24, 1, 0, "-e signed -b 24 -L", 3, 32, "floating-point"},
      {1, 24, 1, 1, "-e signed -b 24 -B", 3, 32, "floating-point"},
      {3, 32, 1, 0, "-e floating-point -b 32 -L", 3, 32, "floating-point"},
      // Through the entry of their own width, in the order and type the layout names: bit-exact.
      {1, 24, 1, 0, "-e signed -b 24 -L", 1, 24, "signed"},
      {1, 24, 1, 1, "-e signed -b 24 -B", 1, 24, "signed"},
      {3, 32, 1, 1, "-e floating-point -b 32 -B", 3, 32, "floating-point"},
      {1, 32, 1, 0, "-e signed -b 32 -L", 1, 32, "signed"},
      {1, 32, 1, 1, "-e signed -b 32 -B", 1, 32, "signed"},
      {7, 16, 0, 0, "-e mu-law -b 8", 1, 16, "signed"},
      {6, 16, 0, 0, "-e a-law -b 8", 1, 16, "signed"},
  };
  for (const Case& c : cases) {
    const std::string path = Made("in.raw");
    ASSERT_EQ(Shell(std::string("sox -n -r 16000 -c 2 -t raw ") + c.soxLayout + " " + path +
                    " synth 0.2 sine 440 sine 660 vol 0.6"),
              0);
    // A 44-byte header before the samples.
    std::vector<BYTE> bytes = ReadBytes(path);
    // The filler is not silence: if the header were read as sound, the first samples would differ
    // as well as the length.
    bytes.insert(bytes.begin(), 44, 0x5A);
    WriteBytes(path, bytes);
    Opened opened;
    Open(streams, path, opened);
    ASSERT_EQ(opened.result, S_OK) << c.soxLayout;
    IStreamObject* container = Container(streams, c.tag, c.bits, 2, 16000, 44, c.dataType, c.orderType);
    ASSERT_EQ(Apply(opened.reader, container), S_OK) << c.soxLayout;
    container->Release();
    // Bytes one sample takes in the file; companded layouts say 16 bits but store one byte. For
    // 24-bit stereo, 0.2 s at 16000 Hz is 3200 frames or 19200 bytes, and 19200 / (2 * 3) gives
    // 3200 again.
    const DWORD storage = c.tag == 6 || c.tag == 7 ? 1 : c.bits / 8;
    EXPECT_EQ(DurationFrames(opened.reader), (bytes.size() - 44) / (2 * storage)) << c.soxLayout;
    ASSERT_TRUE(Choose(opened.reader, c.outTag, c.outBits)) << c.soxLayout;
    const std::vector<BYTE> ours = ReadAll(streams, opened.reader);
    // sox gets the samples without the header. The rewrite has to wait until ReadAll is done,
    // since the reader is attached to this same path.
    WriteBytes(path, std::vector<BYTE>(bytes.begin() + 44, bytes.end()));
    const std::vector<BYTE> theirs = SoxSamples(path, c.encoding, c.outBits, std::string("-t raw -r 16000 -c 2 ") + c.soxLayout);
    ASSERT_EQ(ours.size(), theirs.size()) << c.soxLayout;
    // Float output is compared with a tolerance. One step of a 24-bit sample is 1/8388608, about
    // 1.2e-7, so 1e-6 allows roughly eight steps.
    if (c.outTag == 3) {
      for (size_t i = 0; i + 4 <= ours.size(); i += 4) {
        float a, b;
        std::memcpy(&a, &ours[i], 4);
        std::memcpy(&b, &theirs[i], 4);
        ASSERT_NEAR(a, b, 1e-6) << c.soxLayout << " " << i;
      }
    } else {
      EXPECT_EQ(ours, theirs) << c.soxLayout;
    }
  }
}

TEST(RawReaderTest, HeaderSizesAndRefusals) {
  Streams streams;
  const std::string path = Made("ten.raw");
  WriteBytes(path, std::vector<BYTE>(10000, 0));
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  IStreamObject* container = Container(streams, 1, 16, 2, 44100, 44, 1, 0);
  ASSERT_EQ(Apply(opened.reader, container), S_OK);
  // The 44 header bytes are taken off before dividing by the frame size: (10000 - 44) / 4 = 2489
  // frames of 16-bit stereo.
  EXPECT_EQ(DurationFrames(opened.reader), 2489u);
  IStreamObject* mulaw = Container(streams, 7, 16, 1, 8000, 44, 0, 0);
  ASSERT_EQ(Apply(opened.reader, mulaw), S_OK);
  // A second layout replaces the first on the open reader. Mono mu-law takes one byte per frame,
  // so all 9956 bytes after the header are frames.
  EXPECT_EQ(DurationFrames(opened.reader), 9956u);
  IStreamAttributes* attributes = Query<IStreamAttributes>(opened.reader, "VNATTR  ");
  char text[64];
  LONG size = sizeof(text);
  // The size goes in as the buffer's capacity. The attribute succeeds with an empty text, which is
  // different from a failure.
  ASSERT_EQ(attributes->GetAttribute("FormatType", 0, text, &size), S_OK);
  EXPECT_STREQ(text, "");
  attributes->Release();
  // A rate no equipment records is a damaged layout: refused, the last layout kept.
  IStreamObject* fast = Container(streams, 1, 16, 2, 5000000, 44, 1, 0);
  EXPECT_EQ(Apply(opened.reader, fast), static_cast<HRESULT>(0x83EA0003));
  fast->Release();
  // 9956 frames is the mu-law layout's length; the refused stereo layout would have given 2489.
  EXPECT_EQ(DurationFrames(opened.reader), 9956u);
  // Not a RAW container.
  IStreamObject* other = streams.Create<IStreamObject>("V FUNC  ");
  EXPECT_EQ(Apply(opened.reader, other), E_FAIL);
  other->Release();
  // No file attached yet.
  IStreamReader* fresh = streams.Create<IStreamReader>("VNRAWR  ");
  ASSERT_NE(fresh, nullptr);
  // The container is the one accepted above, so the missing file is what makes this call fail.
  EXPECT_EQ(Apply(fresh, container), E_FAIL);
  fresh->Release();
  container->Release();
  mulaw->Release();
}

TEST(RawReaderTest, IntegersOfEveryWidthRoundTripThroughTheWriterBitExact) {
  Streams streams;
  struct Case {
    int bits;
    WORD tag;       // of the layout
    WORD fileBits;  // of the layout
    DWORD orderType;
  };
  // The last two rows widen the samples to 32 bits. Widening only appends zero low bits, 0x1234
  // becoming 0x12340000, so equality can still be exact.
  const Case cases[] = {{8, 1, 8, 0}, {16, 1, 16, 1}, {24, 1, 24, 0}, {24, 1, 24, 1}, {16, 1, 32, 1}, {24, 1, 32, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " into " + std::to_string(c.fileBits) + " order " + std::to_string(c.orderType));
    const std::string in = Made("in.wav");
    const std::string out = Made("back.raw");
    ASSERT_EQ(Shell("sox -n -r 8000 -c 2 -b " + std::to_string(c.bits) + " " + in + " synth 0.3 sine 300 sine 900 vol 0.9"), 0);
    ASSERT_EQ(chain_test::Convert(streams, in, out,
                                  [&](IStreamAttributes* a) {
                                    WaveFormat format;
                                    format.SetPcm(8000, c.fileBits, 2);
                                    format.SetFormatTag(c.tag);
                                    // The raw file is signed at every width, so in the 8-bit row
                                    // the writer has to turn the WAV's unsigned samples into
                                    // signed ones: silence goes from 0x80 to 0x00.
                                    const DWORD isSigned = 1;
                                    a->SetAttribute("RAW_DataType", 1, &isSigned, 4);
                                    a->SetAttribute("RAW_OrderType", 1, &c.orderType, 4);
                                    return a->SetAttribute("RAW_Format", 3, format.Bytes(), 18);
                                  }),
              static_cast<LONG>(0x03EA00CB));
    const char* encoding = c.bits == 8 ? "unsigned" : "signed";
    const std::string layout = std::string("-t raw -r 8000 -c 2 -e signed -b ") +
                               std::to_string(c.fileBits) + (c.orderType ? " -B" : " -L");
    // What sox reads from our file is the input, at the file's width.
    EXPECT_EQ(SoxSamples(out, "signed", c.fileBits, layout), SoxSamples(in, "signed", c.fileBits));
    Opened opened;
    Open(streams, out, opened);
    ASSERT_EQ(opened.result, S_OK);
    // The header size is 0 because the samples are expected to start at the file's first byte; the
    // other values repeat what the writer was given.
    IStreamObject* container = Container(streams, c.tag, c.fileBits, 2, 8000, 0, 1, c.orderType);
    ASSERT_EQ(Apply(opened.reader, container), S_OK);
    container->Release();
    // Integer output at the file's own width keeps float conversion and narrowing out of the
    // comparison.
    ASSERT_TRUE(Choose(opened.reader, 1, static_cast<WORD>(c.fileBits)));
    EXPECT_EQ(ReadAll(streams, opened.reader), SoxSamples(in, c.fileBits == 8 ? encoding : "signed", c.fileBits));
  }
}

TEST(RawReaderTest, WhatTheWriterWroteReadsBack) {
  Streams streams;
  const std::string in = Made("in.wav");
  const std::string out = Made("back.raw");
  ASSERT_EQ(Shell("sox -n -r 22050 -b 16 -c 2 " + in + " synth 0.3 sine 330 sine 550 vol 0.5"), 0);
  ASSERT_EQ(chain_test::Convert(streams, in, out,
                                [](IStreamAttributes* a) {
                                  const DWORD big = 1;
                                  // Only the byte order is set. The sample format and data type
                                  // stay at what the writer uses without being told.
                                  return a->SetAttribute("RAW_OrderType", 1, &big, 4);
                                }),
            static_cast<LONG>(0x03EA00CB));
  Opened opened;
  Open(streams, out, opened);
  ASSERT_EQ(opened.result, S_OK);
  // Data type 0 means unsigned, so this layout also states what the writer is expected to produce
  // when RAW_DataType is not set.
  IStreamObject* container = Container(streams, 1, 16, 2, 22050, 0, 0, 1);
  ASSERT_EQ(Apply(opened.reader, container), S_OK);
  container->Release();
  // No output format is chosen here, so this also checks that the reader's default for this layout
  // is signed 16-bit, whatever the sign and order in the file.
  EXPECT_EQ(ReadAll(streams, opened.reader), SoxSamples(in, "signed", 16));
}

}  // namespace
