// CWrapperRenderFilter: a renderer that writes the audio it receives into one file through any
// stream-manager writer, chosen by its class; CWrapperRenderPropertyPage shows the writer's own
// settings window.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/stream/held.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"
#include "dshow/renderer.h"
#include "filters/common/channel_converters.h"
#include "filters/stream_chain/settings_window_page.h"
#include "filters/stream_chain/writer_chain.h"
#include "filters/wrapper_render/wrapper_render_interface.h"

// The worker callback is a private base, so only the filter itself can hand it out, as its
// constructor does when it creates the worker.
class CWrapperRenderFilter final : public CBaseRenderer,
                                   public IWrapperRender,
                                   public IFileSinkFilter,
                                   public ISpecifyPropertyPages,
                                   private IWorkerCallback {
 public:
  // The longest file name, in characters and in bytes of its converted form.
  static constexpr size_t kMaxName = 260;

  CWrapperRenderFilter(IUnknown* outer, HRESULT* result);
  ~CWrapperRenderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IWrapperRender
  STDMETHODIMP_(HWND) CreateSettingsWindow(HWND parent, const RECT* rect, HINSTANCE instance, DWORD flags) override;
  STDMETHODIMP SetSettingsSource(IStreamObject* settings) override;
  STDMETHODIMP GetSettings(IStreamObject** settings) override;
  STDMETHODIMP StoreSettings() override;
  STDMETHODIMP SaveSettings() override;
  // Called by each connection that gets that far; it can be called again to apply a changed
  // settings source to the chain that exists.
  STDMETHODIMP PrepareSettings() override;
  STDMETHODIMP SetBits(WORD bits) override;
  STDMETHODIMP SetChannelMask(DWORD mask) override;
  STDMETHODIMP SetDocumentChannels(LONG channels) override;
  // Answers 1 when the text fills the buffer with no room for its final zero; 0 otherwise, also
  // when there is no page or no buffer.
  STDMETHODIMP GetSettingsText(char* buffer, LONG size) override;
  STDMETHODIMP SetWriterClass(DWORD low, DWORD high) override;
  STDMETHODIMP_(LONG) GetSettingsReady() override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;

  STDMETHODIMP GetPages(CAUUID* pages) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT OnStartStreaming() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT OnStopStreaming() override;

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  // The chain, the channel handling and the settings for the connection's type.
  HRESULT Connect();
  HRESULT PrepareChannels(WaveFormat* copy);
  // The settings page's container, counted.
  vs::Held<IStreamObject> Container();
  HRESULT AbortOnFailure(HRESULT result);

  // Built anew at each connection. Until then its input and settings page may be null, which the
  // methods check before use.
  WriterChain chain_;
  // The filter's own copy, used only when its class matches that of the writer's settings.
  vs::Held<IStreamObject> settingsSource_;
  // The format the settings are fitted to, after the channel choice and bits_; mediaType_ keeps
  // the type as it arrived.
  WaveFormat format_;
  CMediaType mediaType_;
  std::u16string fileName_;
  vs::Held<IStreamWorker> worker_;
  // Resets itself once a wait has taken it, so each signal lets one EndOfStream through.
  HANDLE chainDone_ = nullptr;
  // Zero leaves the bit depth of the connection as it is.
  WORD bits_ = 0;
  DWORD channelMask_ = kAllChannels;
  // Only the value 6 has an effect: it makes the AIFF channel assignment count.
  LONG documentChannels_ = 0;
  // Blank when unset or unknown; the file's extension then decides.
  StreamId writerClass_;
  // Starts at 1, before any connection, and falls to 0 when the connection fails or the writer
  // refuses its settings.
  std::atomic<LONG> settingsReady_{1};
  // Null when no channels are dropped; likewise reorder_ when the order stays. DoRenderSample runs
  // reorder_ first.
  std::unique_ptr<ChannelSelector> selector_;
  std::unique_ptr<ChannelReorder> reorder_;
};

class CWrapperRenderPropertyPage final : public CSettingsWindowPage {
 public:
  explicit CWrapperRenderPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;

 protected:
  HWND CreateSettingsWindow(HWND parent, const RECT* rect) override;

 private:
  // A plain pointer that owns one reference from OnConnect until OnDisconnect, and is null outside
  // that time.
  IWrapperRender* filter_ = nullptr;
};
