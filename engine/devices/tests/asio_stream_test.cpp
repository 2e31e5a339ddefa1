// The ASIO render and capture streams over the simulated driver: a song's tracks played through the
// buffer switch, a take recorded into an armed track, and what a switch does when a pipe is short
// (render) or full (capture): it never waits.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "device_test_support.h"
#include "engine/core/engine_entry.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_capture_stream.h"
#include "engine/devices/asio_render_stream.h"
#include "engine/core/instance_interfaces.h"
#include "testing/test_support.h"
#include "platform/audio/tests/asio_sim_support.h"

namespace {

using vs::audio::testing::SimAsio;
using vs::com::ComPtr;

class AsioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Ready()); }
  void TearDown() override {
    device_ = nullptr;
    AsioRemoveCurrentDriver();
    while (EngineInitCount() > 0) EngineUninitialize();
  }
  void Load(const SimAsioConfig& config = SimAsioConfig{}) {
    sim_.configure(&config);
    EngineInitialize(nullptr);
    ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
    ASSERT_EQ(AsioGetCurrentDriver(device_.ReleaseAndGetAddressOf()), S_OK);
  }
  // One buffer switch; the output channel's half it wrote.
  std::vector<float> Switch(LONG channel = 0) {
    const LONG half = sim_.runSwitch(0);
    std::vector<float> out(64);
    std::memcpy(out.data(), sim_.buffer(0, channel, half), 64 * sizeof(float));
    return out;
  }
  SimAsio sim_;
  ComPtr<IAsioDevice> device_;
};

ComPtr<CAsioRenderStream> OpenRender(IMultiTrack* song) {
  ComPtr<CAsioRenderStream> stream(NewAsioRenderStream());
  EXPECT_EQ(stream->SetMultiTrack(song), S_OK);
  EXPECT_EQ(stream->Open(), S_OK);
  return stream;
}

TEST_F(AsioStreamTest, RenderPlaysEveryFrameOfTheSongThenReportsTheEnd) {
  Load();
  constexpr int64_t n = 4000;
  auto song = devtest::TwoTrackSong(n);
  auto stream = OpenRender(song.Get());
  EXPECT_TRUE(sim_.Counters().started);
  EXPECT_EQ(stream->GetState(), 0);
  devtest::Listener listener;
  ASSERT_EQ(stream->AddEventSink(listener.event, &listener.code), S_OK);

  // Open leaves it silent: no mixing and no underrun until Run.
  for (float s : Switch()) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(stream->Underruns(), 0);

  ASSERT_GE(stream->FillAhead(), 0);  // the whole song fits the pipes
  ASSERT_EQ(stream->Run(), S_OK);
  EXPECT_EQ(stream->GetState(), 1);
  std::vector<float> left, right;
  for (int i = 0; i < 2 * n / 64 + 8 && listener.Next(0) == 0; ++i) {
    const LONG half = sim_.runSwitch(0);
    const auto* l = static_cast<const float*>(sim_.buffer(0, 0, half));
    const auto* r = static_cast<const float*>(sim_.buffer(0, 1, half));
    left.insert(left.end(), l, l + 64);
    right.insert(right.end(), r, r + 64);
  }
  EXPECT_EQ(listener.code, kNotifyEndOfData);
  EXPECT_EQ(stream->Underruns(), 0);
  EXPECT_EQ(stream->GetPosition(), static_cast<uint64_t>(2 * n));
  // The first track's frames, then the second's negated, in order, at one constant gain.
  ASSERT_GE(left.size(), static_cast<size_t>(2 * n));
  const float gain = left[0] / (1000.0f / 32768.0f);
  ASSERT_GT(gain, 0.1f);
  for (int64_t f = 0; f < 2 * n; ++f) {
    const float sign = f < n ? 1.0f : -1.0f;
    const float expected = sign * gain * static_cast<float>(1000 + (f % n) % 20000) / 32768.0f;
    ASSERT_NEAR(left[f], expected, 1e-4) << f;
    ASSERT_NEAR(right[f], static_cast<float>(static_cast<int16_t>(sign * (1000 + f % n)) / 2) * gain / 32768.0f, 1e-4)
        << f;
  }
  for (size_t f = 2 * n; f < left.size(); ++f) ASSERT_EQ(left[f], 0.0f);
  LONG peaks[6] = {};
  ASSERT_EQ(stream->GetPeakLevels(peaks), S_OK);
  EXPECT_NEAR(peaks[0], gain * 4999 / 32768 * 32767, 2);
  ASSERT_EQ(stream->GetPeakLevels(peaks), S_OK);
  EXPECT_EQ(peaks[0], 0);

  // The end is reported once.
  Switch();
  Switch();
  EXPECT_EQ(listener.Next(0), 0);
  EXPECT_EQ(stream->Stop(), S_OK);
  EXPECT_FALSE(sim_.Counters().started);
  EXPECT_EQ(stream->Close(), S_OK);
}

