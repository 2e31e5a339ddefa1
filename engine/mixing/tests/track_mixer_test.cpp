// Per-track mixers over tracks of the song model: hand-computed sums of every layout and path
// with their truncation rules, the LFE feed, routing, the envelope positions across a loop, and
// a track whose mix values cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "common/dsp/low_pass_biquad.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_mix_run.h"
#include "engine/core/unknown_base.h"
#include "engine/mixing/tests/song_fixture.h"
#include "engine/mixing/tests/test_bytes.h"
#include "engine/mixing/track_mixer.h"
#include "kernel/debug.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

constexpr LONG kReader = 5;  // a range source: its loop flag and range can be set

struct Setup {
  WORD bits = 16;
  WORD outputs = 2;
  BOOL applyMix = 1;
  BOOL useEnvelopes = 0;
  BOOL panBypass = 0;
  LONG capacity = 64;
  WORD offset = 0;
  WORD outputChannels = 0;  // 0: the layout's
};

ComPtr<ITrackMixer> MakeMixer(IUnknown* track, WORD channels, const Setup& s, HRESULT expected = S_OK) {
  ComPtr<ITrackMixer> mixer;
  EXPECT_EQ(CreateFormatMixer(mixer.ReleaseAndGetAddressOf(), s.bits, channels, s.applyMix ? s.outputs : channels), S_OK);
  mixer->SetPanBypass(s.panBypass);
  const WORD outputChannels = s.outputChannels ? s.outputChannels : (s.applyMix ? s.outputs : channels);
  EXPECT_EQ(mixer->Setup(track, s.capacity, outputChannels, s.offset, 44100, s.applyMix, s.useEnvelopes, kReader),
            expected);
  return mixer;
}

template <typename Element, typename Sample>
std::vector<Element> Mix(ITrackMixer* mixer, const std::vector<Sample>& source, std::vector<Element> acc, LONG frames,
                         HRESULT expected = S_OK) {
  mixer->SetSourceBuffer(source.data());
  acc.push_back(Element(77));  // a guard past the block
  EXPECT_EQ(mixer->Mix(acc.data(), frames), expected);
  EXPECT_EQ(acc.back(), Element(77)) << "written past the block";
  acc.pop_back();
  return acc;
}

using Ints = std::vector<int32_t>;
using Samples = std::vector<int16_t>;

TEST(TrackMixer, IntegerSumsAreTruncatedWhole) {
  Song song(16);
  ITrack* track = song.Add(1, {0.5f, 0.0f, 0.0f, 0.5f, 1.0f});
  // Constant path: element + s x g, the whole sum truncated. 2 + (-1.5) = 0.5 gives 0.
  auto constant = MakeMixer(track, 1, {.outputs = 1});
  EXPECT_EQ(Mix(constant.Get(), Samples{-3, -3, 5}, Ints{2, 0, 0}, 3), (Ints{0, -1, 2}));
  // The mono envelope and pan-bypass paths truncate the product first: 2 + trunc(-1.5) = 1.
  auto envelope = MakeMixer(track, 1, {.outputs = 1, .useEnvelopes = 1});
  EXPECT_EQ(Mix(envelope.Get(), Samples{-3, -3, 5}, Ints{2, 0, 5}, 3), (Ints{1, -1, 7}));
  auto bypass = MakeMixer(track, 1, {.outputs = 1, .applyMix = 0, .panBypass = 1});
  EXPECT_EQ(Mix(bypass.Get(), Samples{-3, -3, 5}, Ints{2, 0, 5}, 3), (Ints{1, -1, 7}));
  // Multiply-add: 5 + (-0.5) = 4.5 gives 4, -5 + 0.5 gives -4.
  auto halves = MakeMixer(track, 1, {.outputs = 2});
  EXPECT_EQ(Mix(halves.Get(), Samples{-1, 1}, Ints{5, 5, -5, -5}, 2), (Ints{4, 4, -4, -4}));
}

