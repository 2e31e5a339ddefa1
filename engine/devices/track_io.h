// Track players and recorders: the devices' per-track objects. A player reads its track ahead into
// a pipe of float frames (controller's thread) and mixes the pipe into the device's float bus with
// the track's current mix values (device's thread). A recorder takes captured data (device's
// thread) through a pipe into the take's data and peak files (controller's thread).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "common/pipe/ring_pipe.h"
#include "common/wave/wave_format.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/unknown_base.h"
#include "engine/devices/device_interfaces.h"
#include "engine/mixing/mix_kernel.h"
#include "engine/mixing/pcm_to_float.h"

// Fills a buffer with the silence of a sample width: 128 for 8 bits, else 0.
struct SilenceFiller {
  BYTE value = 0;
  static SilenceFiller For(WORD bits) { return SilenceFiller{static_cast<BYTE>(bits == 8 ? 0x80 : 0)}; }
  void Fill(void* buffer, size_t bytes) const;
};

// Shared by both sides: the methods of the other side answer E_NOTIMPL (or 0).
class CTrackIoBase : public CUnknownBase, public ITrackIo {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP OpenPlayer(IUnknown*, const StreamFormat*, WORD, const StreamPosition*, const StreamPosition*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP OpenRecorder(IUnknown*, const StreamFormat*, WORD, const StreamPosition*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ReadAhead() override { return E_NOTIMPL; }
  STDMETHODIMP Restart() override { return E_NOTIMPL; }
  STDMETHODIMP FillAhead() override { return E_NOTIMPL; }
  STDMETHODIMP MixInto(float*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Take(const void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP_(void) Finish(LONG) override {}
  STDMETHODIMP WriteBlock() override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) FramesBuffered() override { return 0; }
  // 2 stops waiting readers and writers, 0 clears the stop.
  STDMETHODIMP_(void) Abort(LONG code) override {
    if (pipe_) pipe_->Abort(code);
  }
  STDMETHODIMP_(LONG) HasRoom() override { return 0; }
  STDMETHODIMP_(LONG) Idle() override { return 1; }
  STDMETHODIMP_(LONG) Drained() override { return pipe_ ? pipe_->IsEnded() : 1; }
  STDMETHODIMP_(LONG) ReachedEnd() override { return 1; }
  STDMETHODIMP SetPlayRange(const int64_t*, const int64_t*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDataStream(IDataStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetFormat(DWORD*, WORD*, WORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTrackId(LONG*) override { return E_NOTIMPL; }

 protected:
  CTrackIoBase() = default;
  SilenceFiller silence_;
  std::unique_ptr<RingPipe> pipe_;
};

class CTrackPlayer final : public CTrackIoBase {
 public:
  CTrackPlayer() = default;
  ~CTrackPlayer() override;

  STDMETHODIMP OpenPlayer(IUnknown* track, const StreamFormat* format, WORD outputChannels,
                          const StreamPosition* block, const StreamPosition* readAhead) override;
  STDMETHODIMP ReadAhead() override;
  STDMETHODIMP Restart() override;
  STDMETHODIMP FillAhead() override;
  STDMETHODIMP MixInto(float* bus, DWORD busBytes, DWORD* largest) override;
  STDMETHODIMP_(LONG) FramesBuffered() override;
  STDMETHODIMP_(LONG) HasRoom() override;
  STDMETHODIMP_(LONG) ReachedEnd() override { return ended_; }
  STDMETHODIMP SetPlayRange(const int64_t* start, const int64_t* end) override;

  // For tests.
  DWORD TrackBlockBytes() const { return static_cast<DWORD>(trackBlock_.size()); }
  LONG ChannelMask() const { return mask_; }

 private:
  HRESULT ReadOneBlock();
  LONG ComputeMask();

  WORD trackChannels_ = 0;
  WORD outputChannels_ = 0;
  SampleRange range_;
  int64_t positionOffset_ = 0;
  WORD floatBlockAlign_ = 0;
  std::vector<BYTE> trackBlock_;
  DWORD bytesRead_ = 0;
  std::atomic<LONG> ended_{0};  // read by the renderer's thread while the read-ahead writes it
  std::vector<float> floatBlock_;
  std::vector<float> mixBlock_;
  DWORD bytesTaken_ = 0;
  LONG mask_ = static_cast<LONG>(0x80000000u);
  vs::com::ComPtr<ITrack> track_;
  vs::com::ComPtr<ITrackSampleSource> source_;
  vs::com::ComPtr<IPositionControl> sourcePosition_;
  vs::com::ComPtr<ITrackMixSource> mixSource_;
  vs::com::ComPtr<IPcmToFloat> converter_;
  vs::com::ComPtr<IMixKernel> kernel_;
  MixParams params_{1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
};

class CTrackRecorder final : public CTrackIoBase {
 public:
  CTrackRecorder() = default;
  ~CTrackRecorder() override;

  STDMETHODIMP OpenRecorder(IUnknown* track, const StreamFormat* source, WORD songBits, const StreamPosition* block,
                            LONG blockCount) override;
  // Waits while the pipe is full: captured data is never dropped.
  STDMETHODIMP Take(const void* data, DWORD bytes, DWORD* taken) override;
  STDMETHODIMP_(void) Finish(LONG flag) override;
  STDMETHODIMP WriteBlock() override;
  STDMETHODIMP_(LONG) Idle() override;
  STDMETHODIMP GetDataStream(IDataStream** out) override;
  STDMETHODIMP GetFormat(DWORD* rate, WORD* bits, WORD* channels) override;
  STDMETHODIMP GetTrackId(LONG* id) override;
  // Bytes the pipe takes without waiting (its one writer may rely on it).
  LONG PipeFree() const { return pipe_ ? pipe_->GetFree() : 0; }
  // True while WriteBlock would wait for data: less than a block buffered and no end mark.
  bool BlockPending() const {
    return pipe_ && !finished_.load() && pipe_->GetUsed() < static_cast<LONG>(block_.size());
  }

 private:
  std::atomic<bool> finished_{false};
  std::mutex writeLock_;  // the controller's flush and the close's drain write in turn
  WaveFormat source_;
  WaveFormat target_;
  std::vector<BYTE> block_;
  DWORD bytesRead_ = 0;
  std::vector<float> conversion_;
  vs::com::ComPtr<ITrack> track_;
  vs::com::ComPtr<IDataStream> data_;
  vs::com::ComPtr<IPcmToFloat> converter_;
};

// Bytes of a duration in a wave format; throws CVsSSException on failure.
DWORD DurationBytes(const StreamPosition& duration, const WaveFormat& format);
