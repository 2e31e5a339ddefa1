// The Windows Media writer in chains from the WAV reader: the files ffprobe and ffmpeg read back,
// the written time, and the format asked of the stream before the writer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "media/wmformat/asf_header.h"
#include "com/com_ptr.h"
#include "kernel/locale.h"
#include "media/wmformat/wm_runtime.h"
#include "modules/testing/chain_support.h"
#include "modules/wr_wma/wma_catalogue.h"

namespace {

using namespace chain_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }
int Sh(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

std::string MakeSource(const std::string& name, DWORD rate, WORD channels, double seconds) {
  const std::string path = Made(name);
  EXPECT_EQ(Sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + path + " synth " +
               std::to_string(seconds) + " sine 440 sine 660 vol 0.5"),
            0);
  return path;
}

// Chooses the catalogue format through the container's stored media type, as a profile holds it.
ContainerSetup ChooseFormat(DWORD kbps, DWORD rate, WORD channels) {
  return [=](IStreamAttributes* attributes) -> HRESULT {
    const LONG codec = wma_catalogue::FirstCodecWith(vs::media::WmSubtypeStandard());
    const LONG format = wma_catalogue::Exact(codec, static_cast<LONG>(vs::media::WmStatedBitrate(kbps)), rate, channels, 16);
    const WmCodecFormat* f = wma_catalogue::Format(codec, format);
    if (!f) return E_FAIL;
    Profile profile;
    profile.section = "WMWriter";
    profile.binaries["WMWriter/MediaType"] = wma_catalogue::MediaTypeOf(*f);
    IWriterSettings* settings = Query<IWriterSettings>(attributes, "VNWMAWC ");
    if (!settings) return E_FAIL;
    const HRESULT loaded = settings->Persist(&profile, 0);
    settings->Release();
    return loaded;
  };
}

std::vector<int16_t> Decoded(const std::string& path, const std::string& options = "") {
  const std::string raw = Made("decoded.raw");
  if (Sh("ffmpeg -y -v error -i " + path + " " + options + " -f s16le " + raw) != 0) return {};
  const std::vector<BYTE> bytes = ReadBytes(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The signal-to-noise ratio of `coded`, `lag` frames late (the codec's delay), against `reference`
// from sample `from` on, at most `count` samples, the last 4096 left out; 0 noise gives no ratio.
std::optional<double> SnrAt(const std::vector<int16_t>& reference, const std::vector<int16_t>& coded, int channels,
                            int lag, size_t from, size_t count) {
  const size_t shift = static_cast<size_t>(lag) * channels;
  const size_t n = std::min(reference.size(), coded.size() > shift ? coded.size() - shift : 0);
  double signal = 0, noise = 0;
  for (size_t i = from; i + 4096 < n && i - from < count; ++i) {
    const double d = coded[i + shift] - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += d * d;
  }
  if (noise <= 0) return std::nullopt;
  return 10 * std::log10(signal / noise);
}

// The ratio over the whole at the lag, up to 4096 frames, that fits a stretch of 8192 samples
// best. Searching the whole at every lag took most of a minute under the thread sanitizer; the
// ratio over the whole at the lag found is never above the best lag's.
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& coded, int channels) {
  int bestLag = -1;
  double best = -1e9;
  for (int lag = 0; lag <= 4096; lag += 1) {
    const std::optional<double> ratio = SnrAt(reference, coded, channels, lag, 4096, 8192);
    if (ratio && *ratio > best) {
      best = *ratio;
      bestLag = lag;
    }
  }
  if (bestLag < 0) return -1e9;
  return SnrAt(reference, coded, channels, bestLag, 4096, SIZE_MAX).value_or(-1e9);
}

TEST(WmaWriterTest, ChainsWriteFilesFfmpegReads) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    DWORD kbps, rate;
    WORD channels;
  };
  for (const Case& c : {Case{128, 44100, 2}, Case{64, 44100, 2}, Case{32, 22050, 1}, Case{96, 48000, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.kbps << " kbps " << c.rate << " Hz " << c.channels);
    const std::string source = MakeSource("source.wav", c.rate, c.channels, 2.5);
    const std::string out = Made("written.wma");
    std::remove(out.c_str());
    ASSERT_EQ(Convert(streams, source, out, ChooseFormat(c.kbps, c.rate, c.channels)), static_cast<LONG>(0x03EA00CB));
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " + out),
              "wmav2," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "," + std::to_string(c.kbps * 1000));
    // The stream's language is in the header's language list.
    const std::optional<vs::media::AsfHeader> header = vs::media::ReadAsfHeader(out);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->languages, std::vector<std::string>{vs::kernel::LocaleTag(GetSystemDefaultLCID())});
    // Our own reader opens what the writer wrote.
    void* object = nullptr;
    ASSERT_EQ(streams.Functions()->OpenReader(out.c_str(), 0x20202020, 0x20202020, &object), S_OK);
    auto* reader = static_cast<IStreamReader*>(object);
    EXPECT_EQ(reader->GetOutputFormat(nullptr)->Wave()->SamplesPerSec(), c.rate);
    reader->Release();
    const std::vector<BYTE> sourceBytes = ReadBytes(source);
    std::vector<int16_t> reference((sourceBytes.size() - 44) / 2);
    std::memcpy(reference.data(), sourceBytes.data() + 44, reference.size() * 2);
    const std::vector<int16_t> decoded = Decoded(out);
    // The length ffmpeg's own encoding of the source decodes to: the codec's delay takes the same
    // frames from both.
    const std::string peer = Made("peer.wma");
    ASSERT_EQ(Sh("ffmpeg -y -v error -i " + source + " -c:a wmav2 -b:a " + std::to_string(c.kbps) + "k " + peer), 0);
    const size_t peerFrames = Decoded(peer).size() / c.channels;
    const size_t got = decoded.size() / c.channels;
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(peerFrames), 2048.0);
    EXPECT_LE(got, reference.size() / c.channels + 2048);
    EXPECT_GT(Snr(reference, decoded, c.channels), c.kbps >= 64 ? 15.0 : 8.0);
  }
}