TEST_F(AsioStreamTest, RenderShortPipePlaysSilenceAndCountsAnUnderrun) {
  Load();
  auto song = devtest::TwoTrackSong(4000);
  auto stream = OpenRender(song.Get());
  ASSERT_EQ(stream->Run(), S_OK);
  ASSERT_EQ(stream->Run(), S_OK);  // Run on a playing stream keeps it playing
  EXPECT_EQ(stream->GetState(), 1);
  // Nothing read ahead: the switch returns at once with silence instead of waiting for the pipe.
  for (float s : Switch()) ASSERT_EQ(s, 0.0f);
  for (float s : Switch()) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(stream->Underruns(), 2);
  EXPECT_EQ(stream->GetPosition(), 0u + static_cast<uint64_t>(device_->GetSamplePosition()));
  // One block read ahead per player is one buffer: it plays, from the song's first frame.
  ASSERT_GE(stream->ReadAhead(), 0);
  const auto played = Switch();
  EXPECT_EQ(stream->Underruns(), 2);
  EXPECT_GT(played[0], 0.0f);
  EXPECT_NEAR(played[63] / played[0], 1063.0f / 1000.0f, 1e-4);
  for (float s : Switch()) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(stream->Underruns(), 3);

  // Paused and stopped switches neither mix nor count.
  ASSERT_EQ(stream->Pause(), S_OK);
  EXPECT_EQ(stream->GetState(), 3);
  Switch();
  EXPECT_EQ(stream->Underruns(), 3);
  EXPECT_EQ(stream->Close(), S_OK);
}

TEST_F(AsioStreamTest, RenderOpenFailures) {
  auto song = devtest::TwoTrackSong(100);
  {
    // No driver loaded.
    EngineInitialize(nullptr);
    ComPtr<CAsioRenderStream> stream(NewAsioRenderStream());
    ASSERT_EQ(stream->SetMultiTrack(song.Get()), S_OK);
    EXPECT_EQ(stream->Open(), E_FAIL);
    EXPECT_EQ(stream->GetState(), 0);
    EXPECT_EQ(stream->GetPosition(), 0u);
  }
  {
    // A song rate the driver refuses.
    SimAsioConfig config;
    config.rates[0] = 48000;
    config.rates[1] = 0;
    config.rate = 48000;
    sim_.configure(&config);
    ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
    ComPtr<CAsioRenderStream> stream(NewAsioRenderStream());
    ASSERT_EQ(stream->SetMultiTrack(song.Get()), S_OK);
    EXPECT_EQ(stream->Open(), kAsioRateRefused);
    EXPECT_EQ(stream->Close(), S_OK);  // nothing attached: nothing to detach
  }
}

