// VsFxPitchShift loaded from the program folder as the host loads it: pitch and length for shifts
// across the range in a real graph, resampling alone, the identity, clamps, presets, the record,
// output buffers, and the processor's drain into small output room.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/pitchshift/pitch_shift_processor.h"
#include "effects/tests/plugin_checks.h"
#include "effects/timescale/tests/engine_runs.h"
#include "effects/timescale/tests/tone_fit.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// The helpers work on the loaded plug-in through its interfaces. Shift makes a new filter for each
// run and writes both settings before the graph starts, so a run carries nothing over from the one
// before.
class PitchShift : public plugin_checks::PluginFixture<IPitchShiftParams> {
 protected:
  PitchShift() : PluginFixture("VsFxPitchShift", CLSID_PitchShiftFilter) {}
  PitchShiftSettings Settings(IPitchShiftParams* p) {
    PitchShiftSettings s{};
    EXPECT_EQ(p->GetParams(&s), S_OK);
    return s;
  }
  plugin_checks::Run Shift(const WaveFormat& format, const std::vector<BYTE>& input, int semitones, int sameLength) {
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    const PitchShiftSettings s{semitones, sameLength};
    EXPECT_EQ(params->SetParams(&s), S_OK);
    return plugin_checks::RunGraph(filter.Get(), format, input, 1024);
  }
};

// The frames a resampling by 2^(-s/12) gives: every output frame whose time lies before the end.
size_t Resampled(size_t frames, int s, DWORD rate = 44100) {
  // The target rate is cut to a whole number before the division, and that shows in long outputs.
  // At s = -36, 44100 / 8 = 5512.5 becomes 5512, so 20000 frames give 160015 and not 160000. The
  // 64-bit product keeps frames * rate from overflowing.
  const auto target = static_cast<uint64_t>(static_cast<double>(rate) * std::pow(2.0, s / 12.0));
  // Adding target - 1 rounds the division up, because a last output frame that starts before the
  // end still counts. At s = 12 the target is 88200 and 20000 frames give exactly 10000.
  return static_cast<size_t>((frames * static_cast<uint64_t>(rate) + target - 1) / target);
}

TEST_F(PitchShift, ShiftsThePitchAndKeepsOrChangesTheLengthAsTheShiftAsks) {
  const size_t frames = 88200;
  const double hz = 440;
  const auto tone = engine_runs::Tone(frames, 1, 44100, hz, 0.5);
  const auto input = BytesOf(tone);
  // The list holds both ends of the octave, 12 and -12, and 13 just beyond it, where the expected
  // length changes although "same length" stays set.
  for (const int s : {12, 7, -4, -12, 13, -24, -36}) {
    SCOPED_TRACE(testing::Message() << s << " semitones");
    const auto run = Shift(Float32(1), input, s, 1);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    const auto out = FloatOf(run.bytes);
    if (s >= -12 && s <= 12) {
      // The engine's length is allowed to differ a little: for 88200 frames the tolerance is 8.82
      // + 2, about 11 frames.
      EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(frames), frames * 0.0001 + 2);
    } else {
      EXPECT_EQ(out.size(), Resampled(frames, s)) << "beyond an octave the resampler works alone";
    }
    const double expected = hz * std::pow(2.0, s / 12.0);
    // A quarter of a second is left out at each end, so the start and the tail don't disturb the
    // fit. The shortest output, at 13 semitones, has about 41600 frames, which is above the 33075
    // required here.
    const size_t edge = 11025;
    ASSERT_GT(out.size(), 3 * edge);
    const auto fit = tone_fit::Measure(out.data() + edge, out.size() - 2 * edge, 44100, {expected}, 0.004);
    EXPECT_NEAR(fit.frequencies[0] / expected, 1.0, 0.002);
    // One decibel either way allows an amplitude between about 0.89 and 1.12 times the input's
    // 0.5.
    EXPECT_NEAR(20 * std::log10(fit.amplitudes[0] / 0.5), 0.0, 1.0);
  }
}

TEST_F(PitchShift, SixteenBitStereoShiftsLikeFloat) {
  std::vector<int16_t> samples(2 * 44100);
  // Both channels carry the same samples, so any difference between them in the output means that
  // the frames were mixed up or the channels were treated differently.
  for (size_t i = 0; i < 44100; ++i) samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 44100.0));
  // Raising and lowering at kept length run both stages in either order; {12, 0} runs the
  // resampler alone and halves the 44100 frames to 22050.
  for (const auto& [s, same] : {std::pair{7, 1}, {-5, 1}, {12, 0}}) {
    const auto run = Shift(Pcm16(2), BytesOf(samples), s, same);
    ASSERT_EQ(run.ran, S_OK);
    const auto out = Int16Of(run.bytes);
    std::vector<float> left;
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], out[i + 1]) << i;
      left.push_back(out[i] / 32768.0f);
    }
    if (same) {
      EXPECT_NEAR(static_cast<double>(left.size()), 44100.0, 44100 * 0.0001 + 2) << s;
    } else {
      EXPECT_EQ(left.size(), Resampled(44100, s)) << s;
    }
    const double expected = 440 * std::pow(2.0, s / 12.0);
    // Skipping 5000 frames at each end needs more than 10000 frames; the shortest case, 22050,
    // leaves 12050 to measure.
    const auto fit = tone_fit::Measure(left.data() + 5000, left.size() - 10000, 44100, {expected}, 0.004);
    EXPECT_NEAR(fit.frequencies[0] / expected, 1.0, 0.002) << s;
    EXPECT_NEAR(fit.amplitudes[0], 16000 / 32768.0, 0.06) << s;
  }
}

