// The DirectSound renderer: halves written in turn on the buffer's notifications, the end of the
// song reported once, its formats and settings; the renderer factory.
#include <gtest/gtest.h>

#include "audio/tests/audio_test_support.h"
#include "engine/core/engine_entry.h"
#include "engine/devices/direct_sound_renderer.h"
#include "engine/devices/renderer_factory.h"
#include "engine/devices/tests/device_test_support.h"

namespace {

using namespace devtest;

// Each test starts from the same backend, device and buffer length, because settings written by
// one test stay in the store for the next.
class DirectSoundRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The editor starts the engine with its main window: the renderer's cooperative-level window.
    static const bool started = EngineInitialize(vs::audio::testing::CreateMessageWindow()) == S_OK;
    // The static result means the engine is initialised once per process; if that fails, each test
    // of the fixture stops here.
    ASSERT_TRUE(started);
    UseBackend("null");
    SetText("DirectSoundDevice", "");
    SetInt("DirectSoundBufferLength", 200);
  }
};

TEST_F(DirectSoundRendererTest, HalvesAreWrittenInTurnAndTheEndIsReportedOnce) {
  // 6615 frames are one and a half buffer halves, so the tracks meet in the middle of the second
  // half and the song's 13230 frames fill exactly three.
  const int64_t n = 6615;
  ComPtr<IMultiTrack> song = TwoTrackSong(n);
  ComPtr<CDirectSoundRenderer> renderer(new CDirectSoundRenderer());
  ComPtr<IDeviceEventSource> events;
  renderer->QueryInterface(IID_IDeviceEventSource, events.ReleaseAndGetVoidAddressOf());
  Listener listener;
  events->AddEventSink(listener.event, &listener.code);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  // 200 ms at 44100 Hz is 8820 frames: two halves of 4410 frames, 4 bytes each, 35280 bytes in
  // all.
  EXPECT_EQ(renderer->BufferBytes(), 2u * 4u * 4410u);
  {
    // The inner scope joins the feeder before Stop and Close are called on the renderer.
    ReadAheadThread feeder(renderer.Get());
    ASSERT_EQ(renderer->Run(), S_OK);
    EXPECT_EQ(renderer->GetState(), 1);
    uint64_t last = 0;
    LONG code = 0;
    // Next returns 0 on a time-out, so this polls the position about every 5 ms, for some 10
    // seconds at most, until a code arrives.
    for (int i = 0; i < 2000 && code == 0; ++i) {
      code = listener.Next(5);
      const uint64_t position = renderer->GetPosition();
      // A reading may fall behind the highest one by up to one half. The half is added on the left
      // because last - 4410 would wrap around while last is small.
      EXPECT_GE(position + 4410, last) << "positions move forward";
      last = std::max(last, position);
    }
    EXPECT_EQ(code, kNotifyEndOfData);
    // 300 ms is longer than the whole 200 ms buffer, so a repeat at the next half would be caught.
    EXPECT_EQ(listener.Next(300), 0) << "reported once";
  }
  const std::vector<int> halves = renderer->WrittenHalves();
  ASSERT_GE(halves.size(), 4u);  // 2n frames in 4410-frame halves, then a silent one
  for (size_t i = 0; i < halves.size(); ++i) EXPECT_EQ(halves[i], static_cast<int>(i % 2)) << i;
  // The position stops at the song's 13230 frames; the silence written after them is not counted.
  EXPECT_EQ(renderer->GetPosition(), static_cast<uint64_t>(2 * n));
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(renderer->GetState(), 0);
  EXPECT_EQ(renderer->Close(), S_OK);
  // The listener is destroyed before the renderer, so its event and code pointer are withdrawn
  // first.
  events->RemoveAllSinks();
}

