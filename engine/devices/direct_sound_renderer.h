// CDirectSoundRenderer: plays a multitrack song through a looping DirectSound buffer of two halves.
// The worker refills the half that is not playing whenever DirectSound signals that the play cursor
// entered the other one, mixing one track player per track and converting the float mix to the
// buffer's format with the master volume; it keeps the levels of what it wrote for the meters.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/direct_sound.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_worker.h"
#include "engine/devices/output_level_history.h"
#include "engine/devices/track_player_list.h"
#include "engine/mixing/output_writer.h"

inline constexpr WORD CmdOpenDevice = 10003;
inline constexpr WORD CmdCloseDevice = 10004;
inline constexpr WORD CmdStartPassed = 10008;  // the play cursor passed offset 0: fill the second half
inline constexpr WORD CmdHalfPassed = 10009;   // the play cursor passed the half: fill the first half

class CDirectSoundRenderer final : public CDeviceWorker, public ISoundRenderer, public ISoundDeviceInfo {
 public:
  CDirectSoundRenderer();
  ~CDirectSoundRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* song) override;
  STDMETHODIMP Open() override { return SendCommand(CmdOpenDevice, 0, 0); }
  STDMETHODIMP Close() override;
  STDMETHODIMP Run() override { return SendCommand(CmdRun, 0, 0); }
  STDMETHODIMP Pause() override { return SendCommand(CmdPause, 0, 0); }
  STDMETHODIMP Stop() override { return SendCommand(CmdStop, 0, 0); }
  STDMETHODIMP_(LONG) GetState() override { return state_; }
  STDMETHODIMP_(uint64_t) GetPosition() override;
  STDMETHODIMP GetPeakLevels(LONG* levels) override;
  STDMETHODIMP GetCounters(LONG*, LONG*) override { return S_OK; }
  STDMETHODIMP ReadAhead() override;
  STDMETHODIMP Flush() override;
  STDMETHODIMP FillAhead() override;
  STDMETHODIMP_(LONG) AllHaveRoom() override;
  STDMETHODIMP_(LONG) AllDrained() override;
  STDMETHODIMP_(LONG) AllReachedEnd() override;
  STDMETHODIMP SetPlayRange(const int64_t* start, const int64_t* end) override;

  STDMETHODIMP SetDeviceInfo(LONG_PTR value) override {
    deviceInfo_ = value;
    return S_OK;
  }

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override;

  DWORD GetStartTick() const { return startTick_; }
  // For tests.
  const WaveFormat& BufferFormat() const { return bufferFormat_; }
  DWORD BufferBytes() const { return bufferBytes_; }
  LONG BufferLength() const { return bufferLength_; }
  // Halves written so far, in order: 0 the first, 1 the second.
  std::vector<int> WrittenHalves();

 private:
  LONG OpenDevice();
  LONG CloseDevice();
  LONG FillHalf(WORD code);
  HRESULT Mix(BYTE* destination, DWORD bytes, DWORD* produced);
  HRESULT WriteHalf(DWORD offset, const BYTE* data, DWORD bytes);

  LONG bufferLength_ = 500;
  vs::com::ComPtr<IDirectSound> sound_;
  vs::com::ComPtr<IDirectSoundBuffer> primary_;
  vs::com::ComPtr<IDirectSoundBuffer> secondary_;
  std::vector<BYTE> work_;
  OutputLevelHistory history_;
  std::vector<float> mix_;
  DWORD bufferBytes_ = 0;
  HANDLE startEvent_ = nullptr;
  HANDLE halfEvent_ = nullptr;
  LONG lastHalf_ = 0;
  LONG pendingHalf_ = 0;  // the half a retry tick fills
  LONG endReached_ = 0;
  DWORD lastProduced_ = 0;
  WaveFormat deviceFormat_;
  WaveFormat bufferFormat_;
  std::recursive_mutex deviceLock_;
  uint64_t framesWritten_ = 0;
  std::atomic<LONG> opened_{0};
  std::atomic<LONG> state_{0};
  DWORD startTick_ = 0;
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<IOutputWriter> writer_;
  TrackPlayerList players_;
  LONG_PTR deviceInfo_ = 0;
  std::vector<int> written_;
};
