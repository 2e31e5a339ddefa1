// The divide-file filter at the end of real graphs: the graph source plays engine multitracks of
// sox-made WAV files into it, and the numbered files it leaves are checked with soxi, ffprobe and
// sox's decode.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/registry/registry_key.h"
#include "common/settings/settings_values.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/divide_file/divide_file_interface.h"
#include "common/icrec/tests/voice_read_back.h"
#include "common/icrec/voice_file_probe.h"
#include "modules/testing/chain_support.h"

namespace filtertest {
namespace {

namespace fs = std::filesystem;

// What the command prints is the result; checks on the exit status therefore end in "&& echo ok".
std::string Shell(const std::string& command) { return chain_test::Output(command); }

// The bytes of a file's samples as sox decodes them to 16-bit little-endian.
std::vector<BYTE> Decoded(const std::string& path) { return chain_test::SoxSamples(path, "signed", 16); }

// Gives each test an empty folder and a new divider with its control interface. Divide leaves the
// graph alive, so tests reset it before they look at the files.
class DivideFileTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_NE(streams.manager, nullptr);
    // File names are appended directly, hence the slash at the end.
    folder = vs::testing::TestPath("split") + "/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    divider = divideLib.Create(CLSID_DivideFile);
    ASSERT_TRUE(divider);
    ASSERT_EQ(divider.As(&control), S_OK);
    ASSERT_EQ(control->SetFolder(folder.c_str()), S_OK);
  }
  void TearDown() override {
    // The graph goes first because it still holds the divider, and both go before the base class
    // tears down.
    graph.reset();
    control = nullptr;
    divider = nullptr;
    FilterTest::TearDown();
  }
  // The song into the divider, run to the end; the completion code.
  LONG Divide(Song& song, WORD mode = 1) {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. The 0 returned
    // for a failed chain differs from EC_COMPLETE, so the caller's check fails too.
    source = PlayingSource(sourceLib, song.multitrack.Get(), 0, mode).filter;
    graph = std::make_unique<Graph>();
    const HRESULT chained = graph->Chain({source.Get(), divider.Get()});
    EXPECT_EQ(chained, S_OK);
    if (FAILED(chained)) return 0;
    return graph->RunToEnd();
  }
  // Directory order is unspecified, so the names are sorted. Everything in the folder is listed,
  // which means a comparison with the exact names also shows that no temporary file was left.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order: the interface pointers and the graph are released
  // before the filter libraries declared ahead of them.
  wave_test::Streams streams;
  FilterLibrary divideLib{"VsDivideFilter"};
  FilterLibrary sourceLib{"VsGraphSource"};
  ComPtr<IBaseFilter> divider;
  ComPtr<IDivideFile> control;
  ComPtr<IBaseFilter> source;
  std::unique_ptr<Graph> graph;
  std::string folder;
};

TEST_F(DivideFileTest, DividesAtSortedPointsIntoBitExactWavFiles) {
  // The "s" in "100000s" counts samples, not seconds. With two 16-bit channels a frame takes 4
  // bytes, so the decode is 400000 bytes long.
  const std::string in = Sox("in.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "100000s",
                                        "sine", "440", "sine", "660", "vol", "0.7"});
  const std::vector<BYTE> whole = Decoded(in);
  ASSERT_EQ(whole.size(), 400000u);
  // The second list is out of order and repeats 44100. It must still give the same three files:
  // the points are sorted, and the duplicate adds no empty file although it counts in
  // GetDividePointCount.
  const std::vector<std::vector<int64_t>> orders{{44100, 88200}, {88200, 44100, 44100}};
  for (const std::vector<int64_t>& points : orders) {
    SCOPED_TRACE(points.size());
    // A file already at a target name is replaced.
    vs::testing::WriteFile(folder + "0001.wav", "not a sound file");
    Song song;
    song.Add(in);
    ASSERT_EQ(control->ClearDividePoints(), S_OK);
    for (int64_t p : points) control->AddDividePoint(p);
    EXPECT_EQ(control->GetDividePointCount(), static_cast<LONG>(points.size()));
    ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);
    ASSERT_EQ(Divide(song), EC_COMPLETE);
    graph.reset();
    ASSERT_EQ(Files(), (std::vector<std::string>{"0001.wav", "0002.wav", "0003.wav"}));
    // The last part is what remains after the second point: 100000 - 88200 = 11800 frames.
    const int64_t frames[3] = {44100, 44100, 11800};
    int64_t at = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string file = folder + "000" + std::to_string(i + 1) + ".wav";
      EXPECT_EQ(Shell("soxi -s " + file), std::to_string(frames[i]));
      // ffprobe is slow to start: once is enough.
      if (i == 0 && points.size() == 2) EXPECT_EQ(chain_test::Probe(file), "pcm_s16le,44100,2");
      const std::vector<BYTE> part = Decoded(file);
      // The size is compared first, so std::equal reads just the range that belongs to this part.
      // EXPECT_TRUE keeps a mismatch from printing whole sample buffers.
      EXPECT_TRUE(part.size() == static_cast<size_t>(frames[i] * 4) &&
                  std::equal(part.begin(), part.end(), whole.begin() + at * 4))
          << file;
      at += frames[i];
    }
    // The next round must find its own output, not files left by this one.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

