// MPEG audio layer II through the file helper: .mp2 files opened through the program's own
// decoder (against ffmpeg's decode), and saves through the encoder filter with its settings,
// checked with ffprobe and ffmpeg.
#include <cmath>
#include <cstdlib>

#include "fileio/save_objects.h"
#include "fileio/tests/save_support.h"
#include "ui/property_page.h"

namespace fileio_test {
namespace {

using Mp2RoadTest = SaveTest;

TEST_F(Mp2RoadTest, AnMp2FileOpensThroughTheProgramsDecoderAsFfmpegDecodesIt) {
  const std::string path = vs::testing::TestPath("in.mp2");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 "
                         "-c:a mp2 -b:a 192k '" + path + "'").c_str()),
            0);
  HRESULT result = E_FAIL;
  const FileInfoRecord record = Examine(path, -1, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(record.kind, kFileKindMp2);
  EXPECT_EQ(record.readRate, 44100u);
  EXPECT_EQ(record.readBits, 16);
  EXPECT_EQ(record.Channels(), 2);
  EXPECT_NEAR(static_cast<double>(record.length), 44100.0, 2 * 1152.0);
  Owner owner;
  Converted out;
  Convert(path, false, owner, out);
  ASSERT_EQ(out.result, S_OK);
  const std::vector<int16_t> ours = Samples(ReadBytes(out.names[0]));
  const std::vector<int16_t> theirs = Samples(FfmpegSound(path));
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours.size(), theirs.size());
  // Two decoders of one stream differ by their rounding only: above 60 dB (72 dB measured).
  EXPECT_GT(Snr(theirs, ours, 2, 0), 60.0);
}

TEST_F(Mp2RoadTest, ASaveAsMp2GoesThroughTheEncoderWithItsSettings) {
  const std::string source = Fixture("mp2source.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  ASSERT_TRUE(made.multitrack);
  helper->SetVideoPath("");
  helper->SetMultiTrack(made.multitrack.Get());
  helper->SetMixdown(0, 0);
  // The defaults: 128 kbit/s, with the encoder's own page for Advanced Settings.
  ASSERT_EQ(helper->PrepareConversion("/out/x.mp2", kFileKindMp2, nullptr, 16), S_OK);
  char text[256] = {};
  ASSERT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
  EXPECT_STREQ(text, "MPEG Audio Layer II, 128 kbit/s");
  EXPECT_EQ(helper->CanConvert(), S_OK);
  vs::com::ComPtr<IPropertyPage> page;
  EXPECT_EQ(helper->GetSettingsPage(page.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(page);
  page.Reset();
  // The filter's persisted settings ride in the save object; with the bit rate (its last four
  // bytes) at 192 kbit/s, as the page leaves them.
  vs::com::ComPtr<ISaveObject> defaults;
  ASSERT_EQ(helper->GetSettings(defaults.ReleaseAndGetAddressOf(), 1), S_OK);
  std::vector<BYTE> state = fileio::FilterStateOf(defaults.Get(), kFileKindMp2);
  ASSERT_GE(state.size(), 4u);
  state[state.size() - 4] = 192;
  FileInfoRecord kind;
  kind.kind = kFileKindMp2;
  vs::com::ComPtr<ISaveObject> settings(new fileio::SaveObject("/out/x.mp2", kind, nullptr, state));
  ASSERT_EQ(helper->PrepareConversion("/out/x.mp2", kFileKindMp2, settings.Get(), 16), S_OK);
  ASSERT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
  EXPECT_STREQ(text, "MPEG Audio Layer II, 192 kbit/s");
  vs::com::ComPtr<ISaveObject> chosen;
  ASSERT_EQ(helper->GetSettings(chosen.ReleaseAndGetAddressOf(), 1), S_OK);

  const std::string out = vs::testing::TestPath("saved.mp2");
  Owner owner;
  ASSERT_EQ(Save(out, kFileKindMp2, 16, made.multitrack.Get(), 0, {}, owner, chosen.Get()), S_OK);
  EXPECT_EQ(Ffprobe(out, "stream=codec_name,sample_rate,channels,bit_rate"), "mp2\n44100\n2\n192000");
  const std::vector<int16_t> decoded = Samples(FfmpegSound(out));
  const std::vector<int16_t> reference = Samples(chain_test::SoxSamples(source, "signed", 16));
  ASSERT_FALSE(decoded.empty());
  // Coded at 192 kbit/s, the two tones come back within 25 dB, once the codec's delay is passed.
  EXPECT_GT(Snr(reference, decoded, 2, 1200), 25.0);
  // A rate the layer doesn't code is refused before the save.
  MadeMultiTrack odd;
  Load(Fixture("odd.wav", "-r 11025 -b 16 -c 2"), odd);
  helper->SetMultiTrack(odd.multitrack.Get());
  ASSERT_EQ(helper->PrepareConversion("/out/x.mp2", kFileKindMp2, nullptr, 16), S_OK);
  EXPECT_EQ(helper->CanConvert(), S_FALSE);
}

}  // namespace
}  // namespace fileio_test
