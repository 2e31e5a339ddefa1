// The WaveOut renderer: a song of two tracks played through the null device and through ALSA,
// with its positions and level history; pause, restart and stop at any time; its formats.
#include <gtest/gtest.h>

#include <chrono>

#include "common/dsp/speaker_gains.h"
#include "engine/devices/renderer_factory.h"
#include "engine/devices/tests/device_test_support.h"
#include "engine/devices/wave_out_renderer.h"

namespace {

using namespace devtest;

// The check is an EXPECT because gtest's ASSERT macros return without a value and so need a void
// function.
ComPtr<ISoundRenderer> NewRenderer(LONG kind = 0) {
  ComPtr<ISoundRenderer> renderer;
  EXPECT_EQ(CreateSoundRenderer(kind, renderer.ReleaseAndGetAddressOf()), S_OK);
  return renderer;
}

class WaveOutRendererTest : public ::testing::Test {
 protected:
  // Some tests change the backend and the buffer settings, so each test starts by putting them
  // back to these values.
  void SetUp() override {
    UseBackend("null-fast");
    SetText("WaveOutDevice", "");
    SetInt("WaveOutBufferLength", 100);
    SetInt("WaveOutBufferCount", 3);
  }
};

TEST_F(WaveOutRendererTest, ASongReachesTheEndWithRisingPositionsAndLevels) {
  // Each track has n frames, so the song ends at position 2 * n = 22050.
  const int64_t n = 11025;
  ComPtr<IMultiTrack> song = TwoTrackSong(n);
  ComPtr<ISoundRenderer> renderer = NewRenderer();
  ComPtr<IDeviceEventSource> events;
  ASSERT_EQ(renderer->QueryInterface(IID_IDeviceEventSource, events.ReleaseAndGetVoidAddressOf()), S_OK);
  Listener listener;
  // The sink is added before Run, so that the end of a short song on the fast backend cannot pass
  // unheard.
  events->AddEventSink(listener.event, &listener.code);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  EXPECT_EQ(renderer->GetState(), 0);
  {
    // The feeder keeps the tracks read ahead while the device plays. Its block ends before Stop
    // and Close are called below.
    ReadAheadThread feeder(renderer.Get());
    ASSERT_EQ(renderer->Run(), S_OK);
    EXPECT_EQ(renderer->GetState(), 1);
    uint64_t last = 0;
    bool sawLevels = false;
    LONG code = 0;
    // The bound on the loop turns a missing end notification into a failed check below instead of
    // an endless wait.
    for (int i = 0; i < 2000 && code == 0; ++i) {
      code = listener.Next(5);
      const uint64_t position = renderer->GetPosition();
      // Positions may repeat between two polls but must not go back.
      EXPECT_GE(position, last);
      last = position;
      LONG levels[6] = {};
      renderer->GetPeakLevels(levels);
      if (levels[0] > 0) {
        sawLevels = true;
        EXPECT_LE(levels[0], 32767);
        EXPECT_EQ(levels[2], levels[0]);  // beyond the channels: the first channel's level
      }
    }
    EXPECT_EQ(code, kNotifyEndOfData);
    // The position has to be read before Close, which sets it back to 0.
    EXPECT_EQ(renderer->GetPosition(), static_cast<uint64_t>(2 * n));
    EXPECT_TRUE(sawLevels);
    EXPECT_EQ(renderer->AllDrained(), 1);
    EXPECT_EQ(renderer->AllReachedEnd(), 1);
  }
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(renderer->Close(), S_OK);
  EXPECT_EQ(renderer->GetPosition(), 0u);
  // The sink points at the listener's event and code. The listener is declared after the renderer
  // and so is destroyed first, which is why the sinks are removed here.
  events->RemoveAllSinks();
}

TEST_F(WaveOutRendererTest, PauseRestartAndStopAtAnyTime) {
  UseBackend("null");  // real time, so that the calls land mid-play
  ComPtr<IMultiTrack> song = TwoTrackSong(44100);
  ComPtr<ISoundRenderer> renderer = NewRenderer();
  // Before a song or a device: nothing to do, and the state stays.
  EXPECT_EQ(renderer->Run(), S_OK);
  EXPECT_EQ(renderer->GetState(), 0);
  EXPECT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->Stop(), S_OK);
  // Run, Pause and Stop succeed without a song, but Open fails, because there is no song to take a
  // format from.
  EXPECT_EQ(renderer->Open(), E_FAIL);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  ReadAheadThread feeder(renderer.Get());
  // Pause is a toggle: it takes state 0 or 1 to 3, and state 3 back to 1.
  EXPECT_EQ(renderer->Pause(), S_OK);  // from open: paused
  EXPECT_EQ(renderer->GetState(), 3);
  EXPECT_EQ(renderer->Pause(), S_OK);  // resumes
  EXPECT_EQ(renderer->GetState(), 1);
  for (int i = 0; i < 3; ++i) {
    Sleep(30);
    ASSERT_EQ(renderer->Pause(), S_OK);
    EXPECT_EQ(renderer->GetState(), 3);
    const uint64_t paused = renderer->GetPosition();
    Sleep(40);
    // 441 frames are 10 ms at 44100. The subtraction is unsigned, so a position that moved back
    // would wrap to a huge value and fail as well.
    EXPECT_LE(renderer->GetPosition() - paused, 441u) << "a paused device stays put";
    // Run also resumes from a pause, so each round of the loop starts from the playing state.
    ASSERT_EQ(renderer->Run(), S_OK);
    EXPECT_EQ(renderer->GetState(), 1);
  }
  Sleep(30);
  EXPECT_GT(renderer->GetPosition(), 0u);
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(renderer->GetState(), 0);
  // A flush goes back to the start; a run plays again.
  EXPECT_EQ(renderer->Flush(), S_OK);
  EXPECT_EQ(renderer->GetPosition(), 0u);
  EXPECT_EQ(renderer->Run(), S_OK);
  Sleep(30);
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(renderer->Close(), S_OK);
  // A second Close finds nothing open and still succeeds.
  EXPECT_EQ(renderer->Close(), S_OK);
}

