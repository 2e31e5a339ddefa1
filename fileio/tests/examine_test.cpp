// Examine and the type list: the record of every fixture, the defaults without a path, and the
// refusals.
#include "fileio/tests/fileio_test_support.h"
#include "modules/rd_cda/tests/simulated_cd.h"

namespace fileio_test {
namespace {

using ExamineTest = Helper;

// Each row gives Fixture the sox switches for a new half-second file, Examine reads it back with
// no kind named, and the record must match the row's remaining columns. The helper therefore has
// to settle the kind itself: 2 for the WAV rows, 3 for the AIFF and AIFC rows, 4 for the AU row.
TEST_F(ExamineTest, EveryFixtureFillsItsRecord) {
  struct Case {
    const char* name;
    const char* sox;
    LONG kind;
    DWORD rate;
    WORD bits;
    WORD channels;
    // The rows with tag 0xFFFE, 24-bit stereo and six-channel, are also the ones with a speaker
    // mask. The plain rows carry tag 1 for PCM or 3 for float, and a mask of 0.
    WORD tag;
    DWORD mask;
    // Only the 8-bit WAV row expects 0, because 8-bit WAV samples are stored unsigned around a
    // midpoint.
    LONG signedSamples;
    const char* format;
    const char* properties;
  };
  const Case cases[] = {
      {"u8.wav", "-r 8000 -b 8 -c 1", 2, 8000, 8, 1, 1, 0, 0, "PCM 8 bit", "8,000Hz 8 bit Mono"},
      {"s16.wav", "-r 44100 -b 16 -c 2", 2, 44100, 16, 2, 1, 0, 1, "PCM 16 bit", "44,100Hz 16 bit Stereo"},
      {"s24.wav", "-r 96000 -b 24 -c 2", 2, 96000, 24, 2, 0xFFFE, 3, 1, "PCM 24 bit", "96,000Hz 24 bit Stereo"},
      {"f32.wav", "-r 48000 -e float -b 32 -c 2", 2, 48000, 32, 2, 3, 0, 1, "IEEE Float 32 bit",
       "48,000Hz 32 bit Stereo"},
      {"six.wav", "-r 48000 -b 16 -c 6", 2, 48000, 16, 6, 0xFFFE, 0x3F, 1, "PCM 16 bit", "48,000Hz 16 bit 5.1"},
      {"s16.aiff", "-r 22050 -b 16 -c 2", 3, 22050, 16, 2, 1, 0, 1, "PCM 16 bit", "22,050Hz 16 bit Stereo"},
      {"f32.aifc", "-r 44100 -e float -b 32 -c 1", 3, 44100, 32, 1, 3, 0, 1, "IEEE Float 32 bit",
       "44,100Hz 32 bit Mono"},
      {"s16.au", "-r 16000 -b 16 -c 1", 4, 16000, 16, 1, 1, 0, 1, "PCM 16 bit", "16,000Hz 16 bit Mono"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Fixture(c.name, c.sox);
    // Fixture gives an empty path when sox fails, so a missing tool stops the test here and isn't
    // taken for a wrong record.
    ASSERT_FALSE(path.empty());
    HRESULT result = E_FAIL;
    const FileInfoRecord record = Examine(path, -1, &result);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(record.size, 744u);
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.readRate, c.rate);
    EXPECT_EQ(record.readBits, c.bits);
    EXPECT_EQ(record.Channels(), c.channels);
    EXPECT_EQ(record.FormatRate(), c.rate);
    EXPECT_EQ(record.FormatTag(), c.tag);
    EXPECT_EQ(record.channelMask, c.mask);
    EXPECT_EQ(record.signedSamples, c.signedSamples);
    // Length counts frames, not bytes or single samples: half a second at 8000 Hz is 4000 frames,
    // whatever the channel count.
    EXPECT_EQ(record.length, c.rate / 2);
    // Duration is in 100-nanosecond units, so half a second is 5,000,000 in every row, independent
    // of the rate.
    EXPECT_EQ(record.duration, 5000000);
    EXPECT_EQ(record.hasSound, 1);
    EXPECT_EQ(record.formatText, c.format);
    EXPECT_EQ(record.propertiesText, c.properties);
  }
}

TEST_F(ExamineTest, AnMp3FileFillsItsRecordAsKindTen) {
  const std::string source = Fixture("mp3source.wav", "-r 22050 -b 16 -c 1");
  const std::string path = vs::testing::TestPath("examined.mp3");
  // The source is mono at 22050 Hz, and the fixed 64 kbps is what the format text checked below
  // has to name.
  ASSERT_EQ(Shell("lame --quiet -b 64 " + source + " " + path), 0);
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(path, -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindMp3);
  EXPECT_EQ(record.readRate, 22050u);
  EXPECT_EQ(record.readBits, 16);
  EXPECT_EQ(record.Channels(), 1);
  EXPECT_EQ(record.FormatTag(), 1) << "the decoded format";
  // Every frame the decoder gives, the LAME tag's frame not among them: mpg123's count.
  const std::string decoded = vs::testing::TestPath("examined.raw");
  // The decoder writes raw 16-bit samples to standard output, which the redirect catches. With
  // gapless decoding off it keeps the encoder's delay and padding, so those frames count towards
  // the expected length too.
  ASSERT_EQ(std::system(("mpg123 --no-gapless -q -s " + path + " > " + decoded).c_str()), 0);
  // Mono 16-bit sound takes two bytes a frame, so the byte count is halved.
  EXPECT_EQ(record.length, static_cast<int64_t>(ReadBytes(decoded).size() / 2));
  // The file's own format, and the sound the document gets.
  EXPECT_EQ(record.formatText, "MP3 64kbps 22050Hz Single Channel");
  // The two texts differ on purpose: the format text describes the compressed stream, this one the
  // PCM that comes out of it.
  EXPECT_EQ(record.propertiesText, "22,050Hz 16 bit Mono");
}

TEST_F(ExamineTest, AWindowsMediaFileFillsItsRecordAsKindTwelve) {
  const std::string path = vs::testing::TestPath("examined.wma");
  ASSERT_EQ(Shell("ffmpeg -y -v error -f lavfi -i sine=frequency=500:sample_rate=44100:duration=2 -ac 2 -c:a wmav2 "
                  "-b:a 128k " + path),
            0);
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(path, -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindWma);
  EXPECT_EQ(record.readRate, 44100u);
  EXPECT_EQ(record.readBits, 16);
  EXPECT_EQ(record.Channels(), 2);
  EXPECT_EQ(record.FormatTag(), 1) << "the decoded format";
  // The frames the reader delivers, as ffmpeg decodes them, not the header's play duration.
  const std::string decoded = vs::testing::TestPath("examined-wma.raw");
  // The expected length comes from a full decode, because a compressed file's nominal two seconds
  // need not equal the frames delivered.
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + path + " -f s16le " + decoded), 0);
  // Four bytes a frame: two channels of 16 bits.
  EXPECT_EQ(record.length, static_cast<int64_t>(ReadBytes(decoded).size() / 4));
  // A find from position 0 that returns 0 is a test for the prefix, so whatever follows the
  // codec's name may vary.
  EXPECT_EQ(record.formatText.rfind("Windows Media Audio", 0), 0u) << record.formatText;
  EXPECT_EQ(record.propertiesText, "44,100Hz 16 bit Stereo");
}

