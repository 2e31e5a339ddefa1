// The sound controllers over the null devices: the factory's singletons, start, pause and stop
// through the master, the song position inside the play and loop ranges, selection changes while
// playing, the loop range given back at stop, and the device family chosen from the settings.
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "device_test_support.h"
#include "engine/core/engine_entry.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/sound_controllers.h"
#include "engine/devices/device_event.h"
#include "platform/audio/tests/asio_sim_support.h"

namespace {

using vs::com::ComPtr;

// A renderer whose frame count the test sets.
class FakeRenderer final : public CDeviceEvent, public ISoundRenderer {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // Other interfaces are left to CDeviceEvent, so the fake can still be asked for its event
    // interfaces.
    if (riid == IID_ISoundRenderer) return ReturnInterface(static_cast<ISoundRenderer*>(this), object);
    return CDeviceEvent::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP SetMultiTrack(IUnknown*) override { return S_OK; }
  STDMETHODIMP Open() override { return S_OK; }
  STDMETHODIMP Close() override { return S_OK; }
  STDMETHODIMP Run() override {
    // The state codes match those of the real renderer: 0 stopped, 1 running, 3 paused. Unlike the
    // real one, Pause here is no toggle.
    state = 1;
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    state = 3;
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    state = 0;
    return S_OK;
  }
  STDMETHODIMP_(LONG) GetState() override { return state; }
  // The position is whatever the test stored, so the controller's arithmetic can be checked to the
  // frame without a clock.
  STDMETHODIMP_(uint64_t) GetPosition() override { return frames; }
  STDMETHODIMP GetPeakLevels(LONG*) override { return S_OK; }
  STDMETHODIMP GetCounters(LONG*, LONG*) override { return S_OK; }
  STDMETHODIMP ReadAhead() override { return 1; }
  STDMETHODIMP Flush() override {
    // A flush is counted but leaves the frame count alone. A test that expects counting to start
    // again must set frames to 0 itself.
    ++flushes;
    return S_OK;
  }
  STDMETHODIMP FillAhead() override { return 1; }
  STDMETHODIMP_(LONG) AllHaveRoom() override { return 1; }
  STDMETHODIMP_(LONG) AllDrained() override { return 1; }
  STDMETHODIMP_(LONG) AllReachedEnd() override { return 1; }
  STDMETHODIMP SetPlayRange(const int64_t* s, const int64_t* e) override {
    // Both pointers are read without a check, so the caller has to pass a start and an end.
    rangeStart = *s;
    rangeEnd = *e;
    return S_OK;
  }
  LONG state = 0;
  uint64_t frames = 0;
  int flushes = 0;
  // -1 is no valid frame, so it shows that no range has been set yet.
  int64_t rangeStart = -1, rangeEnd = -1;
};

class SoundCtrlTest : public ::testing::Test {
 protected:
  // Both device family settings are turned off, so that the tests play through WaveOut on the null
  // backend unless they choose otherwise. This is done before the engine is initialised.
  void SetUp() override {
    ASSERT_TRUE(sim_.Ready());
    sim_.configure(nullptr);
    devtest::UseBackend("null");
    devtest::SetInt("AsioUse", 0);
    devtest::SetInt("DirectSoundUse", 0);
    EngineInitialize(nullptr);
  }
  void TearDown() override {
    // The driver is removed while the engine is still initialised. The loop then undoes each
    // initialisation, so that no count carries over into the next test.
    AsioRemoveCurrentDriver();
    while (EngineInitCount() > 0) EngineUninitialize();
  }
  ComPtr<CPlaybackCtrl> Playback(IMultiTrack* song, FakeRenderer* renderer) {
    ComPtr<ISoundCtrl> ctrl;
    EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, ctrl.ReleaseAndGetVoidAddressOf(), CLSID_PlaybackCtrl), S_OK);
    // The cast to the concrete class rests on the class id: CLSID_PlaybackCtrl yields a
    // CPlaybackCtrl. The test needs that class for UseRenderer, which puts the fake in place of a
    // real device.
    ComPtr<CPlaybackCtrl> playback(static_cast<CPlaybackCtrl*>(ctrl.Get()));
    EXPECT_EQ(playback->UseRenderer(song, renderer), S_OK);
    return playback;
  }
  int64_t PositionAfter(CPlaybackCtrl* ctrl, FakeRenderer* renderer, uint64_t frames) {
    renderer->frames = frames;
    // -1 makes a call that succeeds without writing a position visible to the caller's comparison.
    int64_t position = -1;
    EXPECT_EQ(ctrl->GetPosition(&position), S_OK);
    return position;
  }
  vs::audio::testing::SimAsio sim_;
};

