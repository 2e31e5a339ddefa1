// VsFxHum loaded from the program folder: its nine notches and final low-pass, the mains frequency
// taken from the first block, when mode and strength changes count, the direct path, parameters,
// presets and record.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/dsp/hum_filter.h"
#include "common/tests/dsp_test_support.h"
#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/hum_params.h"

namespace {

using namespace effect_harness;
using dsp_test::Amplitude;
using dsp_test::Db;
using dsp_test::kPi;
using vs::com::ComPtr;

// |H(f)| in dB of an impulse response, by its transform at exactly f.
double ResponseDb(const std::vector<float>& h, double f, double rate) {
  std::complex<double> sum = 0;
  // The factor turns w by the phase one sample takes at f, so f need not fall on an FFT bin. At 50
  // Hz and 44100 Hz that is about -0.00712 radians per sample.
  const std::complex<double> step = std::polar(1.0, -2 * kPi * f / rate);
  std::complex<double> w = 1;
  for (float v : h) {
    sum += static_cast<double>(v) * w;
    w *= step;
  }
  // An untouched unit impulse sums to magnitude 1 at each frequency, which is 0 dB, so the result
  // reads directly as gain.
  return Db(std::abs(sum));
}

// Locals of a test body are destroyed before the fixture's members, so the interfaces a test holds
// are released while the plugin object still exists.
class Hum : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  // A direct-processing object and its parameters.
  void MakeDirect(ComPtr<IEffectDirectProcess>* direct, ComPtr<IHumReductionParams>* params) {
    ASSERT_EQ(plugin.Create(CLSID_HumReductionFilter, direct), S_OK);
    ASSERT_EQ(direct->As(params), S_OK);
  }

  // Streams mono 16-bit samples through source, filter and sink at strength 500 and returns what
  // the sink captured. The chunk size is in bytes, two per sample. The checks are EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::vector<int16_t> RunGraph(const std::vector<int16_t>& input, int mode, LONG chunkBytes) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data = BytesOf(input);
    source->chunkBytes = chunkBytes;
    source->bufferBytes = chunkBytes;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_HumReductionFilter, &filter), S_OK);
    ComPtr<IHumReductionParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    // Mode and strength are set before the graph runs, so that the first block, on which detection
    // depends, already meets them.
    EXPECT_EQ(params->SetMode(mode), S_OK);
    EXPECT_EQ(params->SetStrength(500), S_OK);
    EXPECT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph.RunToEnd(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(sink->EndsOfStream(), 1);
    return Int16Of(sink->Bytes());
  }

  PluginLibrary plugin{"VsFxHum"};
};

TEST_F(Hum, NotchesNineHarmonicsAndTrimsOnlyTheTopOfTheBand) {
  ComPtr<IEffectDirectProcess> direct;
  ComPtr<IHumReductionParams> params;
  MakeDirect(&direct, &params);
  for (const auto& [mode, f0] : {std::pair{kHumMode50, 50.0}, {kHumMode60, 60.0}}) {
    ASSERT_EQ(params->SetMode(mode), S_OK);
    ASSERT_EQ(params->SetStrength(500), S_OK);
    ASSERT_EQ(direct->Begin(1, 44100), S_OK);
    // Three seconds of impulse response, in blocks as a stream brings them.
    std::vector<float> h(3 * 44100, 0.0f);
    // A single 1 followed by zeros: since Process works in place, h holds the impulse response
    // once the loop below is through.
    h[0] = 1.0f;
    // 132300 samples divide into exactly 30 blocks of 4410, so the last block ends at the end of
    // the vector.
    for (size_t at = 0; at < h.size(); at += 4410) ASSERT_EQ(direct->Process(&h[at], 4410, 0, 0), S_OK);
    // The harmonics run from 50 to 450 Hz, or from 60 to 540 Hz, and each must lose more than 40
    // dB, a factor of 100 in amplitude.
    for (int k = 1; k <= 9; ++k) EXPECT_LT(ResponseDb(h, k * f0, 44100), -40.0) << k << " x " << f0;
    // The tenth harmonic, 500 or 600 Hz, must pass almost untouched, which pins the number of
    // notches at nine; half the fundamental checks the band below them.
    EXPECT_GT(ResponseDb(h, 10 * f0, 44100), -0.5) << f0;
    EXPECT_GT(ResponseDb(h, f0 / 2, 44100), -0.5) << f0;
    // The final section: flat through the band, -3 dB at 0.35 fs.
    EXPECT_NEAR(ResponseDb(h, 1000, 44100), 0.0, 0.5);
    EXPECT_NEAR(ResponseDb(h, 10000, 44100), 0.0, 0.5);
    // 0.35 x 44100 is 15435 Hz. The narrow tolerance fixes the corner of the low-pass, while the
    // looser ones above only ask for a flat band.
    EXPECT_NEAR(ResponseDb(h, 0.35 * 44100, 44100), -3.0, 0.1);
    ASSERT_EQ(direct->End(), S_OK);
  }
}

