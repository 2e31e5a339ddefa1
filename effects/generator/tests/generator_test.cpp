// The generator source filter in real graphs, through the tone generator (the framework's home
// plug-in) made from its library in build/bin: media types, lengths, sample and media times,
// flags, seeking, the dynamic reconnection on a format change, the MS ADPCM output, and the
// persistence frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "dshow/results.h"
#include "effects/generator/tests/generator_runs.h"
#include "effects/interfaces/tone_generator_params.h"
#include "media/acm/acm.h"

namespace {

using namespace effect_harness;
using generator_runs::Output;
using generator_runs::RunInto;
using generator_runs::SamplesOf;
using vs::com::ComPtr;

// GoogleTest builds a new fixture for each test and SetUp creates a new filter, so a test starts
// from the generator's defaults and its settings don't reach the next one.
class GeneratorTest : public generator_runs::GeneratorFixture<IToneGeneratorParams> {
 protected:
  GeneratorTest() : GeneratorFixture("VsFxTone", CLSID_ToneGenerator) {}
  ComPtr<IPin> Pin() { return FirstPin(filter.Get(), PINDIR_OUTPUT); }

};

// The numbers follow from the defaults: 44100 frames at 44100 Hz are 44100 x 10^7 / 44100 =
// 10000000 units of 100 ns, and 8-bit mono makes one byte per frame. The cache holds one second,
// so a single sample carries it all. Media times count frames, not bytes or time units.
TEST_F(GeneratorTest, DefaultsGiveOneSecondInOneSampleWithTimesFromZero) {
  const Output r = RunInto(filter.Get());
  ASSERT_EQ(r.connected, S_OK);
  ASSERT_EQ(r.ran, S_OK);
  EXPECT_EQ(r.code, EC_COMPLETE);
  EXPECT_EQ(r.format.FormatTag(), WAVE_FORMAT_PCM);
  EXPECT_EQ(r.format.Channels(), 1);
  EXPECT_EQ(r.format.BitsPerSample(), 8);
  EXPECT_EQ(r.format.SamplesPerSec(), 44100u);
  ASSERT_EQ(r.bytes.size(), 44100u);
  ASSERT_EQ(r.records.size(), 1u);
  const SampleRecord& s = r.records[0];
  EXPECT_TRUE(s.timed);
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(s.stop, 10000000);
  EXPECT_TRUE(s.mediaTimed);
  EXPECT_EQ(s.mediaStart, 0);
  EXPECT_EQ(s.mediaStop, 44100);
  EXPECT_TRUE(s.discontinuity);
  EXPECT_TRUE(s.syncPoint);
  EXPECT_EQ(r.ends, 1);
}

TEST_F(GeneratorTest, LongerRunsHaveContiguousTimesAndFlagOnlyTheFirstSample) {
  // 2 s 11800 frames: two whole caches and a short last sample (a whole cache is still computed).
  generator_runs::SetFormat(params.Get(), 44100, 16, 2, 100000);
  const Output r = RunInto(filter.Get());
  ASSERT_EQ(r.ran, S_OK);
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.bytes.size(), 100000u * 4);
  EXPECT_EQ(r.records[2].length, 11800 * 4);
  LONGLONG frames = 0;
  for (size_t i = 0; i < r.records.size(); ++i) {
    const SampleRecord& s = r.records[i];
    EXPECT_EQ(s.discontinuity, i == 0) << i;
    EXPECT_EQ(s.syncPoint, i == 0) << i;
    EXPECT_EQ(s.mediaStart, frames) << i;
    // A frame is 4 bytes here, two channels of 16 bits, so the byte length becomes the frame count
    // that media times are given in.
    frames += s.length / 4;
    EXPECT_EQ(s.mediaStop, frames) << i;
    if (i > 0) {
      EXPECT_EQ(s.start, r.records[i - 1].stop) << "no gap between samples";
      EXPECT_EQ(s.mediaStart, r.records[i - 1].mediaStop);
    }
  }
  EXPECT_EQ(r.records[1].start, 10000000);
  // Times truncate: 11800 x 10^7 / 44100 is 2675736.96, so the stream stops at 22675736. The two
  // whole seconds before it are exact, so truncating the total gives the same figure.
  EXPECT_EQ(r.records[2].stop, 20000000 + 11800LL * 10000000 / 44100);
  // The phase runs on across samples: the first frame of the second sample continues the wave.
  const auto v = SamplesOf<int16_t>(r.bytes);
  // The channels are interleaved, so index 2 * 44100 is the first channel of frame 44100, which
  // lies exactly one second into the tone. The factor is the synth's own constant, so that test
  // and code round alike.
  EXPECT_EQ(v[2 * 44100], static_cast<int16_t>(32767 * std::sin(440 * 6.283185308 * 1.0)));
}