TEST_F(PitchShift, NoShiftIsTheIdentityWhateverTheLengthSetting) {
  const auto format = Float32(2);
  const auto input = plugin_checks::Signal(format, 10000, 0.7);
  for (const int same : {0, 1}) {
    const auto run = Shift(format, input, 0, same);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.bytes, input);
    // Ten records match blocks of 1024 frames: nine full ones make 9216 and the tenth carries the
    // last 784. The identity thus neither splits nor merges blocks, nor adds one at the end.
    EXPECT_EQ(run.records.size(), 10u);
  }
}

TEST_F(PitchShift, ResamplingAloneGivesTheShiftedLength) {
  const auto tone = engine_runs::Tone(20000, 2, 44100, 300, 0.5);
  // 35 and -36 are the ends of the range that the setter allows. The length must match exactly
  // here, as no engine takes part.
  for (const int s : {12, -36, 35, -1}) {
    const auto run = Shift(Float32(2), BytesOf(tone), s, 0);
    ASSERT_EQ(run.ran, S_OK);
    // A stereo float frame is 8 bytes.
    EXPECT_EQ(run.bytes.size() / 8, Resampled(20000, s)) << s;
  }
}

TEST_F(PitchShift, ClampsItsFields) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  const auto fresh = Settings(params.Get());
  EXPECT_EQ(fresh.semitones, 0);
  EXPECT_EQ(fresh.sameLength, 1);
  const struct {
    // The same number goes to both setters: the shift is held to -36..35 and the length setting to
    // -1..1, sign kept. So 40 gives 35 and 1, and 5 gives 5 and 1.
    int in, semitones, sameLength;
  } cases[] = {{40, 35, 1}, {-40, -36, -1}, {5, 5, 1}, {-5, -5, -1}, {0, 0, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    params->SetSemitones(c.in);
    params->SetSameLength(c.in);
    // 99 lies outside both ranges, so a getter that writes nothing fails the comparison.
    int semitones = 99, same = 99;
    params->GetSemitones(&semitones);
    params->GetSameLength(&same);
    EXPECT_EQ(semitones, c.semitones) << c.in;
    EXPECT_EQ(same, c.sameLength) << c.in;
  }
  // SetParams must clamp like the single setters: 100 becomes 35 and -7 becomes -1.
  const PitchShiftSettings wild{100, -7};
  ASSERT_EQ(params->SetParams(&wild), S_OK);
  EXPECT_EQ(Settings(params.Get()).semitones, 35);
  EXPECT_EQ(Settings(params.Get()).sameLength, -1);
  EXPECT_EQ(params->SetPreviewMode(5), S_OK);

  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // Saving with TRUE clears the dirty flag. Setting the values the filter already holds must leave
  // it clear; the change from 35 to 34 must raise it.
  SavedRecord(persist.Get(), TRUE);
  params->SetSemitones(35);
  params->SetSameLength(-1);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetSemitones(34);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(PitchShift, OffersSevenPresets) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 7);
  const struct {
    const char16_t* name;
    int semitones;
  } rows[] = {{u"Default", 0}, {u"+1 Octave", 12}, {u"+5th", 7}, {u"+Major 3rd", 4}, {u"-Major 3rd", -4}, {u"-5th", -7}, {u"-1 Octave", -12}};
  // Going backwards puts "Default" after "+1 Octave", so its 0 has to replace a 12 and can't be
  // mistaken for a new filter's value.
  for (int i = 6; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), rows[i].name);
    // The length setting is cleared first, so the 1 read below must come from the preset.
    params->SetSameLength(0);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    EXPECT_EQ(Settings(params.Get()).semitones, rows[i].semitones);
    EXPECT_EQ(Settings(params.Get()).sameLength, 1);
  }
  WCHAR name[64];
  // The indices just outside 0..6, one on each side.
  for (const int bad : {7, -1}) {
    EXPECT_EQ(presets->GetPresetName(bad, name, 64), E_INVALIDARG);
    EXPECT_EQ(presets->ApplyPreset(bad), E_INVALIDARG);
  }
}