TEST_F(AsioStreamTest, RenderRateChangeToItsOwnRateIsQuiet) {
  Load();
  auto song = devtest::TwoTrackSong(100);
  auto stream = OpenRender(song.Get());
  devtest::Listener listener;
  ASSERT_EQ(stream->AddEventSink(listener.event, &listener.code), S_OK);
  sim_.changeRate(44100);
  EXPECT_EQ(listener.Next(0), 0);
  sim_.message(kAsioResetRequest, 0);
  EXPECT_EQ(listener.Next(0), kAsioResetRequested);
  EXPECT_EQ(stream->Close(), S_OK);
}


std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Input i, frame f of the whole run: an exact float.
float InputValue(LONG i, int64_t f) { return static_cast<float>(i * 100000 + f) / 16777216.0f; }

class AsioCaptureTest : public AsioStreamTest {
 protected:
  void SetUp() override {
    AsioStreamTest::SetUp();
    devtest::SetInt("RecTimerOn", 0);
  }
  // A 32-bit song with one armed track of `channels` taking inputs from `first`.
  ComPtr<IMultiTrack> ArmedSong(LONG first, WORD channels, ComPtr<ITrack>* armed = nullptr) {
    ComPtr<IMultiTrack> song;
    EXPECT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(song->SetFormat(32, 44100), S_OK);
    ComPtr<ITrack> track;
    EXPECT_EQ(song->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), S_OK);
    track->SetInputChannel(first);
    track->SetFlag(kTrackRecordEnabled, 1);
    if (armed) *armed = track;
    return song;
  }
  // Fills every input's next half with its values, then runs the switch.
  void CaptureSwitch(LONG inputs) {
    const LONG half = static_cast<LONG>(switches_ % 2);
    for (LONG i = 0; i < inputs; ++i) {
      auto* samples = static_cast<float*>(sim_.buffer(1, i, half));
      for (int f = 0; f < 64; ++f) samples[f] = InputValue(i, switches_ * 64 + f);
    }
    ASSERT_EQ(sim_.runSwitch(0), half);
    ++switches_;
  }
  int64_t switches_ = 0;
};

TEST_F(AsioCaptureTest, RecordsTheTracksInputsIntoItsFile) {
  SimAsioConfig config;
  config.inputs = 4;
  Load(config);
  ComPtr<ITrack> track;
  auto song = ArmedSong(2, 2, &track);
  ComPtr<CAsioCaptureStream> capture(NewAsioCaptureStream());
  ASSERT_EQ(capture->SetMode(2), S_OK);
  ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(capture->Open(), S_OK);
  EXPECT_EQ(capture->GetState(), 3);  // open: levels flow, nothing is stored
  CaptureSwitch(4);
  EXPECT_EQ(capture->GetRecordedFrames(), 0u);
  ASSERT_EQ(capture->Run(), S_OK);
  EXPECT_EQ(capture->GetState(), 2);
  ComPtr<IEnumStreamInstance> streams;
  ASSERT_EQ(capture->GetRecordedStreams(streams.ReleaseAndGetAddressOf()), S_OK);
  for (int i = 0; i < 20; ++i) CaptureSwitch(4);
  EXPECT_EQ(capture->GetRecordedFrames(), 20u * 64);
  EXPECT_EQ(capture->Overruns(), 0);
  ASSERT_EQ(capture->Stop(), S_OK);
  while (!capture->AllRecordersIdle()) ASSERT_GE(capture->FlushRecorders(), 0);
  uint64_t size = 0;
  ASSERT_EQ(capture->GetRecordedSize(&size), S_OK);
  EXPECT_EQ(size, 20u * 64 * 8);
  ComPtr<IStreamInstance> instance;
  DWORD id = 0;
  ASSERT_EQ(streams->Next(instance.ReleaseAndGetAddressOf(), &id), S_OK);
  LONG trackId = -2;
  track->GetTrackId(&trackId);
  EXPECT_EQ(static_cast<LONG>(id), trackId);
  char dataFile[MAX_PATH] = {};
  instance->GetDataFileName(dataFile, MAX_PATH);
  ASSERT_EQ(capture->Close(), S_OK);
  EXPECT_FALSE(sim_.Counters().started);

  // Inputs 2 and 3, interleaved, from the first switch after Run, bit-exact.
  const auto bytes = ReadBytes(dataFile);
  ASSERT_EQ(bytes.size(), 20u * 64 * 8);
  for (int64_t f = 0; f < 20 * 64; ++f) {
    float pair[2];
    std::memcpy(pair, &bytes[f * 8], 8);
    ASSERT_EQ(pair[0], InputValue(2, 64 + f)) << f;
    ASSERT_EQ(pair[1], InputValue(3, 64 + f)) << f;
  }
}

