// The Ogg Vorbis writer as VsStreams loads it: chains from WAV files made by sox, the files checked
// by ogginfo, vorbiscomment, oggdec and ffmpeg; its settings container; its refusals and failures.
#include <sys/resource.h>

#include <cmath>
#include <csignal>

#include "modules/testing/bounded_child.h"
#include "modules/testing/chain_support.h"

namespace {

using namespace chain_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }
// Gives the raw status of std::system, so only a comparison with 0 is meaningful. The tool's
// output is thrown away; tests that need the text use Output.
int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// What Convert returns for a run that reached its end; the refusals and failures below are tested
// as values under zero.
constexpr LONG kFinished = 0x03EA00CB;

// The values are captured by copy, so the setup may outlive the list it was made from. They are
// set in the order given, and the first refusal ends the setup with its code.
ContainerSetup Ints(std::vector<std::pair<const char*, LONG>> values) {
  return [values](IStreamAttributes* attributes) {
    for (const auto& [key, value] : values) {
      const HRESULT set = attributes->SetAttribute(key, kAttributeInt, &value, 4);
      if (FAILED(set)) return set;
    }
    return S_OK;
  };
}
const ContainerSetup kDefaults = [](IStreamAttributes*) { return S_OK; };

struct Page {
  uint8_t flags;
  int64_t granule;
  size_t packets;  // segments that end a packet
};

// The pages of an Ogg file, by their headers.
std::vector<Page> Pages(const std::vector<BYTE>& bytes) {
  // Walks the fixed 27-byte header, the segment table and the body. The flags are at offset 5, the
  // granule position at 6 and the segment count at 26. Segments of 255 and 45 bytes make a body of
  // 300 and one finished packet, so the next page starts 329 bytes on. The walk stops at the first
  // place without "OggS" or with a cut-off table, and returns the pages found so far.
  std::vector<Page> pages;
  size_t at = 0;
  while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
    Page page{bytes[at + 5], 0, 0};
    std::memcpy(&page.granule, &bytes[at + 6], 8);
    const size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) {
      body += bytes[at + 27 + i];
      // A segment of 255 bytes means that the packet goes on, so only a shorter one, even of
      // length 0, ends it.
      if (bytes[at + 27 + i] < 255) ++page.packets;
    }
    pages.push_back(page);
    at += 27 + segments + body;
  }
  return pages;
}

// An empty result stands for a failed decode and makes the size or channel checks of the callers
// fail. Calls of the same kind overwrite one another's output file, so the samples are read back
// at once.
std::vector<int16_t> Decoded(const std::string& ogg, bool raw = false) {
  const std::string out = Made(raw ? "decoded.raw" : "decoded.wav");
  if (Sh("oggdec -Q " + std::string(raw ? "-R " : "") + "-o " + out + " " + ogg) != 0) return {};
  if (raw) return Samples16(ReadBytes(out));
  return Samples16(SoxSamples(out, "signed", 16));
}

TEST(OggWriterTest, AChainWritesAFileTheVorbisToolsAcceptAndDecodeToTheSource) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string source = Made("stereo.wav");
  ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + source + " synth 3 sine 300-3000 sine 500 vol 0.5"), 0);
  const std::string ogg = Made("stereo.ogg");
  ASSERT_EQ(Convert(streams, source, ogg, kDefaults), kFinished);
  EXPECT_EQ(Sh("ogginfo " + ogg), 0);
  EXPECT_EQ(Output("vorbiscomment -l " + ogg), "ENCODER=VsSSOggWriter");
  EXPECT_EQ(Probe(ogg), "vorbis,44100,2");

  const std::vector<Page> pages = Pages(ReadBytes(ogg));
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(pages[0].flags & 2) << "the first page begins the stream";
  EXPECT_EQ(pages[0].granule, 0);
  EXPECT_EQ(pages[0].packets, 1u) << "the identification header has a page of its own";
  EXPECT_EQ(pages[1].granule, 0) << "the comment and codebook headers are flushed before any audio";
  EXPECT_TRUE(pages.back().flags & 4) << "the last page ends the stream";
  for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_FALSE(pages[i].flags & 4);
  // The granule position of the last page is the total number of frames, 132300 for three seconds,
  // so the end is cut to the source's length and not to a whole encoder block.
  EXPECT_EQ(pages.back().granule, 3 * 44100);

  const std::vector<int16_t> reference = Samples16(SoxSamples(source, "signed", 16));
  const std::vector<int16_t> decoded = Decoded(ogg);
  EXPECT_EQ(decoded.size(), reference.size()) << "every frame comes back";
  // The codec is lossy, so the samples are compared by signal-to-noise ratio and only their number
  // must match exactly.
  EXPECT_GT(BestSnr(reference, decoded, 2), 20.0);
}