TEST_F(PitchShift, SavesItsTwentyEightByteRecordAndRefusesOthers) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  const PitchShiftSettings s{-7, 0};
  ASSERT_EQ(params->SetParams(&s), S_OK);
  auto other = MakeFilter();
  // The second filter loads the first one's record and saves it again. Equal bytes also cover the
  // four after the shift, which aren't looked at one by one.
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 28u);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(saved[0], 28);
  // The interface's ID fills bytes 4 to 19, so the shift starts at byte 20.
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_IPitchShiftParams, 16), 0);
  int32_t semitones = 0;
  std::memcpy(&semitones, saved.data() + 20, 4);
  EXPECT_EQ(semitones, -7);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 28u);
  // The first record has the right ID but the wrong size, the second the right size but another
  // ID; either fault alone must be enough for a refusal.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(52, IID_IPitchShiftParams)), E_FAIL);
  const GUID foreign = {0x2A1AF168, 0x57EA, 0x4D08, {0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1}};
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(28, foreign)), E_FAIL);
  // The -7 loaded by the round trip is still there, so a refused record leaves the settings alone.
  EXPECT_EQ(Settings(ParamsOf(other).Get()).semitones, -7);
}

TEST_F(PitchShift, AsksForOutputBuffersOf8Point1TimesTheInputs) {
  // The lowest shift, -36, makes the data eight times as long, and 8.1 leaves a little over. The
  // product is cut to whole bytes: 64 * 8.1 = 518.4 gives 518. An input buffer of 62 bytes is
  // expected to make the connection fail.
  for (const auto& [inputBytes, connects] : {std::pair{1000L, true}, {64L, true}, {62L, false}}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data.assign(2000, 0);
    source->chunkBytes = source->bufferBytes = inputBytes;
    auto filter = MakeFilter();
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get()}), S_OK);
    ASSERT_EQ(graph.Add(sink.Filter(), u"sink"), S_OK);
    EXPECT_EQ(SUCCEEDED(graph.Connect(filter.Get(), sink.Filter())), connects) << inputBytes;
    // Without a connection there is no peer pin whose allocator could be asked.
    if (!connects) continue;
    ComPtr<IPin> peer;
    ASSERT_EQ(FirstPin(filter.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(peer.As(&input), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, static_cast<LONG>(inputBytes * 8.1));
  }
}

// The processor driven directly with `room` frames of output a call and a guard behind them.
std::vector<float> Drive(int s, int same, size_t room) {
  // Returns everything the processor gives, block by block and then from the drain, so that runs
  // with different room can be compared sample by sample.
  const WaveFormat format = Float32(2);
  PitchShiftProcessor p;
  p.SetInputFormat(&format);
  p.SetOutputFormat(&format);
  // 4096 bytes hold 512 stereo float frames, fewer than one block of 1000, so the processor also
  // has to manage with a small intermediate buffer.
  EXPECT_EQ(p.Start(0.0f, s, 4096), S_OK);
  const auto tone = engine_runs::Tone(30000, 2, 44100, 500, 0.5);
  constexpr float kGuard = 4321.0f;
  // Eight spare frames follow the room. Their value is far outside the tone's 0.5 amplitude, so a
  // sample written there shows up in the check at the end.
  std::vector<float> buffer(2 * (room + 8), kGuard), out;
  const auto take = [&](int n) { out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n); };
  for (size_t at = 0; at < 30000; at += 1000) {
    int frames = 1000, made = static_cast<int>(room);
    EXPECT_EQ(p.Process(s, same, false, reinterpret_cast<const BYTE*>(tone.data() + 2 * at), &frames, reinterpret_cast<BYTE*>(buffer.data()), &made), S_OK);
    // The whole block must be taken even when the output room is 50 frames; what doesn't fit has
    // to come out in later calls.
    EXPECT_EQ(frames, 1000);
    take(made);
  }
  // The loop ends on S_FALSE and on a failure as well. The last pass may still carry frames, so
  // they are taken before the condition is tested again.
  for (HRESULT hr = S_OK; hr == S_OK;) {
    int made = static_cast<int>(room);
    hr = p.Process(s, same, true, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &made);
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_TRUE(made > 0 || hr == S_FALSE) << "a drain pass that gives nothing ends the stream";
    take(made);
  }
  for (size_t i = 2 * room; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard) << i;
  return out;
}

TEST(PitchShiftProcessor, SmallOutputRoomChangesNothingAndIsNeverOverrun) {
  // The cases cover engine before resampler, resampler before engine, the resampler alone beyond
  // an octave, and the resampler alone because the length may change.
  for (const auto& [s, same] : {std::pair{7, 1}, {-7, 1}, {-24, 1}, {5, 0}}) {
    const auto roomy = Drive(s, same, 1 << 16);
    const auto tight = Drive(s, same, 50);
    EXPECT_EQ(tight, roomy) << s;
    // Two empty outputs would be equal too. The bound is 15000 frames; the shortest case, 5
    // semitones without kept length, should give about 22500.
    EXPECT_GT(roomy.size(), 2u * 15000) << s;
  }
}

}  // namespace
