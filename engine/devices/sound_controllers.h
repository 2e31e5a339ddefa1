// The sound controllers. The master holds the song and the playback and recording controllers the
// editor asked for, chooses the device family from the settings, and starts, pauses and stops both
// together. The playback controller owns one renderer and turns its frame count into a song
// position inside the play or loop range; its worker reads track data ahead. The recording
// controller owns one capture device; its worker writes the recorders' data to disk.
#pragma once

#include <mutex>

#include "com/com_ptr.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_worker.h"
#include "engine/devices/sound_ctrl_interfaces.h"

class CPlaybackCtrl final : public CDeviceWorker,
                            public ISoundCtrl,
                            public IPositionControl,
                            public ISoundCtrlPlayback,
                            public ISelectRenderer,
                            public IChangeSink {
 public:
  CPlaybackCtrl();
  ~CPlaybackCtrl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Pause() override;
  STDMETHODIMP Start(LONG paused) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP_(LONG) IsActive() override;
  STDMETHODIMP GetState(LONG* state) override;

  STDMETHODIMP GetPosition(int64_t* position) override;
  STDMETHODIMP SetPosition(const int64_t* position) override;

  STDMETHODIMP_(LONG) GetRendererState() override;
  STDMETHODIMP GetPeakLevels(LONG* levels) override;
  STDMETHODIMP GetCounters(LONG* first, LONG* second) override;

  STDMETHODIMP SelectRenderer(IUnknown* song, LONG kind) override;
  STDMETHODIMP OnChange(IChangeNotifier* notifier, LONG code, LONG value) override;

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override;

  // For tests: the renderer held, no reference taken; and a renderer of the test's own.
  ISoundRenderer* Renderer() const { return renderer_.Get(); }
  HRESULT UseRenderer(IUnknown* song, ISoundRenderer* renderer);

 private:
  HRESULT MoveTo(int64_t position);
  LONG Tick();
  bool LoopModeOn();

  std::recursive_mutex lock_;
  vs::com::ComPtr<ISoundRenderer> renderer_;
  vs::com::ComPtr<IMultiTrack> song_;
  SampleRange playRange_;
  SampleRange loopRange_;
  SampleRange userLoopRange_;  // as the song had it at start, restored at stop
  bool followLoop_ = false;
  int64_t positionOffset_ = 0;
  bool sinkAdded_ = false;
};

class CRecordingCtrl final : public CDeviceWorker,
                             public ISoundCtrl,
                             public ISoundCtrlRecording,
                             public ISelectCapture,
                             public ISoundCtrlWindow {
 public:
  CRecordingCtrl();
  ~CRecordingCtrl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Pause() override;
  STDMETHODIMP Start(LONG paused) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP_(LONG) IsActive() override;
  STDMETHODIMP GetState(LONG* state) override;

  STDMETHODIMP GetRecordedFrames(int64_t* frames) override;
  STDMETHODIMP_(LONG) GetCaptureState() override;
  STDMETHODIMP GetLevels(LONG* left, LONG* right) override;
  STDMETHODIMP GetRecordedSize(int64_t* size) override;

  STDMETHODIMP SelectCapture(IUnknown* song, LONG kind, LONG mode) override;
  STDMETHODIMP GetRecordedStreams(IEnumStreamInstance** out) override;

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override;

  ISoundCapture* Capture() const { return capture_.Get(); }

 private:
  vs::com::ComPtr<ISoundCapture> CaptureRef();

  std::recursive_mutex lock_;
  vs::com::ComPtr<ISoundCapture> capture_;
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<IEnumStreamInstance> streams_;
};

class CSoundCtrlMaster final : public CDeviceEvent,
                               public ISoundCtrl,
                               public ISoundCtrlDevices,
                               public IPositionControl,
                               public ISoundCtrlRecording,
                               public ISoundCtrlPlayback,
                               public ISoundCtrlWindow,
                               public ISoundDeviceInfo {
 public:
  CSoundCtrlMaster();
  ~CSoundCtrlMaster() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Pause() override;
  STDMETHODIMP Start(LONG paused) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP_(LONG) IsActive() override;
  STDMETHODIMP GetState(LONG* state) override;

  STDMETHODIMP SetDevices(IUnknown* song, LONG flags) override;
  STDMETHODIMP_(LONG) GetDevices(LONG* flags) override;
  STDMETHODIMP SetMonitoring(IUnknown* song, BYTE on) override;
  STDMETHODIMP_(BYTE) GetMonitoring() override { return monitoring_; }

  STDMETHODIMP GetPosition(int64_t* position) override;
  STDMETHODIMP SetPosition(const int64_t* position) override;

  STDMETHODIMP GetRecordedFrames(int64_t* frames) override;
  STDMETHODIMP_(LONG) GetCaptureState() override;
  STDMETHODIMP GetLevels(LONG* left, LONG* right) override;
  STDMETHODIMP GetRecordedSize(int64_t* size) override;

  STDMETHODIMP_(LONG) GetRendererState() override;
  STDMETHODIMP GetPeakLevels(LONG* levels) override;
  STDMETHODIMP GetCounters(LONG* first, LONG* second) override;

  STDMETHODIMP GetRecordedStreams(IEnumStreamInstance** out) override;
  STDMETHODIMP SetDeviceInfo(LONG_PTR value) override {
    deviceInfo_ = value;
    return S_OK;
  }

 private:
  void ReleaseControllers();
  HRESULT StopControllers();
  HRESULT StartMonitoring(IUnknown* song);
  HRESULT StopMonitoring();
  vs::com::ComPtr<ISoundCtrlRecording> RecordingAccess();

  LONG_PTR deviceInfo_ = 0;
  BYTE monitoring_ = 0;
  std::recursive_mutex lock_;
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<ISoundCtrl> playback_;
  vs::com::ComPtr<ISoundCtrl> recording_;
  vs::com::ComPtr<ISoundCtrlRecording> recordingAccess_;
  vs::com::ComPtr<ISoundCtrlPlayback> playbackAccess_;
  vs::com::ComPtr<IEnumStreamInstance> streams_;
  vs::com::ComPtr<ISoundCtrl> monitor_;
  vs::com::ComPtr<ISoundCtrlRecording> monitorAccess_;
};

// The renderer kind the settings choose ("AsioUse", "DirectSoundUse"), falling back to DirectSound
// or WaveOut when the chosen family has no device.
LONG ChooseRendererKind();
// The capture kind: ASIO when chosen and a driver is loaded, else WaveIn.
LONG ChooseCaptureKind();