// Fill returns 0 bytes as soon as the position has reached the length, here on the first call. The
// sink must still get its end of stream, or the graph would never complete.
TEST_F(GeneratorTest, LengthZeroEndsAtOnceWithoutASample) {
  ASSERT_EQ(params->SetLength(0), S_OK);
  const Output r = RunInto(filter.Get());
  ASSERT_EQ(r.ran, S_OK);
  EXPECT_EQ(r.code, EC_COMPLETE);
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.ends, 1);
}

// One filter goes through four graphs in turn, so this also shows that each run starts again at
// frame 0: without the reset, the later runs would find the length already used up. 4410 frames
// are a tenth of a second, which keeps the clocked runs short.
TEST_F(GeneratorTest, RunsIntoTheNullRendererAndWithTheGraphsClock) {
  ASSERT_EQ(params->SetLength(4410), S_OK);
  for (bool clock : {false, true}) {
    const Output n = generator_runs::RunIntoNull(filter.Get(), clock);
    EXPECT_EQ(n.ran, S_OK) << clock;
    EXPECT_EQ(n.code, EC_COMPLETE) << clock;
    const Output c = RunInto(filter.Get(), clock);
    EXPECT_EQ(c.code, EC_COMPLETE) << clock;
    EXPECT_EQ(c.bytes.size(), 4410u) << clock;
  }
}

TEST_F(GeneratorTest, OffersOneTypeAndAcceptsOnlyThatOne) {
  generator_runs::SetFormat(params.Get(), 22050, 16, 2, 100);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(Pin()->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
  // 18 bytes are a whole WAVEFORMATEX, its cbSize field included, even for plain PCM.
  ASSERT_EQ(mt->cbFormat, 18u);
  const WaveFormat f = WaveFormat::FromBytes(mt->pbFormat, 18);
  EXPECT_EQ(f.FormatTag(), WAVE_FORMAT_PCM);
  EXPECT_EQ(f.Channels(), 2);
  EXPECT_EQ(f.SamplesPerSec(), 22050u);
  EXPECT_EQ(f.BitsPerSample(), 16);
  EXPECT_EQ(f.BlockAlign(), 4);
  EXPECT_EQ(f.AvgBytesPerSec(), 88200u);
  EXPECT_EQ(Pin()->QueryAccept(mt), S_OK);
  // Flips one bit in each byte of the format block in turn, so a comparison that skips a field,
  // even cbSize, would show up. The second XOR puts the byte back, so that just one byte differs
  // at a time.
  for (ULONG i = 0; i < mt->cbFormat; ++i) {
    mt->pbFormat[i] ^= 0x40;
    EXPECT_EQ(Pin()->QueryAccept(mt), S_FALSE) << "byte " << i;
    mt->pbFormat[i] ^= 0x40;
  }
  AM_MEDIA_TYPE* more = nullptr;
  EXPECT_EQ(types->Next(1, &more, nullptr), S_FALSE);
  // Next allocates both the structure and its format block for the caller, and DeleteMediaType
  // frees the two together.
  DeleteMediaType(mt);
}

TEST_F(GeneratorTest, FormatSettersRefuseWhatNoStreamCanCarry) {
  generator_runs::SetFormat(params.Get(), 48000, 16, 2, 96000);
  // Pointers to member functions let one loop drive four setters. STDMETHODCALLTYPE belongs to the
  // pointer's type and has to match the interface's declaration.
  struct Case {
    HRESULT (STDMETHODCALLTYPE IToneGeneratorParams::*set)(int);
    int value;
  } refused[] = {{&IToneGeneratorParams::SetSampleRate, 0},   {&IToneGeneratorParams::SetSampleRate, -44100},
                 {&IToneGeneratorParams::SetBitsPerSample, 24}, {&IToneGeneratorParams::SetBitsPerSample, 0},
                 {&IToneGeneratorParams::SetChannels, 0},       {&IToneGeneratorParams::SetChannels, -2},
                 {&IToneGeneratorParams::SetOutputFormat, 2},   {&IToneGeneratorParams::SetOutputFormat, -1}};
  for (const Case& c : refused) EXPECT_EQ((params.Get()->*c.set)(c.value), E_INVALIDARG) << c.value;
  // The output format starts at -1, since its expected value is 0 and a getter that wrote nothing
  // would otherwise pass. The reads prove that a refused value leaves the earlier setting in place
  // rather than being clamped or reset.
  int rate = 0, bits = 0, channels = 0, output = -1;
  params->GetSampleRate(&rate);
  params->GetBitsPerSample(&bits);
  params->GetChannels(&channels);
  params->GetOutputFormat(&output);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(output, 0);
  EXPECT_EQ(params->SetOutputFormat(1), S_OK);
  EXPECT_EQ(params->SetOutputFormat(0), S_OK);
  params->GetOutputFormat(&output);
  EXPECT_EQ(output, 0);
}

// The length is kept in frames, so a change of rate alone changes the duration. 1000 frames at
// 44100 Hz are 226757.37 units, truncated to 226757; one frame at 8000 Hz is exactly 1250. The
// parameter interface and the seeking interface must agree.
TEST_F(GeneratorTest, DurationIsTheLengthInHundredNanosecondUnits) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(filter.As(&seeking), S_OK);
  EXPECT_EQ(params->GetDuration(nullptr), E_INVALIDARG);
  struct Case {
    LONGLONG frames;
    int rate;
    REFERENCE_TIME duration;
  } cases[] = {{88200, 44100, 20000000}, {1000, 44100, 226757}, {1, 8000, 1250}, {0, 44100, 0}};
  for (const Case& c : cases) {
    params->SetLength(c.frames);
    params->SetSampleRate(c.rate);
    // Both start at -1 so that the case of length 0 proves a zero was written.
    REFERENCE_TIME d = -1, s = -1;
    EXPECT_EQ(params->GetDuration(&d), S_OK);
    EXPECT_EQ(d, c.duration) << c.frames;
    EXPECT_EQ(seeking->GetDuration(&s), S_OK);
    EXPECT_EQ(s, c.duration) << c.frames;
  }
  DWORD caps = 0;
  seeking->GetCapabilities(&caps);
  EXPECT_TRUE(caps & AM_SEEKING_CanGetCurrentPos);
  EXPECT_TRUE(caps & AM_SEEKING_CanGetDuration);
  LONGLONG current = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);
}