TEST_F(Hum, DetectsTheMainsFromTheFirstBlockOfEachRun) {
  // Hum at 50 Hz under a 1 kHz tone, 2 s in samples of 0.5 s; the first block decides.
  const size_t frames = 2 * 44100;
  // The peaks add up to at most 5000, so the sum below stays well inside the 16-bit range.
  const auto hum50 = dsp_test::Sine16(50, 44100, frames, 3000);
  const auto tone = dsp_test::Sine16(1000, 44100, frames, 2000);
  std::vector<int16_t> input(frames);
  for (size_t i = 0; i < frames; ++i) input[i] = static_cast<int16_t>(hum50[i] + tone[i]);
  // 44100 bytes hold 22050 mono samples, the half second that detection gets to see.
  const LONG chunk = 2 * 22050;
  // Measuring starts at sample 66150, leaving the filter 1.5 s to settle. The last half second
  // holds 25 whole cycles of 50 Hz and 500 of 1 kHz.
  const size_t tail = frames - 22050;

  auto out = RunGraph(input, kHumModeDetect, chunk);
  ASSERT_EQ(out.size(), input.size());
  // 30 out of 3000 is one percent, or -40 dB.
  EXPECT_LT(Amplitude(out, 50, 44100, tail, frames), 30.0);
  EXPECT_NEAR(Db(Amplitude(out, 1000, 44100, tail, frames) / 2000), 0.0, 0.5);

  // A silent first block has equal power at both: 60 Hz, and the 50 Hz hum stays for the whole run.
  std::vector<int16_t> late = input;
  // Exactly the first chunk is silenced; the hum starts with the second one, after the decision
  // has been made.
  std::fill(late.begin(), late.begin() + 22050, 0);
  out = RunGraph(late, kHumModeDetect, chunk);
  // With the notches at multiples of 60 Hz, the hum keeps more than 2900 of its 3000, a loss below
  // 0.3 dB.
  EXPECT_GT(Amplitude(out, 50, 44100, tail, frames), 2900.0);

  // Fixed at 60 Hz the detection is not consulted.
  out = RunGraph(input, kHumMode60, chunk);
  EXPECT_GT(Amplitude(out, 50, 44100, tail, frames), 2900.0);
}

TEST_F(Hum, ModeCountsOneBlockLaterAndOnlyAStrengthChangeClearsTheMemory) {
  ComPtr<IEffectDirectProcess> direct;
  ComPtr<IHumReductionParams> params;
  MakeDirect(&direct, &params);
  ASSERT_EQ(params->SetMode(kHumMode60), S_OK);
  ASSERT_EQ(params->SetStrength(200), S_OK);
  ASSERT_EQ(direct->Begin(1, 44100), S_OK);
  // 55 Hz lies midway between the two fundamentals, so neither notch removes the signal and the
  // output depends on which one is in force.
  const std::vector<float> signal = dsp_test::Sine(55, 44100, 3 * 1000, 0.5);
  std::vector<float> got = signal;
  ASSERT_EQ(direct->Process(&got[0], 1000, 0, 0), S_OK);
  ASSERT_EQ(params->SetMode(kHumMode50), S_OK);
  // This block is the first to run after SetMode, yet it is still filtered at 60 Hz; the new mode
  // shows in the third block.
  ASSERT_EQ(direct->Process(&got[1000], 1000, 0, 0), S_OK);
  ASSERT_EQ(direct->Process(&got[2000], 1000, 0, 0), S_OK);

  // The shared filter driven the same way: 60 Hz for the block in which the change arrives.
  const WaveFormat format = Extensible(Float32(1));
  HumFilter reference;
  reference.SetNotches(9);
  reference.SetFormat(&format);
  // The width is the strength number itself, 200 as set on the plugin above.
  reference.SetWidth(200);
  std::vector<float> expected = signal;
  for (int block = 0; block < 3; ++block) {
    // Blocks 0 and 1 use 60 Hz and block 2 uses 50 Hz. The reference is not reset in between, so
    // its memory carries across the change as the plugin's must.
    reference.SetFundamental(block < 2 ? 60.0f : 50.0f);
    reference.Process(&expected[1000 * block], 1000);
  }
  // The floats are compared exactly, so the plugin has to do the same arithmetic as the shared
  // filter in the same block order.
  EXPECT_EQ(got, expected);

  // After a mode change the filter still rings; after a strength change it starts from rest.
  std::vector<float> silence(100, 0.0f);
  ASSERT_EQ(params->SetMode(kHumMode60), S_OK);
  ASSERT_EQ(direct->Process(silence.data(), 100, 0, 0), S_OK);
  // The input was all zeros, so anything nonzero comes from the memory left by the sine.
  EXPECT_NE(silence, std::vector<float>(100, 0.0f));
  ASSERT_EQ(params->SetStrength(900), S_OK);
  // The previous call wrote its ringing into this buffer; it must be zeroed again, or the next
  // block would not be silent input.
  std::fill(silence.begin(), silence.end(), 0.0f);
  ASSERT_EQ(direct->Process(silence.data(), 100, 0, 0), S_OK);
  EXPECT_EQ(silence, std::vector<float>(100, 0.0f));
}