TEST_F(DirectSoundRendererTest, PauseAndResume) {
  ComPtr<IMultiTrack> song = TwoTrackSong(44100);
  ComPtr<ISoundRenderer> renderer;
  ASSERT_EQ(CreateSoundRenderer(1, renderer.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(renderer->Run(), S_OK);  // nothing open: nothing happens
  EXPECT_EQ(renderer->GetState(), 0);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  // Declared after the renderer, so its thread is joined before the renderer is released; it keeps
  // filling during Pause, Stop and Close.
  ReadAheadThread feeder(renderer.Get());
  ASSERT_EQ(renderer->Run(), S_OK);
  Sleep(50);
  ASSERT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->GetState(), 3);
  // Pause is a toggle: the second call resumes playing.
  ASSERT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->GetState(), 1);
  Sleep(50);
  EXPECT_GT(renderer->GetPosition(), 0u);
  LONG levels[6] = {};
  EXPECT_EQ(renderer->GetPeakLevels(levels), S_OK);
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(renderer->Close(), S_OK);
}

TEST_F(DirectSoundRendererTest, FormatsAndBufferLengths) {
  // bufferBytes is two halves of whole frames. Lengths are held between 100 and 2000 ms: 50 at
  // 48000 Hz gives 4800 frames of 6 bytes, 28800, and 5000 at 44100 Hz gives 88200 frames of 4
  // bytes. The extensible setting changes the tag at 96000 Hz but not for 16 bits at 44100 Hz.
  struct Case {
    WORD songBits;
    DWORD rate;
    LONG priority, extensible, length;
    WORD tag, bits;
    DWORD bufferBytes;
  } cases[] = {
      {16, 44100, 16, 1, 500, WAVE_FORMAT_PCM, 16, 88200},
      {32, 44100, 16, 1, 500, WAVE_FORMAT_PCM, 16, 88200},
      {16, 96000, 16, 0, 500, WAVE_FORMAT_PCM, 16, 192000},
      {16, 96000, 16, 1, 500, 0xFFFE, 16, 192000},
      {32, 48000, 24, 1, 50, 0xFFFE, 24, 2 * 6 * 2400},
      {16, 44100, 16, 1, 5000, WAVE_FORMAT_PCM, 16, 2 * 4 * 44100},
  };
  for (const Case& c : cases) {
    SetInt("DirectSoundBitDepthPriority", c.priority);
    SetInt("DirectSoundEnableExTensible", c.extensible);
    SetInt("DirectSoundBufferLength", c.length);
    ComPtr<IMultiTrack> song;
    ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(song->SetFormat(c.songBits, c.rate), S_OK);
    ComPtr<CDirectSoundRenderer> renderer(new CDirectSoundRenderer());
    ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
    ASSERT_EQ(renderer->Open(), S_OK) << c.songBits << " " << c.rate;
    EXPECT_EQ(renderer->BufferFormat().FormatTag(), c.tag) << c.songBits << " " << c.rate;
    EXPECT_EQ(renderer->BufferFormat().BitsPerSample(), c.bits);
    EXPECT_EQ(renderer->BufferBytes(), c.bufferBytes) << c.length;
    renderer->Close();
  }
  // SetUp restores the buffer length but not these two, which would otherwise carry over into
  // later tests.
  SetInt("DirectSoundBitDepthPriority", 16);
  SetInt("DirectSoundEnableExTensible", 1);
}

TEST(SoundRendererFactory, KindsAndDeviceExports) {
  // This test has no fixture, so it selects the backend itself.
  UseBackend("null");
  ComPtr<ISoundRenderer> renderer;
  ASSERT_EQ(CreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IDeviceWorker> worker;
  EXPECT_EQ(renderer->QueryInterface(IID_IDeviceWorker, worker.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<ISoundDeviceInfo> info;
  EXPECT_EQ(renderer->QueryInterface(IID_ISoundDeviceInfo, info.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
  ASSERT_EQ(CreateSoundRenderer(1, renderer.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(renderer->QueryInterface(IID_ISoundDeviceInfo, info.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(info->SetDeviceInfo(7), S_OK);
  // A marker address that is compared but never dereferenced: it shows that an unknown kind leaves
  // the out pointer alone instead of clearing it.
  ISoundRenderer* untouched = reinterpret_cast<ISoundRenderer*>(0x1);
  EXPECT_EQ(CreateSoundRenderer(2, &untouched), E_OUTOFMEMORY);
  EXPECT_EQ(untouched, reinterpret_cast<ISoundRenderer*>(0x1));
  ComPtr<ISoundCapture> capture;
  EXPECT_EQ(CreateWaveInCapture(capture.ReleaseAndGetAddressOf()), S_OK);
}

}  // namespace
