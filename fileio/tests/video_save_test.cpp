// Saves with the reference video, checked from outside: ffprobe's streams, sizes and frame counts,
// and the sound ffmpeg decodes from the file against the document's.
#include <algorithm>
#include <cstdlib>

#include "common/results.h"
#include "filters/media_common/tests/media_test_support.h"
#include "fileio/media_save.h"
#include "fileio/tests/save_support.h"
#include "ui/property_page.h"

namespace fileio_test {
namespace {

struct VideoSaveTest : SaveTest {
  // A second of 64x48 video at `rate` with 48 kHz stereo PCM sound, opened as a document would.
  std::string Clip(const std::string& name, const char* rate) {
    const std::string path = vs::testing::TestPath(name);
    const std::string command = std::string("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=") + rate +
                                ":duration=1 -f lavfi -i sine=frequency=330:sample_rate=48000:duration=1 -ac 2 "
                                "-c:v mpeg4 -c:a pcm_s16le '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
  }
  // Opens `video` as the document and its reference video, prepares `kind` with the filter's own
  // page for Advanced Settings, and saves to `out` with the settings chosen there: the result.
  // `description` gets the dialog's description of the settings.
  HRESULT SaveWithItsPage(const std::string& video, LONG kind, const std::string& out, std::string* description) {
    MadeMultiTrack made;
    Load(video, made);
    helper->SetVideoPath(video.c_str());
    helper->SetMultiTrack(made.multitrack.Get());
    helper->SetMixdown(0, 0);
    const std::string target = "/out/x" + out.substr(out.rfind('.'));
    EXPECT_EQ(helper->PrepareConversion(target.c_str(), kind, nullptr, 16), S_OK);
    EXPECT_EQ(helper->CanConvert(), S_OK);
    char text[512] = {};
    EXPECT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
    *description = text;
    vs::com::ComPtr<IPropertyPage> page;
    EXPECT_EQ(helper->GetSettingsPage(page.ReleaseAndGetAddressOf()), S_OK);
    page.Reset();
    vs::com::ComPtr<ISaveObject> settings;
    EXPECT_EQ(helper->GetSettings(settings.ReleaseAndGetAddressOf(), 1), S_OK);
    Owner owner;
    return Save(out, kind, 16, made.multitrack.Get(), 0, {}, owner, settings.Get(), video);
  }
};

TEST_F(VideoSaveTest, DvAviCarriesTheVideosFramesAndTheDocumentsSoundInPalOrNtscByItsRate) {
  struct Case {
    const char* name;
    const char* rate;
    const char* size;
    const char* frames;
  };
  for (const Case& c : {Case{"pal.avi", "25", "720\n576", "25"}, Case{"ntsc.avi", "30000/1001", "720\n480", "30"}}) {
    SCOPED_TRACE(c.name);
    const std::string video = Clip(std::string("in_") + c.name, c.rate);
    ASSERT_FALSE(video.empty());
    MadeMultiTrack made;
    Load(video, made);
    ASSERT_TRUE(made.multitrack);
    // Offered with the reference video only.
    LONG count = 0;
    BYTE* records = nullptr;
    auto offersDv = [&] {
      EXPECT_EQ(helper->GetSaveFormats(&count, &records, 0), S_OK);
      bool found = false;
      for (LONG i = 0; i < count; ++i) found |= FileTypeRecord::Read(records + i * kFileTypeRecordSize).code == 5;
      return found;
    };
    helper->SetVideoPath("");
    EXPECT_FALSE(offersDv());
    helper->SetVideoPath(video.c_str());
    EXPECT_TRUE(offersDv());
    ASSERT_EQ(helper->PrepareConversion("/out/x.avi", 5, nullptr, 16), S_OK);
    helper->SetMultiTrack(made.multitrack.Get());
    helper->SetMixdown(0, 0);
    EXPECT_EQ(helper->CanConvert(), S_OK);
    char text[256] = {};
    EXPECT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
    EXPECT_NE(std::string(text).find(std::string(c.rate) == "25" ? "PAL" : "NTSC"), std::string::npos) << text;

    const std::string out = vs::testing::TestPath(std::string("out_") + c.name);
    Owner owner;
    ASSERT_EQ(Save(out, 5, 16, made.multitrack.Get(), 0, {}, owner, nullptr, video), S_OK);
    EXPECT_EQ(Ffprobe(out, "stream=codec_name"), "dvvideo\npcm_s16le");
    EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), c.size);
    EXPECT_EQ(Ffprobe(out, "stream=nb_frames", "-select_streams v"), c.frames);
    EXPECT_EQ(Ffprobe(out, "stream=sample_rate,channels", "-select_streams a"), "48000\n2");
    // The sound is the document's, sample for sample; where the video lasts longer (30 NTSC
    // frames are 1.001 s) the muxer goes on in silence.
    const std::vector<BYTE> sound = FfmpegSound(out);
    const std::vector<BYTE> document = FfmpegSound(video);
    ASSERT_GE(sound.size(), document.size());
    EXPECT_LE(sound.size() - document.size(), 48u * 4 + 4);
    EXPECT_TRUE(std::equal(document.begin(), document.end(), sound.begin()));
    EXPECT_TRUE(std::all_of(sound.begin() + static_cast<std::ptrdiff_t>(document.size()), sound.end(), [](BYTE b) { return b == 0; }));
  }
}