TEST_F(ExamineTest, DefaultsWithoutAPathAndRefusals) {
  // The same buffer goes in and comes out: the rate, depth and sign written here are the defaults
  // that the call must keep and complete.
  BYTE bytes[kFileInfoRecordSize] = {};
  FileInfoRecord given;
  given.readRate = 48000;
  given.readBits = 24;
  given.signedSamples = 1;
  given.Write(bytes);
  // With a null path nothing is opened, so the kind has to be named and the record is built from
  // the buffer alone.
  ASSERT_EQ(helper->GetFileFormat(nullptr, nullptr, kFileKindProject4, 0, bytes), S_OK);
  FileInfoRecord record = FileInfoRecord::Read(bytes);
  EXPECT_EQ(record.kind, 20);
  EXPECT_EQ(record.readRate, 48000u);
  EXPECT_EQ(record.readBits, 24);
  EXPECT_EQ(record.signedSamples, 1);
  EXPECT_EQ(record.FormatRate(), 48000u);
  EXPECT_EQ(record.propertiesText, "48,000Hz 24 bit Stereo");

  HRESULT result = S_OK;
  Examine(vs::testing::TestPath("missing.wav"), -1, &result);
  // The cast is needed because a literal above 0x7FFFFFFF is unsigned, while HRESULT is signed.
  EXPECT_EQ(result, static_cast<HRESULT>(0x83E800C9));
  const std::string text = vs::testing::TestPath("text.wav");
  // The name says WAV but the 300 bytes hold no RIFF header, so the refusal has to come from the
  // content. Its code differs from the one for a missing file.
  wave_test::WriteBytes(text, std::vector<BYTE>(300, 'x'));
  Examine(text, -1, &result);
  EXPECT_EQ(result, static_cast<HRESULT>(0x83EA0003));
  // A header cut short and a data chunk that claims more than the file holds.
  const std::string whole = Fixture("whole.wav", "-r 8000 -b 16 -c 1");
  std::vector<BYTE> bytesOfFile = ReadBytes(whole);
  // Thirty bytes end inside the format chunk: 12 for the RIFF header, 8 for the chunk's own header
  // and 10 of its 16 bytes of body.
  wave_test::WriteBytes(vs::testing::TestPath("cut.wav"), std::vector<BYTE>(bytesOfFile.begin(), bytesOfFile.begin() + 30));
  Examine(vs::testing::TestPath("cut.wav"), -1, &result);
  EXPECT_EQ(result, static_cast<HRESULT>(0x83EA0011)) << std::hex << result << ": a damaged WAV, not another kind";

  // The path is good here, so the null record alone causes the refusal.
  EXPECT_EQ(helper->GetFileFormat(nullptr, whole.c_str(), -1, 0, nullptr), E_POINTER);
  // Without a path the kind can't be found from content, so an unknown code is an invalid
  // argument.
  EXPECT_EQ(helper->GetFileFormat(nullptr, nullptr, 99, 0, bytes), E_INVALIDARG);
  // 300 characters exceed MAX_PATH, which is 260. The answer is an invalid argument and not the
  // missing file code.
  const std::string longPath(300, 'a');
  EXPECT_EQ(helper->GetFileFormat(nullptr, longPath.c_str(), -1, 0, bytes), E_INVALIDARG);
}