// 1.05 s delivered by hand: five full samples of 200 ms and one of 50 ms.
TEST(WmaWriterTest, TheWrittenTimeAdvancesBySample) {
  Streams streams;
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 2);
  TestSource source(streams, pcm);
  IStreamWriter* writer = streams.Create<IStreamWriter>("VNWMAW  ");
  ASSERT_NE(writer, nullptr);
  const std::string out = Made("timed.wma");
  ASSERT_EQ(writer->AttachFile(out.c_str()), S_OK);
  ASSERT_EQ(source.ConnectTo(writer), S_OK);
  ChainOwner owner(streams);
  writer->SetOwner(&owner);
  ASSERT_EQ(writer->SetState(nullptr, 1), S_OK);
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  const StreamPosition capacity{kUnitFrames, 4410};
  StreamFormat header;
  header.size = WaveFormat::kSize;
  header.format = &pcm;
  ASSERT_EQ(packet->SetFormat(&header, &capacity), S_OK);
  for (int i = 0; i < 11; ++i) {
    int16_t* samples = static_cast<int16_t*>(packet->GetData());
    for (int f = 0; f < 4410 * 2; ++f) samples[f] = static_cast<int16_t>(8000 * std::sin(f * 0.03));
    const StreamPosition length{kUnitFrames, i < 10 ? 4410 : 2205};
    packet->SetLength(&length);
    ASSERT_EQ(writer->Deliver(nullptr, packet), S_OK);
  }
  const StreamPosition none{kUnitFrames, 0};
  packet->SetLength(&none);
  packet->SetEndOfStream(1);
  ASSERT_EQ(writer->Deliver(nullptr, packet), S_OK);
  packet->Release();
  LONG result = 0;
  ASSERT_TRUE(owner.WaitForResult(&result));
  EXPECT_EQ(result, static_cast<LONG>(0x03EA00CB));
  IStreamControl* control = Query<IStreamControl>(writer, "VNCTRL  ");
  StreamPosition written{kUnitMilliseconds, 0};
  ASSERT_EQ(control->GetPosition(&written), S_OK);
  EXPECT_EQ(written.value, 1050);
  control->Release();
  EXPECT_EQ(writer->SetState(nullptr, 0), S_OK);
  writer->SetState(nullptr, 6);
  writer->SetOwner(nullptr);
  writer->Release();
  EXPECT_EQ(Probe(out), "wmav2,44100,2");
}

TEST(WmaWriterTest, AnotherRateIsAskedOfTheStreamBeforeTheWriter) {
  Streams streams;
  const std::string source = MakeSource("source48.wav", 48000, 2, 1.0);
  const std::string out = Made("converted.wma");
  std::remove(out.c_str());
  // Through the PCM converter, the rate and channels are converted; without it the WAV reader
  // refuses and nothing is written.
  EXPECT_EQ(Convert(streams, source, out, ChooseFormat(32, 22050, 1), true), static_cast<LONG>(0x03EA00CB));
  EXPECT_EQ(Probe(out), "wmav2,22050,1");
  const std::string refused = Made("refused.wma");
  std::remove(refused.c_str());
  EXPECT_LT(Convert(streams, source, refused, ChooseFormat(32, 22050, 1)), 0);
  EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST(WmaWriterTest, SettingsWithoutAFormatOrAnUnknownProfileWriteNothing) {
  Streams streams;
  const std::string source = MakeSource("source_np.wav", 44100, 2, 0.5);
  const std::string out = Made("noprofile.wma");
  std::remove(out.c_str());
  const BYTE unknown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_LT(Convert(streams, source, out,
                    [&](IStreamAttributes* a) { return a->SetAttribute("anything", kAttributeBytes, unknown, 16); }),
            0);
  EXPECT_FALSE(std::filesystem::exists(out));
  // A system profile writes with its own format.
  vs::com::ComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  vs::com::ComPtr<IWMProfile> profile;
  ASSERT_EQ(manager->LoadSystemProfile(0, profile.ReleaseAndGetAddressOf()), S_OK);
  vs::com::ComPtr<IWMProfile2> second;
  ASSERT_EQ(profile.As(&second), S_OK);
  GUID id{};
  ASSERT_EQ(second->GetProfileID(&id), S_OK);
  EXPECT_TRUE(wma_catalogue::IsSystemProfile(id));
  EXPECT_EQ(Convert(streams, source, out,
                    [&](IStreamAttributes* a) { return a->SetAttribute("wm_ProfileID", kAttributeBytes, &id, 16); }),
            static_cast<LONG>(0x03EA00CB));
  EXPECT_EQ(Probe(out), "wmav2,44100,2");
}

}  // namespace