TEST(OggWriterTest, OtherDepthsAndTheDownmixArriveConvertedBySetDstFormat) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* name;
    const char* sox;
    ContainerSetup setup;
    int channels;
  };
  // The first two cases differ from 16 bits and the third is 16-bit stereo with the downmix on, so
  // each condition that makes OpenFile ask for another format is met on its own.
  const Case cases[] = {
      {"u8", "-b 8 -c 2", kDefaults, 2},
      {"s24", "-b 24 -c 2", kDefaults, 2},
      {"downmix", "-b 16 -c 2", Ints({{"ogg_Downmix", 1}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Made(std::string(c.name) + ".wav");
    ASSERT_EQ(Sh("sox -n -r 32000 " + std::string(c.sox) + " " + source + " synth 1 sine 440 sine 440 vol 0.5"), 0);
    const std::string ogg = Made(std::string(c.name) + ".ogg");
    ASSERT_EQ(Convert(streams, source, ogg, c.setup, true), kFinished);
    EXPECT_EQ(Probe(ogg), "vorbis,32000," + std::to_string(c.channels));
    const std::vector<int16_t> decoded = Decoded(ogg);
    // One second at 32000 Hz: 64000 samples for stereo and 32000 for the downmix.
    EXPECT_EQ(decoded.size(), 32000u * c.channels);
    // The same tone in both channels: the mono downmix is the tone itself.
    std::vector<int16_t> reference = Samples16(SoxSamples(source, "signed", 16, c.channels == 1 ? "" : ""));
    // The reference is interleaved stereo, so every second sample, starting with the first, is its
    // left channel.
    if (c.channels == 1) {
      std::vector<int16_t> left;
      for (size_t i = 0; i < reference.size(); i += 2) left.push_back(reference[i]);
      reference = left;
    }
    EXPECT_GT(BestSnr(reference, decoded, c.channels), 15.0);
  }
  // Straight from a reader that converts nothing, a 24-bit source ends the run with its refusal.
  const std::string deep = Made("s24.wav");
  // Uses the s24.wav made by the loop above, so that case must stay in the table. Without the
  // converting chain RequestFormat fails, and OpenFile returns before the encoder is set up or a
  // file created.
  EXPECT_LT(Convert(streams, deep, Made("refused.ogg"), kDefaults), 0);
}

// The level of a tone of `hz` in channel `c` of interleaved frames.
double Tone(const std::vector<int16_t>& samples, int channels, int c, double hz, double rate) {
  // Correlates the channel with a cosine and a sine and takes the length of the pair, so the phase
  // of the tone does not matter. The first and last 4096 frames are left out, and a clip of 8192
  // frames or fewer therefore sums nothing. The sum is divided by all frames: a full second at
  // 48000 Hz gives about 0.41 of the amplitude, which is good for comparing tones within one clip
  // but is no absolute level.
  double re = 0, im = 0;
  const size_t frames = samples.size() / channels;
  for (size_t f = 4096; f + 4096 < frames; ++f) {
    const double phase = 2 * M_PI * hz * static_cast<double>(f) / rate;
    re += samples[f * channels + c] * std::cos(phase);
    im += samples[f * channels + c] * std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(frames);
}

// The source channel each output channel carries, by its tone.
std::vector<int> ChannelOrigins(const std::vector<int16_t>& samples, const std::vector<double>& tones) {
  // Takes the strongest of the six tones for each channel. A silent channel stays at -1, and so
  // does each channel of an empty decode, since no comparison with its undefined level holds;
  // neither can match an expected order. The channel count and the 48000 Hz rate are fixed here.
  std::vector<int> origins;
  for (int c = 0; c < 6; ++c) {
    int best = -1;
    double level = 0;
    for (int t = 0; t < 6; ++t) {
      const double l = Tone(samples, 6, c, tones[t], 48000);
      if (l > level) level = l, best = t;
    }
    origins.push_back(best);
  }
  return origins;
}

TEST(OggWriterTest, FivePointOneIsWrittenInVorbisOrderAndOtherLayoutsAreRefused) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // The low-frequency channel carries a low tone: the encoder keeps little else of it.
  const std::vector<double> tones = {300, 500, 700, 60, 1100, 1300};
  const std::string source = Made("six.wav");
  // One tone for each channel, in the order of the tones list, so an index into that list names a
  // source channel.
  ASSERT_EQ(Sh("sox -n -r 48000 -b 16 -c 6 " + source + " synth 1 sine 300 sine 500 sine 700 sine 60 sine 1100 sine 1300 vol 0.4"), 0);
  const std::string ogg = Made("six.ogg");
  ASSERT_EQ(Convert(streams, source, ogg, kDefaults), kFinished);
  EXPECT_EQ(Sh("ogginfo " + ogg), 0);
  // The stream itself in front left, centre, front right, back left, back right, LFE.
  EXPECT_EQ(ChannelOrigins(Decoded(ogg, true), tones), (std::vector<int>{0, 2, 1, 4, 5, 3}));
  // A decoder that maps Vorbis order back to WAVE order gives the source's layout.
  const std::string back = Made("six_back.raw");
  // Unlike the raw oggdec output above, ffmpeg puts the channels back into WAVE order, so a wrong
  // order in the file would show up here as a layout other than 0 to 5.
  ASSERT_EQ(Sh("ffmpeg -y -v error -i " + ogg + " -f s16le " + back), 0);
  EXPECT_EQ(ChannelOrigins(Samples16(ReadBytes(back)), tones), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Seven channels, and six with a mask outside the table.
  const std::string seven = Made("seven.wav");
  ASSERT_EQ(Sh("sox -n -r 48000 -b 16 -c 7 " + seven + " synth 0.2 sine 300"), 0);
  EXPECT_LT(Convert(streams, seven, Made("seven.ogg"), kDefaults), 0);
  std::vector<BYTE> bytes = ReadBytes(source);
  // The patch below relies on this form. The format data starts at byte 20 with the tag, and the
  // channel mask lies 20 bytes further on, at byte 40.
  ASSERT_EQ(std::memcmp(&bytes[20], "\xFE\xFF", 2), 0) << "sox writes the extensible header";
  // Six bits are set, matching the six channels, so only the choice of speakers differs from 0x3F.
  const DWORD otherMask = 0x60F;
  std::memcpy(&bytes[40], &otherMask, 4);
  const std::string masked = Made("masked.wav");
  WriteBytes(masked, bytes);
  EXPECT_LT(Convert(streams, masked, Made("masked.ogg"), kDefaults), 0);
}

TEST(OggWriterTest, AbrSettingsEncodeAndDescribeThemselves) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string source = Made("abr.wav");
  ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + source + " synth 2 sine 300-3000 sine 500 vol 0.5"), 0);
  const std::string ogg = Made("abr.ogg");
  ASSERT_EQ(Convert(streams, source, ogg,
                    Ints({{"ogg_QualityMode", 0}, {"ogg_Bitrate", 100000}, {"ogg_MinBitrate", -1}, {"ogg_MaxBitrate", -1}})),
            kFinished);
  EXPECT_EQ(Sh("ogginfo " + ogg), 0);
  const std::string info = Output("ogginfo " + ogg);
  // The 100000 asked for is raised to the next multiple of 16000 when it is set, so the file names
  // 112 and not 100.
  EXPECT_NE(info.find("Nominal bitrate: 112"), std::string::npos) << info;
}