TEST(TrackMixer, StereoOutputs) {
  const struct Case {
    const char* name;
    WORD channels;
    MixParams params;
    BOOL useEnvelopes, panBypass;
    Samples source;
    Ints expected;
  } cases[] = {
      {"mono pan +1: left nothing", 1, {0.5f, 1.0f, 0, 0, 0}, 0, 0, {100}, {0, 50}},
      {"mono pan -1: right nothing", 1, {0.5f, -1.0f, 0, 0, 0}, 0, 0, {100}, {50, 0}},
      {"mono pan -0.5", 1, {0.5f, -0.5f, 0, 0, 0}, 0, 0, {100}, {50, 25}},
      {"mono unity", 1, {1.0f, 0.0f, 0, 0, 0}, 0, 0, {-7}, {-7, -7}},
      {"mono gains (1, 0) multiply both", 1, {1.0f, -1.0f, 0, 0, 0}, 0, 0, {-7}, {-7, 0}},
      {"mono envelope pan -0.5", 1, {0.5f, -0.5f, 0, 0, 0}, 1, 0, {100}, {50, 25}},
      {"mono pan bypass ignores pan", 1, {0.5f, 1.0f, 0, 0, 0}, 0, 1, {100}, {50, 50}},
      {"stereo pan 0.5", 2, {1.0f, 0.5f, 0, 0, 0}, 0, 0, {100, 200}, {50, 200}},
      {"stereo envelope", 2, {0.5f, 0.5f, 0, 0, 0}, 1, 0, {100, 200}, {25, 100}},
      {"stereo pan bypass", 2, {0.5f, 1.0f, 0, 0, 0}, 1, 1, {100, 200}, {50, 100}},
      {"stereo volume 0", 2, {0.0f, 0.0f, 0, 0, 0}, 0, 0, {100, 200}, {0, 0}},
  };
  for (const Case& c : cases) {
    Song song(16);
    ITrack* track = song.Add(c.channels, c.params);
    auto mixer = MakeMixer(track, c.channels, {.useEnvelopes = c.useEnvelopes, .panBypass = c.panBypass});
    EXPECT_EQ(Mix(mixer.Get(), c.source, Ints{0, 0}, 1), c.expected) << c.name;
  }
}

