// The WaveIn capture: a take from the null input lands bit-exact in the armed track's data and
// peak files, alone and while a song plays; its modes, limits and levels.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/null_signal.h"
#include "audio/pcm_format.h"
#include "engine/devices/renderer_factory.h"
#include "engine/devices/tests/device_test_support.h"
#include "engine/devices/wave_in_capture.h"

namespace {

using namespace devtest;

std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the controller's thread does while recording: moves the recorders' data to disk.
class FlushThread {
 public:
  explicit FlushThread(ISoundCapture* capture) : capture_(capture) {
    thread_ = std::thread([this] {
      while (!stop_ || !capture_->AllRecordersIdle()) {
        if (capture_->FlushRecorders() == S_FALSE) Sleep(1);
        if (stop_ && capture_->GetState() == 0 && capture_->AllRecordersIdle()) break;
      }
    });
  }
  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~FlushThread() { Finish(); }

 private:
  ISoundCapture* capture_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The frame of the null signal that a captured 16-bit stereo frame is; -1 when none.
int64_t SignalFrameOf(const BYTE* frame) {
  vs::audio::PcmFormat format{vs::audio::SampleEncoding::SignedInt, 2, 44100, 2, 16, 4};
  BYTE want[4];
  for (int64_t f = 0; f < 4096; ++f) {
    vs::audio::NullSignalFrame(format, static_cast<ULONGLONG>(f), want);
    if (std::memcmp(want, frame, 4) == 0) return f;
  }
  return -1;
}

// Checks a take: every frame follows the one before in the null signal, and the peak file holds
// the minimum and maximum of every channel of every 1024 frames.
void ExpectSignal(const std::string& dataFile, const std::string& peakFile, size_t minimumFrames) {
  const std::vector<BYTE> data = ReadBytes(dataFile);
  ASSERT_GE(data.size(), minimumFrames * 4);
  ASSERT_EQ(data.size() % 4, 0u);
  const int64_t first = SignalFrameOf(data.data());
  ASSERT_GE(first, 0);
  vs::audio::PcmFormat format{vs::audio::SampleEncoding::SignedInt, 2, 44100, 2, 16, 4};
  const size_t frames = data.size() / 4;
  BYTE want[4];
  for (size_t f = 0; f < frames; ++f) {
    vs::audio::NullSignalFrame(format, static_cast<ULONGLONG>(first) + f, want);
    ASSERT_EQ(std::memcmp(want, &data[f * 4], 4), 0) << "frame " << f << " of " << frames;
  }
  const std::vector<BYTE> peaks = ReadBytes(peakFile);
  const size_t blocks = (frames + 1023) / 1024;
  ASSERT_EQ(peaks.size(), blocks * 16);
  for (size_t b = 0; b < blocks; ++b) {
    for (int c = 0; c < 2; ++c) {
      int32_t low = 32767, high = -32768;
      for (size_t f = b * 1024; f < std::min(frames, (b + 1) * 1024); ++f) {
        int16_t v;
        std::memcpy(&v, &data[f * 4 + c * 2], 2);
        low = std::min<int32_t>(low, v);
        high = std::max<int32_t>(high, v);
      }
      int32_t stored[2];
      std::memcpy(stored, &peaks[(b * 2 + c) * 8], 8);
      ASSERT_EQ(stored[0], low) << b;
      ASSERT_EQ(stored[1], high) << b;
    }
  }
}

class WaveInCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBackend("null-fast");
    SetText("WaveInDevice", "");
    SetInt("WaveInBufferLength", 100);
    SetInt("WaveInBufferCount", 5);
    SetInt("RecTimerOn", 0);
  }

  // Records `frames` or more into a new armed track of `song` (fader at 0: a take is stored at
  // unit gain), while `during` runs.
  void RecordInto(IMultiTrack* song, size_t frames, const std::function<void()>& during = nullptr) {
    ComPtr<ITrack> track;
    ASSERT_EQ(song->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), S_OK);
    track->SetFlag(kTrackRecordEnabled, 1);
    track->SetVolume(0.0f);
    ComPtr<CWaveInCapture> capture(new CWaveInCapture());
    ASSERT_EQ(capture->SetMode(2), S_OK);
    ASSERT_EQ(capture->SetMultiTrack(song), S_OK);
    ASSERT_EQ(capture->TargetTrack(), track.Get());
    ASSERT_EQ(capture->Open(), kStatusInputOpen);
    EXPECT_EQ(capture->GetState(), 1);
    ComPtr<IEnumStreamInstance> streams;
    {
      FlushThread flusher(capture.Get());
      ASSERT_EQ(capture->Run(), kStatusRecording);
      EXPECT_EQ(capture->GetState(), 2);
      // As the recording controller does right after starting: the take's files are named now.
      ASSERT_EQ(capture->GetRecordedStreams(streams.ReleaseAndGetAddressOf()), S_OK);
      if (during) during();
      for (int i = 0; i < 5000 && capture->GetRecordedFrames() < frames; ++i) Sleep(1);
      ASSERT_GE(capture->GetRecordedFrames(), frames);
      LONG left = 0, right = 0;
      EXPECT_EQ(capture->GetLevels(&left, &right), S_OK);
      EXPECT_GT(left, 0);
      EXPECT_GT(right, 0);
      ASSERT_EQ(capture->Stop(), S_OK);
      flusher.Finish();
    }
    const uint64_t recorded = capture->GetRecordedFrames();
    uint64_t size = 0;
    EXPECT_EQ(capture->GetRecordedSize(&size), S_OK);
    EXPECT_EQ(size, recorded * 4) << "every captured byte is stored";
    EXPECT_EQ(capture->Close(), kStatusInputClosed);
    ComPtr<IStreamInstance> instance;
    DWORD id = 0;
    ASSERT_EQ(streams->Next(instance.ReleaseAndGetAddressOf(), &id), S_OK);
    LONG trackId = -2;
    track->GetTrackId(&trackId);
    EXPECT_EQ(static_cast<LONG>(id), trackId);
    char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
    instance->GetDataFileName(dataFile, MAX_PATH);
    instance->GetPeakFileName(peakFile, MAX_PATH);
    ExpectSignal(dataFile, peakFile, frames);
  }
};