IStreamAttributes* NewSettings(Streams& streams, IWriterSettings** settings) {
  *settings = streams.Create<IWriterSettings>("VNOGGWC ");
  // The caller owns two references, the settings and the attributes queried from them, and
  // releases both.
  return Query<IStreamAttributes>(*settings, "VNATTR  ");
}

// The value -12345 stands for a failed read. It can't be mistaken for a stored one, whereas -1
// could, being a valid bit rate.
LONG Get(IStreamAttributes* attributes, const char* key) {
  LONG value = -12345, size = 4;
  if (attributes->GetAttribute(key, kAttributeInt, &value, &size) != S_OK) return -12345;
  return value;
}

HRESULT Set(IStreamAttributes* attributes, const char* key, LONG value) {
  return attributes->SetAttribute(key, kAttributeInt, &value, 4);
}

// The buffer is zeroed and its last byte is held back from the call, so the text is terminated
// even if it fills the rest.
std::string Description(IWriterSettings* settings) {
  char text[128] = {};
  settings->GetDescription(text, sizeof(text) - 1);
  return text;
}

// One container goes through all the steps, so their order matters: the rates, limits and downmix
// set on the way are what the descriptions, the profile and the comparisons further down expect.
TEST(OggWriterTest, SettingsKeepTheirRangesSnapAbrRatesAndDescribeThemselves) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  IWriterSettings* settings = nullptr;
  IStreamAttributes* attributes = NewSettings(streams, &settings);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(Description(settings), "Ogg Vorbis VBR Quality 4.00 Stereo");
  EXPECT_EQ(settings->GetBitRate(), 0xFFFFFFFFu);
  char extension[8] = {};
  EXPECT_EQ(settings->GetDefaultExtension(extension, sizeof(extension)), 3);
  EXPECT_STREQ(extension, "ogg");

  // Each value just outside its range is refused and leaves the field as it was.
  struct Case {
    const char* key;
    LONG refused;
  };
  const Case outside[] = {{"ogg_Quality", 0},       {"ogg_Quality", 1001},   {"ogg_Samplerate", 7999},
                          {"ogg_Samplerate", 48001}, {"ogg_Channels", 0},     {"ogg_Channels", 7},
                          {"ogg_MinBitrate", 500001}, {"ogg_MaxBitrate", 500001}};
  for (const Case& c : outside) {
    SCOPED_TRACE(c.key);
    const LONG before = Get(attributes, c.key);
    EXPECT_EQ(Set(attributes, c.key, c.refused), E_FAIL);
    EXPECT_EQ(Get(attributes, c.key), before);
  }
  EXPECT_EQ(attributes->SetAttribute("ogg_Quality", kAttributeText, "500", 4), E_FAIL);
  LONG size = 0;
  // With no buffer, the call only reports how many bytes the value needs.
  EXPECT_EQ(attributes->GetAttribute("ogg_Quality", kAttributeInt, nullptr, &size), S_OK);
  EXPECT_EQ(size, 4);

  // In ABR the nominal rate goes up to the next 16 kbit/s step.
  ASSERT_EQ(Set(attributes, "ogg_QualityMode", 0), S_OK);
  // 64001 goes up to 80000, while 64000 and 496000 are already multiples of 16000. For 498000 the
  // next step would be 512000, above the limit of 500000, so it is kept as given. The values -1
  // and 0 are stored unchanged.
  const std::pair<LONG, LONG> rates[] = {{100000, 112000}, {64000, 64000}, {64001, 80000}, {496000, 496000},
                                         {498000, 498000}, {500000, 500000}, {-1, -1}, {0, 0}};
  for (const auto& [given, stored] : rates) {
    SCOPED_TRACE(given);
    EXPECT_EQ(Set(attributes, "ogg_Bitrate", given), S_OK);
    EXPECT_EQ(Get(attributes, "ogg_Bitrate"), stored);
  }
  EXPECT_EQ(Set(attributes, "ogg_Bitrate", 63000), E_FAIL);
  // The refused 63000 leaves the 0 that the last pair of the table stored.
  EXPECT_EQ(Get(attributes, "ogg_Bitrate"), 0);
  EXPECT_EQ(Set(attributes, "ogg_Bitrate", 500001), E_FAIL);
  EXPECT_EQ(Set(attributes, "ogg_MinBitrate", 63999), E_FAIL);
  EXPECT_EQ(Set(attributes, "ogg_MinBitrate", -1), S_OK);

  ASSERT_EQ(Set(attributes, "ogg_Bitrate", 128000), S_OK);
  EXPECT_EQ(settings->GetBitRate(), 128000u);
  EXPECT_EQ(Description(settings), "Ogg Vorbis ABR (min)-/(nom)128/(max)-Kbps Stereo");
  ASSERT_EQ(Set(attributes, "ogg_MinBitrate", 96000), S_OK);
  ASSERT_EQ(Set(attributes, "ogg_MaxBitrate", 160000), S_OK);
  ASSERT_EQ(Set(attributes, "ogg_Downmix", 1), S_OK);
  EXPECT_EQ(Description(settings), "Ogg Vorbis ABR (min)96/(nom)128/(max)160kbps Mono");
  EXPECT_EQ(settings->GetBitRate(), 0xFFFFFFFFu);
  ASSERT_EQ(Set(attributes, "ogg_Channels", 6), S_OK);
  // The downmix is still on, yet six channels are described as 6ch and not as Mono.
  EXPECT_EQ(Description(settings), "Ogg Vorbis ABR (min)96/(nom)128/(max)160kbps 6ch");

  // The profile section round-trips every stored value; rate and channels are not stored.
  ASSERT_EQ(settings->Persist(&streams.profile, 1), S_OK);
  EXPECT_EQ(streams.profile.ints["OggWriter/QualityMode"], 0);
  EXPECT_EQ(streams.profile.ints["OggWriter/Bitrate"], 128000);
  EXPECT_EQ(streams.profile.ints["OggWriter/MinBitrate"], 96000);
  EXPECT_EQ(streams.profile.ints["OggWriter/MaxBitrate"], 160000);
  EXPECT_EQ(streams.profile.ints["OggWriter/Downmix"], 1);
  // Uses count because the brackets would insert the missing key.
  EXPECT_EQ(streams.profile.ints.count("OggWriter/Channels"), 0u);
  IWriterSettings* loaded = nullptr;
  IStreamAttributes* loadedAttributes = NewSettings(streams, &loaded);
  // The new container still has its defaults. The profile holds no channel count, so the 6 is set
  // by hand before the second Persist, whose 0 loads where the 1 above stored.
  EXPECT_EQ(loaded->IsEqual(settings), 0);
  ASSERT_EQ(Set(loadedAttributes, "ogg_Channels", 6), S_OK);
  ASSERT_EQ(loaded->Persist(&streams.profile, 0), S_OK);
  EXPECT_EQ(loaded->IsEqual(settings), 1);
  IWriterSettings* clone = nullptr;
  ASSERT_EQ(settings->Clone(&clone), S_OK);
  EXPECT_EQ(clone->IsEqual(settings), 1);
  clone->Release();
  loadedAttributes->Release();
  loaded->Release();

  ISupportedFormats* formats = Query<ISupportedFormats>(settings, "VNESFRG ");
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats->GetRateCount(), 9);
  EXPECT_EQ(formats->GetRate(8), 48000u);
  EXPECT_EQ(formats->GetBitDepthCount(), 1);
  EXPECT_EQ(formats->GetChannelChoiceCount(), 2);
  EXPECT_EQ(formats->IsFormatSupported(96000, 24, 6), 1);
  formats->Release();
  attributes->Release();
  settings->Release();
}