// A volume envelope read frame by frame at the positions the reader has just played.
TEST(TrackMixer, EnvelopeValuesPerFrame) {
  Song song(16);
  ITrack* track = song.Add(1);
  ComPtr<ITrackMixSource> mix;
  ASSERT_EQ(track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IEnvelope> volume;
  ASSERT_EQ(mix->GetEnvelope(0, volume.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(volume->InsertPoint(0, 0.0f), S_OK);
  ASSERT_EQ(volume->InsertPoint(64, 1.0f), S_OK);
  ComPtr<ITrackSampleSource> reader;
  ASSERT_EQ(track->GetSampleSource(reader.ReleaseAndGetAddressOf(), kReader), S_OK);
  ComPtr<IPositionControl> control;
  ASSERT_EQ(reader->QueryInterface(IID_IPositionControl, control.ReleaseAndGetVoidAddressOf()), S_OK);
  const int64_t after = 36;  // the block of 4 frames covered 32 to 35
  ASSERT_EQ(control->SetPosition(&after), S_OK);
  // Volume p / 64 on both sides at pan 0; the static mixer ignores the envelope.
  auto envelope = MakeMixer(track, 1, {.useEnvelopes = 1});
  EXPECT_EQ(Mix(envelope.Get(), Samples{64, 64, 64, -64}, Ints(8, 0), 4), (Ints{32, 32, 33, 33, 34, 34, -35, -35}));
  auto constant = MakeMixer(track, 1, {});
  EXPECT_EQ(Mix(constant.Get(), Samples{64, 64, 64, -64}, Ints(8, 0), 4), (Ints{64, 64, 64, 64, 64, 64, -64, -64}));
}

TEST(TrackMixer, SampleFormats) {
  Song song(8);
  ITrack* track = song.Add(2, {0.5f, 0.0f, 0, 0, 0});
  // 8-bit silence adds nothing; 8-bit samples count from 128.
  auto eight = MakeMixer(track, 2, {.bits = 8});
  EXPECT_EQ(Mix(eight.Get(), std::vector<uint8_t>{128, 128, 0, 255}, Ints{3, 3, 3, 3}, 2), (Ints{3, 3, -61, 66}));
  // Float elements: element + s x g in double, rounded to single precision once.
  auto floats = MakeMixer(track, 2, {.bits = 32});
  const std::vector<float> source = {0.1f, 0.3f};
  const auto out = Mix(floats.Get(), source, std::vector<float>{1.0f, 1e-8f}, 1);
  EXPECT_EQ(out[0], static_cast<float>(1.0 + 0.1f * 0.5));
  EXPECT_EQ(out[1], static_cast<float>(1e-8f + 0.3f * 0.5));
}

TEST(TrackMixer, SurroundGainsAndLfe) {
  const struct Case {
    const char* name;
    WORD channels;
    MixParams params;
    LONG mask;
    BOOL useEnvelopes, panBypass;
    Samples source;
    Ints expected;
  } cases[] = {
      {"mono: pan 0.5, frontRear -0.5", 1, {1.0f, 0.5f, -0.5f, 0.5f, 1.0f}, -1, 0, 0, {1000},
       {250, 500, 500, 1000, 500, 1000}},
      {"stereo, negative mask: centre halves and LFE halves", 2, {1.0f, 0, 0, 0.5f, 1.0f}, -1, 0, 0, {101, -51},
       {101, -51, 12, 24, 101, -51}},
      {"stereo unity pattern: C and LFE untouched", 2, {1.0f, 0, 0, 0.0f, 0.0f}, -1, 0, 0, {101, -51},
       {101, -51, 0, 0, 101, -51}},
      {"mask 0x05: only L and C", 1, {1.0f, 0, 0, 0.5f, 1.0f}, 0x05, 0, 0, {100}, {100, 0, 50, 0, 0, 0}},
      {"mask 0 silences the envelope path", 1, {1.0f, 0, 0, 0.5f, 1.0f}, 0, 1, 0, {100}, {0, 0, 0, 0, 0, 0}},
      {"pan bypass mask 0x08: LFE only, both halves", 2, {0.5f, 1.0f, 1.0f, 0, 0}, 0x08, 1, 1, {100, 60},
       {0, 0, 0, 25 + 15, 0, 0}},
      {"LFE gain 0: LFE untouched", 6, {1.0f, 0, 0, 0.5f, 0.0f}, -1, 0, 0, {10, 20, 30, 40, 50, 60},
       {10, 20, 15, 0, 50, 60}},
      {"envelope frontRear +1: no surrounds", 1, {1.0f, 0, 1.0f, 0.5f, 1.0f}, -1, 1, 0, {100},
       {100, 100, 50, 100, 0, 0}},
      {"envelope frontRear -1: no fronts", 1, {1.0f, 0, -1.0f, 0.5f, 1.0f}, -1, 1, 0, {100}, {0, 0, 50, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    Song song(16);
    ITrack* track = song.Add(c.channels, c.params);
    track->SetOutputMask(c.mask);
    auto mixer = MakeMixer(track, c.channels, {.outputs = 6, .useEnvelopes = c.useEnvelopes, .panBypass = c.panBypass});
    EXPECT_EQ(Mix(mixer.Get(), c.source, Ints(6, 0), 1), c.expected) << c.name;
  }
}

// The LFE of a 5.1 track at unity reaches the output low-passed, block after block, with the
// track's cut-off; the other channels pass unchanged.
TEST(TrackMixer, LowPassedLfeFeed) {
  Song song(16);
  ITrack* track = song.Add(6, {1.0f, 0, 0, 1.0f, 1.0f});
  track->SetLfeFilter(1);
  track->SetLfeCutoff(100);
  const size_t frames = 40;
  Samples source(6 * frames);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  Samples lfe(frames);
  for (size_t i = 0; i < frames; ++i) lfe[i] = source[6 * i + 3];
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  LowPassBiquad reference;
  ASSERT_EQ(reference.SetFormat(&format), S_OK);
  reference.SetCutoff(100);
  reference.Process(lfe.data(), static_cast<DWORD>(frames));

  auto mixer = MakeMixer(track, 6, {.outputs = 6});
  const Samples first(source.begin(), source.begin() + 6 * 25), second(source.begin() + 6 * 25, source.end());
  const auto a = Mix(mixer.Get(), first, Ints(6 * 25, 0), 25);
  const auto b = Mix(mixer.Get(), second, Ints(6 * 15, 0), 15);
  for (size_t i = 0; i < frames; ++i) {
    const auto& block = i < 25 ? a : b;
    const size_t at = 6 * (i < 25 ? i : i - 25);
    for (size_t c = 0; c < 6; ++c) ASSERT_EQ(block[at + c], c == 3 ? lfe[i] : source[6 * i + c]) << i << " " << c;
  }
}

// The float mixers filter their LFE feed as floats.
TEST(TrackMixer, LowPassedFloatLfeFeed) {
  Song song(32);
  ITrack* track = song.Add(1, {1.0f, 0, 0, 1.0f, 1.0f});
  track->SetLfeFilter(1);
  const std::vector<float> source = RandomFloats(30, 4);
  std::vector<float> lfe = source;
  WaveFormat format;
  format.SetFloat32(44100, 1);
  LowPassBiquad reference;
  ASSERT_EQ(reference.SetFormat(&format), S_OK);
  reference.SetCutoff(80);
  reference.Process(lfe.data(), 30);
  auto mixer = MakeMixer(track, 1, {.bits = 32, .outputs = 6});
  const auto out = Mix(mixer.Get(), source, std::vector<float>(6 * 30, 0.0f), 30);
  for (size_t i = 0; i < 30; ++i) {
    ASSERT_EQ(out[6 * i + 3], lfe[i]) << i;
    ASSERT_EQ(out[6 * i], source[i]) << i;
  }
}

TEST(TrackMixer, RoutingStaysInsideTheOutputFrame) {
  Song song(16);
  ITrack* track = song.Add(2, {0.5f, 1.0f, 0, 0, 0});
  // Channels 2 and 3 of a 4-channel frame receive L and R unchanged, no gain.
  auto mixer = MakeMixer(track, 2, {.applyMix = 0, .offset = 2, .outputChannels = 4});
  EXPECT_EQ(Mix(mixer.Get(), Samples{5, -6, 7, -8}, Ints(8, 1), 2), (Ints{1, 1, 6, -5, 1, 1, 8, -7}));
  // A track that would reach past the frame is refused.
  ComPtr<ITrackMixer> refused;
  ASSERT_EQ(CreateFormatMixer(refused.ReleaseAndGetAddressOf(), 16, 2, 2), S_OK);
  EXPECT_EQ(refused->Setup(track, 16, 4, 3, 44100, 0, 0, kReader), E_INVALIDARG);
  // Blocks longer than the capacity are cut to it.
  auto small = MakeMixer(track, 2, {.applyMix = 0, .capacity = 2});
  EXPECT_EQ(Mix(small.Get(), Samples{1, 2, 3, 4, 5, 6}, Ints(4, 0), 3), (Ints{1, 2, 3, 4}));
  // Zero frames add nothing.
  EXPECT_EQ(Mix(small.Get(), Samples{1, 2}, Ints(2, 9), 0), (Ints{9, 9}));
}

// Stands in for a track's mix source: records where it was asked, fails from a chosen call on,
// and gives a known value per position; with `runs`, it also hands out runs, and records them.
class FakeMixSource final : public CUnknownBase, public ITrackMixSource, public ITrackMixRun {
 public:
  FakeMixSource(ITrack* track, int failAt, bool runs = false) : track_(track), failAt_(failAt), runs_(runs) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_ITrackMixSource) return ReturnInterface(static_cast<ITrackMixSource*>(this), object);
    if (riid == IID_ITrackMixRun && runs_) return ReturnInterface(static_cast<ITrackMixRun*>(this), object);
    if (riid == IID_ITrack) return track_->QueryInterface(riid, object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP GetParam(LONG index, float* value) override {
    *value = index == 0 ? 0.25f : 0.0f;
    return S_OK;
  }
  STDMETHODIMP SetParam(LONG, float) override { return E_NOTIMPL; }
  STDMETHODIMP GetEnvelope(LONG, IEnvelope**) override { return E_NOTIMPL; }
  STDMETHODIMP SetEnvelope(LONG, IEnvelope*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParamAt(LONG, int64_t, float*) override { return E_NOTIMPL; }
  STDMETHODIMP SetParamAt(LONG, int64_t, float) override { return E_NOTIMPL; }
  STDMETHODIMP GetMixParams(int64_t position, MixParams* params, LONG useStatic) override {
    if (useStatic) {
      *params = {0.25f, 0, 0, 0.5f, 1.0f};
      return S_OK;
    }
    positions.push_back(position);
    if (failAt_ >= 0 && static_cast<int>(positions.size()) > failAt_) return E_FAIL;
    *params = {1.0f, 0, 0, 0.5f, 1.0f};
    return S_OK;
  }
  STDMETHODIMP GetMixParamsAuto(int64_t position, MixParams* params) override { return GetMixParams(position, params, 0); }
  STDMETHODIMP GetMixParamsRun(int64_t position, size_t frames, MixParams* params, LONG useStatic) override {
    runs.emplace_back(position, frames);
    for (size_t k = 0; k < frames; ++k) {
      const HRESULT hr = GetMixParams(position + static_cast<int64_t>(k), &params[k], useStatic);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  std::vector<int64_t> positions;
  std::vector<std::pair<int64_t, size_t>> runs;

 private:
  ITrack* track_;
  int failAt_;
  bool runs_;
};

TEST(TrackMixer, EnvelopePositionsFollowTheReadersLoop) {
  for (const bool runs : {false, true}) {
    for (LONG loop : {1, 0}) {
      Song song(16);
      ITrack* track = song.Add(1);
      auto* fake = new FakeMixSource(track, -1, runs);
      ComPtr<ITrackMixSource> held(fake);
      auto mixer = MakeMixer(held.Get(), 1, {.outputs = 2, .useEnvelopes = 1});
      // The reader has just read 10 frames and stands at 1003, inside its loop [1000, 2000).
      ComPtr<ITrackSampleSource> reader;
      ASSERT_EQ(track->GetSampleSource(reader.ReleaseAndGetAddressOf(), kReader), S_OK);
      const int64_t start = 1000, end = 2000, position = 1003;
      reader->SetLoopRange(&start, &end);
      reader->SetLoopFlag(loop);
      ComPtr<IPositionControl> control;
      ASSERT_EQ(reader->QueryInterface(IID_IPositionControl, control.ReleaseAndGetVoidAddressOf()), S_OK);
      ASSERT_EQ(control->SetPosition(&position), S_OK);
      Mix(mixer.Get(), Samples(10, 1), Ints(20, 0), 10);
      const std::vector<int64_t> looped = {1993, 1994, 1995, 1996, 1997, 1998, 1999, 1000, 1001, 1002};
      const std::vector<int64_t> straight = {993, 994, 995, 996, 997, 998, 999, 1000, 1001, 1002};
      EXPECT_EQ(fake->positions, loop ? looped : straight);
      // Runs end at the loop's end.
      using Runs = std::vector<std::pair<int64_t, size_t>>;
      const Runs expected = !runs ? Runs{} : loop ? Runs{{1993, 7}, {1000, 3}} : Runs{{993, 10}};
      EXPECT_EQ(fake->runs, expected);
    }
  }
}

// Mix values that cannot be read are not a silent dropout: the frames take the static values,
// Mix returns the failure, and the debug output says so once until the values read again.
TEST(TrackMixer, UnreadableMixValuesFallBackAndAreReported) {
  std::vector<std::string> lines;
  auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view text) { lines.emplace_back(text); });
  for (WORD outputs : {1, 2, 6}) {
    lines.clear();
    Song song(16);
    ITrack* track = song.Add(1);
    auto* fake = new FakeMixSource(track, 4);
    ComPtr<ITrackMixSource> held(fake);
    auto mixer = MakeMixer(held.Get(), 1, {.outputs = outputs, .useEnvelopes = 1});
    // Frames 0 to 3 at the envelope's volume 1.0; from the fifth on the static 0.25.
    const auto out = Mix(mixer.Get(), Samples{400, 400, 400, 400, 400, 400}, Ints(6 * outputs, 0), 6, E_FAIL);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out[i * outputs], i < 4 ? 400 : 100) << outputs << " outputs, frame " << i;
    Mix(mixer.Get(), Samples(6, 400), Ints(6 * outputs, 0), 6, E_FAIL);
    ASSERT_EQ(lines.size(), 1u) << outputs;
    EXPECT_NE(lines[0].find("static values"), std::string::npos);
  }
  vs::kernel::SetDebugOutputHook(previous);
}

TEST(TrackMixer, Factory) {
  ComPtr<ITrackMixer> mixer;
  for (auto [source, output] : {std::pair<WORD, WORD>{2, 1}, {6, 2}, {6, 1}, {4, 6}, {2, 4}}) {
    EXPECT_THROW(CreateFormatMixer(mixer.ReleaseAndGetAddressOf(), 16, source, output), CVsSSException);
  }
  EXPECT_THROW(CreateFormatMixer(mixer.ReleaseAndGetAddressOf(), 24, 2, 2), CVsSSException);
  ASSERT_EQ(CreateFormatMixer(mixer.ReleaseAndGetAddressOf(), 8, 1, 1), S_OK);
  EXPECT_EQ(mixer->Setup(nullptr, 16, 1, 0, 44100, 1, 0, 0), E_INVALIDARG);
  // A mixer without a successful Setup adds nothing.
  const std::vector<uint8_t> block{200};
  EXPECT_EQ(Mix(mixer.Get(), block, Ints{5}, 1, E_UNEXPECTED), (Ints{5}));
}

}  // namespace
