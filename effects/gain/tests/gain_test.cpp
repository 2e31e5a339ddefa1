// VsFxGain loaded from the program folder as the host loads it: its class objects and unloading,
// the factor on 16-bit and float samples in real graphs, the parameters, presets and record, the
// direct-processing path, and sox's "vol" as an outside reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "com/task_memory.h"
#include "com/class_factory.h"
#include "com/memory_stream.h"
#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/gain_params.h"
#include "testing/test_support.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// GoogleTest builds a new fixture for each test, so the plug-in library is a fresh member every
// time. The fatal check in SetUp keeps a test body from running when the library did not load.
class Gain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  // Sets the gain before the filter joins a graph, so the first sample already meets the wanted
  // factor. The checks are EXPECT because ASSERT needs a function that returns void.
  ComPtr<IBaseFilter> MakeFilter(float percent) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_GainFilter, &filter), S_OK);
    ComPtr<IGainParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    EXPECT_EQ(params->SetGain(percent), S_OK);
    return filter;
  }

  // `input` through the gain at `percent` into the capturing sink.
  std::vector<BYTE> Run(const WaveFormat& format, const std::vector<BYTE>& input, float percent) {
    // Declared first so that it is destroyed last: the references to the gain filter, the sink and
    // the source are dropped before the graph goes.
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = format;
    source->data = input;
    auto gain = MakeFilter(percent);
    EXPECT_EQ(graph.Chain({source.Filter(), gain.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph.RunToEnd(&code), S_OK);
    // The event code is checked as well as the result, so a run that ended with an abort event
    // does not count as complete.
    EXPECT_EQ(code, EC_COMPLETE);
    return sink->Bytes();
  }

  PluginLibrary plugin{"VsFxGain"};
};

TEST_F(Gain, HandsOutItsFilterByClassWithoutRegistration) {
  ComPtr<IClassFactory> factory;
  // This IUnknown result is only held, not called through. The next call releases it before it
  // stores a real class factory pointer in the same variable.
  EXPECT_EQ(plugin.GetClassObject(CLSID_GainFilter, IID_IUnknown, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(plugin.GetClassObject(CLSID_GainFilter, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  void* none = nullptr;
  // A known class asked for an interface its factory lacks must fail and leave the out pointer
  // null.
  EXPECT_EQ(plugin.GetClassObject(CLSID_GainFilter, IID_IGainParams, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // An interface id stands in for a class id the library does not serve, so the class lookup
  // itself has to fail.
  EXPECT_EQ(plugin.GetClassObject(IID_IGainParams, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_GainFilter);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_GainPage);
  // GetPages hands over an array from the COM task allocator, and the caller has to free it.
  CoTaskMemFree(ids.pElems);
  ComPtr<IEffectDirectProcess> direct;
  EXPECT_EQ(filter.As(&direct), S_OK);
}

// Unloading is allowed only with no factory, no server lock and no filter left. The test takes
// each of them in turn and asks after every step.
TEST_F(Gain, CanUnloadOnceItsOwnObjectsAreGoneWhileAnotherGraphRuns) {
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(plugin.GetClassObject(CLSID_GainFilter, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // The factory reference is gone here, so the lock from LockServer alone must keep the library in
  // use.
  factory = nullptr;
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE);
  // The lock belongs to the library and not to one factory object, so a newly fetched factory can
  // undo it.
  ASSERT_EQ(plugin.GetClassObject(CLSID_GainFilter, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  factory->LockServer(FALSE);
  factory = nullptr;
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);

  // Another graph of the process keeps running with the layer's own filters.
  EffectGraph other;
  Owned<HarnessSource> source;
  // Silence for one minute, at four bytes a frame and 44100 frames a second, so the other graph
  // still has data while the checks run.
  source->data.assign(4 * 44100 * 60, 0);
  auto null = MakeNullRenderer();
  ASSERT_TRUE(null);
  ASSERT_EQ(other.Chain({source.Filter(), null.Get()}), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(ComPtr<IGraphBuilder>(other.Graph()).As(&control), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  {
    // The inner scope drops the last reference to the filter at its closing brace, which is what
    // lets the check after it expect S_OK.
    auto filter = MakeFilter(100.0f);
    EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);
  control->Stop();
}

// Results past the 16-bit range stop at its ends and fractions are cut toward zero. At 50 percent
// -3 gives -1.5 and so -1, where rounding down would give -2. At -100 percent -32768 would become
// 32768, which does not fit, so 32767 comes out. At 200 percent 16383 still fits as 32766, while
// 16384 is the first to saturate.
TEST_F(Gain, MultipliesSixteenBitSamplesWithSaturationAndTruncation) {
  struct Case {
    float percent;
    std::vector<int16_t> in;
    std::vector<int16_t> out;
  } cases[] = {
      {100.0f, {0, 1, -1, 32767, -32768, 12345}, {0, 1, -1, 32767, -32768, 12345}},
      {-100.0f, {-32768, 32767, 5, -5, 0, 1}, {32767, -32767, -5, 5, 0, -1}},
      {200.0f, {20000, -20000, 100, -16384, 16383, 16384}, {32767, -32768, 200, -32768, 32766, 32767}},
      {50.0f, {-3, 3, -1, 1, 32767, -32768}, {-1, 1, 0, 0, 16383, -16384}},
      {0.0f, {-3, 3, -32768, 32767, 7, 8}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Int16Of(Run(Pcm16(2), BytesOf(c.in), c.percent)), c.out) << c.percent;
  }
  // The extensible form, 5.1 and mono take the same path.
  const std::vector<int16_t> six = {1000, -1000, 2000, -2000, 30000, -30000};
  // The six samples are one frame in 5.1 and six frames in mono, yet the results must match. At
  // 150 percent 30000 would be 45000, so it stops at 32767.
  EXPECT_EQ(Int16Of(Run(Extensible(Pcm16(6)), BytesOf(six), 150.0f)), (std::vector<int16_t>{1500, -1500, 3000, -3000, 32767, -32768}));
  EXPECT_EQ(Int16Of(Run(Pcm16(1), BytesOf(six), 150.0f)), (std::vector<int16_t>{1500, -1500, 3000, -3000, 32767, -32768}));
}

// Float output is not clipped at 1.0: 3.0 at 200 percent comes out as 6.0. Exact comparison works
// because factors of 1, 2 and -1 change only the exponent or the sign of a float, so no rounding
// arises.
TEST_F(Gain, MultipliesFloatSamplesWithoutLimit) {
  const std::vector<float> in = {0.75f, -0.75f, 0.1f, 1.0f, -1.0e-7f, 3.0f};
  EXPECT_EQ(FloatOf(Run(Float32(2), BytesOf(in), 100.0f)), in);
  EXPECT_EQ(FloatOf(Run(Float32(2), BytesOf(in), 200.0f)), (std::vector<float>{1.5f, -1.5f, 0.2f, 2.0f, -2.0e-7f, 6.0f}));
  const auto reversed = FloatOf(Run(Extensible(Float32(6)), BytesOf(in), -100.0f));
  EXPECT_EQ(reversed, (std::vector<float>{-0.75f, 0.75f, -0.1f, -1.0f, 1.0e-7f, -3.0f}));
}

TEST_F(Gain, RunsIntoTheNullRenderer) {
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->data.assign(4 * 44100, 1);
  auto null = MakeNullRenderer();
  ASSERT_TRUE(null);
  auto gain = MakeFilter(70.79f);
  ASSERT_EQ(graph.Chain({source.Filter(), gain.Get(), null.Get()}), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  ComPtr<IGainParams> params;
  ASSERT_EQ(gain.As(&params), S_OK);
  // The format is read after the run has ended, while the pins are still connected. It must
  // describe the source's 16-bit stereo.
  WAVEFORMATEX wf{};
  ASSERT_EQ(params->GetMediaFormat(&wf), S_OK);
  EXPECT_EQ(wf.nChannels, 2);
  EXPECT_EQ(wf.wBitsPerSample, 16);
}

TEST_F(Gain, LimitsItsParametersAndRefusesAFactorThatIsNoNumber) {
  ComPtr<IGainParams> params;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &params), S_OK);
  // Both start with values that differ from the expected defaults, so a getter that writes nothing
  // is noticed.
  int unit = -1;
  float percent = 0;
  params->GetUnit(&unit);
  params->GetGain(&percent);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(percent, 100.0f);
  // Units are clamped to 0 and 1 instead of being refused. The last row leaves 0 stored, which the
  // check after the refused block relies on.
  struct Case {
    int unit;
    int stored;
  } units[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}};
  for (const auto& c : units) {
    ASSERT_EQ(params->SetUnit(c.unit), S_OK);
    params->GetUnit(&unit);
    EXPECT_EQ(unit, c.stored) << c.unit;
  }
  // Gains are clamped to plus or minus 8388608, and infinity is clamped like a large number. That
  // row comes last, so 8388608 is the value a refused call must leave in place.
  struct Gains {
    float set;
    float stored;
  } gains[] = {{1e9f, 8388608.0f}, {-1e9f, -8388608.0f}, {144.25f, 144.25f}, {std::numeric_limits<float>::infinity(), 8388608.0f}};
  for (const auto& c : gains) {
    ASSERT_EQ(params->SetGain(c.set), S_OK);
    params->GetGain(&percent);
    EXPECT_EQ(percent, c.stored) << c.set;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(params->SetGain(nan), E_INVALIDARG);
  // The unit 7 alone would be clamped to 1. Finding it still 0 afterwards proves that a block with
  // a bad factor is refused whole, with no field stored.
  GainParamBlock block{7, nan};
  EXPECT_EQ(params->SetParams(&block), E_INVALIDARG);
  params->GetGain(&percent);
  params->GetUnit(&unit);
  EXPECT_EQ(percent, 8388608.0f);
  EXPECT_EQ(unit, 0);
  // Both fields are out of range but are numbers, so the block is accepted and clamped to 1 and
  // -8388608.
  block = {7, -2e7f};
  ASSERT_EQ(params->SetParams(&block), S_OK);
  ASSERT_EQ(params->GetParams(&block), S_OK);
  EXPECT_EQ(block.unit, 1);
  EXPECT_EQ(block.percent, -8388608.0f);
  WAVEFORMATEX wf{};
  EXPECT_EQ(params->GetMediaFormat(&wf), VFW_E_NOT_CONNECTED);
}

TEST_F(Gain, OffersSixPresetsByTheirNames) {
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  ASSERT_EQ(count, 6);
  const std::u16string names[] = {u"Default", u"+6.02dB (200.00%)", u"+3.18dB (144.25%)", u"-3.00dB ( 70.79%)", u"-6.02dB ( 50.00%)",
                                  u"Reverse Phase (-100.00%)"};
  const float percents[] = {100.0f, 200.0f, 144.25f, 70.79f, 50.0f, -100.0f};
  ComPtr<IGainParams> params;
  ASSERT_EQ(presets.As(&params), S_OK);
  for (int i = 0; i < count; ++i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
    // Set to 1 before each preset so that reading 0 afterwards proves the preset resets the unit
    // too.
    ASSERT_EQ(params->SetUnit(1), S_OK);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    GainParamBlock block{};
    params->GetParams(&block);
    EXPECT_EQ(block.percent, percents[i]);
    EXPECT_EQ(block.unit, 0);
  }
  // Room for three characters and the terminator: a long name is cut to fit and the call still
  // succeeds.
  WCHAR shortName[4];
  ASSERT_EQ(presets->GetPresetName(0, shortName, 4), S_OK);
  EXPECT_EQ(std::u16string(shortName), u"Def");
  // The index 6 is one past the last preset, and both calls must refuse it.
  EXPECT_EQ(presets->GetPresetName(6, shortName, 4), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(6), E_INVALIDARG);
}

TEST_F(Gain, SavesItsTwentyEightByteRecordAndLoadsIt) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &persist), S_OK);
  ComPtr<IGainParams> params;
  ASSERT_EQ(persist.As(&params), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // preset 0 was applied
  params->SetUnit(1);
  params->SetGain(200.0f);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  // TRUE asks Save to clear the dirty flag, which the next check depends on.
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // A setter that changes nothing leaves the filter clean.
  params->SetGain(200.0f);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &memory), S_OK);
  std::vector<BYTE> record(28);
  LARGE_INTEGER zero{};
  // Save left the position behind the record, so reading has to start again from the beginning.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(record.data(), 28, &read);
  // The record is compared byte for byte, so a change in its layout or size shows up here even if
  // loading still works with it.
  const std::vector<BYTE> golden = {0x1C, 0x00, 0x00, 0x00, 0xF4, 0xBD, 0x63, 0x8F, 0x9A, 0xB0, 0xD4, 0x11, 0x83, 0x7F,
                                    0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x43};
  EXPECT_EQ(record, golden);

  // A second, new filter still has the defaults, 100 percent and unit 0, so 200 percent and unit 1
  // can only come from the stream.
  ComPtr<IPersistStream> other;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &other), S_OK);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(other->Load(stream.Get()), S_OK);
  ComPtr<IGainParams> loaded;
  ASSERT_EQ(other.As(&loaded), S_OK);
  GainParamBlock block{};
  loaded->GetParams(&block);
  EXPECT_EQ(block.unit, 1);
  EXPECT_EQ(block.percent, 200.0f);
  ULARGE_INTEGER size{};
  ASSERT_EQ(other->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 28u);
}

TEST_F(Gain, ProcessesFloatBuffersDirectly) {
  ComPtr<IEffectDirectProcess> direct;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &direct), S_OK);
  ComPtr<IGainParams> params;
  ASSERT_EQ(direct.As(&params), S_OK);
  params->SetGain(50.0f);
  // Begin sets the format without any pin connection, and GetMediaFormat then succeeds on an
  // unconnected filter.
  ASSERT_EQ(direct->Begin(2, 44100), S_OK);
  WAVEFORMATEX wf{};
  ASSERT_EQ(params->GetMediaFormat(&wf), S_OK);
  EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(wf.wBitsPerSample, 32);
  std::vector<float> buffer = {1.0f, -1.0f, 0.75f, 4.0f};
  // The length counts frames, not samples: two frames of two channels cover the four floats.
  ASSERT_EQ(direct->Process(buffer.data(), 2, 0, 0), S_OK);
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, -0.5f, 0.375f, 2.0f}));
  // A change reaches the core with the next block.
  params->SetGain(-200.0f);
  EXPECT_EQ(direct->IsChanged(), S_OK);
  // One frame only: 0.5 times -2 gives -1.0 for the first pair, while the second pair keeps its
  // values from the earlier call.
  ASSERT_EQ(direct->Process(buffer.data(), 1, 0, 0), S_OK);
  EXPECT_EQ(buffer, (std::vector<float>{-1.0f, 1.0f, 0.375f, 2.0f}));
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  // With a nonzero third argument the call returns S_FALSE and leaves the samples alone.
  EXPECT_EQ(direct->Process(buffer.data(), 2, 1, 0), S_FALSE);
  EXPECT_EQ(buffer[2], 0.375f);
  EXPECT_EQ(direct->End(), S_OK);
}