TEST_F(GeneratorTest, PinIsNumberOneAndThePageListHasTheTonePage) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(u"1", pin.ReleaseAndGetAddressOf()), S_OK);
  // Compares interface pointers: FindPin must hand out the same pin object that enumeration gives,
  // not another one for the same id.
  EXPECT_EQ(pin.Get(), Pin().Get());
  for (const char16_t* id : {u"0", u"2", u"Output", u""}) {
    EXPECT_EQ(filter->FindPin(id, pin.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);
  }
  LPWSTR id = nullptr;
  ASSERT_EQ(Pin()->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"1");
  // QueryId allocates the string with the COM task allocator and the caller frees it; the page
  // list below follows the same rule.
  CoTaskMemFree(id);
  PIN_INFO info{};
  Pin()->QueryPinInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Tone Stream");
  // QueryPinInfo adds a reference to the filter it returns. Without this Release the filter would
  // outlive the test.
  if (info.pFilter) info.pFilter->Release();
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_TonePropertyPage);
  CoTaskMemFree(list.pElems);
}

// Seeks after the first end of stream while the graph is still running, since the streaming thread
// has to be there to act on it. The sink keeps what it captured before the flush, so both passes
// lie one after the other: 2 x 12000 mono samples.
TEST_F(GeneratorTest, ASeekRestartsTheSoundAtFrameZero) {
  generator_runs::SetFormat(params.Get(), 8000, 16, 1, 12000);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(filter.As(&seeking), S_OK);
  // Half a second, which would be frame 4000 at 8000 Hz. The comparison at the end demands frame 0
  // all the same: the target position only triggers a restart.
  LONGLONG start = 5000000;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // The running thread flushes and plays again from the start, to a second end of stream.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink->EndsOfStream() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  graph.Stop();
  ASSERT_EQ(sink->EndsOfStream(), 2);
  const auto v = SamplesOf<int16_t>(sink->Bytes());
  ASSERT_EQ(v.size(), 24000u);
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 12000, v.begin() + 12000)) << "the same sound from frame 0 again";
}