TEST_F(Hum, DirectProcessingSlots) {
  ComPtr<IEffectDirectProcess> direct;
  ComPtr<IHumReductionParams> params;
  MakeDirect(&direct, &params);
  std::vector<float> block(64, 1.0f);
  // Before Begin there is no running format, and Process refuses the call.
  EXPECT_EQ(direct->Process(block.data(), 64, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(direct->IsChanged(), S_OK);  // preset 0 is not taken yet
  ASSERT_EQ(direct->Begin(2, 48000), S_OK);
  WAVEFORMATEX format{};
  ASSERT_EQ(params->GetMediaFormat(&format), S_OK);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);
  // Two channels of 4-byte floats make 8 bytes a frame, hence 384000 bytes per second at 48000 Hz.
  EXPECT_EQ(format.nBlockAlign, 8);
  EXPECT_EQ(format.nAvgBytesPerSec, 8u * 48000);
  // Begin has handed the parameters to the core, so nothing is pending; only the forced
  // ApplyChanges below answers S_OK.
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_FALSE);
  EXPECT_EQ(direct->ApplyChanges(1, 0, 0), S_OK);
  // 77 differs from the stored default of 5, so the setter registers a change, which the unforced
  // ApplyChanges then takes.
  params->SetStrength(77);
  EXPECT_EQ(direct->IsChanged(), S_OK);
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_OK);
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  // Starting from -1 shows that the 0 was written although the call answers S_FALSE.
  int tail = -1;
  EXPECT_EQ(direct->GetTailLength(100, &tail), S_FALSE);
  EXPECT_EQ(tail, 0);
  // 32 stereo frames use all 64 floats of the block.
  ASSERT_EQ(direct->Process(block.data(), 32, 0, 0), S_OK);
  EXPECT_EQ(direct->Process(block.data(), 32, 1, 0), S_FALSE);
  EXPECT_EQ(direct->End(), S_OK);
  // Rates outside 2000 .. 192000 Hz design with the clamped rate.
  for (int rate : {1000, 384000}) {
    ASSERT_EQ(direct->Begin(1, rate), S_OK);
    std::vector<float> mono(256, 1.0f);
    ASSERT_EQ(direct->Process(mono.data(), 256, 0, 0), S_OK);
    for (float v : mono) ASSERT_TRUE(std::isfinite(v)) << rate;
    direct->End();
  }
}