TEST(OggWriterTest, ARefusedStartLeavesTheOldFileAndAFolderThatCantBeWrittenLeavesNone) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string source = Made("short.wav");
  ASSERT_EQ(Sh("sox -n -r 8000 -c 1 -b 16 " + source + " synth 0.5 sine 300"), 0);
  const std::string kept = Made("kept.ogg");
  WriteBytes(kept, {'o', 'l', 'd'});
  // No encoder mode gives 500 kbit/s for 8 kHz mono.
  EXPECT_LT(Convert(streams, source, kept, Ints({{"ogg_QualityMode", 0}, {"ogg_Bitrate", 496000}})), 0);
  // The encoder setup refuses the rate before OpenFile reaches Open with kStreamFileCreate, which
  // is why the old bytes survive.
  EXPECT_EQ(ReadBytes(kept), (std::vector<BYTE>{'o', 'l', 'd'}));

  const std::string missing = Made("no/such/folder/out.ogg");
  EXPECT_LT(Convert(streams, source, missing, kDefaults), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(OggWriterTest, AWriteFailureInATickReachesTheWorkersResult) {
  const std::string source = Made("long.wav");
  ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + source + " synth 20 whitenoise vol 0.5"), 0);
  const std::string ogg = Made("limited.ogg");
  // The file size limit holds for the whole process and its hard part can't normally be raised
  // again, so the run gets a process of its own.
  const int code = bounded::RunInChild(
      [&] {
        // The default action of SIGXFSZ would end the child. Ignored, it lets the write beyond the
        // limit fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB leaves room for the header pages, so the failure comes while blocks are being
        // written and not in OpenFile.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        Streams streams;
        const LONG result = Convert(streams, source, ogg, kDefaults);
        // The roles are turned round here: the child exits with 0 when the conversion failed, as
        // it must, and with 1 when it seemed to succeed.
        return result < 0 ? 0 : 1;
      },
      512, 60);
  EXPECT_EQ(code, 0);
}

}  // namespace