TEST_F(WaveOutRendererTest, NoTracksEndAtOnce) {
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ISoundRenderer> renderer = NewRenderer();
  Listener listener;
  ComPtr<IDeviceEventSource> events;
  renderer->QueryInterface(IID_IDeviceEventSource, events.ReleaseAndGetVoidAddressOf());
  events->AddEventSink(listener.event, &listener.code);
  // With no song set, the questions about the tracks are answered with 1, since no track can say
  // otherwise.
  EXPECT_EQ(renderer->AllHaveRoom(), 1);
  EXPECT_EQ(renderer->AllDrained(), 1);
  EXPECT_EQ(renderer->ReadAhead(), 1);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  ASSERT_EQ(renderer->Run(), S_OK);
  // No feeder runs here: with no tracks there is nothing to read, and the end is still announced
  // through the sink.
  EXPECT_EQ(listener.Next(), kNotifyEndOfData);
  // The start values are not zero, so that a call which cleared the counters would show in the
  // sum.
  LONG a = 5, b = 6;
  EXPECT_EQ(renderer->GetCounters(&a, &b), S_OK);
  EXPECT_EQ(a + b, 11);
  renderer->Close();
  events->RemoveAllSinks();
}

TEST_F(WaveOutRendererTest, FormatsFollowTheSongAndTheSettings) {
  struct Case {
    WORD songBits;
    DWORD rate;
    LONG priority;
    LONG extensible;
    WORD deviceTag;  // 0xFFFE extensible
    WORD deviceBits;
    WORD blockAlign;
  } cases[] = {
      {16, 44100, 24, 1, WAVE_FORMAT_PCM, 16, 4},        {32, 44100, 24, 1, 0xFFFE, 24, 6},
      {32, 44100, 24, 0, WAVE_FORMAT_PCM, 24, 6},        {32, 44100, 32, 0, WAVE_FORMAT_IEEE_FLOAT, 32, 8},
      {32, 44100, 20, 0, WAVE_FORMAT_PCM, 20, 6},        {16, 96000, 16, 1, 0xFFFE, 16, 4},
      {16, 96000, 16, 0, WAVE_FORMAT_PCM, 16, 4},        {8, 44100, 24, 1, WAVE_FORMAT_PCM, 8, 2},
  };
  // Songs of 8 or 16 bits keep their depth whatever the priority, while 32-bit songs take the
  // depth the priority names. The extensible tag appears when it is enabled and the format goes
  // beyond 16 bits or 44100. Block alignment is two channels of whole bytes: 20 bits take 3 bytes,
  // so 6.
  for (const Case& c : cases) {
    SetInt("WaveOutBitDepthPriority", c.priority);
    SetInt("WaveOutEnableExTensible", c.extensible);
    ComPtr<IMultiTrack> song;
    ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(song->SetFormat(c.songBits, c.rate), S_OK);
    // The class is created directly, not through the factory, because the test reads
    // DeviceFormat() from it.
    ComPtr<CWaveOutRenderer> renderer(new CWaveOutRenderer());
    ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
    ASSERT_EQ(renderer->Open(), S_OK) << c.songBits << " " << c.priority;
    EXPECT_EQ(renderer->DeviceFormat().FormatTag(), c.deviceTag) << c.songBits << " " << c.priority;
    EXPECT_EQ(renderer->DeviceFormat().BitsPerSample(), c.deviceTag == 0xFFFE && c.deviceBits == 20 ? 24 : c.deviceBits);
    EXPECT_EQ(renderer->DeviceFormat().BlockAlign(), c.blockAlign);
    renderer->Close();
  }
  SetInt("WaveOutBitDepthPriority", 16);
  SetInt("WaveOutEnableExTensible", 1);
  SetInt("WaveOutBufferLength", 50);
  SetInt("WaveOutBufferCount", 40);
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<CWaveOutRenderer> renderer(new CWaveOutRenderer());
  renderer->SetMultiTrack(song.Get());
  ASSERT_EQ(renderer->Open(), S_OK);
  // Settings outside the limits are pulled in: a length of 50 is raised to 100 and a count of 40
  // is lowered to 20.
  EXPECT_EQ(renderer->BufferLength(), 100);
  EXPECT_EQ(renderer->BufferCount(), 20);
  renderer->Close();
}