// Float material asked for 16 bits is written as 16-bit PCM, whether the bits alone or a caller's
// own format ask for it. Integer material taken through float comes back as it was: the graph
// source and the sample converter scale both ways by 2^15.
TEST_F(DivideFileTest, FloatMaterialAtSixteenBitsIsWrittenAsPcm) {
  const std::string in = Sox("float.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "60000s",
                                           "sine", "440", "sine", "660", "vol", "0.99"});
  const std::vector<BYTE> whole = Decoded(in);
  ASSERT_EQ(whole.size(), 240000u);
  std::vector<int16_t> expected(whole.size() / 2);
  // Joins the low and high byte of each sample: 0x34, 0x12 becomes 0x1234.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int16_t>(whole[2 * i] | whole[2 * i + 1] << 8);
  WaveFormat cd;
  cd.SetPcm(44100, 16, 2);
  // Null takes the route through the profile, where the 16 bits set below turn the float material
  // into PCM. The second entry sends the caller's format straight to the writer and skips the
  // profile.
  const WaveFormat* overrides[] = {nullptr, &cd};
  for (const WaveFormat* override : overrides) {
    SCOPED_TRACE(override ? "own format" : "bits");
    fs::remove_all(folder);
    fs::create_directories(folder);
    Song song;
    song.Add(in);
    control->ClearDividePoints();
    control->AddDividePoint(40000);
    control->SetBits(16);
    control->SetWaveFormat(override);
    ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);
    ASSERT_EQ(Divide(song, kGraphSourceFloatMode), EC_COMPLETE);
    graph.reset();
    ASSERT_EQ(Files(), (std::vector<std::string>{"0001.wav", "0002.wav"}));
    const int64_t frames[2] = {40000, 20000};
    int64_t at = 0;
    for (int i = 0; i < 2; ++i) {
      const std::string file = folder + "000" + std::to_string(i + 1) + ".wav";
      // soxi reports depth and encoding; a file left in float would fail here before any samples
      // are compared.
      EXPECT_EQ(Shell("soxi -b " + file) + " " + Shell("soxi -e " + file), "16 Signed Integer PCM") << file;
      const WavData wav = ReadWav(file);
      EXPECT_EQ(wav.formatTag, kWaveFormatPcm);
      EXPECT_EQ(wav.bits, 16);
      ASSERT_EQ(wav.bytes.size(), static_cast<size_t>(frames[i] * 4)) << file;
      // `expected` holds 16-bit samples, two to a frame, hence at * 2 here against 4 bytes a frame
      // in the sizes.
      EXPECT_EQ(std::memcmp(wav.bytes.data(), expected.data() + at * 2, wav.bytes.size()), 0) << file;
      at += frames[i];
    }
  }
  control->SetWaveFormat(nullptr);
}