TEST_F(SoundCtrlTest, FactoryKeepsOneObjectPerClass) {
  ComPtr<ISoundCtrl> a, b;
  EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, a.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
  EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, b.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  void* none = nullptr;
  // The last argument must be a class id. An interface id in its place names no class and is
  // refused.
  EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, &none, IID_ISoundCtrl), E_NOTIMPL);
  ComPtr<ISoundCtrl> p, r;
  EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, p.ReleaseAndGetVoidAddressOf(), CLSID_PlaybackCtrl), S_OK);
  EXPECT_EQ(CreateSoundCtrl(IID_ISoundCtrl, r.ReleaseAndGetVoidAddressOf(), CLSID_RecordingCtrl), S_OK);
  // The pointers are compared as plain addresses: playback and recording have an object each.
  EXPECT_NE(static_cast<void*>(p.Get()), static_cast<void*>(r.Get()));
}

TEST_F(SoundCtrlTest, MasterPlaysPausesAndStopsTheSong) {
  auto song = devtest::TwoTrackSong(44100);
  // The range differs from the whole song, so that the check after Stop can tell a restored range
  // from a default one.
  const int64_t loopStart = 300, loopEnd = 900;
  ASSERT_EQ(song->SetLoopRange(&loopStart, &loopEnd), S_OK);
  ComPtr<ISoundCtrl> master;
  ASSERT_EQ(CreateSoundCtrl(IID_ISoundCtrl, master.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
  ComPtr<ISoundCtrlDevices> devices;
  ASSERT_EQ(master.As(&devices), S_OK);
  EXPECT_EQ(master->Start(0), E_PENDING);  // no song
  EXPECT_EQ(master->Pause(), E_PENDING);
  EXPECT_EQ(master->Stop(), E_PENDING);
  EXPECT_EQ(devices->SetDevices(nullptr, 1), E_INVALIDARG);
  ASSERT_EQ(devices->SetDevices(song.Get(), 1), S_OK);
  // Called with null, GetDevices returns just the number of devices held: 1 now and 0 after Stop.
  EXPECT_EQ(devices->GetDevices(nullptr), 1);
  ComPtr<IDeviceEventSource> events;
  ASSERT_EQ(master.As(&events), S_OK);
  devtest::Listener listener;
  ASSERT_EQ(events->AddEventSink(listener.event, &listener.code), S_OK);
  ASSERT_EQ(master->Start(0), S_OK);
  LONG state = 0;
  ASSERT_EQ(master->GetState(&state), S_OK);
  EXPECT_EQ(state, kCtrlRunning);
  EXPECT_EQ(master->IsActive(), 1);
  ComPtr<IPositionControl> position;
  ASSERT_EQ(master.As(&position), S_OK);
  int64_t first = -1, later = -1;
  ASSERT_EQ(position->GetPosition(&first), S_OK);
  // The loop ends at the first position beyond the starting one. The limit of 2000 rounds of 2 ms
  // stops a stuck device from hanging the test.
  for (int i = 0; i < 2000 && later <= first; ++i) {
    Sleep(2);
    ASSERT_EQ(position->GetPosition(&later), S_OK);
  }
  EXPECT_GT(later, first);
  ASSERT_EQ(master->Pause(), S_OK);
  ASSERT_EQ(master->GetState(&state), S_OK);
  EXPECT_EQ(state, kCtrlPaused);
  // A second Pause resumes playing, so the master passes on the toggle of the renderer.
  ASSERT_EQ(master->Pause(), S_OK);
  ASSERT_EQ(master->GetState(&state), S_OK);
  EXPECT_EQ(state, kCtrlRunning);
  ASSERT_EQ(master->Stop(), S_OK);
  // Stop also lets go of the song, which is why the last Start in this test is refused until
  // SetDevices is called again.
  EXPECT_EQ(devices->GetDevices(nullptr), 0);
  ASSERT_EQ(master->GetState(&state), S_OK);
  EXPECT_EQ(state, kCtrlStopped);
  // The user's loop range is given back, and a start without SetDevices is refused, not "done".
  int64_t s = 0, e = 0;
  ASSERT_EQ(song->GetLoopRange(&s, &e), S_OK);
  EXPECT_EQ(s, loopStart);
  EXPECT_EQ(e, loopEnd);
  EXPECT_EQ(master->Start(0), E_PENDING);
}

// The end of the data leaves WaveOut running but idle: a seek after it plays again.
TEST_F(SoundCtrlTest, ASeekAfterTheEndPlaysAgain) {
  // Two tracks of 2205 frames last a tenth of a second at 44100, so the end comes quickly.
  auto song = devtest::TwoTrackSong(2205);
  ComPtr<ISoundCtrl> master;
  ASSERT_EQ(CreateSoundCtrl(IID_ISoundCtrl, master.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
  ComPtr<ISoundCtrlDevices> devices;
  ASSERT_EQ(master.As(&devices), S_OK);
  ASSERT_EQ(devices->SetDevices(song.Get(), 1), S_OK);
  ComPtr<IDeviceEventSource> events;
  ASSERT_EQ(master.As(&events), S_OK);
  devtest::Listener listener;
  ASSERT_EQ(events->AddEventSink(listener.event, &listener.code), S_OK);
  ComPtr<IPositionControl> position;
  ASSERT_EQ(master.As(&position), S_OK);
  ASSERT_EQ(master->Start(0), S_OK);
  LONG code = 0;
  // Other codes may arrive first, so up to 50 notifications are read until the expected one
  // appears.
  for (int i = 0; i < 50 && code != static_cast<LONG>(0x03EA00CB); ++i) code = listener.Next(200);
  ASSERT_EQ(code, static_cast<LONG>(0x03EA00CB));
  LONG state = 0;
  ASSERT_EQ(master->GetState(&state), S_OK);
  // The state is still running here, so the seek below has to bring back the sound without a new
  // Start.
  EXPECT_EQ(state, kCtrlRunning);
  const int64_t start = 100;
  ASSERT_EQ(position->SetPosition(&start), S_OK);
  int64_t first = -1, later = -1;
  ASSERT_EQ(position->GetPosition(&first), S_OK);
  // More than 441 frames, 10 ms at 44100, must pass, so that a small jump in the position doesn't
  // count as playing. From frame 100 the song has 4310 frames left, which is enough.
  for (int i = 0; i < 1500 && later <= first + 441; ++i) {
    Sleep(2);
    ASSERT_EQ(position->GetPosition(&later), S_OK);
  }
  EXPECT_GT(later, first + 441) << "no sound after the seek";
  ASSERT_EQ(master->Stop(), S_OK);
}

TEST_F(SoundCtrlTest, PositionWrapsInsideThePlayAndLoopRanges) {
  auto song = devtest::TwoTrackSong(10000);
  ComPtr<IMultiTrackSelection> selection;
  ASSERT_EQ(song.As(&selection), S_OK);
  ComPtr<FakeRenderer> renderer(new FakeRenderer());
  {
    ASSERT_EQ(selection->SetSelection(200, 100), S_OK);  // ordered at start
    auto ctrl = Playback(song.Get(), renderer.Get());
    ASSERT_EQ(ctrl->Start(0), S_OK);
    // The range runs from 100 to 200 and its end is itself a position: 100 frames give 200, and
    // 101 frames give 101, one past the start. 250 frames are two rounds of 100 and 50 more, so
    // 150.
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 0), 100);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 100), 200);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 101), 101);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 250), 150);
    ASSERT_EQ(ctrl->Stop(), S_OK);
  }
  {
    ASSERT_EQ(selection->SetSelection(2000, 2000), S_OK);
    ASSERT_EQ(song->SetLoopMode(1), S_OK);
    // Playing starts at the cursor, 2000, and not at the loop start. The first pass is therefore
    // 3000 frames long and later rounds are 4000: frame 3000 gives 5000 and frame 3001 gives 1001.
    const int64_t ls = 1000, le = 5000;
    ASSERT_EQ(song->SetLoopRange(&ls, &le), S_OK);
    auto ctrl = Playback(song.Get(), renderer.Get());
    ASSERT_EQ(ctrl->Start(0), S_OK);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 0), 2000);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 3000), 5000);
    EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 3001), 1001);
    // The step of 777 shares no factor with the round of 4000 frames, so the samples fall on
    // different places in each round.
    for (uint64_t f = 3001; f < 30000; f += 777) {
      const int64_t p = PositionAfter(ctrl.Get(), renderer.Get(), f);
      ASSERT_GE(p, 1000);
      ASSERT_LE(p, 5000);
    }
    // SetPosition at or beyond the end of the range: to its start with loop mode on.
    const int64_t beyond = 6000;
    ASSERT_EQ(ctrl->SetPosition(&beyond), S_OK);
    int64_t at = -1;
    // The fake doesn't restart its count on a seek, so the test does it, as a flushed device
    // would.
    renderer->frames = 0;
    ASSERT_EQ(ctrl->GetPosition(&at), S_OK);
    EXPECT_EQ(at, 1000);
    ASSERT_EQ(ctrl->Stop(), S_OK);
    int64_t s = 0, e = 0;
    ASSERT_EQ(song->GetLoopRange(&s, &e), S_OK);
    EXPECT_EQ(s, ls);
    EXPECT_EQ(e, le);
    // The next block uses the same song, and with loop mode on a start at the end could be treated
    // differently.
    ASSERT_EQ(song->SetLoopMode(0), S_OK);
  }
  {
    // Starting at the end of the song.
    ASSERT_EQ(selection->SetSelection(20000, 20000), S_OK);
    auto ctrl = Playback(song.Get(), renderer.Get());
    // Two tracks of 10000 frames end at 20000, so nothing is left to play. Start reports this with
    // a code of its own and not with S_OK.
    EXPECT_EQ(ctrl->Start(0), kPlayStartBeyondEnd);
    ctrl->Stop();
  }
}