// A 5.1 song mixed down opens the device in stereo; without the mix-down, in six channels.
TEST_F(WaveOutRendererTest, FiveOneSongsOpenAStereoDeviceWhenMixedDown) {
  SetInt("WaveOutBitDepthPriority", 16);
  SetInt("WaveOutEnableExTensible", 1);
  struct Case {
    LONG downMix;
    WORD channels;
    WORD tag;
  };
  // Two channels fit the plain PCM tag, while six need the extensible one. At 16 bits a frame
  // takes 2 bytes per channel, so 4 or 12.
  for (const Case& c : {Case{1, 2, WAVE_FORMAT_PCM}, Case{0, 6, 0xFFFE}}) {
    SCOPED_TRACE(c.downMix);
    SetInt("DownMixOn", c.downMix);
    ComPtr<IMultiTrack> song = TwoTrackSong(2205);
    ASSERT_EQ(song->SetOutputChannels(6), S_OK);
    ComPtr<CWaveOutRenderer> renderer(new CWaveOutRenderer());
    ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
    ASSERT_EQ(renderer->Open(), S_OK);
    EXPECT_EQ(renderer->DeviceFormat().Channels(), c.channels);
    EXPECT_EQ(renderer->DeviceFormat().FormatTag(), c.tag);
    EXPECT_EQ(renderer->DeviceFormat().BlockAlign(), 2 * c.channels);
    renderer->Close();
  }
  // SetUp doesn't touch this setting, so the test turns it off again itself.
  SetInt("DownMixOn", 0);
}