// Three seconds make three samples of one cache each. The change of channels must not lose or
// repeat frames: all three samples stay 44100 frames long, and only the bytes per frame go from 2
// to 4.
TEST_F(GeneratorTest, AChannelChangeWhileRunningReconnectsBeforeTheNextBuffer) {
  generator_runs::SetFormat(params.Get(), 44100, 16, 1, 3 * 44100);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf())), S_OK);
  // Paused, the sink holds the first buffer: the change comes between it and the next.
  control->Pause();
  OAFilterState state = 0;
  // Pausing completes in the background. S_OK, rather than the intermediate state code, means that
  // the sink has its first buffer, so the new channel count can't slip in ahead of the mono
  // sample.
  ASSERT_EQ(control->GetState(5000, &state), S_OK);
  ASSERT_EQ(params->SetChannels(2), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  graph.Stop();
  const auto records = sink->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].format.Channels(), 1);
  EXPECT_EQ(records[0].length, 44100 * 2);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(records[i].format.Channels(), 2) << i;
    EXPECT_EQ(records[i].length, 44100 * 4) << i;
  }
  // The discontinuity flag otherwise marks only the first sample of a run, so here it tells the
  // two connections apart.
  EXPECT_TRUE(records[1].discontinuity) << "a new connection starts a new stream";
  EXPECT_EQ(sink->Format().Channels(), 2);
}

TEST_F(GeneratorTest, StoppingAStreamingGraphEndsItsThread) {
  // One hour at 44100 Hz, 158760000 frames, far more than the test will wait for.
  ASSERT_EQ(params->SetLength(3600LL * 44100), S_OK);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
  LONG code = 0;
  // With the clock the sink takes one second per sample: an hour never ends by itself here.
  EXPECT_EQ(generator_runs::RunWithClock(graph, &code, 300), E_ABORT);
  EXPECT_EQ(graph.Stop(), S_OK);
  // The second sample is due only at one second and the wait gave up after 0.3 s, so at most one
  // sample was played and one was waiting for its time. Stop has to wake a thread held up in that
  // wait.
  EXPECT_LE(sink->Records().size(), 2u);
}