// A file no sound reader takes is examined as a video when it holds one, so that it can be a
// document's reference video; without a sound stream its sound is silence.
TEST_F(ExamineTest, AVideoFileIsExaminedAsVideoWithoutSound) {
  const std::string clip = vs::testing::TestPath("clip.avi");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 '" + clip +
                         "' > /dev/null 2>&1").c_str()),
            0);
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(clip, -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindVideo);
  EXPECT_EQ(record.hasVideo, 1);
  EXPECT_EQ(record.hasSound, 0);
  // One second in 100-nanosecond units, taken from the picture, since the clip has no sound
  // stream.
  EXPECT_EQ(record.duration, 10000000);
  // Asked for as a sound kind, it is refused as before.
  Examine(clip, kFileKindWave, &result);
  // A failed HRESULT has its top bit set and so is negative. The test asks only for a failure, not
  // for a certain code.
  EXPECT_LT(result, 0);
}

TEST_F(ExamineTest, ACdTrackOfASimulatedDiscIsKindEleven) {
  // The two tracks differ in length, so a record filled from the wrong track would show up in the
  // length check.
  const cda_test::SimulatedCd cd("examined", {{.blocks = 300}, {.blocks = 1234}});
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(cd.TrackPath(2), -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindCdTrack);
  EXPECT_EQ(record.readRate, 44100u);
  EXPECT_EQ(record.readBits, 16);
  EXPECT_EQ(record.Channels(), 2);
  // A CD block holds 2352 bytes, which is 588 frames of 16-bit stereo. Track 2 with its 1234
  // blocks therefore has 725,592 frames.
  EXPECT_EQ(record.length, 1234 * 588);
  EXPECT_EQ(record.propertiesText, "44,100Hz 16 bit Stereo");
  Examine(cd.TrackPath(3), -1, &result);
  EXPECT_TRUE(FAILED(result)) << "a track the disc lacks";
}

