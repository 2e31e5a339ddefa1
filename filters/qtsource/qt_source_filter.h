// QtSourceFilter: plays a QuickTime movie into a graph through a "Video Out" pin of 24-bit RGB
// frames and an "Audio Out" pin of PCM, each there when the movie has such a track; it seeks in
// media time and in frames.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dshow/source.h"
#include "filters/qtsource/qt_movie_reader.h"
#include "filters/qtsource/qt_source_interface.h"

class QtSourceFilter;

// What both output pins share: the filter, the pin's lock and the move to a new place.
class QtSourcePin : public CSourceStream {
 protected:
  QtSourcePin(const char* objectName, QtSourceFilter* filter, HRESULT* result, LPCWSTR pinName);
  // A running pin flushes downstream and stops; `place` sets the new position under the pin's
  // lock; then the pin runs again from there.
  void Reposition(const std::function<void()>& place);

  QtSourceFilter* owner_;
  CCritSec lock_;
};

class QtVideoPin final : public QtSourcePin {
 public:
  QtVideoPin(QtSourceFilter* filter, HRESULT* result);
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality quality) override;
  // Flushes, moves to `time` (100 ns) and goes on from there.
  void Seek(LONGLONG time);
  LONG RepeatTime() const { return repeatTime_; }
  int32_t FrameIndex();

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT DoBufferProcessingLoop() override;

 private:
  int32_t frame_ = 0;
  LONGLONG start_ = 0;
  LONGLONG frameDuration_ = 0;
  LONG imageSize_ = 0;
  bool flip_ = true;
  bool discontinuity_ = false;
  LONG repeatTime_ = 20;
};

class QtAudioPin final : public QtSourcePin {
 public:
  QtAudioPin(QtSourceFilter* filter, HRESULT* result);
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  void Seek(LONGLONG time);
  LONGLONG Time();

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT DoBufferProcessingLoop() override;

 private:
  int32_t sample_ = 0;
  LONGLONG time_ = 0;
  DWORD bytesPerSecond_ = 0;
};

class QtSourceFilter final : public CSource, public IFileSourceFilter, public IMediaSeeking, public IQtSourceTracks {
 public:
  static constexpr size_t kMaxPath = 260;
  static constexpr DWORD kCapabilities = 63;

  QtSourceFilter(IUnknown* outer, HRESULT* result);
  ~QtSourceFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;
  // IQtSourceTracks
  STDMETHODIMP_(int32_t) GetTrackCount() override;
  STDMETHODIMP SelectSoundTrack(int32_t index) override;
  STDMETHODIMP GetTrackInfo(int32_t index, OSType* type, char* name) override;

  QtMovieReader& Reader() { return reader_; }
  // Where both pins start a run: 0 until a position is set.
  LONGLONG StartPosition();
  QtVideoPin* VideoPin() { return videoPin_; }
  QtAudioPin* AudioPin() { return audioPin_; }

 private:
  // Frames to 100 ns and back, over the video's frame duration.
  LONGLONG FramesToTime(LONGLONG frames) const;
  LONGLONG TimeToFrames(LONGLONG time) const;
  LONGLONG Duration() const;

  std::string path_;
  QtMovieReader reader_;
  QtVideoPin* videoPin_ = nullptr;  // owned by the base source
  QtAudioPin* audioPin_ = nullptr;
  // The seeking state; the pins' threads read it as they start, while the state lock is held.
  CCritSec seekLock_;
  GUID timeFormat_;
  LONGLONG current_ = 0;
  LONGLONG stop_ = 0;
};