// Decodes MS ADPCM `data` in `format` to 16-bit PCM with the compression manager.
std::vector<int16_t> DecodeAdpcm(const std::vector<BYTE>& format, const std::vector<BYTE>& data) {
  // Mono, 44100 Hz, 16 bits, so 2 bytes per frame and 88200 per second. The decoder changes only
  // the coding, so `format` must have this same rate and channel count.
  WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  HACMSTREAM stream = nullptr;
  // acmStreamOpen takes a pointer to non-const. The copy keeps the whole block, because the ADPCM
  // fields that follow the WAVEFORMATEX are needed for decoding.
  std::vector<BYTE> source = format;
  if (acmStreamOpen(&stream, nullptr, reinterpret_cast<WAVEFORMATEX*>(source.data()), &pcm, nullptr, 0, 0,
                    ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
    // An empty result makes the caller's size check fail, so an error needs no other report.
    return {};
  }
  DWORD out = 0;
  acmStreamSize(stream, static_cast<DWORD>(data.size()), &out, ACM_STREAMSIZEF_SOURCE);
  std::vector<BYTE> in = data;
  std::vector<BYTE> decoded(out);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = static_cast<DWORD>(in.size());
  h.pbDst = decoded.data();
  h.cbDstLength = out;
  acmStreamPrepareHeader(stream, &h, 0);
  // BLOCKALIGN converts whole blocks only, and END makes the codec give out what it still holds.
  // The result is kept until the header is unprepared and the stream closed, so a failed
  // conversion is cleaned up as well.
  const MMRESULT mm = acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
  acmStreamUnprepareHeader(stream, &h, 0);
  acmStreamClose(stream, 0);
  if (mm != MMSYSERR_NOERROR) return {};
  // acmStreamSize gave an estimate for the buffer; without this cut, unused bytes at the end would
  // count as decoded samples.
  decoded.resize(h.cbDstLengthUsed);
  return SamplesOf<int16_t>(decoded);
}

// The same filter first makes the tone as PCM, which then serves as the reference for the decoded
// ADPCM. Both runs start at frame 0, so the two can be compared sample by sample without aligning
// them.
TEST_F(GeneratorTest, AdpcmOutputDecodesBackCloseToThePcmTone) {
  generator_runs::SetFormat(params.Get(), 44100, 16, 1, 44100);
  params->SetAmplitude(50);
  const Output plain = RunInto(filter.Get());
  ASSERT_EQ(plain.ran, S_OK);
  ASSERT_EQ(params->SetOutputFormat(1), S_OK);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(Pin()->ConnectionMediaType(&mt), S_OK);
  // The format is copied whole before FreeMediaType releases its block. `mt` itself is on the
  // stack, so DeleteMediaType would be wrong here.
  const std::vector<BYTE> format(mt.pbFormat, mt.pbFormat + mt.cbFormat);
  FreeMediaType(mt);
  // Reads just the WAVEFORMATEX at the front; the decoder gets the full block.
  const WaveFormat f = WaveFormat::FromBytes(format.data(), 18);
  EXPECT_EQ(f.FormatTag(), WAVE_FORMAT_ADPCM);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  graph.Stop();
  const auto records = sink->Records();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) EXPECT_LE(r.length, f.BlockAlign()) << "one block per sample";
  for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].start, records[i - 1].stop);
  const auto pcm = SamplesOf<int16_t>(plain.bytes);
  const auto decoded = DecodeAdpcm(format, sink->Bytes());
  ASSERT_GE(decoded.size(), pcm.size()) << "the last block is padded";
  double signal = 0, noise = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    signal += static_cast<double>(pcm[i]) * pcm[i];
    // The difference is taken in double because two 16-bit samples can lie up to 65535 apart, and
    // the square of that overflows an int.
    noise += (static_cast<double>(decoded[i]) - pcm[i]) * (static_cast<double>(decoded[i]) - pcm[i]);
  }
  // The floor of 1 avoids a division by zero if the decoded samples match exactly. At half scale
  // the tone has an RMS of about 11585, so the limit of 25 dB allows an RMS error of about 650.
  const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
  // MS ADPCM keeps a 440 Hz tone at half scale some 30 dB above its error.
  EXPECT_GT(snr, 25.0) << snr;
  RecordProperty("adpcm_snr_db", std::to_string(snr));
}

TEST_F(GeneratorTest, AdpcmOfMoreChannelsThanTheCodecTakesIsRefused) {
  params->SetChannels(6);
  params->SetBitsPerSample(16);
  // The setter accepts ADPCM for six channels, as it checks only the format number. The refusal
  // comes later, when a media type is asked for, and the connection then fails for want of a type
  // to offer.
  ASSERT_EQ(params->SetOutputFormat(1), S_OK);
  CMediaType mt;
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(Pin()->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* offered = nullptr;
  EXPECT_NE(types->Next(1, &offered, nullptr), S_OK) << "the compression manager suggests no format";
  if (offered) DeleteMediaType(offered);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  EXPECT_TRUE(FAILED(graph.Chain({filter.Get(), sink.Filter()})));
}

// Persistence frame ------------------------------------------------------------------------------

TEST_F(GeneratorTest, TheRecordHasTheVersionHeaderAndItsFields) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // An upper bound, not the exact size: the record saved below has 68 bytes.
  EXPECT_EQ(size.QuadPart, 72u);
  CLSID clsid{};
  persist->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_ToneGenerator);
  params->SetWaveform(2);
  params->SetFrequency(1000.5);
  params->SetChannelSelect(7);
  params->SetChannelLayout(1);
  generator_runs::SetFormat(params.Get(), 48000, 16, 2, 0x123456789LL);
  params->SetAmplitude(-12.25);
  // The dirty flag follows the save and not the setters: the changes above leave it clear, and the
  // save called with FALSE leaves it set.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  const auto saved = SavedRecord(persist.Get(), FALSE);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  generator_runs::ExpectedRecord expected;
  // Each value is written with the size of its type, hence the spelled-out integer types. The
  // header's 24 bytes and fields of 4 + 8 + 4 x 4 + 8 + 8 make 68. The channel select of 7 is
  // stored as 1, and the bits per sample are not in the record.
  expected << int32_t{2} << 1000.5 << int32_t{1} << int32_t{1} << int32_t{2} << int32_t{48000} << int64_t{0x123456789LL}
           << -12.25;
  EXPECT_EQ(saved, expected.Bytes());
  EXPECT_EQ(saved.size(), 68u);

  // Loading applies all but the format, which the document sets.
  ComPtr<IPersistStream> otherPersist;
  ComPtr<IToneGeneratorParams> otherParams = Another(&otherPersist);
  ASSERT_TRUE(otherParams && otherPersist);
  ASSERT_EQ(LoadRecord(otherPersist.Get(), saved), S_OK);
  int waveform = 0, channels = 0, rate = 0, layout = 0;
  BYTE select = 0;
  double f = 0, a = 0;
  LONGLONG frames = 0;
  otherParams->GetWaveform(&waveform);
  otherParams->GetFrequency(&f);
  otherParams->GetAmplitude(&a);
  otherParams->GetLength(&frames);
  otherParams->GetChannelSelect(&select);
  otherParams->GetChannelLayout(&layout);
  otherParams->GetChannels(&channels);
  otherParams->GetSampleRate(&rate);
  EXPECT_EQ(waveform, 2);
  EXPECT_EQ(f, 1000.5);
  EXPECT_EQ(a, -12.25);
  EXPECT_EQ(frames, 0x123456789LL);
  EXPECT_EQ(select, 1);
  EXPECT_EQ(layout, 1);
  // The record holds 2 channels and 48000 Hz, yet the second generator keeps its defaults.
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 44100);
}