// Vorbis is lossy, so the test checks the names, the stream's validity and the codec, not the
// samples.
TEST_F(DivideFileTest, OggOutputWritesNumberedVorbisFiles) {
  const std::string in = Sox("ogg.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "100000s",
                                         "sine", "440", "sine", "660", "vol", "0.7"});
  Song song;
  song.Add(in);
  control->AddDividePoint(44100);
  ASSERT_EQ(control->SetOutputType(kDivideOgg), S_OK);
  ASSERT_EQ(Divide(song), EC_COMPLETE);
  graph.reset();
  ASSERT_EQ(Files(), (std::vector<std::string>{"0001.ogg", "0002.ogg"}));
  for (const char* name : {"0001.ogg", "0002.ogg"}) {
    SCOPED_TRACE(name);
    // ogginfo's report is thrown away; "ok" appears only when it exits with success.
    EXPECT_EQ(Shell("ogginfo " + folder + name + " > /dev/null && echo ok"), "ok");
  }
  EXPECT_EQ(chain_test::Probe(folder + "0001.ogg"), "vorbis,44100,2");
}

// Checks both parts by probing codec, rate and channels; the lossy samples aren't compared.
TEST_F(DivideFileTest, WmaOutputWritesNumberedWindowsMediaFiles) {
  const std::string in = Sox("wma.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "100000s",
                                         "sine", "440", "vol", "0.7"});
  Song song;
  song.Add(in);
  control->AddDividePoint(44100);
  ASSERT_EQ(control->SetOutputType(kDivideWma), S_OK);
  ASSERT_EQ(Divide(song), EC_COMPLETE);
  graph.reset();
  ASSERT_EQ(Files(), (std::vector<std::string>{"0001.wma", "0002.wma"}));
  EXPECT_EQ(chain_test::Probe(folder + "0001.wma"), "wmav2,44100,2");
  EXPECT_EQ(chain_test::Probe(folder + "0002.wma"), "wmav2,44100,2");
}

