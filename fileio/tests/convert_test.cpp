// Convert: the data files against sox's decode of the same file, the peak files against peaks
// computed here, the progress sequence, Cancel, and the refusals that start nothing.
#include <algorithm>
#include <cstdio>

#include "common/results.h"
#include "fileio/tests/fileio_test_support.h"
#include "kernel/files.h"
#include "modules/rd_cda/tests/simulated_cd.h"

namespace fileio_test {
namespace {

// Minimum and maximum of each channel per 1024 frames, as the engine stores them.
std::vector<int32_t> FloatPeaks(const std::vector<float>& samples, int channels) {
  // The result runs block by block and, within a block, channel by channel, as minimum then
  // maximum.
  std::vector<int32_t> peaks;
  const size_t frames = samples.size() / channels;
  for (size_t block = 0; block < frames; block += 1024) {
    // The last block may be short: of 22050 frames, block 22 holds the 546 from 21504 on.
    const size_t end = std::min(frames, block + 1024);
    for (int c = 0; c < channels; ++c) {
      // Both start values lie far outside the sample range, so the first sample replaces them.
      float low = 1e9f, high = -1e9f;
      for (size_t f = block; f < end; ++f) {
        low = std::min(low, samples[f * channels + c]);
        high = std::max(high, samples[f * channels + c]);
      }
      // Values past full scale are clamped, the rest cut towards zero: 0.5 gives 16383, -1.0 gives
      // -32767, and only values below -1.0 give -32768.
      auto peak = [](float v) { return v > 1.0f ? 32767 : v < -1.0f ? -32768 : static_cast<int32_t>(v * 32767.0f); };
      peaks.push_back(peak(low));
      peaks.push_back(peak(high));
    }
  }
  return peaks;
}

std::vector<int32_t> Ints(const std::vector<BYTE>& bytes) {
  // One to three bytes left over at the end are dropped; copying avoids reading a byte buffer
  // through a misaligned int pointer.
  std::vector<int32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST_F(ConvertTest, SplitChannelsMatchSoxAndTheirPeaks) {
  const std::string path = Fixture("in24.wav", "-r 44100 -b 24 -c 2");
  Owner owner;
  Converted out;
  Convert(path, true, owner, out);
  ASSERT_EQ(out.started, S_OK);
  ASSERT_EQ(out.result, S_OK);
  // Split output alternates data and peak files: names 0 and 1 are the left channel's, 2 and 3 the
  // right's.
  ASSERT_EQ(out.names.size(), 4u);
  ASSERT_NE(out.object, nullptr);
  const std::vector<float> reference =
      Floats(chain_test::SoxSamples(path, "float", 32));
  // Half a second at 44100 Hz is 22050 frames, times two channels.
  ASSERT_EQ(reference.size(), 44100u);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> data = Floats(ReadBytes(out.names[2 * c]));
    ASSERT_EQ(data.size(), 22050u);
    std::vector<float> channel;
    // The reference is interleaved, so frame 3 of channel 1 is sample 7.
    for (size_t f = 0; f < 22050; ++f) channel.push_back(reference[f * 2 + c]);
    // The tolerance is about eight steps of a 24-bit sample, one step being 2 to the power of -23.
    for (size_t f = 0; f < data.size(); ++f) ASSERT_NEAR(data[f], channel[f], 1e-6) << c << " " << f;
    // The peaks are computed from the data file as written, not from sox's decode, so they can be
    // compared exactly in spite of the tolerance above.
    EXPECT_EQ(Ints(ReadBytes(out.names[2 * c + 1])), FloatPeaks(data, 1));
  }
  // The job's messages: open, updates, close after success.
  ASSERT_GE(owner.actions.size(), 3u);
  EXPECT_EQ(owner.actions.front(), 1u);
  EXPECT_EQ(owner.actions.back(), 4u);
  // At least three messages are asserted above, so the inner range is not empty and the check
  // can't pass on nothing.
  EXPECT_TRUE(std::all_of(owner.actions.begin() + 1, owner.actions.end() - 1, [](WPARAM a) { return a == 2; }));
}

TEST_F(ConvertTest, InterleavedSixteenBitsStayAsTheyAre) {
  const std::string path = Fixture("in16.wav", "-r 22050 -b 16 -c 2");
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  ASSERT_EQ(out.result, S_OK);
  ASSERT_EQ(out.names.size(), 2u);
  // Sixteen-bit samples are not turned into float here, so the bytes must match exactly.
  EXPECT_EQ(ReadBytes(out.names[0]), chain_test::SoxSamples(path, "signed", 16));
  const auto peaks = Ints(ReadBytes(out.names[1]));
  // 11025 frames round up to 11 blocks, each with a minimum and maximum for two channels: 44
  // values.
  EXPECT_EQ(peaks.size(), (22050u / 2 + 1023) / 1024 * 4);
}

// The conversion reads through the reader of the examine only while the file is the one examined:
// a file replaced in between converts what it holds now.
TEST_F(ConvertTest, AFileReplacedAfterItsExamineConvertsWhatItNowHolds) {
  const std::string path = Fixture("replaced.wav", "-r 22050 -b 16 -c 2");
  // The replacement is mono while the examined file is stereo, so data read through the old reader
  // could not match.
  const std::string other = Fixture("replacement.wav", "-r 22050 -b 16 -c 1");
  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  FileInfoRecord info = FileInfoRecord::Read(record);
  // The record is brought in line with the new file's one channel, which leaves the reader kept
  // from the examine as the only outdated part.
  info.SetWaveFormat(kWaveFormatPcm, 1, 22050, 16, 0);
  info.Write(record);
  Owner owner;
  char** names = nullptr;
  WORD count = 0, extraWord = 0;
  BYTE* markers = nullptr;
  void* extra1 = nullptr;
  ASSERT_EQ(helper->StartConvert(owner.hwnd, path.c_str(), record, nullptr, &names, 0, &count, &markers, &extraWord,
                                 &extra1, nullptr, 0, 2),
            S_OK);
  ASSERT_TRUE(owner.WaitForClose(*impl));
  ASSERT_EQ(helper->GetJobResult(), S_OK);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(ReadBytes(names[0]), chain_test::SoxSamples(path, "signed", 16));
  // The converted files are the caller's to delete, and the list of their names is freed
  // separately.
  DeleteFileA(names[0]);
  DeleteFileA(names[1]);
  fileio::FreeLocked(names);
  fileio::FreeLocked(markers);
}

TEST_F(ConvertTest, AnMp3FileConvertsToMpg123sDecode) {
  const std::string source = Fixture("mp3in.wav", "-r 44100 -b 16 -c 2");
  const std::string path = vs::testing::TestPath("converted.mp3");
  ASSERT_EQ(Shell("lame --quiet -b 128 " + source + " " + path), 0);
  const std::string reference = vs::testing::TestPath("converted.raw");
  // Without gapless trimming mpg123 keeps the encoder's delay and padding, so the conversion must
  // keep them too; -s writes raw samples with no header.
  ASSERT_EQ(std::system(("mpg123 --no-gapless -q -s " + path + " > " + reference).c_str()), 0);
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  ASSERT_EQ(out.result, S_OK);
  ASSERT_EQ(out.names.size(), 2u);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files whole.
  EXPECT_TRUE(ReadBytes(out.names[0]) == ReadBytes(reference));
}

// Frames that no longer decode, in the middle of a file whose start does, fail the conversion with
// the code of a damaged file, which has a text to show.
TEST_F(ConvertTest, AnMp3FileDamagedInsideFailsAsAnInvalidFormat) {
  const std::string source = Fixture("mp3damaged.wav", "-r 44100 -b 16 -c 2");
  const std::string path = vs::testing::TestPath("damaged.mp3");
  ASSERT_EQ(Shell("lame --quiet -b 128 " + source + " " + path), 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 6000u);
  // At 128 kbit/s and 44100 Hz a frame takes about 418 bytes, so some four frames at the start
  // stay intact and more than nine are wiped. The size check above keeps the fill inside the
  // buffer.
  std::fill(bytes.begin() + 2000, bytes.begin() + 6000, BYTE{0});
  wave_test::WriteBytes(path, bytes);
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  EXPECT_EQ(out.result, VS_E_INVALID_FILE_FORMAT) << std::hex << out.result;
  EXPECT_TRUE(out.names.empty());
}

// A file cut short after its encoder's header counted the whole stream converts what it holds and
// says that the rest is missing.
TEST_F(ConvertTest, AnMp3FileCutShortConvertsWhatItHoldsAndSaysSo) {
  const std::string source = Fixture("mp3cut.wav", "-r 44100 -b 16 -c 2");
  const std::string path = vs::testing::TestPath("cut.mp3");
  ASSERT_EQ(Shell("lame --quiet -b 128 " + source + " " + path), 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  bytes.resize(bytes.size() / 2);
  wave_test::WriteBytes(path, bytes);
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  // The outcome is neither plain S_OK nor a failure: the data and peak files are delivered
  // together with the notice.
  EXPECT_EQ(out.result, VS_S_DATA_CUT_SHORT);
  ASSERT_EQ(out.names.size(), 2u);
  // Half of the 88200 bytes the whole sound decodes to is 44100; two frames of 1152 samples at 4
  // bytes, 9216 bytes, are allowed for the cut, so more than 34884 must remain.
  EXPECT_GT(ReadBytes(out.names[0]).size(), 22050u * 4 / 2 - 4 * 1152 * 2);
}

TEST_F(ConvertTest, ACdTrackConvertsToTheDiscsBytes) {
  // The second track is converted, so a conversion that ignored the track's start would return the
  // first track's bytes.
  const cda_test::SimulatedCd cd("converted", {{.blocks = 150}, {.blocks = 400}});
  Owner owner;
  Converted out;
  Convert(cd.TrackPath(2), false, owner, out);
  ASSERT_EQ(out.started, S_OK);
  ASSERT_EQ(out.result, S_OK);
  ASSERT_EQ(out.names.size(), 2u);
  const std::vector<BYTE> data = ReadBytes(out.names[0]);
  // An audio sector holds 2352 bytes, so 400 blocks make 940800.
  ASSERT_EQ(data.size(), 400u * 2352u);
  for (size_t k = 0; k < data.size(); ++k) ASSERT_EQ(data[k], cd.ByteOf(2, k)) << k;
}

TEST_F(ConvertTest, CancelHalfwayLeavesNoFile) {
  const std::string path = Fixture("cancel.wav", "-r 44100 -b 16 -c 2");
  const std::string folder = vs::testing::TestPath("");
  // Counts the regular files in the program's temporary folder; equal counts before and after show
  // that the cancelled job left nothing behind.
  auto temporaries = [] {
    size_t n = 0;
    PathPair pair;
    for (const auto& entry : std::filesystem::directory_iterator(GetProgramTempFolder(pair))) n += entry.is_regular_file();
    return n;
  };
  const size_t before = temporaries();
  Owner owner;
  owner.cancelAt = 1;
  Converted out;
  Convert(path, true, owner, out);
  EXPECT_EQ(out.result, static_cast<HRESULT>(0x83E80005));
  EXPECT_TRUE(out.names.empty());
  EXPECT_EQ(out.object, nullptr);
  // A cancelled job closes with 6, where a successful one closes with 4.
  EXPECT_EQ(owner.actions.back(), 6u);
  EXPECT_EQ(temporaries(), before);
}

TEST_F(ConvertTest, RefusalsStartNothing) {
  const std::string six = Fixture("six16.wav", "-r 8000 -b 16 -c 6");
  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper->GetFileFormat(nullptr, six.c_str(), -1, 0, record), S_OK);
  char** names = nullptr;
  Owner owner;
  struct Case {
    const char* path;
    BYTE* record;
    char*** names;
    LONG split, outputs;
    HRESULT expected;
  };
  const std::string missing = vs::testing::TestPath("none.wav");
  // MAX_PATH is 260 including the terminating zero, so 260 letters are one too many.
  const std::string longPath(260, 'a');
  const Case cases[] = {
      {six.c_str(), record, &names, 0, 2, static_cast<HRESULT>(0x83EA0003)},  // more channels than outputs
      {six.c_str(), record, &names, 0, 4, E_INVALIDARG},
      {six.c_str(), nullptr, &names, 1, 2, E_POINTER},
      {six.c_str(), record, nullptr, 1, 2, E_POINTER},
      {nullptr, record, &names, 1, 2, E_POINTER},
      {missing.c_str(), record, &names, 1, 2, static_cast<HRESULT>(0x83E800C9)},
      {longPath.c_str(), record, &names, 1, 2, E_INVALIDARG},
  };
  // The cases share one owner, so the check after the loop covers them all: a refused call must
  // not have sent it a single message.
  for (const Case& c : cases) {
    EXPECT_EQ(helper->StartConvert(owner.hwnd, c.path, c.record, nullptr, c.names, 0, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, c.split, c.outputs),
              c.expected);
  }
  EXPECT_TRUE(owner.actions.empty());
  // Six channels into a 5.1 document go whole.
  Converted out;
  Convert(six, false, owner, out, 6);
  EXPECT_EQ(out.result, S_OK);
}

TEST_F(ConvertTest, ASecondJobWhileOneRunsIsRefused) {
  const std::string path = Fixture("busy.wav", "-r 44100 -b 16 -c 2");
  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
  Owner owner;
  char** first = nullptr;
  char** second = nullptr;
  ASSERT_EQ(helper->StartConvert(owner.hwnd, path.c_str(), record, nullptr, &first, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 1, 2),
            S_OK);
  // The worker waits for the owner's answer to its first message, which this thread doesn't give yet.
  EXPECT_EQ(helper->StartConvert(owner.hwnd, path.c_str(), record, nullptr, &second, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 1, 2),
            E_FAIL);
  // The refusal must not disturb the running job: once its messages are answered it closes and
  // delivers its names.
  ASSERT_TRUE(owner.WaitForClose(*impl));
  ASSERT_NE(first, nullptr);
  fileio::FreeLocked(first);
}

// The owner that has seen a job's close starts the next one at once, as a document appending one
// file after another does, while the closed job's thread may still be ending.
TEST_F(ConvertTest, TheNextJobStartsAsSoonAsTheLastOneHasClosed) {
  const std::string path = Fixture("next.wav", "-r 44100 -b 16 -c 2");
  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
  // Repeating the start many times gives the overlap between a closed job and its ending thread a
  // chance to occur.
  for (int job = 0; job < 50; ++job) {
    SCOPED_TRACE(job);
    Owner owner;
    char** names = nullptr;
    ASSERT_EQ(helper->StartConvert(owner.hwnd, path.c_str(), record, nullptr, &names, 0, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0, 2),
              S_OK);
    // Messages are pumped by hand so that the loop ends the moment the close is seen, without
    // waiting for the job's thread. The turn limit, with waits of about a millisecond, keeps a
    // lost close from hanging the test.
    for (int turns = 0; !owner.closed && turns < 100000; ++turns) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      // A message just dispatched may have been the close, so the flag is checked again before
      // waiting.
      if (!owner.closed) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    ASSERT_TRUE(owner.closed);
    EXPECT_EQ(helper->GetJobResult(), S_OK);
    ASSERT_NE(names, nullptr);
    // Each round leaves a data file and a peak file, which would otherwise add up to 100.
    for (int i = 0; i < 2; ++i) std::remove(names[i]);
    fileio::FreeLocked(names);
  }
  // The last job's thread may still be ending when the loop is left, so it is waited for before
  // the fixture goes away.
  impl->WaitForJob();
}

}  // namespace
}  // namespace fileio_test