TEST_F(GeneratorTest, BadHeadersAndShortRecordsAreRefused) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  params->SetFrequency(1234);
  const auto good = SavedRecord(persist.Get());
  // The saved record says 1234 and the live setting 440, so a load that applies the frequency when
  // it should not can be seen.
  params->SetFrequency(440);
  struct Case {
    const char* header;
    HRESULT expected;
  } cases[] = {{"00000000002 ", E_FAIL}, {"-0000000001 ", E_FAIL}, {"0000000000x1", VFW_E_INVALID_FILE_FORMAT},
               {"abc         ", VFW_E_INVALID_FILE_FORMAT}};
  // Each bad header is put in front of valid fields, so only the header can cause the refusal. One
  // that reads as a number other than 1 gives E_FAIL, one that doesn't read as a number gives the
  // file format error. The good header takes up 24 bytes, 12 characters of 2 bytes.
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = generator_runs::ExpectedRecord(c.header).Bytes();
    bytes.insert(bytes.end(), good.begin() + 24, good.end());
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(stream.Get()), c.expected) << c.header;
    ULARGE_INTEGER at{};
    stream->Seek(zero, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 24u) << "the header is read, the record is not";
  }
  // A record that ends inside the frequency applies what came before it and reports the failure.
  std::vector<BYTE> shortRecord(good.begin(), good.begin() + 24 + 4 + 3);
  EXPECT_TRUE(FAILED(LoadRecord(persist.Get(), shortRecord)));
  double f = 0;
  params->GetFrequency(&f);
  EXPECT_EQ(f, 440.0) << "the field whose read failed keeps its value";
  // So is a stored length the engine can't play, before any field is applied.
  for (const int64_t length : {int64_t{-5}, INT64_MAX}) {
    std::vector<BYTE> badLength = good;
    // The length lies 28 bytes into the fields, after the waveform (4), the frequency (8) and four
    // integers (16), low byte first. The cast to unsigned makes the shifts of -5 take its bit
    // pattern.
    for (int i = 0; i < 8; ++i) badLength[24 + 28 + i] = static_cast<BYTE>(static_cast<uint64_t>(length) >> (8 * i));
    EXPECT_EQ(LoadRecord(persist.Get(), badLength), E_FAIL) << length;
    params->GetFrequency(&f);
    EXPECT_EQ(f, 440.0);
  }
  // A stored waveform outside 0..2 is refused.
  std::vector<BYTE> badWave = good;
  // The waveform is the first field and its low byte comes first, so this one byte makes the
  // stored value 3.
  badWave[24] = 3;
  EXPECT_EQ(LoadRecord(persist.Get(), badWave), E_FAIL);
  // The untouched record still loads, so the refusals came from the altered bytes and left the
  // filter usable.
  EXPECT_EQ(LoadRecord(persist.Get(), good), S_OK);
  params->GetFrequency(&f);
  EXPECT_EQ(f, 1234.0);
}

}  // namespace
