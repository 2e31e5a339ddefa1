// The AIFF reader as VsStreams loads it: AIFF and AIFF-C files made by sox read with sox's samples.
#include "modules/testing/reader_support.h"

#include "common/settings/default_params.h"
#include "common/stream/channel_table.h"

namespace {

using namespace reader_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

TEST(AiffReaderTest, FilesMadeBySoxReadWithTheirSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* sox;
    WORD tag;
    WORD bits;
    const char* encoding;
  };
  // The 8-bit case expects unsigned samples although AIFF stores them signed: 8-bit PCM in wave
  // form is unsigned, so the reader has to move the zero point from 0 to 128. Tag 1 is integer PCM
  // and tag 3 is float.
  const Case cases[] = {
      {"-t aiff -b 16 -c 2", 1, 16, "signed"},       {"-t aiff -b 8 -c 1", 1, 8, "unsigned"},
      {"-t aiff -b 24 -c 2", 1, 24, "signed"},       {"-t aifc -b 16 -c 2", 1, 16, "signed"},
      {"-t aifc -e floating-point -b 32 -c 1", 3, 32, "floating-point"},
  };
  for (const Case& c : cases) {
    const std::string path = Made("in.aif");
    ASSERT_EQ(Shell(std::string("sox -n -r 48000 ") + c.sox + " " + path + " synth 0.25 sine 440 sine 660 vol 0.6"), 0);
    Opened opened;
    Open(streams, path, opened);
    ASSERT_EQ(opened.result, S_OK) << c.sox;
    // soxi -s counts samples per channel, which is the reader's frame count: 0.25 s at 48000 Hz
    // gives 12000 for one channel or two.
    EXPECT_EQ(DurationFrames(opened.reader), std::stoull(Output("soxi -s " + path))) << c.sox;
    // The format is chosen before anything is read, because the bytes compared below must already
    // be of this tag and width.
    ASSERT_TRUE(Choose(opened.reader, c.tag, c.bits)) << c.sox;
    const std::vector<BYTE> ours = ReadAll(streams, opened.reader);
    EXPECT_EQ(ours, SoxSamples(path, c.encoding, c.bits)) << c.sox;
  }
}

TEST(AiffReaderTest, WideFilesAlsoComeAsSixteenBits) {
  Streams streams;
  const std::string path = Made("in24.aif");
  ASSERT_EQ(Shell("sox -n -r 44100 -t aiff -b 24 -c 2 " + path + " synth 0.2 sine 440 vol 0.6"), 0);
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  ASSERT_TRUE(Choose(opened.reader, 1, 16));
  const std::vector<int16_t> ours = Samples16(ReadAll(streams, opened.reader));
  const std::vector<int16_t> theirs = Samples16(SoxSamples(path, "signed", 16));
  ASSERT_EQ(ours.size(), theirs.size());
  // The equal sizes checked above keep theirs[i] in range. One step of difference is allowed
  // because reducing 24 bits to 16 may truncate or round: 0x0001FF becomes 1 when cut and 2 when
  // rounded.
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], theirs[i], 1) << i;
}

// Two refusals with different codes: 32-bit integer samples give 0x83EA0003, an unknown
// compression type gives plain E_FAIL. The same path is reused, so each file must be opened before
// the next one overwrites it.
TEST(AiffReaderTest, RefusedFiles) {
  Streams streams;
  const std::string path = Made("refused.aif");
  ASSERT_EQ(Shell("sox -n -r 44100 -t aiff -b 32 -c 2 " + path + " synth 0.1 sine 440"), 0);
  Opened integer;
  Open(streams, path, integer);
  EXPECT_EQ(integer.result, static_cast<HRESULT>(0x83EA0003));
  // A compressed AIFF-C: its compression type is not one the reader decodes.
  std::vector<BYTE> bytes;
  ASSERT_EQ(Shell("sox -n -r 8000 -t aifc -b 16 -c 1 " + path + " synth 0.1 sine 440"), 0);
  bytes = ReadBytes(path);
  // Writing i + 4 <= size() instead of i <= size() - 4 avoids an unsigned wrap on a file shorter
  // than four bytes. Only the first match is replaced, by a tag of equal length, so the chunk
  // sizes stay right and nothing but the compression type changes.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], "NONE", 4) == 0) {
      std::memcpy(&bytes[i], "sowt", 4);
      break;
    }
  }
  WriteBytes(path, bytes);
  Opened compressed;
  Open(streams, path, compressed);
  EXPECT_EQ(compressed.result, E_FAIL);
}

