/*
 * Tests the built-in effectors: how they register and expose their interfaces, how they forward
 * packets while disabled, and what the equalizer, hiss, hum and crackle effectors do to a signal.
 * The streaming tests put an effector between a source and a sink in a Chain, set it up, and call
 * Run on the sink before the first Push on the source. The sink keeps the packets it receives with
 * their lengths, start positions and end flags, and the checks read those. A sink can also refuse
 * a packet, after which the source has to Offer it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/tests/dsp_test_support.h"
#include "streams/builtin_classes.h"
#include "streams/effectors/crackle_reduction.h"
#include "streams/effectors/graphic_equalizer.h"
#include "streams/effectors/hiss_reduction.h"
#include "streams/effectors/hum_reduction.h"
#include "streams/effectors/pcm_converter.h"
#include "streams/effectors/tests/effector_test_support.h"
#include "streams/stream_manager.h"

namespace {

using effector_test::Chain;
using effector_test::Pin;

// Creates an effector through its factory and returns it as the concrete class. The factory's
// pointer is an IStreamEffector one, so the void pointer must go back to that type before the
// downcast; a direct cast to T would skip any address adjustment between the two.
template <typename T>
T* Make(StreamId id, HRESULT (*create)(DWORD, DWORD, void**)) {
  void* out = nullptr;
  EXPECT_EQ(create(id.lo, id.hi, &out), S_OK);
  return static_cast<T*>(static_cast<IStreamEffector*>(out));
}

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

TEST(EffectorClassesTest, RegisteredInTheirPlacesWithTheirRecords) {
  StreamManager manager(nullptr, nullptr, 0);
  ASSERT_EQ(BuiltinClasses::RegisterAll(manager), S_OK);
  // The built-in order, of the classes that exist.
  const StreamId order[] = {StreamId("VNMANG  "), StreamId("VNSTPN  "), StreamId("VNBSTM  "), StreamId("VNBSTM2 "),
                            StreamId("VNRAFIL "), StreamId("VNRFFIL "), StreamId("VNPACA  "), StreamId("VNPCMC  "),
                            StreamId("VNID3   "), StreamId("V WORK  "), StreamId("VNID3FR "), StreamId("VNWAVFR "),
                            StreamId("VNSINF  "), StreamId("VNLSTIF "), StreamId("VNGEQ   "), StreamId("V ENMOB "),
                            StreamId("V FUNC  "), StreamId("V WORK2 "), StreamId("VNNRHIS "), StreamId("VNNRHUM "),
                            StreamId("VNNRCKL "), StreamId("V CAIS  "), StreamId("V CAOS  ")};
  std::vector<StreamId> expected;
  // A listed class that isn't registered is left out of the expectation. A registered class
  // missing from the list makes the count check fail instead, so a new class needs its place here.
  for (StreamId id : order) {
    if (manager.FindClassInfo(id.lo, id.hi)) expected.push_back(id);
  }
  ASSERT_EQ(static_cast<LONG>(expected.size()), manager.GetClassCount());
  for (LONG i = 0; i < manager.GetClassCount(); ++i) EXPECT_EQ(manager.GetClassInfo(i)->classId, expected[i]) << i;
  struct Record {
    StreamId id;
    DWORD version;
    const char* description;
  } records[] = {
      {kClassPcmConverter, 200, "Velnor Sound Stream PCM Converter"},
      {kClassGraphicEqualizer, 200, "Velnor Sound Stream Graphic Equalizer"},
      {kClassHissReduction, 100, "Velnor Sound Stream Noise reduction effector (Hiss noise)"},
      {kClassHumReduction, 100, "Velnor Sound Stream Noise reduction effector (Hum noise)"},
      {kClassCrackleReduction, 100, "Velnor Sound Stream Noise reduction effector (Crackle noise)"},
  };
  for (const Record& r : records) {
    const StreamClassInfo* info = manager.FindClassInfo(r.id.lo, r.id.hi);
    ASSERT_NE(info, nullptr) << r.id.Text();
    EXPECT_EQ(info->categoryId, kCategoryEffector);
    EXPECT_EQ(info->version, r.version);
    EXPECT_STREQ(info->description, r.description);
    void* made = nullptr;
    // A factory asked for an id other than that of its own class must fail and leave the output
    // pointer null.
    EXPECT_EQ(info->factory(kClassAudioPacket.lo, kClassAudioPacket.hi, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(manager.CreateObject(r.id.lo, r.id.hi, &made), S_OK);
    auto* object = static_cast<IStreamEffector*>(made);
    EXPECT_EQ(object->GetClassId(), r.id.Value());
    object->Release();
  }
}

// Queries for the class id, the stream and the effector interface must give back the created
// pointer itself, while the control interface sits at another address of the same object.
TEST(EffectorContractTest, InterfacesShareOneObject) {
  struct Case {
    StreamId id, control;
    HRESULT (*create)(DWORD, DWORD, void**);
  } cases[] = {{kClassPcmConverter, kInterfaceAttributes, &PcmConverter::Create},
               {kClassGraphicEqualizer, kInterfaceEqualizerControl, &GraphicEqualizer::Create},
               {kClassHissReduction, kInterfaceHissControl, &HissReductionEffector::Create},
               {kClassHumReduction, kInterfaceHumControl, &HumReductionEffector::Create},
               {kClassCrackleReduction, kInterfaceCrackleControl, &CrackleReductionEffector::Create}};
  for (const Case& c : cases) {
    void* made = nullptr;
    ASSERT_EQ(c.create(c.id.lo, c.id.hi, &made), S_OK);
    auto* effector = static_cast<IStreamEffector*>(made);
    void* a = nullptr;
    void* b = nullptr;
    void* d = nullptr;
    void* control = nullptr;
    ASSERT_EQ(effector->QueryInterface(c.id.lo, c.id.hi, &a), S_OK);
    ASSERT_EQ(effector->QueryInterface(kInterfaceStream.lo, kInterfaceStream.hi, &b), S_OK);
    ASSERT_EQ(effector->QueryInterface(kInterfaceEffector.lo, kInterfaceEffector.hi, &d), S_OK);
    EXPECT_EQ(a, made);
    EXPECT_EQ(b, made);
    EXPECT_EQ(d, made);
    ASSERT_EQ(effector->QueryInterface(c.control.lo, c.control.hi, &control), S_OK);
    EXPECT_NE(control, made);
    // Starts out as its own address rather than null, so the check below shows that a refused
    // query leaves the output untouched.
    void* none = &none;
    EXPECT_EQ(effector->QueryInterface(kClassAudioPacket.lo, kClassAudioPacket.hi, &none), E_NOINTERFACE);
    EXPECT_EQ(none, &none);
    auto* object = static_cast<IStreamObject*>(control);
    EXPECT_EQ(object->GetClassId(), c.id.Value());
    // Every reference goes through either interface to the one count.
    for (int i = 0; i < 3; ++i) effector->Release();
    // Creation gives one reference and the four successful queries add four; the refused query
    // adds none. Three releases bring 5 down to 2, so this one returns 1 and the last returns 0.
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(effector->Release(), 0);
  }
}

TEST(EffectorContractTest, DisabledEffectorsPassThePacketItself) {
  const WaveFormat format = Pcm(44100, 16, 2);
  const std::vector<int16_t> data = [] {
    std::vector<int16_t> v(2000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 31);
    return v;
  }();
  for (auto create : {&GraphicEqualizer::Create, &HissReductionEffector::Create, &HumReductionEffector::Create,
                      &CrackleReductionEffector::Create, &PcmConverter::Create}) {
    void* made = nullptr;
    const StreamId ids[] = {kClassGraphicEqualizer, kClassHissReduction, kClassHumReduction, kClassCrackleReduction,
                            kClassPcmConverter};
    for (StreamId id : ids) {
      // The ids are tried in turn until the factory accepts one, since it refuses the ids of the
      // other classes.
      if (SUCCEEDED(create(id.lo, id.hi, &made))) break;
    }
    Chain chain(static_cast<IStreamEffector*>(made), format);
    ASSERT_EQ(chain.sink->Run(), S_OK);
    // The format reaches downstream unchanged.
    ASSERT_NE(chain.sink->Upstream()->Wave(), nullptr);
    EXPECT_EQ(chain.sink->Upstream()->Wave()->Compare(format), 0);
    ASSERT_EQ(chain.source->Push(data.data(), 1000), S_OK);
    ASSERT_EQ(chain.sink->packets.size(), 1u);
    // Pointers are compared here: a disabled effector must forward the source's own packet, not a
    // copy with equal content.
    EXPECT_EQ(chain.sink->packets[0], chain.source->packet);
    EXPECT_EQ(chain.sink->Samples<int16_t>(), data);
    // Positions go to the source unchanged.
    chain.source->durationFrames = 44100;
    StreamPosition duration{kUnitBytes, 0};
    EXPECT_EQ(chain.effector->GetDuration(Pin(chain.effector, kPinOutput), &duration), S_OK);
    // One second of 16-bit stereo: 44100 frames of 4 bytes each, 176400 bytes.
    EXPECT_EQ(duration.value, 44100 * 4);
  }
}

// Runs `frames` frames of a stereo 16-bit tone through an enabled in-place effector; the sink's
// samples of channel 0.
TEST(FilterEffectorsTest, EqualizerBoostsItsBandWithoutTouchingTheInput) {
  GraphicEqualizer* eq = Make<GraphicEqualizer>(kClassGraphicEqualizer, &GraphicEqualizer::Create);
  const WaveFormat format = Pcm(44100, 16, 1);
  Chain chain(eq, format);
  double gains[10] = {0, 0, 0, 0, 0, 6, 0, 0, 0, 0};
  eq->SetBandGains(gains);
  double back[10];
  eq->GetBandGains(back);
  EXPECT_EQ(back[5], 6.0);
  // The level is only set and read back, then returned to 0 so that the measurement below shows
  // the band gain alone.
  eq->SetLevel(30);
  EXPECT_EQ(eq->GetLevel(), 30.0);
  eq->SetLevel(0);
  eq->SetEnabled(1);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  const std::vector<int16_t> tone = dsp_test::Sine16(1000, 44100, 44100, 8000);
  for (size_t at = 0; at < tone.size(); at += 8820) {
    ASSERT_EQ(chain.source->Push(&tone[at], 8820), S_OK);
    // The packet the source sent is left as it was.
    ASSERT_EQ(std::memcmp(chain.source->packet->GetData(), &tone[at], 8820 * 2), 0);
  }
  const std::vector<int16_t> out = chain.sink->Samples<int16_t>();
  ASSERT_EQ(out.size(), tone.size());
  // The first half second is left out so that the filter has settled. A gain of 6 dB is a factor
  // of about 1.995, which takes the amplitude from 8000 to about 15960 and still fits 16 bits.
  EXPECT_NEAR(dsp_test::Db(dsp_test::Amplitude(out, 1000, 44100, 22050, 44100) / 8000), 6.0, 0.05);
}

// Each effector runs once with a willing sink and once with a sink that refuses each packet. If a
// second offer ran the filter again, its state would move on twice and the two outputs would
// differ.
TEST(FilterEffectorsTest, ARefusedPacketIsFilteredOnce) {
  // The same stream through two equalizers, one of whose receivers refuses every packet once.
  const WaveFormat format = Pcm(44100, 16, 2);
  // Read as stereo, 26460 samples are 13230 frames, sent as three packets of 4410.
  const std::vector<int16_t> tone = dsp_test::Sine16(300, 44100, 2 * 13230, 6000);
  std::vector<int16_t> results[2];
  for (int refusing = 0; refusing < 2; ++refusing) {
    // Both passes take the effectors in the same order and join their outputs end to end, so one
    // comparison at the end covers all three.
    for (auto [id, create] : {std::pair{kClassGraphicEqualizer, &GraphicEqualizer::Create},
                              std::pair{kClassHissReduction, &HissReductionEffector::Create},
                              std::pair{kClassHumReduction, &HumReductionEffector::Create}}) {
      void* made = nullptr;
      ASSERT_EQ(create(id.lo, id.hi, &made), S_OK);
      auto* effector = static_cast<IStreamEffector*>(made);
      Chain chain(effector, format);
      if (id == kClassGraphicEqualizer) {
        auto* eq = static_cast<GraphicEqualizer*>(effector);
        double gains[10] = {0, 0, 0, 12, 0, 0, 0, 0, 0, 0};
        eq->SetBandGains(gains);
        eq->SetEnabled(1);
      } else if (id == kClassHissReduction) {
        static_cast<HissReductionEffector*>(effector)->SetLevel(800);
        static_cast<HissReductionEffector*>(effector)->SetEnabled(1);
      } else {
        static_cast<HumReductionEffector*>(effector)->SetWidth(900);
        static_cast<HumReductionEffector*>(effector)->SetEnabled(1);
      }
      ASSERT_EQ(chain.sink->Run(), S_OK);
      for (size_t at = 0; at < tone.size(); at += 2 * 4410) {
        // Armed again before each Push, so that Push reports the packet as not taken and Offer
        // then delivers it.
        chain.sink->refuse = refusing;
        HRESULT result = chain.source->Push(&tone[at], 4410);
        if (refusing) {
          ASSERT_EQ(result, VLS_E_NOT_TAKEN);
          result = chain.source->Offer();
        }
        ASSERT_EQ(result, S_OK);
      }
      const std::vector<int16_t> out = chain.sink->Samples<int16_t>();
      if (!refusing) {
        results[0].insert(results[0].end(), out.begin(), out.end());
      } else {
        results[1].insert(results[1].end(), out.begin(), out.end());
      }
    }
  }
  EXPECT_EQ(results[0], results[1]);
  // Two silent outputs would also be equal, so the result must hold something other than zeros.
  EXPECT_NE(results[0], std::vector<int16_t>(results[0].size(), 0));
}

// The engine's level is a tenth of the control's with a floor of 1: 500 gives 50, while 0 and -40
// both give 1.
TEST(FilterEffectorsTest, HissControlAndEmptyPackets) {
  HissReductionEffector* hiss = Make<HissReductionEffector>(kClassHissReduction, &HissReductionEffector::Create);
  Chain chain(hiss, Pcm(44100, 16, 1));
  EXPECT_EQ(hiss->GetLevel(), 0);
  EXPECT_EQ(hiss->Engine().Level(), 1);
  hiss->SetLevel(500);
  EXPECT_EQ(hiss->GetLevel(), 500);
  EXPECT_EQ(hiss->Engine().Level(), 50);
  hiss->SetLevel(-40);
  EXPECT_EQ(hiss->Engine().Level(), 1);
  hiss->SetLevel(1000);
  hiss->SetEnabled(1);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  // At the control level of 1000 the cutoff is 1/200 of the sample rate: 44100 / 200 = 220.5.
  EXPECT_NEAR(hiss->Engine().Cutoff(), 220.5f, 0.01f);
  // An end packet without data still has to travel downstream, or the sink would not learn that
  // the stream has ended.
  ASSERT_EQ(chain.source->Push(nullptr, 0, true), S_OK);
  ASSERT_EQ(chain.sink->lengths.size(), 1u);
  EXPECT_EQ(chain.sink->lengths[0], 0);
  EXPECT_EQ(chain.sink->ends[0], 1u);
}

// Detection on the first packet replaces the starting 60 Hz by 50 and clears the auto-detect
// setting. Asked directly about a signal with no mains tone, the detector answers 60.
TEST(FilterEffectorsTest, HumAutoDetectionSetsTheFundamentalOnce) {
  HumReductionEffector* hum = Make<HumReductionEffector>(kClassHumReduction, &HumReductionEffector::Create);
  Chain chain(hum, Pcm(44100, 16, 1));
  hum->SetEnabled(1);
  hum->SetAutoDetect(1);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  EXPECT_EQ(hum->Engine().Fundamental(), 60.0f);
  std::vector<int16_t> mains = dsp_test::Sine16(50, 44100, 16384, 3000);
  const std::vector<int16_t> music = dsp_test::Sine16(440, 44100, 16384, 2000);
  for (size_t i = 0; i < mains.size(); ++i) mains[i] = static_cast<int16_t>(mains[i] + music[i]);
  ASSERT_EQ(chain.source->Push(mains.data(), 16384), S_OK);
  EXPECT_EQ(hum->Engine().Fundamental(), 50.0f);
  // Index 19 is the twentieth multiple of the fundamental, 20 * 50 = 1000, so the indices count
  // from zero and the harmonics have moved along with the fundamental.
  EXPECT_EQ(hum->Engine().Frequency(19), 1000.0f);
  EXPECT_EQ(hum->GetAutoDetect(), 0);
  EXPECT_EQ(hum->DetectMainsFrequency(music.data(), 16384), 60);
  hum->SetWidth(3);
  EXPECT_EQ(hum->GetWidth(), 3);
  // The control reads back the 3 it was given, while the engine holds 5.
  EXPECT_EQ(hum->Engine().Width(), 5);
}

TEST(FilterEffectorsTest, HumFinalSectionKeepsTheBandAndCutsAtAThirdOfTheRate) {
  // Above the nineteenth harmonic only the final low-pass acts: flat to 10 kHz, -3 dB at 0.35 fs.
  struct Case {
    double frequency, db, tolerance;
  };
  // At the starting fundamental of 60 Hz, 1000 Hz falls between the multiples 960 and 1020. The
  // last case is 15435 Hz, where -3 dB leaves about 5660 of the 8000.
  for (const Case& c : {Case{1000, 0, 0.5}, Case{10000, 0, 0.5}, Case{0.35 * 44100, -3, 0.15}}) {
    const double frequency = c.frequency;
    // A new effector for each frequency keeps the filter state of one tone out of the next
    // measurement.
    HumReductionEffector* hum = Make<HumReductionEffector>(kClassHumReduction, &HumReductionEffector::Create);
    Chain chain(hum, Pcm(44100, 16, 1));
    hum->SetEnabled(1);
    ASSERT_EQ(chain.sink->Run(), S_OK);
    std::vector<int16_t> tone = dsp_test::Sine16(frequency, 44100, 8820, 8000);
    ASSERT_EQ(chain.source->Push(tone.data(), 8820), S_OK);
    const std::vector<int16_t> out = chain.sink->Samples<int16_t>();
    ASSERT_EQ(out.size(), tone.size());
    EXPECT_NEAR(dsp_test::Db(dsp_test::Amplitude(out, frequency, 44100, 4410, 8820) / 8000), c.db, c.tolerance) << frequency;
  }
}

// A sine with single-sample clicks: for 20000 frames they sit at 3000, 10919 and 18838. The
// highest possible value is 8000 + 9000 = 17000, so adding a click can't overflow.
std::vector<int16_t> WithClicks(size_t frames) {
  std::vector<int16_t> v = dsp_test::Sine16(330, 44100, frames, 8000);
  for (size_t at = 3000; at + 2 < frames; at += 7919) v[at] = static_cast<int16_t>(v[at] + 9000);
  return v;
}

// Input and output only balance over the whole stream: 14000 frames in packets of 700, one packet
// of 6000, and an empty end packet that brings out what the engine still holds.
TEST(CrackleEffectorTest, OutputLagsOneBlockAndTheEndPacketCarriesTheRest) {
  CrackleReductionEffector* crackle = Make<CrackleReductionEffector>(kClassCrackleReduction, &CrackleReductionEffector::Create);
  Chain chain(crackle, Pcm(44100, 16, 1));
  EXPECT_EQ(crackle->GetLevel(), 0);
  crackle->SetLevel(500);
  EXPECT_DOUBLE_EQ(crackle->Engine().GetDeclicker().Threshold(), 7.0);
  crackle->SetEnabled(1);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  const std::vector<int16_t> in = WithClicks(20000);
  // Small packets: fewer frames than half a block.
  size_t at = 0;
  for (; at + 700 <= 14000; at += 700) ASSERT_EQ(chain.source->Push(&in[at], 700), S_OK);
  EXPECT_EQ(chain.sink->lengths[0], 0);  // the first block is still filling
  // A refusal is offered again without feeding the engine twice.
  chain.sink->refuse = 1;
  ASSERT_EQ(chain.source->Push(&in[at], 6000 - 0), VLS_E_NOT_TAKEN);
  ASSERT_EQ(chain.source->Offer(), S_OK);
  at += 6000;
  ASSERT_EQ(chain.source->Push(nullptr, 0, true), S_OK);
  const std::vector<int16_t> out = chain.sink->Samples<int16_t>();
  // Feeding the refused packet twice, or ending without the held frames, would change this total.
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(chain.sink->ends.back(), 1u);
  EXPECT_GT(chain.sink->lengths.back(), 0);
  // Clicks are gone, the rest is the input.
  const std::vector<int16_t> clean = dsp_test::Sine16(330, 44100, 20000, 8000);
  // The tolerance is far below the 9000 of a click, so one left in place fails. An output shifted
  // by a single frame fails too, since the sine moves by up to about 376 per sample.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], clean[i], 200) << i;
  // Each output packet starts where its first frame entered.
  int64_t expectedStart = 0;
  for (size_t i = 0; i < chain.sink->starts.size(); ++i) {
    if (chain.sink->lengths[i] == 0) continue;
    EXPECT_EQ(chain.sink->starts[i], expectedStart) << i;
    // Lengths are in bytes and starts in frames; a mono 16-bit frame takes 2 bytes.
    expectedStart += chain.sink->lengths[i] / 2;
  }
}

}  // namespace