TEST_F(VideoSaveTest, AQuickTimeMovieCarriesTheVideosFramesAndTheDocumentsSound) {
  const std::string video = Clip("in_movie.avi", "25");
  ASSERT_FALSE(video.empty());
  const std::string out = vs::testing::TestPath("out_movie.mov");
  std::string description;
  ASSERT_EQ(SaveWithItsPage(video, fileio::kFileKindQuickTime, out, &description), S_OK);
  EXPECT_EQ(Ffprobe(out, "stream=codec_type"), "audio\nvideo");
  EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), "64\n48");
  EXPECT_EQ(Ffprobe(out, "stream=nb_frames", "-select_streams v"), "25");
  EXPECT_EQ(Ffprobe(out, "stream=sample_rate,channels", "-select_streams a"), "48000\n2");
  // Its sound ('twos', 16-bit PCM) is the document's, sample for sample.
  EXPECT_TRUE(FfmpegSound(out) == FfmpegSound(video));
}

TEST_F(VideoSaveTest, AnMpegStreamCarriesTheVideosFramesAndTheDocumentsSoundCoded) {
  const std::string video = Clip("in_mpeg.avi", "25");
  ASSERT_FALSE(video.empty());
  const std::string out = vs::testing::TestPath("out_mpeg.mpg");
  std::string description;
  ASSERT_EQ(SaveWithItsPage(video, fileio::kFileKindMpeg, out, &description), S_OK);
  EXPECT_NE(description.find("Audio Bit Rate: "), std::string::npos) << description;
  EXPECT_EQ(Ffprobe(out, "format=format_name"), "mpeg");
  EXPECT_EQ(Ffprobe(out, "stream=codec_name", "-select_streams v"), "mpeg2video");
  EXPECT_EQ(Ffprobe(out, "stream=codec_name,sample_rate,channels", "-select_streams a"), "mp2\n48000\n2");
  // Every frame of the video at its own rate, when the settings leave the rate to it.
  EXPECT_EQ(Ffprobe(out, "stream=nb_read_frames", "-select_streams v -count_frames"), "25");
  EXPECT_EQ(Ffprobe(out, "stream=r_frame_rate", "-select_streams v"), "25/1");
  // 64 wide is no width the encoder takes: the nearest it does, in proportion.
  EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), "48\n36");
  // The sound is the document's through the layer II coder at its default rate: past its delay, 42.7 dB
  // here.
  const std::vector<int16_t> decoded = Samples(FfmpegSound(out));
  const std::vector<int16_t> document = Samples(FfmpegSound(video));
  ASSERT_FALSE(decoded.empty());
  EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(document.size()), 48000 * 2 * 0.05);
  EXPECT_GT(Snr(document, decoded, 2, 1200), 35.0);
}