// The samples of a 16-bit WAV file that sox wrote.
std::vector<int16_t> ReadWav16(const std::string& path) {
  const std::string bytes = vs::testing::ReadFile(path);
  // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // The length is limited to what the file really holds, so a data size larger than the rest
      // cannot cause a read past the end.
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      return samples;
    }
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  // Without a data chunk the result is empty, and the size checks in the test then fail.
  return {};
}

TEST_F(Gain, AgreesWithSoxVolWithinOneStepAndSaturatesAlike) {
  const std::string sox = "/usr/bin/sox";
  if (!std::ifstream(sox)) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("in.wav");
  // The option -D turns off dither, so sox's output has no random part. Two sines fill the two
  // channels for half a second: 22050 frames, or 44100 samples.
  ASSERT_EQ(vs::testing::RunChild({sox, "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.5", "sine", "440", "sine", "1000",
                                   "vol", "0.9"}),
            0);
  const auto source = ReadWav16(in);
  ASSERT_EQ(source.size(), 44100u);
  for (const char* factor : {"1.4425", "0.7079", "3.0", "-1.0"}) {
    const std::string out = vs::testing::TestPath("out.wav");
    ASSERT_EQ(vs::testing::RunChild({sox, "-D", in, out, "vol", factor}), 0);
    const auto expected = ReadWav16(out);
    ASSERT_EQ(expected.size(), source.size());
    // sox takes a plain factor and the filter a percentage, so 1.4425 becomes 144.25.
    const auto got = Int16Of(Run(Pcm16(2), BytesOf(source), std::stof(factor) * 100.0f));
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, std::abs(got[i] - expected[i]));
      // Where sox reached the end of the range the filter must match it exactly. Elsewhere one
      // step of difference is allowed, since the filter cuts fractions off.
      if (expected[i] == 32767 || expected[i] == -32768) {
        ASSERT_EQ(got[i], expected[i]) << factor << " at " << i;
      }
    }
    EXPECT_LE(worst, 1) << factor;
  }
}

}  // namespace
