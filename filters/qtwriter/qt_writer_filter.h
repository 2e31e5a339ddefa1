// QtWriterFilter: a sink with an audio and a video input that writes a QuickTime movie, named
// through IFileSinkFilter; its worker thread owns all QuickTime work.
#pragma once

#include <memory>
#include <string>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "dshow/persist_stream.h"
#include "filters/media_common/owner_input_pin.h"
#include "filters/media_common/seeking_pass_through.h"
#include "filters/qtwriter/qt_movie_writer.h"
#include "filters/qtwriter/qt_writer_settings.h"
#include "media/bitmap_header.h"

// The pin classes name the filter as their owner, and the filter holds the pins by value, so the
// pins are defined first and their bodies live in the .cpp file.
class QtWriterFilter;

// Feeds the writer's audio queue. Its type check also fills in the sound settings while they are
// unset, so checking a type is not free of effects.
class QtWriterAudioPin : public OwnerInputPin<QtWriterFilter> {
 public:
  QtWriterAudioPin(QtWriterFilter* owner, HRESULT* result) : OwnerInputPin(u"Audio Input", owner, result) {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  HRESULT Active() override;
};

// Feeds the writer's video queue and keeps the bitmap header of the type that was set.
class QtWriterVideoPin : public OwnerInputPin<QtWriterFilter> {
 public:
  QtWriterVideoPin(QtWriterFilter* owner, HRESULT* result) : OwnerInputPin(u"Video Input", owner, result) {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  HRESULT Active() override;
  const BITMAPINFOHEADER& BitmapHeader() const { return header_; }

 private:
  // All zero until SetMediaType has accepted a type.
  BITMAPINFOHEADER header_{};
};

class QtWriterFilter final : public CBaseFilter,
                             public IFileSinkFilter,
                             public ISpecifyPropertyPages,
                             public CPersistStream,
                             public IQtWriterSettings {
 public:
  // Counts the terminator, so the longest accepted path has 259 bytes.
  static constexpr size_t kMaxPath = 260;

  QtWriterFilter(IUnknown* outer, HRESULT* result);
  ~QtWriterFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPersistStream
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  // Must match what WriteToStream writes, which is the packed block as it stands.
  int SizeMax() override { return sizeof(QtWriterSettings); }
  // IQtWriterSettings
  STDMETHODIMP_(QtWriterSettings*) GetSettings() override { return &settings_; }
  STDMETHODIMP ShowVideoSettingsDialog(char* name) override;
  STDMETHODIMP ShowAudioSettingsDialog() override;
  STDMETHODIMP SetSourceMovie(const char* path) override;
  STDMETHODIMP GetSourceDuration(LONGLONG* duration) override;
  STDMETHODIMP GetSourcePosition(LONGLONG* position) override;
  STDMETHODIMP SetSourceMovieOptions(int32_t useSourceMovie, int32_t noRecompression) override;
  STDMETHODIMP GetNoRecompression(int32_t* noRecompression) override;
  STDMETHODIMP_(int) IsVideoConnected() override { return videoPin_.IsConnected() ? 1 : 0; }
  STDMETHODIMP_(int) IsAudioConnected() override { return audioPin_.IsConnected() ? 1 : 0; }
  STDMETHODIMP GetDescription(LPWSTR* text) override;

  CCritSec* FilterLock() { return &lock_; }
  // Must not be called after a failed allocation in the constructor, when there is no writer to
  // refer to.
  QtMovieWriter& Writer() { return *writer_; }
  QtWriterAudioPin& AudioPin() { return audioPin_; }
  QtWriterVideoPin& VideoPin() { return videoPin_; }
  IBaseFilter* Self() { return this; }
  // Asks with a timeout of 0, so it does not wait for a state change; a transition still under way
  // counts as not running.
  bool Running() {
    FILTER_STATE state;
    return GetState(0, &state) == S_OK && state == State_Running;
  }
  // Empty until SetSourceMovie succeeds, and empty again after it fails to open a movie.
  const std::string& SourcePath() const { return sourcePath_; }

 private:
  // Runs the dialog on the calling thread or on the worker, depending on the thread and the
  // filter's state.
  HRESULT SettingsDialog(QtMovieWriter::Command command);
  CCritSec lock_;
  QtWriterAudioPin audioPin_;
  QtWriterVideoPin videoPin_;
  QtWriterSettings settings_{};
  std::string sourcePath_;
  // Declared after the settings and the pins, so it is destroyed before them; it holds the address
  // of settings_.
  std::unique_ptr<QtMovieWriter> writer_;
  SeekingPassThrough seeking_;
};