// A reference video that already is MPEG keeps its pictures byte for byte; only the sound is coded.
TEST_F(VideoSaveTest, AnMpegVideoIsCopiedIntoTheStreamBesideTheDocumentsSoundCoded) {
  struct Case {
    const char* name;
    const char* codec;
    const char* format;
  };
  for (const Case& c : {Case{"copy2.mpg", "mpeg2video", "mpeg"}, Case{"copy1.mpg", "mpeg1video", "mpeg"}}) {
    SCOPED_TRACE(c.name);
    const std::string video = vs::testing::TestPath(std::string("in_") + c.name);
    const std::string make = std::string("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
                                         "-i sine=frequency=330:sample_rate=48000:duration=1 -ac 2 -c:v ") +
                             c.codec + " -g 12 -bf 2 -b:v 1M -c:a mp2 -b:a 192k -f " + c.format + " '" + video + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string out = vs::testing::TestPath(std::string("out_") + c.name);
    std::string description;
    ASSERT_EQ(SaveWithItsPage(video, fileio::kFileKindMpeg, out, &description), S_OK);
    EXPECT_EQ(Ffprobe(out, "stream=codec_name", "-select_streams v"), c.codec);
    EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), "64\n48");
    EXPECT_EQ(Ffprobe(out, "stream=codec_name,sample_rate,channels", "-select_streams a"), "mp2\n48000\n2");
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
    // The same coded pictures as the reference video's.
    const auto pictures = [](const std::string& path) {
      return mediatest::Shell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f md5 - 2>/dev/null");
    };
    EXPECT_EQ(pictures(out), pictures(video));
    EXPECT_EQ(Ffprobe(out, "stream=nb_read_frames", "-select_streams v -count_frames"), "25");
    // The document's sound (the reference's, decoded) coded again at 192 kbit/s: 64 dB here.
    const std::vector<int16_t> decoded = Samples(FfmpegSound(out));
    const std::vector<int16_t> document = Samples(FfmpegSound(video));
    ASSERT_FALSE(decoded.empty());
    // The coder's delay is 481 frames.
    EXPECT_GT(Snr(document, decoded, 2, 500), 55.0);
  }
}

// A sound that layer II does not code at 11025 Hz goes to the encoder, which resamples it and codes
// the pictures again.
TEST_F(VideoSaveTest, AnMpegVideoWhoseSoundTheCopyCannotCarryIsCodedAfresh) {
  const std::string video = vs::testing::TestPath("in_low.mpg");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg2video "
                         "-f mpeg '" + video + "'").c_str()),
            0);
  MadeMultiTrack made;
  Load(Fixture("low.wav", "-r 11025 -b 16 -c 2", "1"), made);
  const std::string out = vs::testing::TestPath("out_low.mpg");
  Owner owner;
  ASSERT_EQ(Save(out, fileio::kFileKindMpeg, 16, made.multitrack.Get(), 0, {}, owner, nullptr, video), S_OK);
  EXPECT_EQ(Ffprobe(out, "stream=codec_name,sample_rate", "-select_streams a"), "mp2\n44100");
  EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), "48\n36");
}

// The encoder's settings ask for two passes by default: the save runs the graph twice, and the
// second run writes the file, which ffprobe and ffmpeg read.
TEST_F(VideoSaveTest, ARealMediaFileCarriesTheVideosFramesAndTheDocumentsSoundAfterTwoPasses) {
  const std::string video = Clip("in_real.avi", "25");
  ASSERT_FALSE(video.empty());
  const std::string out = vs::testing::TestPath("out_real.rm");
  std::string description;
  ASSERT_EQ(SaveWithItsPage(video, fileio::kFileKindRealMedia, out, &description), S_OK);
  EXPECT_NE(description.find("Audio mode: Music"), std::string::npos) << description;
  EXPECT_EQ(Ffprobe(out, "format=format_name"), "rm");
  EXPECT_EQ(Ffprobe(out, "stream=codec_name"), "rv20\nac3");
  EXPECT_EQ(Ffprobe(out, "stream=width,height", "-select_streams v"), "64\n48");
  EXPECT_EQ(Ffprobe(out, "stream=nb_read_frames", "-select_streams v -count_frames"), "25");
  EXPECT_EQ(mediatest::DecodeErrors(out), "");
  // The sound is the document's through AC-3 at the first audience's rate: past its delay, 27.5 dB
  // here.
  const std::vector<int16_t> decoded = Samples(FfmpegSound(out));
  const std::vector<int16_t> document = Samples(FfmpegSound(video));
  ASSERT_FALSE(decoded.empty());
  EXPECT_GT(Snr(document, decoded, 2, 1600), 24.0);
}

TEST_F(VideoSaveTest, WithoutAReferenceVideoTheSaveIsRefused) {
  const std::string video = Clip("novideo.avi", "25");
  MadeMultiTrack made;
  Load(video, made);
  helper->SetVideoPath("");
  Owner owner;
  for (const LONG kind : {fileio::kFileKindDvAvi, fileio::kFileKindQuickTime, fileio::kFileKindMpeg, fileio::kFileKindRealMedia}) {
    EXPECT_EQ(Save(vs::testing::TestPath("none.out"), kind, 16, made.multitrack.Get(), 0, {}, owner),
              VLS_E_UNSUPPORTED_FORMAT);
  }
  ASSERT_EQ(helper->PrepareConversion("/out/x.avi", 5, nullptr, 16), S_OK);
  EXPECT_EQ(helper->CanConvert(), S_FALSE);
}

}  // namespace
}  // namespace fileio_test
