// The audio renderers over the null device: real-time play with the renderer as the graph's clock,
// as fast as possible without a clock, volume, and the null renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/audio_clock.h"
#include "dshow/audio_renderer.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "dshow/null_renderer.h"
#include "dshow/tests/test_filters.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;
using Clock = std::chrono::steady_clock;

// Runs each TEST_P once per renderer class, with a fresh graph each time. SetUp makes the graph,
// Build adds and connects the filters, and PlaySeconds runs the stream to its end.
class AudioRendering : public ::testing::TestWithParam<CLSID> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(graph.As(&events), S_OK);
    ASSERT_EQ(graph.As(&mediaFilter), S_OK);
  }
  // The graph is stopped before its interfaces go, and those are released before COM is shut down.
  // The device setting is put back because one test switches to the fast device.
  void TearDown() override {
    if (control) control->Stop();
    control = nullptr;
    events = nullptr;
    mediaFilter = nullptr;
    renderer = nullptr;
    graph = nullptr;
    CoUninitialize();
    setenv("VS_AUDIO", "null", 1);
  }

  // A source of `frames` frames of 16-bit stereo at 44.1 kHz connected to a renderer of `clsid`.
  void Build(REFCLSID clsid, int64_t frames) {
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.ReleaseAndGetVoidAddressOf()),
              S_OK);
    source->stream->SetFrames(frames);
    ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Renderer"), S_OK);
    ComPtr<IPin> out, in;
    out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
    in.Attach(FirstPin(renderer.Get(), PINDIR_INPUT));
    // A direct connection keeps the graph from inserting other filters between source and
    // renderer.
    ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  }

  // Measures wall time from just before Run until completion, so start-up costs count too. It uses
  // EXPECT because ASSERT needs a function that returns void.
  double PlaySeconds() {
    const auto start = Clock::now();
    EXPECT_EQ(control->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  Held<PcmSource> source;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaFilter> mediaFilter;
  ComPtr<IBaseFilter> renderer;
};

// Slowest a one-second stream may take: a thread-sanitized build on a loaded machine starves the
// feeder now and then, which stretches the run but never shortens it.
#if defined(__SANITIZE_THREAD__)
constexpr double kLatestSecond = 1.5;
#else
constexpr double kLatestSecond = 1.10;
#endif

TEST_P(AudioRendering, PlaysInRealTimeOnItsOwnClock) {
  Build(GetParam(), 44100);  // one second
  // Pausing first makes the graph settle on a clock, which can then be inspected before the timed
  // run.
  ASSERT_EQ(control->Pause(), S_OK);
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(mediaFilter->GetSyncSource(clock.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(clock) << "the renderer is the graph's clock";
  ComPtr<IReferenceClock> own;
  ASSERT_EQ(renderer.As(&own), S_OK);
  EXPECT_EQ(clock.Get(), own.Get());

  // The same second is measured twice, by the system's steady clock and by the renderer's clock,
  // so a clock running at the wrong speed shows even if playback takes the right time.
  REFERENCE_TIME before = 0, after = 0;
  ASSERT_EQ(clock->GetTime(&before), S_OK);
  const double seconds = PlaySeconds();
  ASSERT_EQ(clock->GetTime(&after), S_OK);
  // 44,100 frames at 44.1 kHz last 1 s; the lower bound leaves 30 ms for measuring and buffering
  // differences.
  EXPECT_GT(seconds, 0.97);
  EXPECT_LT(seconds, kLatestSecond);
  const double clockSeconds = static_cast<double>(after - before) / UNITS;
  EXPECT_GT(clockSeconds, 0.97);
  EXPECT_LT(clockSeconds, kLatestSecond);

  // A second run after a stop plays the whole stream again.
  ASSERT_EQ(control->Stop(), S_OK);
  const double again = PlaySeconds();
  EXPECT_GT(again, 0.97);
  EXPECT_LT(again, kLatestSecond);
}

TEST_P(AudioRendering, WithoutAClockAFastDeviceTakesTheStreamAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // The fast null device's buffer feeder laps a DirectSound buffer while it is written.
  if (GetParam() == CLSID_DSoundRender) GTEST_SKIP() << "not under the thread sanitizer";
#endif
  setenv("VS_AUDIO", "null-fast", 1);
  Build(GetParam(), 44100 * 10);  // ten seconds
  // With no sync source nothing paces the stream, so ten seconds of audio have to pass in under
  // two.
  ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
  EXPECT_LT(PlaySeconds(), 2.0);
}

TEST_P(AudioRendering, APauseStopsTheStreamButNotTheClock) {
  Build(GetParam(), 44100);
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(renderer.As(&clock), S_OK);
  // Taken before the first Run, so the total includes the 400 ms pause: 1 s of media plus 0.4 s is
  // about 1.4 s, and the last check asks for more than 1.3 s.
  const auto start = Clock::now();
  ASSERT_EQ(control->Run(), S_OK);
  Sleep(300);
  ASSERT_EQ(control->Pause(), S_OK);
  OAFilterState state = 0;
  // Waits up to 5 s for the transition to finish, as Pause may return before the state is reached.
  ASSERT_EQ(control->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  REFERENCE_TIME t0 = 0, t1 = 0;
  clock->GetTime(&t0);
  Sleep(400);
  clock->GetTime(&t1);
  // 350 ms is 3,500,000 units, a little below the 400 ms slept to allow for timer granularity.
  EXPECT_GE(t1 - t0, 350 * 10000) << "a reference clock runs while the graph is paused";
  LONG code = 0;
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
  // The second of media took the pause longer.
  EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), 1.3);
}

TEST_P(AudioRendering, VolumeAndBalanceKeepTheirRanges) {
  Build(GetParam(), 4410);
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(renderer.As(&audio), S_OK);
  struct Case {
    LONG volume;
    HRESULT volumeResult;
    LONG balance;
    HRESULT balanceResult;
  } cases[] = {{0, S_OK, 0, S_OK},
               {-10000, S_OK, -10000, S_OK},
               {-2000, S_OK, 10000, S_OK},
               {1, E_INVALIDARG, 10001, E_INVALIDARG},
               {-10001, E_INVALIDARG, -10001, E_INVALIDARG}};
  // These follow the last accepted values. The third case leaves -2000 and 10000; the two after it
  // are refused, so the getters must still give -2000 and 10000.
  LONG lastVolume = 0, lastBalance = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(audio->put_Volume(c.volume), c.volumeResult) << c.volume;
    EXPECT_EQ(audio->put_Balance(c.balance), c.balanceResult) << c.balance;
    if (c.volumeResult == S_OK) lastVolume = c.volume;
    if (c.balanceResult == S_OK) lastBalance = c.balance;
    // Neither start value is one the cases store, so a getter that writes nothing is noticed.
    LONG v = 1, b = 1;
    audio->get_Volume(&v);
    audio->get_Balance(&b);
    EXPECT_EQ(v, lastVolume);
    EXPECT_EQ(b, lastBalance);
  }
  // A graph with the volume turned down still plays its stream through.
  ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
  // 4,410 frames are a tenth of a second; the return value is ignored because only completion
  // matters here.
  PlaySeconds();
}

INSTANTIATE_TEST_SUITE_P(Renderers, AudioRendering, ::testing::Values(CLSID_DSoundRender, CLSID_AudioRender),
                         [](const ::testing::TestParamInfo<CLSID>& info) {
                           // Gives the instances readable names in place of indexes.
                           return info.param == CLSID_DSoundRender ? std::string("DirectSound") : std::string("WaveOut");
                         });

// A device whose position the test moves by hand.
struct FakeDevice {
  // Guards both fields, as the clock can ask for the position on another thread while the test
  // moves it.
  std::mutex lock;
  bool playing = false;
  REFERENCE_TIME played = 0;
  // The position is filled in even when stopped; the return value says whether the device is
  // playing.
  bool Position(REFERENCE_TIME* out) {
    std::lock_guard guard(lock);
    *out = played;
    return playing;
  }
  void Set(bool isPlaying, REFERENCE_TIME position) {
    std::lock_guard guard(lock);
    playing = isPlaying;
    played = position;
  }
};

TEST(AudioClock, FollowsTheDeviceWhilePlayingAndTheSystemOtherwiseNeverGoingBack) {
  // Declared before the clock, whose callback refers to it, so that the clock is destroyed first.
  FakeDevice device;
  AudioClock clock([&device](REFERENCE_TIME* played) { return device.Position(played); });
  // Playing: the clock moves exactly as the position does, whatever the wall clock does.
  device.Set(true, 0);
  const REFERENCE_TIME anchored = clock.Now();
  device.Set(true, 5 * UNITS);
  // Exactly 5 s although hardly any real time has passed, which shows that the system clock plays
  // no part while the device plays.
  EXPECT_EQ(clock.Now() - anchored, 5 * UNITS);
  device.Set(true, 5 * UNITS);
  const REFERENCE_TIME held = clock.Now();
  EXPECT_EQ(held - anchored, 5 * UNITS) << "a device that does not move holds the clock";
  // Not playing: the system clock moves it on.
  device.Set(false, 5 * UNITS);
  Sleep(50);
  const REFERENCE_TIME free = clock.Now();
  // 40 ms of the 50 ms slept is the least expected; the wide upper bound tolerates a slow machine.
  EXPECT_GE(free - held, 40 * 10000);
  EXPECT_LT(free - held, 2 * UNITS);
  // A restarted device (its position back at 0) continues from where the clock stands.
  device.Set(true, 0);
  const REFERENCE_TIME restarted = clock.Now();
  EXPECT_GE(restarted, free);
  device.Set(true, UNITS / 2);
  // The half second is added to where the clock stood at the restart. Measured against the old
  // position of 5 s it would have been a step backwards.
  EXPECT_EQ(clock.Now() - restarted, UNITS / 2);
}

TEST(AudioClock, AdvisesFireOnTheClocksTime) {
  FakeDevice device;
  AudioClock clock([&device](REFERENCE_TIME* played) { return device.Position(played); });
  device.Set(true, 0);
  const REFERENCE_TIME now = clock.Now();
  CAMEvent due;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock.AdviseTime(now, UNITS, due, &cookie), S_OK);
  // 100 ms of real time pass while the device stands at 0, so an advice one second ahead must not
  // fire yet.
  EXPECT_FALSE(due.Wait(100)) << "the device has not played the second yet";
  device.Set(true, UNITS);
  EXPECT_TRUE(due.Wait(2000));
  EXPECT_EQ(clock.Unadvise(cookie), S_FALSE) << "a single advice is gone once it fired";

  // A semaphore counts its releases, so two ticks close together are not merged as they would be
  // on an event.
  HANDLE ticks = CreateSemaphore(nullptr, 0, 100, nullptr);
  ASSERT_TRUE(ticks);
  ASSERT_EQ(clock.AdvisePeriodic(clock.Now(), UNITS / 10, ticks, &cookie), S_OK);
  for (int i = 1; i <= 3; ++i) {
    // Each step moves the device one period of 1,000,000 units, to 1.1, 1.2 and 1.3 s, and has to
    // yield a tick.
    device.Set(true, UNITS + i * UNITS / 10);
    EXPECT_EQ(WaitForSingleObject(ticks, 2000), WAIT_OBJECT_0) << i;
  }
  EXPECT_EQ(clock.Unadvise(cookie), S_OK);
  // Removes ticks released before Unadvise, so that the wait below can only see new ones.
  while (WaitForSingleObject(ticks, 0) == WAIT_OBJECT_0) {
  }
  // From 1.3 s to 3 s is 17 periods, so an advice that was still active would tick here.
  device.Set(true, 3 * UNITS);
  EXPECT_EQ(WaitForSingleObject(ticks, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(ticks);

  // A negative base time and a zero period are both invalid arguments.
  EXPECT_EQ(clock.AdviseTime(-1, 0, due, &cookie), E_INVALIDARG);
  EXPECT_EQ(clock.AdvisePeriodic(0, 0, due, &cookie), E_INVALIDARG);
}

// Asks the input pin about formats without connecting it. The inner scope releases the COM
// pointers before CoUninitialize.
TEST(AudioRenderer, RefusesWhatItCannotPlay) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IPin> in;
    in.Attach(FirstPin(renderer.Get(), PINDIR_INPUT));
    struct Case {
      WORD tag;
      WORD channels;
      WORD bits;
      DWORD rate;
      bool accepted;
    } cases[] = {{WAVE_FORMAT_PCM, 2, 16, 44100, true},   {WAVE_FORMAT_PCM, 1, 8, 8000, true},
                 {WAVE_FORMAT_PCM, 6, 24, 96000, true},   {WAVE_FORMAT_IEEE_FLOAT, 2, 32, 48000, true},
                 {WAVE_FORMAT_PCM, 2, 12, 44100, false},  {WAVE_FORMAT_IEEE_FLOAT, 2, 16, 44100, false},
                 {WAVE_FORMAT_PCM, 0, 16, 44100, false},  {WAVE_FORMAT_PCM, 2, 16, 0, false}};
    for (const Case& c : cases) {
      WAVEFORMATEX wf = PcmFormat(c.channels, c.bits, c.rate);
      // Replaces the tag of the PCM header, so the float cases keep the same size fields and
      // differ only in the tag.
      wf.wFormatTag = c.tag;
      CMediaType mt;
      ASSERT_EQ(CreateAudioMediaType(&wf, &mt, TRUE), S_OK);
      // Compares with S_OK because QueryAccept reports a refusal as S_FALSE, which is a success
      // code.
      EXPECT_EQ(in->QueryAccept(&mt) == S_OK, c.accepted) << c.channels << "x" << c.bits << "@" << c.rate;
    }
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    EXPECT_NE(in->QueryAccept(&video), S_OK);
  }
  CoUninitialize();
}

// Streams a minute of data through the renderer and checks that it completes far sooner than it
// would play.
TEST(NullRenderer, TakesAnyStreamAsFastAsItComesWithoutAClock) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.ReleaseAndGetVoidAddressOf()),
              S_OK);
    Held<PcmSource> source;
    source->stream->subtype = MEDIASUBTYPE_RGB24;  // any type at all
    // 2,646,000 frames would take 60 s at 44.1 kHz, so the ten-second bound below fails if the
    // stream is paced in real time.
    source->stream->SetFrames(44100 * 60);
    source->stream->writeSignal = false;
    ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Null"), S_OK);
    ComPtr<IPin> out, in;
    out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
    in.Attach(FirstPin(renderer.Get(), PINDIR_INPUT));
    ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&control);
    graph.As(&events);
    const auto start = Clock::now();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0) << "a minute of media";
    control->Stop();
  }
  CoUninitialize();
}

}  // namespace
}  // namespace vs::dshow::testing
