// Video files through the file helper as the editor opens them: examined as kind 6 with their
// sound and video, their sound converted exactly as ffmpeg decodes it, a video without sound as
// silence of its length, and the files it refuses with the reason.
#include <cstdlib>
#include <fstream>

#include "common/results.h"
#include "fileio/tests/fileio_test_support.h"

namespace fileio_test {
namespace {

// A clip made by ffmpeg: a second of 64x48 test picture at `rate` with `sound` ("" none).
std::string Clip(const std::string& name, const std::string& sound, const std::string& video = "-c:v mpeg4",
                 const char* rate = "25") {
  const std::string path = vs::testing::TestPath(name);
  std::string command = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=" + std::string(rate) +
                        ":duration=1 ";
  if (!sound.empty()) command += "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 " + sound + " ";
  command += video + " '" + path + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? path : std::string();
}

using VideoOpenTest = ConvertTest;

TEST_F(VideoOpenTest, EachContainerExaminesWithItsSoundAndVideoAndConvertsAsFfmpegDecodes) {
  struct Case {
    const char* name;
    const char* sound;
    const char* video;
    const char* rate;
    WORD channels;
    DWORD soundRate;
    WORD bits;  // the document's: 16, or 32 for float and 24-bit sound
    LONG frameDuration;
  };
  const Case cases[] = {
      {"pcm.avi", "-ac 2 -c:a pcm_s16le", "-c:v mpeg4", "25", 2, 44100, 16, 400000},
      {"aac.mov", "-ac 1 -ar 48000 -c:a aac", "-c:v mpeg4", "25", 1, 48000, 32, 400000},
      {"s24.mov", "-ac 2 -c:a pcm_s24le", "-c:v mpeg4", "30000/1001", 2, 44100, 24, 333667},
      {"mp2.mpg", "-ac 2 -c:a mp2", "-c:v mpeg1video -f mpeg", "25", 2, 44100, 16, 400000},
      {"mp2.vob", "-ac 2 -ar 48000 -c:a mp2", "-c:v mpeg2video -f vob", "25", 2, 48000, 16, 400000},
      {"aac.mp4", "-ac 2 -c:a aac", "-c:v mpeg4", "25", 2, 44100, 32, 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Clip(c.name, c.sound, c.video, c.rate);
    ASSERT_FALSE(path.empty());
    HRESULT result = E_FAIL;
    const FileInfoRecord record = Examine(path, -1, &result);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(record.kind, kFileKindVideo);
    EXPECT_EQ(record.hasVideo, 1);
    EXPECT_EQ(record.hasSound, 1);
    EXPECT_EQ(record.videoValue, c.frameDuration);
    EXPECT_EQ(record.Channels(), c.channels);
    EXPECT_EQ(record.readRate, c.soundRate);
    EXPECT_EQ(record.readBits, c.bits);
    // The container's length, within a coded frame of the second.
    EXPECT_NEAR(static_cast<double>(record.length), c.soundRate, 2048.0);

    Owner owner;
    Converted out;
    Convert(path, false, owner, out);
    ASSERT_EQ(out.result, S_OK);
    ASSERT_EQ(out.names.size(), 2u);
    const std::vector<BYTE> reference = FfmpegSound(path, c.bits == 16 ? 16 : 32);
    ASSERT_FALSE(reference.empty());
    const std::vector<BYTE> data = ReadBytes(out.names[0]);
    EXPECT_EQ(data.size(), reference.size());
    EXPECT_TRUE(data == reference) << "the imported sound differs from ffmpeg's decode";
    ASSERT_NE(out.object, nullptr);
  }
}

TEST_F(VideoOpenTest, AVideoWithoutSoundOpensAsSilenceOfItsLength) {
  const std::string path = Clip("silent.mp4", "");
  ASSERT_FALSE(path.empty());
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(path, -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindVideo);
  EXPECT_EQ(record.hasVideo, 1);
  EXPECT_EQ(record.hasSound, 0);
  EXPECT_EQ(record.videoValue, 400000);
  EXPECT_EQ(record.readRate, 48000u);
  EXPECT_EQ(record.length, 48000);
  EXPECT_EQ(record.duration, 10000000);
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  ASSERT_EQ(out.result, S_OK);
  const std::vector<BYTE> data = ReadBytes(out.names[0]);
  EXPECT_EQ(data.size(), 48000u * 4);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](BYTE b) { return b == 0; }));
}

// The AVI's sound stream format tag, rewritten to one no decoder knows.
bool SpoilSoundCodec(const std::string& path) {
  std::vector<BYTE> bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t auds = text.find("auds");
  const size_t strf = auds == std::string::npos ? auds : text.find("strf", auds);
  if (strf == std::string::npos) return false;
  bytes[strf + 8] = 0x21;
  bytes[strf + 9] = 0x7A;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return true;
}

TEST_F(VideoOpenTest, RefusalsSayWhy) {
  // A text file named as a video: no demuxer knows it.
  const std::string text = vs::testing::TestPath("notes.mp4");
  std::ofstream(text) << "These are notes, not a video.\n";
  HRESULT result = S_OK;
  Examine(text, -1, &result);
  EXPECT_EQ(result, VLS_E_UNSUPPORTED_FORMAT);
  // Sound in a codec nothing decodes: "The decoder which processed this file can not be found."
  const std::string spoilt = Clip("spoilt.avi", "-ac 2 -c:a pcm_s16le");
  ASSERT_FALSE(spoilt.empty());
  ASSERT_TRUE(SpoilSoundCodec(spoilt));
  Examine(spoilt, -1, &result);
  EXPECT_EQ(result, VLS_E_NO_READER);
  BYTE record[kFileInfoRecordSize] = {};
  FileInfoRecord().Write(record);
  char** names = nullptr;
  Owner owner;
  EXPECT_EQ(helper->StartConvert(owner.hwnd, spoilt.c_str(), record, nullptr, &names, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, 2),
            VLS_E_NO_READER);
  // A sound file is no video: its own reader takes it, and the video reader refuses it.
  const std::string wave = Fixture("plain.wav", "-r 44100 -b 16 -c 2");
  EXPECT_EQ(Examine(wave).kind, kFileKindWave);
  Examine(wave, kFileKindVideo, &result);
  EXPECT_LT(result, 0);
}

}  // namespace
}  // namespace fileio_test