TEST_F(Hum, ParametersPresetsAndTheTwentyEightByteRecord) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_HumReductionFilter, &filter), S_OK);
  ComPtr<IHumReductionParams> params;
  ComPtr<IPersistStream> persist;
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&params), S_OK);
  ASSERT_EQ(filter.As(&persist), S_OK);
  ASSERT_EQ(filter.As(&presets), S_OK);
  HumReductionParamBlock block{};
  params->GetParams(&block);
  EXPECT_EQ(block.mode, kHumModeDetect);
  EXPECT_EQ(block.strength, 5);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 28u);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // preset 0 was applied at construction

  const HumReductionParamBlock wild = {7, 2};
  // Both fields are out of range: mode 7 is limited to 2 and strength 2 is raised to 5.
  params->SetParams(&wild);
  params->GetParams(&block);
  EXPECT_EQ(block.mode, kHumMode60);
  EXPECT_EQ(block.strength, 5);
  struct Case {
    int mode, strength, storedMode, storedStrength;
  } cases[] = {{-1, 4000, 0, 1000}, {1, 300, 1, 300}, {3, -9, 2, 5}};
  for (const Case& c : cases) {
    params->SetMode(c.mode);
    params->SetStrength(c.strength);
    int mode = -1, strength = -1;
    params->GetMode(&mode);
    params->GetStrength(&strength);
    EXPECT_EQ(mode, c.storedMode) << c.mode;
    EXPECT_EQ(strength, c.storedStrength) << c.strength;
  }
  // A setter given the stored value marks nothing.
  ASSERT_EQ(SavedRecord(persist.Get()).size(), 28u);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // The last case left mode 2 and strength 5. Here 9 is limited to 2 and 2 to 5, so the comparison
  // is with the limited value, not the one passed in.
  params->SetMode(9);
  params->SetStrength(2);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // SetParams yields the same stored 2 and 5 as before but still marks the record dirty, unlike
  // the single setters.
  params->SetParams(&wild);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  int count = 0;
  presets->GetPresetCount(&count);
  ASSERT_EQ(count, 10);
  const struct {
    const char16_t* name;
    int mode, strength;
  } expected[] = {{u"Default", 0, 5},
                  {u"Auto-Detect, Low Strength", 0, 5},
                  {u"Auto-Detect, Mid Strength", 0, 500},
                  {u"Auto-Detect, High Strength", 0, 1000},
                  {u"50Hz, Low Strength", 1, 5},
                  {u"50Hz, Mid Strength", 1, 500},
                  {u"50Hz, High Strength", 1, 1000},
                  {u"60Hz, Low Strength", 2, 5},
                  {u"60Hz, Mid Strength", 2, 500},
                  {u"60Hz, High Strength", 2, 1000}};
  for (int i = 9; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].name);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    params->GetParams(&block);
    EXPECT_EQ(block.mode, expected[i].mode) << i;
    EXPECT_EQ(block.strength, expected[i].strength) << i;
  }
  EXPECT_EQ(presets->ApplyPreset(10), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);

  params->SetMode(kHumMode50);
  // The mask leaves 0x234, which is 564 and within 5 to 1000, so it is stored unclamped.
  params->SetStrength(0x1234 & 0x3FF);
  // Passing FALSE saves without clearing the dirty flag, as the next check confirms.
  const std::vector<BYTE> record = SavedRecord(persist.Get(), FALSE);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  const std::vector<BYTE> golden = {0x1C, 0x00, 0x00, 0x00, 0x24, 0x1E, 0x93, 0xDA, 0x31, 0xD7, 0xD4, 0x11, 0x83, 0xC5,
                                    0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C, 0x01, 0x00, 0x00, 0x00, 0x34, 0x02, 0x00, 0x00};
  EXPECT_EQ(record, golden);

  // Loaded back into a fresh filter; a record of another size or IID is refused and changes nothing.
  ComPtr<IBaseFilter> other;
  ASSERT_EQ(plugin.Create(CLSID_HumReductionFilter, &other), S_OK);
  ComPtr<IPersistStream> otherPersist;
  ComPtr<IHumReductionParams> otherParams;
  ASSERT_EQ(other.As(&otherPersist), S_OK);
  ASSERT_EQ(other.As(&otherParams), S_OK);
  auto load = [&](const std::vector<BYTE>& bytes) { return LoadRecord(otherPersist.Get(), bytes); };
  std::vector<BYTE> longer = golden;
  // The size in the record is raised along with its length, so the two agree and the refusal is
  // due to the size itself rather than to missing bytes.
  longer[0] = 32;
  longer.resize(32, 0);
  std::vector<BYTE> foreign = golden;
  // One flipped bit in the identifier is enough for a refusal, with the length left at 28.
  foreign[4] ^= 1;
  EXPECT_EQ(load(longer), E_FAIL);
  EXPECT_EQ(load(foreign), E_FAIL);
  otherParams->GetParams(&block);
  EXPECT_EQ(block.mode, kHumModeDetect);
  EXPECT_EQ(block.strength, 5);
  EXPECT_EQ(load(golden), S_OK);
  otherParams->GetParams(&block);
  EXPECT_EQ(block.mode, kHumMode50);
  EXPECT_EQ(block.strength, 0x234);
}

}  // namespace