// Dictation and voice-recorder output: the writers' own forms from the filter's profile, long
// play for DSS as the filter's profile asks, and the stereo type the rules pick for IC files.
TEST_F(DivideFileTest, DictationAndVoiceRecorderOutputsWriteNumberedFiles) {
  {
    // Written before the output type is set, because the writer's settings are read from the
    // profile when the sink opens its file.
    RegistryKey key;
    ASSERT_EQ(key.Create("DivideFile\\DssWriter"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Form", 2), ERROR_SUCCESS);
  }
  const std::string in = Sox("voice.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "100000s",
                                           "sine", "440", "sine", "660", "vol", "0.7"});
  for (LONG type : {kDivideDss, kDivideIcRecorder}) {
    SCOPED_TRACE(type);
    fs::remove_all(folder);
    fs::create_directories(folder);
    Song song;
    song.Add(in);
    control->ClearDividePoints();
    control->AddDividePoint(44100);
    ASSERT_EQ(control->SetOutputType(type), S_OK);
    ASSERT_EQ(Divide(song), EC_COMPLETE);
    graph.reset();
    if (type == kDivideDss) {
      ASSERT_EQ(Files(), (std::vector<std::string>{"0001.dss", "0002.dss"}));
      // The 44100 Hz stereo input ends up as 8000 Hz mono.
      EXPECT_EQ(chain_test::Probe(folder + "0001.dss"), "g723_1,8000,1");
      // 8000 and 10140 samples at 8000 Hz make 34 and 43 frames of 240 samples.
      for (auto [name, frames] : {std::pair<const char*, int>{"0001.dss", 34}, {"0002.dss", 43}}) {
        // Each frame decodes to 240 samples of 2 bytes, 480 bytes: 34 frames give 16320. The
        // second part has 55900 input frames, 55900 * 8000 / 44100 = 10140 samples, and its last,
        // partly filled frame counts as a whole one.
        EXPECT_EQ(Shell("ffmpeg -v error -i " + folder + name + " -f s16le - | wc -c"), std::to_string(frames * 480))
            << name;
      }
    } else {
      ASSERT_EQ(Files(), (std::vector<std::string>{"0001.kvr", "0002.kvr"}));
      for (const char* name : {"0001.kvr", "0002.kvr"}) {
        EXPECT_TRUE(VoiceFileProbe().Probe((folder + name).c_str())) << name;
      }
      // Type 36 keeps the material's 16-bit stereo at its rate: the two parts are its samples.
      std::vector<BYTE> joined;
      for (const char* name : {"0001.kvr", "0002.kvr"}) {
        const std::vector<BYTE> part = ReadVoiceBack(folder + name).pcm;
        joined.insert(joined.end(), part.begin(), part.end());
        // The sizes match just after the first part has been appended, so this checks that part
        // alone: 44100 frames of 4 bytes.
        if (joined.size() == part.size()) EXPECT_EQ(part.size(), 44100u * 4);
      }
      // Equality over the joined parts shows that nothing is lost or doubled at the divide point.
      EXPECT_EQ(joined, Decoded(in));
    }
  }
}

// The input is 100000 frames long. No points give one file with all of it, and a point exactly at
// the end gives the same, without an empty second file. A point at 200000 is never reached, so the
// unfinished file is dropped and the folder stays empty.
TEST_F(DivideFileTest, WithoutPointsOneFileAndAPointPastTheEndKeepsNothing) {
  const std::string in = Sox("short.wav", {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth",
                                           "100000s", "sine", "300"});
  struct Case {
    std::vector<int64_t> points;
    std::vector<std::string> files;
  };
  const Case cases[] = {{{}, {"0001.wav"}}, {{200000}, {}}, {{100000}, {"0001.wav"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.empty() ? 0 : c.points[0]);
    fs::remove_all(folder);
    fs::create_directories(folder);
    control->ClearDividePoints();
    for (int64_t p : c.points) control->AddDividePoint(p);
    ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);
    Song song;
    song.Add(in);
    ASSERT_EQ(Divide(song), EC_COMPLETE);
    graph.reset();
    EXPECT_EQ(Files(), c.files);
    if (!c.files.empty()) {
      EXPECT_EQ(Decoded(folder + "0001.wav"), Decoded(in));
    }
  }
}

// 0x37 is 110111 in binary: bit 3 is clear, so the fourth channel is left out. sox counts channels
// from 1, which makes the reference "remix 1 2 3 5 6". Each channel has its own tone, so a wrong
// choice shows in the samples.
TEST_F(DivideFileTest, SixChannelsWithMask37BecomeFiveChannelFiles) {
  Song song(16, 6);
  song.Add(Tone("six.wav", 6, 0.5, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600"));
  ASSERT_EQ(control->SetChannelMask(0x37), S_OK);
  ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);
  ASSERT_EQ(Divide(song), EC_COMPLETE);
  graph.reset();
  ASSERT_EQ(Files(), std::vector<std::string>{"0001.wav"});
  const std::string file = folder + "0001.wav";
  EXPECT_EQ(Shell("soxi -c " + file), "5");
  const std::vector<BYTE> ours = Decoded(file);
  const std::string reference = vs::testing::TestPath("five.wav");
  ASSERT_EQ(Shell("sox " + vs::testing::TestPath("six.wav") + " " + reference + " remix 1 2 3 5 6 && echo ok"), "ok");
  EXPECT_EQ(ours, Decoded(reference));
}

TEST_F(DivideFileTest, AiffFilesFollowTheChannelAssignment) {
  // Counted from 0, this swaps the first two and the last two channels; the same order counted
  // from 1 is sox's "remix 2 1 3 4 6 5" below.
  const BYTE assign[6] = {1, 0, 2, 3, 5, 4};
  ASSERT_TRUE(WriteSettingBinary("Settings", "AiffChannelAssign", assign, 6));
  Song song(16, 6);
  song.Add(Tone("six.wav", 6, 0.4, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600"));
  ASSERT_EQ(control->SetOutputType(kDivideAiff), S_OK);
  ASSERT_EQ(Divide(song), EC_COMPLETE);
  graph.reset();
  // Cleared ahead of the file checks, so that one of them ending the test doesn't leave the
  // assignment set.
  WriteSettingBinary("Settings", "AiffChannelAssign", nullptr, 0);
  ASSERT_EQ(Files(), std::vector<std::string>{"0001.aif"});
  const std::string file = folder + "0001.aif";
  EXPECT_EQ(Shell("soxi -c " + file), "6");
  const std::string reference = vs::testing::TestPath("assigned.wav");
  ASSERT_EQ(Shell("sox " + vs::testing::TestPath("six.wav") + " " + reference + " remix 2 1 3 4 6 5 && echo ok"), "ok");
  EXPECT_EQ(Decoded(file), Decoded(reference));
}

TEST_F(DivideFileTest, RefusalsAndFailuresLeaveNoFiles) {
  // No module registers the MP3 writer: the chain can't be built, and nothing stays behind.
  EXPECT_EQ(control->SetOutputType(kDivideMp3), static_cast<HRESULT>(0x83EA0068));
  // The chain fails to build before any settings are loaded, so the state is still 0.
  EXPECT_EQ(control->GetSettingsState(), 0);
  EXPECT_TRUE(Files().empty());
  // A folder that does not exist.
  ASSERT_EQ(control->SetFolder((folder + "missing/").c_str()), S_OK);
  // The temporary file is the first thing created in the folder, so its failure is what the caller
  // sees.
  EXPECT_EQ(control->SetOutputType(kDivideWav), HRESULT_FROM_WIN32(ERROR_DIRECTORY));
  ASSERT_EQ(control->SetFolder(folder.c_str()), S_OK);
  // Four channels are refused for MP3 and AU output, taken for WAV.
  WaveFormat four;
  // Mask 0x33 has four bits set, one for each of the four channels.
  four.SetExtensiblePcm(44100, 16, 4, 16, 0x33);
  CMediaType type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.formattype = FORMAT_WaveFormatEx;
  type.SetFormat(four.Bytes(), four.GetSize());
  for (auto [output, accepted] : {std::pair<LONG, bool>{kDivideMp3, false}, {kDivideAu, false}, {kDivideWav, true}}) {
    // The result is ignored: for MP3 the call fails as above, yet the type is still taken and
    // decides what the pin accepts.
    control->SetOutputType(output);
    EXPECT_EQ(PinOf(divider.Get(), PINDIR_INPUT)->QueryAccept(&type), accepted ? S_OK : S_FALSE) << output;
  }
  // The MP3 run reports the missing class and leaves no temporary file.
  Song song;
  song.Add(Tone("two.wav", 2, 0.2));
  control->SetOutputType(kDivideMp3);
  // The graph is built by hand because Divide would run it to the end, and here Run itself has to
  // fail.
  source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({source.Get(), divider.Get()}), S_OK);
  EXPECT_TRUE(FAILED(graph->control->Run()));
  LONG_PTR code = 0;
  // The failure arrives twice, as Run's result and as an EC_ERRORABORT event carrying the code.
  // The event parameter is pointer-sized, so it is cast to HRESULT before the comparison.
  EXPECT_TRUE(graph->FindEvent(EC_ERRORABORT, &code));
  EXPECT_EQ(static_cast<HRESULT>(code), static_cast<HRESULT>(0x83EA0068));
  graph.reset();
  EXPECT_TRUE(Files().empty());
}

TEST_F(DivideFileTest, Mp3BitRatesAndSettingsText) {
  LONG rates[64] = {};
  const LONG count = control->GetMp3Bitrates(44100, 2, rates);
  // At 44100 Hz stereo all 14 MPEG-1 Layer III rates lie within the stereo limits, from 32000 in
  // the first entry to 320000 in the last.
  EXPECT_EQ(count, 14);
  EXPECT_EQ(control->GetMp3Bitrates(44100, 2, nullptr), count);
  EXPECT_EQ(rates[0], 32000);
  EXPECT_EQ(rates[13], 320000);
  EXPECT_EQ(control->GetMp3Bitrates(96000, 2, rates), 0);
  char text[8] = {};
  EXPECT_EQ(control->GetSettingsText(text, sizeof text), 0);  // no writer yet
  ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);
  char longText[256] = {};
  EXPECT_EQ(control->GetSettingsText(longText, sizeof longText), 0);
  EXPECT_GT(std::strlen(longText), 0u);
  // The same text that fits 256 bytes doesn't fit 4, and the return value changes from 0 to 1.
  EXPECT_EQ(control->GetSettingsText(text, 4), 1);
}

}  // namespace
}  // namespace filtertest