TEST_F(SoundCtrlTest, SelectionChangesWhilePlayingMoveThePosition) {
  auto song = devtest::TwoTrackSong(44100);
  ComPtr<IMultiTrackSelection> selection;
  ASSERT_EQ(song.As(&selection), S_OK);
  ASSERT_EQ(selection->SetSelection(1000, 60000), S_OK);
  ComPtr<FakeRenderer> renderer(new FakeRenderer());
  auto ctrl = Playback(song.Get(), renderer.Get());
  ASSERT_EQ(ctrl->Start(0), S_OK);
  // Dragging the end (same start): one second before the new end, the range follows.
  ASSERT_EQ(selection->SetSelection(1000, 80000), S_OK);
  EXPECT_EQ(renderer->rangeStart, 1000);
  // The range given to the renderer reaches to the new end at once, without a stop and a new
  // start.
  EXPECT_EQ(renderer->rangeEnd, 80000);
  // Sound already queued for the old range has to be dropped, so at least one flush is expected.
  EXPECT_GE(renderer->flushes, 1);
  // 80000 - 44100 = 35900: the user hears the last second before the end being dragged.
  EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 0), 80000 - 44100);
  // A new start plays from there.
  ASSERT_EQ(selection->SetSelection(5000, 70000), S_OK);
  // When the start moves, it decides the position, even though the end has changed as well.
  EXPECT_EQ(renderer->rangeStart, 5000);
  EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 0), 5000);
  EXPECT_EQ(PositionAfter(ctrl.Get(), renderer.Get(), 10), 5010);
  ASSERT_EQ(ctrl->Stop(), S_OK);
}