TEST_F(ExamineTest, TypeListComesFromTheClassRegistry) {
  LONG count = 0;
  BYTE* records = nullptr;
  ASSERT_EQ(helper->GetFileTypes(&count, &records, 0), S_OK);
  // This has to stop the test when it fails, because the loop below walks the block by this count.
  ASSERT_EQ(count, 11);
  std::vector<LONG> codes;
  for (LONG i = 0; i < count; ++i) {
    // The records lie one after another in a single block, so record i starts at i times the
    // record size.
    const FileTypeRecord type = FileTypeRecord::Read(records + i * kFileTypeRecordSize);
    codes.push_back(type.code);
    EXPECT_FALSE(type.description.empty());
    EXPECT_TRUE(type.flags & kFileTypeReadable);
    // Extensions are stored bare and joined with semicolons, as in "mp3;rmp", without dots or
    // wildcards.
    EXPECT_EQ(type.extensions.find('.'), std::string::npos) << type.extensions;
    if (type.code == kFileKindWave) EXPECT_NE(type.extensions.find("wav"), std::string::npos);
    if (type.code == kFileKindAiff) EXPECT_NE(type.extensions.find("aif"), std::string::npos);
    if (type.code == kFileKindMp3) EXPECT_EQ(type.extensions, "mp3;rmp");
    if (type.code == kFileKindMp3) EXPECT_FALSE(type.flags & kFileTypeWritable) << "the system writes no MP3";
    if (type.code == kFileKindWma) EXPECT_EQ(type.extensions, "wma;asf");
  }
  // Comparing vectors pins the order as well as the set, so a type added or moved in the list has
  // to be changed here too.
  EXPECT_EQ(codes, (std::vector<LONG>{20, 2, 3, 4, 7, 8, 10, 11, 12, 21, 6}));
  // This block belongs to the caller and is freed here, before the same pointer is used for the
  // save list.
  fileio::FreeLocked(records);
  EXPECT_EQ(helper->GetFileTypes(nullptr, &records, 0), E_POINTER);

  // The save road: with 5.1 the older project generations drop out.
  ASSERT_EQ(helper->GetSaveFormats(&count, &records, 0), S_OK);
  EXPECT_EQ(count, 12);
  // From here on records are picked by fixed position, so a new save type placed ahead of them
  // shifts each of these indexes.
  EXPECT_EQ(FileTypeRecord::Read(records + 7 * kFileTypeRecordSize).code, kFileKindWma);
  EXPECT_TRUE(FileTypeRecord::Read(records + 7 * kFileTypeRecordSize).flags & kFileTypeReadable);
  EXPECT_EQ(FileTypeRecord::Read(records + 8 * kFileTypeRecordSize).code, kFileKindOgg);
  EXPECT_EQ(FileTypeRecord::Read(records + 8 * kFileTypeRecordSize).extensions, "ogg");
  // A type can be offered for saving without being readable: Ogg and the IC recorder lack the
  // flag, while WMA, DSS and Layer II have it.
  EXPECT_FALSE(FileTypeRecord::Read(records + 8 * kFileTypeRecordSize).flags & kFileTypeReadable);
  // The coded types that take their own PCM from the chain: DSS read and written, IC recorder written.
  EXPECT_EQ(FileTypeRecord::Read(records + 9 * kFileTypeRecordSize).code, kFileKindDss);
  EXPECT_EQ(FileTypeRecord::Read(records + 9 * kFileTypeRecordSize).extensions, "dss");
  EXPECT_TRUE(FileTypeRecord::Read(records + 9 * kFileTypeRecordSize).flags & kFileTypeReadable);
  EXPECT_EQ(FileTypeRecord::Read(records + 10 * kFileTypeRecordSize).code, kFileKindIcRecorder);
  EXPECT_EQ(FileTypeRecord::Read(records + 10 * kFileTypeRecordSize).extensions, "kvr");
  EXPECT_FALSE(FileTypeRecord::Read(records + 10 * kFileTypeRecordSize).flags & kFileTypeReadable);
  // The list of what is written names the stream writers.
  for (LONG i = 0; i < 11; ++i) {
    // The loop covers indexes 0 to 10. The last record, index 11, is checked by itself below.
    const FileTypeRecord type = FileTypeRecord::Read(records + i * kFileTypeRecordSize);
    // Project kinds aren't held to the naming rule for stream writers.
    if (IsProjectKind(type.code)) continue;
    EXPECT_EQ(type.description.find("Reader"), std::string::npos) << type.description;
    EXPECT_NE(type.description.find("Writer"), std::string::npos) << type.description;
  }
  // Layer II through the encoder filter, read through the program's own decoder.
  EXPECT_EQ(FileTypeRecord::Read(records + 11 * kFileTypeRecordSize).code, kFileKindMp2);
  EXPECT_EQ(FileTypeRecord::Read(records + 11 * kFileTypeRecordSize).extensions, "mp2");
  EXPECT_TRUE(FileTypeRecord::Read(records + 11 * kFileTypeRecordSize).flags & kFileTypeReadable);
  // The last argument selects the list: 0 gave 12 types above, 1 gives 6, and each of those must
  // be writable.
  ASSERT_EQ(helper->GetSaveFormats(&count, &records, 1), S_OK);
  EXPECT_EQ(count, 6);
  for (LONG i = 0; i < count; ++i) {
    EXPECT_TRUE(FileTypeRecord::Read(records + i * kFileTypeRecordSize).flags & kFileTypeWritable);
  }
  // The save lists are released through the helper, unlike the type list, which went to
  // FreeLocked.
  EXPECT_EQ(helper->FreeSaveFormats(), S_OK);
}

}  // namespace
}  // namespace fileio_test