// The real ALSA path: every frame of the song reaches the device, in order, once.
TEST(WaveOutRendererAlsa, TwoTracksPlayCompleteAndInOrderThroughAlsa) {
  const std::string file = vs::testing::TestPath("tap.raw");
  // This test has no fixture, so it makes all its settings itself. The tap device writes what it
  // is given to the file.
  UseTapDevice(file);
  SetText("WaveOutDevice", "vs_tap");
  SetInt("WaveOutBufferLength", 100);
  SetInt("WaveOutBufferCount", 3);
  const int64_t n = 8000;
  ComPtr<IMultiTrack> song = TwoTrackSong(n);
  {
    // The block destroys the renderer before the file is read, so that the file is no longer being
    // written.
    ComPtr<ISoundRenderer> renderer = NewRenderer();
    Listener listener;
    ComPtr<IDeviceEventSource> events;
    renderer->QueryInterface(IID_IDeviceEventSource, events.ReleaseAndGetVoidAddressOf());
    events->AddEventSink(listener.event, &listener.code);
    ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
    ASSERT_EQ(renderer->Open(), S_OK);
    ReadAheadThread feeder(renderer.Get());
    ASSERT_EQ(renderer->Run(), S_OK);
    EXPECT_EQ(listener.Next(), kNotifyEndOfData);
    EXPECT_EQ(renderer->GetPosition(), static_cast<uint64_t>(2 * n));
    renderer->Stop();
    renderer->Close();
    events->RemoveAllSinks();
  }
  const std::vector<int16_t> samples = ReadSamples(file);
  // Two tracks of n frames with two channels make 4 * n = 32000 samples. There may be more,
  // because silence can follow the song.
  ASSERT_GE(samples.size(), static_cast<size_t>(4 * n));
  MixParams params{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};
  // The expected values use the library's own gain function, so this test is about order and
  // completeness and not about the gain law.
  const StereoGains gains = StereoBalanceLaw(params);
  int64_t bad = 0;
  for (int64_t f = 0; f < 2 * n; ++f) {
    const int sign = f < n ? 1 : -1;
    // The ramp gives each frame of a track its own value, and the sign tells the tracks apart:
    // frame 0 is 1000 and 500, frame 7999 has 8999 on the left, and frame 8000 is -1000 and -500.
    // A lost, repeated or swapped frame therefore shows.
    const int16_t left = static_cast<int16_t>(sign * (1000 + (f % n) % 20000));
    const int16_t right = static_cast<int16_t>(left / 2);
    const float l = left / 32768.0f * gains.left, r = right / 32768.0f * gains.right;
    const int el = static_cast<int>(l * 32767.0f), er = static_cast<int>(r * 32767.0f);
    // One step of difference is allowed, because the conversion to float and back may round
    // differently.
    if (std::abs(samples[f * 2] - el) > 1 || std::abs(samples[f * 2 + 1] - er) > 1) {
      // Every bad frame is counted, but just the first five are printed, so that a shift of the
      // whole song doesn't flood the log.
      if (bad++ < 5) ADD_FAILURE() << "frame " << f << ": " << samples[f * 2] << " " << samples[f * 2 + 1] << " want " << el << " " << er;
    }
  }
  EXPECT_EQ(bad, 0);
  // Nothing but silence after the song.
  for (size_t i = 4 * n; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
}

TEST(WaveOutRendererAlsa, ADeviceNameThatDoesNotExistOpensTheDefault) {
  UseBackend("null-fast");
  SetText("WaveOutDevice", "no such device");
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ISoundRenderer> renderer = NewRenderer();
  renderer->SetMultiTrack(song.Get());
  // The device lookup reports an unknown name as not found, yet Open still succeeds, so a stale
  // setting doesn't silence the program.
  EXPECT_EQ(renderer->Open(), S_OK);
  renderer->Close();
  SetText("WaveOutDevice", "");
}

}  // namespace