TEST_F(SoundCtrlTest, DeviceFamilyFromTheSettingsWithFallback) {
  struct Case {
    LONG asio, directSound;
    bool loadDriver;
    // Renderer kinds are 0 for WaveOut, 1 for ASIO and 2 for DirectSound. Capture has just 0 for
    // WaveIn and 1 for ASIO here, so choosing DirectSound leaves capture on WaveIn.
    LONG renderer, capture;
  } cases[] = {
      {0, 0, false, 0, 0},
      {1, 0, false, 0, 0},  // ASIO chosen, no driver: WaveOut and WaveIn
      {0, 1, false, 2, 0},
      {1, 1, false, 2, 0},  // ASIO absent: DirectSound
      {1, 0, true, 1, 1},
  };
  for (const auto& c : cases) {
    devtest::SetInt("AsioUse", c.asio);
    devtest::SetInt("DirectSoundUse", c.directSound);
    // The driver of an earlier case is removed first, because the choice depends on whether one is
    // loaded and not on the setting alone.
    AsioRemoveCurrentDriver();
    if (c.loadDriver) ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
    EXPECT_EQ(ChooseRendererKind(), c.renderer) << c.asio << c.directSound << c.loadDriver;
    EXPECT_EQ(ChooseCaptureKind(), c.capture) << c.asio << c.directSound << c.loadDriver;
  }
}

}  // namespace