TEST_F(AsioCaptureTest, FullPipeDropsTheBlockCountsAndReportsOnce) {
  devtest::SetInt("PreBufferLength", 64);  // a pipe of two buffers
  SimAsioConfig config;
  config.inputs = 2;
  Load(config);
  auto song = ArmedSong(0, 2);
  ComPtr<CAsioCaptureStream> capture(NewAsioCaptureStream());
  devtest::Listener listener;
  ASSERT_EQ(capture->AddEventSink(listener.event, &listener.code), S_OK);
  ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(capture->Open(), S_OK);
  ASSERT_EQ(capture->Run(), S_OK);
  CaptureSwitch(2);
  CaptureSwitch(2);
  EXPECT_EQ(capture->Overruns(), 0);
  // The third and fourth blocks find no room: the switch returns instead of waiting.
  CaptureSwitch(2);
  CaptureSwitch(2);
  EXPECT_EQ(capture->Overruns(), 2);
  EXPECT_EQ(listener.Next(0), kNotifyCaptureOverrun);
  EXPECT_EQ(listener.Next(0), 0);
  EXPECT_EQ(capture->GetRecordedFrames(), 128u);
  // The controller writes one block: the next switch is stored again.
  ASSERT_GE(capture->FlushRecorders(), 0);
  CaptureSwitch(2);
  EXPECT_EQ(capture->Overruns(), 2);
  EXPECT_EQ(capture->GetRecordedFrames(), 192u);
  ASSERT_EQ(capture->Stop(), S_OK);
  ASSERT_EQ(capture->Close(), S_OK);
}

TEST_F(AsioCaptureTest, InputChannelsAreCheckedAtBothEnds) {
  SimAsioConfig config;
  config.inputs = 4;
  Load(config);
  struct Case {
    LONG first;
    WORD channels;
    HRESULT open;
  } cases[] = {{-1, 2, kAsioInputsMissing}, {-1, 1, kAsioInputsMissing}, {3, 2, kAsioInputsMissing},
               {4, 1, kAsioInputsMissing}, {2, 2, S_OK},                 {3, 1, S_OK}};
  for (const auto& c : cases) {
    auto song = ArmedSong(c.first, c.channels);
    ComPtr<CAsioCaptureStream> capture(NewAsioCaptureStream());
    ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
    EXPECT_EQ(capture->Open(), c.open) << c.first << "+" << c.channels;
    EXPECT_EQ(capture->Close(), S_OK);
  }
  // An input number outside the device's inputs is refused by the callback itself.
  auto song = ArmedSong(0, 2);
  ComPtr<CAsioCaptureStream> capture(NewAsioCaptureStream());
  ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(capture->Open(), S_OK);
  float half[64] = {};
  EXPECT_EQ(capture->TakeInput(-1, half, ASIOSTFloat32LSB), E_INVALIDARG);
  EXPECT_EQ(capture->TakeInput(4, half, ASIOSTFloat32LSB), E_INVALIDARG);
  EXPECT_EQ(capture->TakeInput(3, half, ASIOSTFloat32LSB), S_OK);
  EXPECT_EQ(capture->Close(), S_OK);

  // No armed track.
  ComPtr<IMultiTrack> empty;
  ASSERT_EQ(CreateMultiTrack(empty.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<CAsioCaptureStream> none(NewAsioCaptureStream());
  EXPECT_EQ(none->SetMultiTrack(empty.Get()), static_cast<HRESULT>(0x83E80840u));
}

}  // namespace