TEST(AiffReaderTest, SixChannelFilesFollowTheReadersTable) {
  Streams streams;
  IStreamObject* reader = streams.Create<IStreamObject>("VNAIFR  ");
  ASSERT_NE(reader, nullptr);
  IDefaultParams* tables = Query<IDefaultParams>(reader, "VNDEFPRM");
  reader->Release();
  ASSERT_NE(tables, nullptr);
  tables->Reload();
  ChannelTable table;
  table.count = table.speakerCount = 6;
  // Channels 0 and 1 stay where they are, and the pairs 2,3 and 4,5 change places: file channel 2
  // goes to output 4, file channel 4 to output 2.
  const BYTE order[6] = {0, 1, 4, 5, 2, 3};
  for (int i = 0; i < 6; ++i) {
    table.order[i] = order[i];
    table.speakers[i] = static_cast<BYTE>(i);
  }
  BYTE record[72];
  table.ToBytes(record);
  ASSERT_EQ(tables->SetAttribute("AIFF_ChannelTbl_6", 3, record, 72), S_OK);
  // The table has to be saved before the file is opened below, since the opened reader is expected
  // to apply it.
  ASSERT_EQ(tables->Save(), S_OK);

  const std::string path = Made("six.aif");
  // Each channel becomes a constant level of its own. The shift of 0.0305 is about 1000 in 16
  // bits, and remix multiplies channel n by n, giving about 1000, 2000 and so on to 6000. A
  // channel in the wrong place then shows in a single frame.
  ASSERT_EQ(Shell("sox -n -r 48000 -t aiff -b 16 -c 6 " + path +
                  " synth 0.1 sine 0 sine 0 sine 0 sine 0 sine 0 sine 0 dcshift 0.0305 remix 1v1 2v2 3v3 4v4 5v5 6v6"),
            0);
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  const std::vector<int16_t> ours = Samples16(ReadAll(streams, opened.reader));
  const std::vector<int16_t> file = Samples16(SoxSamples(path, "signed", 16));
  ASSERT_EQ(ours.size(), file.size());
  ASSERT_GE(ours.size(), 60u);
  // File channel i goes to output channel order[i].
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ours[60 + order[i]], file[60 + i]) << i;
}

TEST(AiffReaderTest, WhatTheWriterWroteReadsBack) {
  Streams streams;
  const std::string in = Made("in.wav");
  const std::string out = Made("back.aif");
  ASSERT_EQ(Shell("sox -n -r 22050 -b 16 -c 2 " + in + " synth 0.3 sine 330 sine 550 vol 0.5"), 0);
  WaveFormat format;
  // The output format repeats the input's rate, width and channels, so nothing is resampled or
  // requantised and the samples read back can be compared byte for byte with the WAV file.
  format.SetPcm(22050, 16, 2);
  ASSERT_EQ(chain_test::Convert(streams, in, out, SetFormat("AIFF_Format", format)), static_cast<LONG>(0x03EA00CB));
  Opened opened;
  Open(streams, out, opened);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(ReadAll(streams, opened.reader), SoxSamples(in, "signed", 16));
  LONG size = 0;
  char text[128];
  IStreamAttributes* attributes = Query<IStreamAttributes>(opened.reader, "VNATTR  ");
  // The size is passed by pointer and may come back changed, so it is set to the whole buffer
  // again before each call.
  size = sizeof(text);
  ASSERT_EQ(attributes->GetAttribute("FormatName", 0, text, &size), S_OK);
  EXPECT_STREQ(text, "22050Hz 16bits 2ch");
  size = sizeof(text);
  ASSERT_EQ(attributes->GetAttribute("FileTypeName", 0, text, &size), S_OK);
  EXPECT_STREQ(text, "Macintosh AIFF");
  attributes->Release();
}

}  // namespace

namespace {

using namespace reader_test;

TEST(AiffReaderTest, TheReadersPageComesFromItsClassRecord) {
  Streams streams;
  const StreamClassInfo* info = streams.manager->FindClassInfo(StreamId("VNAIFR  ").lo, StreamId("VNAIFR  ").hi);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->getSharedObject, nullptr);
  EXPECT_EQ(info->getSharedObject2, nullptr);
  void* out = nullptr;
  ASSERT_EQ(info->getSharedObject(&out), S_OK);
  auto* page = static_cast<IWriterSettingsPage*>(out);
  void* again = nullptr;
  // A second request must give the same pointer, because the page is one object for the module and
  // not a new one per caller.
  ASSERT_EQ(info->getSharedObject(&again), S_OK);
  EXPECT_EQ(again, out);
  void* query = nullptr;
  EXPECT_EQ(page->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, &query), E_FAIL);
  // E_FAIL is 0x80004005. Going through int64_t extends its sign, so the id expected is
  // 0xFFFFFFFF80004005; a direct cast from an unsigned 32-bit value would leave the upper half
  // zero.
  EXPECT_EQ(page->GetClassId(), static_cast<uint64_t>(static_cast<int64_t>(E_FAIL)));
  EXPECT_EQ(page->Exchange(0), S_OK);
  EXPECT_EQ(page->Exchange(1), S_OK);
  EXPECT_EQ(page->CanApply(), 1);
  IStreamObject* settings = nullptr;
  EXPECT_EQ(page->GetSettings(&settings), E_FAIL);
}

}  // namespace