TEST_F(WaveInCaptureTest, ATakeLandsBitExactInTheArmedTracksFiles) {
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  UseBackend("null");  // real time: a device that is kept up with never overruns
  RecordInto(song.Get(), 22050);
}

TEST_F(WaveInCaptureTest, ATakeWhileTheSongPlays) {
  UseBackend("null");
  ComPtr<IMultiTrack> song = TwoTrackSong(22050);
  ComPtr<ISoundRenderer> renderer;
  ASSERT_EQ(CreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(renderer->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(renderer->Open(), S_OK);
  {
    ReadAheadThread feeder(renderer.Get());
    RecordInto(song.Get(), 22050, [&] { ASSERT_EQ(renderer->Run(), S_OK); });
  }
  renderer->Stop();
  renderer->Close();
}

TEST_F(WaveInCaptureTest, TargetTracksModesAndStates) {
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITrack> full, empty;
  song->CreateTrack(nullptr, 1, full.ReleaseAndGetAddressOf(), -1);
  ASSERT_EQ(full->InsertStreamInstance(songtest::MakeRamp(100, 1).Get(), 0, 0), S_OK);
  song->CreateTrack(nullptr, 2, empty.ReleaseAndGetAddressOf(), -1);
  full->SetFlag(kTrackSelected, 0);
  empty->SetFlag(kTrackSelected, 0);
  ComPtr<CWaveInCapture> capture(new CWaveInCapture());
  // Nothing armed or selected: the first empty track.
  ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
  EXPECT_EQ(capture->TargetTrack(), empty.Get());
  // States: run before open fails; pause right after open pauses, a second pause records.
  EXPECT_EQ(capture->Run(), E_FAIL);
  EXPECT_EQ(capture->Pause(), E_FAIL);
  ASSERT_EQ(capture->Open(), kStatusInputOpen);
  EXPECT_EQ(capture->Pause(), kStatusPaused);
  EXPECT_EQ(capture->GetState(), 3);
  {
    // While recording, the null-fast input fills the recorder's pipe at once: the take is drained
    // as the controller's thread does, or Stop waits on the full pipe.
    FlushThread flusher(capture.Get());
    EXPECT_EQ(capture->Pause(), kStatusRecording);
    EXPECT_EQ(capture->GetState(), 2);
    EXPECT_EQ(capture->Stop(), S_OK);
    flusher.Finish();
  }
  EXPECT_EQ(capture->Run(), E_FAIL);
  EXPECT_EQ(capture->GetRecordInfo(0), E_FAIL);
  // The controller drains what was captured before the files close.
  while (!capture->AllRecordersIdle()) capture->FlushRecorders();
  EXPECT_EQ(capture->Close(), kStatusInputClosed);
  // An armed track of another channel count that holds data.
  full->SetFlag(kTrackRecordEnabled, 1);
  EXPECT_EQ(capture->SetMultiTrack(song.Get()), static_cast<HRESULT>(0x83E8083B));
  full->SetFlag(kTrackRecordEnabled, 0);
  // Two selected tracks.
  full->SetFlag(kTrackSelected, 1);
  empty->SetFlag(kTrackSelected, 1);
  EXPECT_EQ(capture->SetMultiTrack(song.Get()), static_cast<HRESULT>(0x83E80841));
}

TEST_F(WaveInCaptureTest, TheRecordTimerEndsTheTakeAtItsLimit) {
  SetInt("RecTimerOn", 1);
  SetInt("RecTimerValue", 1);  // one minute, small at 8 bits mono 8000 Hz; null-fast delivers it at once
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(song->SetFormat(8, 8000), S_OK);
  ASSERT_EQ(song->SetRecordingChannels(1), S_OK);
  ComPtr<ITrack> track;
  song->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1);
  ComPtr<CWaveInCapture> capture(new CWaveInCapture());
  ComPtr<IDeviceEventSource> events;
  capture->QueryInterface(IID_IDeviceEventSource, events.ReleaseAndGetVoidAddressOf());
  Listener listener;
  events->AddEventSink(listener.event, &listener.code);
  ASSERT_EQ(capture->SetMultiTrack(song.Get()), S_OK);
  ASSERT_EQ(capture->Open(), kStatusInputOpen);
  {
    FlushThread flusher(capture.Get());
    ASSERT_EQ(capture->Run(), kStatusRecording);
    LONG code = 0;
    while ((code = listener.Next(20000)) == kStatusRecording) {
    }
    EXPECT_EQ(code, kNotifyEndOfData);
    EXPECT_EQ(capture->GetRecordedFrames(), 8000u * 60u);
    capture->Stop();
    flusher.Finish();
  }
  EXPECT_EQ(capture->GetRecordedFrames(), 8000u * 60u);
  uint64_t size = 0;
  capture->GetRecordedSize(&size);
  EXPECT_EQ(size, 8000u * 60u);
  capture->Close();
  events->RemoveAllSinks();
  SetInt("RecTimerOn", 0);
}

}  // namespace
