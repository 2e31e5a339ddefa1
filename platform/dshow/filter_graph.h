// The filter graph manager (CLSID_FilterGraph): the filters of a graph, their connections, their
// common state and clock, the events they report and seeking through the renderers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "com/aggregation.h"
#include "dshow/graph_events.h"
#include "dshow/interfaces.h"
#include "dshow/sync.h"

namespace vs::dshow {

// Serves the whole graph from one COM object, so that a caller can query from any of these
// interfaces to another and still reach the same filter list, state, clock and event store.
// Building goes from the public connect and render methods down to private helpers that pass a
// depth along while they try registered filters. State changes and seeking instead work on filters
// already in the list, for which helpers supply an ordering and the renderers' seeking interfaces.
// Filters report back through the event sink, and the application takes those events out through
// the event interface.
class FilterGraph final : public CUnknown,
                          public IGraphBuilder,
                          public IGraphConfig,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IMediaFilter {
 public:
  FilterGraph(IUnknown* outer);
  ~FilterGraph() override;
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  // Each interface base brings its own IUnknown, so one set of overrides has to serve them. When
  // the graph is aggregated these calls belong to the outer object, while
  // NonDelegatingQueryInterface answers for this object alone.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IFilterGraph, IGraphBuilder
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override;
  // Overloads the longer IGraphConfig form below; the argument count picks between them.
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  STDMETHODIMP Connect(IPin* output, IPin* input) override;
  STDMETHODIMP Render(IPin* output) override;
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR file) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;

  // IGraphConfig
  STDMETHODIMP Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* firstType, IBaseFilter* usingFilter,
                         HANDLE abortEvent, DWORD flags) override;
  STDMETHODIMP Reconfigure(IGraphConfigCallback* callback, PVOID context, DWORD flags, HANDLE abortEvent) override;
  STDMETHODIMP AddFilterToCache(IBaseFilter* filter) override;
  STDMETHODIMP EnumCacheFilter(IEnumFilters** filters) override;
  STDMETHODIMP RemoveFilterFromCache(IBaseFilter* filter) override;
  STDMETHODIMP GetStartTime(REFERENCE_TIME* start) override;
  STDMETHODIMP PushThroughData(IPin* output, IUnknown* connection, HANDLE abortEvent) override;
  STDMETHODIMP SetFilterFlags(IBaseFilter* filter, DWORD flags) override;
  STDMETHODIMP GetFilterFlags(IBaseFilter* filter, DWORD* flags) override;
  STDMETHODIMP RemoveFilterEx(IBaseFilter* filter, DWORD flags) override;

  // IMediaControl and IMediaFilter
  STDMETHODIMP Run() override;
  // Pause and Stop have the same signature in IMediaControl and IMediaFilter, so one body answers
  // both interfaces. Run and GetState differ in their parameters and need an overload for each.
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeoutMs, OAFilterState* state) override;
  STDMETHODIMP RenderFile(const WCHAR* file) override;
  STDMETHODIMP AddSourceFilter(const WCHAR* file, IUnknown** filter) override;
  STDMETHODIMP get_FilterCollection(IUnknown** collection) override;
  STDMETHODIMP get_RegFilterCollection(IUnknown** collection) override;
  STDMETHODIMP StopWhenReady() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // The start is a reference clock time in 100 ns units that stands for stream time zero: after
  // Run(30,000,000), a clock reading of 50,000,000 is 2 seconds into the stream.
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  // Null is a legal clock in DirectShow and means that the graph runs without one, so samples are
  // not held back for their time stamps.
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

  // IMediaEventEx, IMediaEventSink
  STDMETHODIMP GetEventHandle(OAEVENT* event) override;
  STDMETHODIMP GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
  STDMETHODIMP WaitForCompletion(LONG timeoutMs, LONG* code) override;
  STDMETHODIMP CancelDefaultHandling(LONG code) override;
  STDMETHODIMP RestoreDefaultHandling(LONG code) override;
  // Some events carry strings or interface references in their parameters, so a caller hands back
  // the same code and values it got from GetEvent once it is done with them.
  STDMETHODIMP FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  STDMETHODIMP SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
  STDMETHODIMP SetNotifyFlags(LONG flags) override;
  STDMETHODIMP GetNotifyFlags(LONG* flags) override;
  // The filters' side of the event queue, which may be called from a streaming thread while the
  // application waits in GetEvent.
  STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking: passed to every renderer that seeks.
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

  // IMediaPosition, in seconds.
  STDMETHODIMP get_Duration(REFTIME* length) override;
  // These methods count in seconds and IMediaSeeking in the current time format: 1.5 here equals
  // 15,000,000 units of TIME_FORMAT_MEDIA_TIME.
  STDMETHODIMP put_CurrentPosition(REFTIME time) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* time) override;
  STDMETHODIMP get_StopTime(REFTIME* time) override;
  STDMETHODIMP put_StopTime(REFTIME time) override;
  STDMETHODIMP get_PrerollTime(REFTIME* time) override;
  STDMETHODIMP put_PrerollTime(REFTIME time) override;
  STDMETHODIMP put_Rate(double rate) override;
  STDMETHODIMP get_Rate(double* rate) override;
  STDMETHODIMP CanSeekForward(LONG* canSeek) override;
  STDMETHODIMP CanSeekBackward(LONG* canSeek) override;

 private:
  // A plain struct: copying or erasing an entry does not touch the reference count, so the code
  // that adds or removes one must do so itself.
  struct Member {
    IBaseFilter* filter;  // holds a reference
    std::u16string name;
  };
  bool Contains(IBaseFilter* filter) const;
  bool PinInGraph(IPin* pin) const;
  // The filters with renderers first and every filter before those upstream of it.
  std::vector<IBaseFilter*> DownstreamFirst() const;
  std::vector<IMediaSeeking*> RendererSeeking() const;
  size_t RendererCount() const;
  // DirectShow changes state from the renderers up to the sources, so that no filter gets data
  // before those below it can take it. DownstreamFirst yields such an order.
  HRESULT ChangeState(FILTER_STATE target);
  void UseClock(IReferenceClock* clock);
  std::u16string UniqueName(LPCWSTR name) const;
  // Intelligent connection: through registered filters up to `depth` deep.
  HRESULT ConnectThrough(IPin* output, IPin* input, int depth);
  // The depth bounds the search: without it, a filter whose output fits its own input could be
  // inserted again and again.
  HRESULT RenderPin(IPin* output, int depth);
  // Renders the unconnected outputs of a filter just connected; S_OK when it has none.
  HRESULT RenderOutputs(IBaseFilter* filter, int depth);
  // Adds the registered filters whose inputs take what `output` offers, in merit order, one at a
  // time: `attempt` returns S_OK (kept), a success code (kept, partial) or a failure (removed).
  HRESULT TryRegisteredFilters(IPin* output, bool needOutputs, const std::function<HRESULT(IBaseFilter*)>& attempt);

  CCritSec lock_;
  std::vector<Member> members_;
  FILTER_STATE state_ = State_Stopped;
  // A raw pointer, so its reference is counted by hand; null means no clock is set.
  IReferenceClock* clock_ = nullptr;
  // Separate from clock_ because a null clock does not tell by itself whether one was chosen.
  bool clockChosen_ = false;
  REFERENCE_TIME start_ = 0;
  // Positions in this default format are in 100 ns units.
  GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
  GraphEvents events_;
  // Writing "class" here declares FilterMapper in the namespace, so this header need not include
  // the mapper's own.
  class FilterMapper* mapper_ = nullptr;  // made on the first query for it
};

}  // namespace vs::dshow
