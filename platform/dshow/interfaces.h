// The interfaces of the filter-graph layer: filters, pins, samples and allocators, the graph and
// its control, events, seeking and clocks.
#pragma once

#include "com/persist.h"
#include "dshow/media_types.h"
#include "dshow/results.h"

#define VS_DSHOW_IID(name, d1, d2, d3, ...) inline constexpr IID name = {d1, d2, d3, {__VA_ARGS__}}
// Most of the layer's interfaces share this tail.
#define VS_DSHOW_IID_A(name, d1) VS_DSHOW_IID(name, d1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70)

VS_DSHOW_IID_A(IID_IPin, 0x56A86891);
VS_DSHOW_IID_A(IID_IQualityControl, 0x56A868A5);
VS_DSHOW_IID_A(IID_IEnumPins, 0x56A86892);
VS_DSHOW_IID_A(IID_IEnumFilters, 0x56A86893);
VS_DSHOW_IID_A(IID_IBaseFilter, 0x56A86895);
VS_DSHOW_IID_A(IID_IReferenceClock, 0x56A86897);
VS_DSHOW_IID_A(IID_IMediaFilter, 0x56A86899);
VS_DSHOW_IID_A(IID_IMediaSample, 0x56A8689A);
VS_DSHOW_IID_A(IID_IMemAllocator, 0x56A8689C);
VS_DSHOW_IID_A(IID_IMemInputPin, 0x56A8689D);
VS_DSHOW_IID_A(IID_IFilterGraph, 0x56A8689F);
VS_DSHOW_IID_A(IID_IMediaEventSink, 0x56A868A2);
VS_DSHOW_IID_A(IID_IFileSourceFilter, 0x56A868A6);
VS_DSHOW_IID_A(IID_IGraphBuilder, 0x56A868A9);
VS_DSHOW_IID_A(IID_IMediaControl, 0x56A868B1);
VS_DSHOW_IID_A(IID_IMediaPosition, 0x56A868B2);
VS_DSHOW_IID_A(IID_IMediaEvent, 0x56A868B6);
VS_DSHOW_IID_A(IID_IMediaEventEx, 0x56A868C0);
VS_DSHOW_IID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
VS_DSHOW_IID(IID_IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
VS_DSHOW_IID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
VS_DSHOW_IID(IID_IGraphConfig, 0x03A1EB8E, 0x32BF, 0x4245, 0x85, 0x02, 0x11, 0x4D, 0x08, 0xA9, 0xCB, 0x88);
VS_DSHOW_IID(IID_IGraphConfigCallback, 0xADE0FD60, 0xD19D, 0x11D2, 0xAB, 0xF6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
VS_DSHOW_IID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
VS_DSHOW_IID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);
VS_DSHOW_IID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

VS_DSHOW_IID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
VS_DSHOW_IID(CLSID_MemoryAllocator, 0x1E651CC0, 0xB199, 0x11D0, 0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45);

VS_DSHOW_IID(TIME_FORMAT_FRAME, 0x7B785570, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
VS_DSHOW_IID(TIME_FORMAT_BYTE, 0x7B785571, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
VS_DSHOW_IID(TIME_FORMAT_SAMPLE, 0x7B785572, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
VS_DSHOW_IID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;

struct IBaseFilter;
struct IFilterGraph;
struct IMediaSample;
struct IMemAllocator;
struct IPin;

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : LONG { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// The filter in pFilter carries a reference the caller releases.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

// The graph in pGraph carries a reference the caller releases.
struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
};

struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

struct IReferenceClock : IUnknown {
  STDMETHOD(GetTime)(REFERENCE_TIME* time) = 0;
  // Sets `event` (an event handle) once the clock reaches baseTime + streamTime.
  STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) = 0;
  // Releases `semaphore` every `period` from `startTime`.
  STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME period, HANDLE semaphore, DWORD_PTR* cookie) = 0;
  STDMETHOD(Unadvise)(DWORD_PTR cookie) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Each type is made with CreateMediaType; the caller frees it with DeleteMediaType.
  STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumMediaTypes** clone) = 0;
};

// A renderer's report on how it keeps up: `Proportion` of the rate it can take (1000 all of it)
// and how late (`Late`, 100 ns) the sample at `TimeStamp` came.
enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
  QualityMessageType Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

struct IBaseFilter;
struct IQualityControl : IUnknown {
  STDMETHOD(Notify)(IBaseFilter* sender, Quality quality) = 0;
  STDMETHOD(SetSink)(IQualityControl* sink) = 0;
};

struct IPin : IUnknown {
  // Called on an output pin: connects it to `receiver`, with `mt` (a complete or partial type) or
  // with a type the two pins agree on.
  STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* mt) = 0;
  // Called on an input pin by the connecting output pin.
  STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  STDMETHOD(Disconnect)() = 0;
  STDMETHOD(ConnectedTo)(IPin** pin) = 0;
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* mt) = 0;
  STDMETHOD(QueryPinInfo)(PIN_INFO* info) = 0;
  STDMETHOD(QueryDirection)(PIN_DIRECTION* direction) = 0;
  // The pin's name in task memory.
  STDMETHOD(QueryId)(LPWSTR* id) = 0;
  STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* mt) = 0;
  STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) = 0;
  STDMETHOD(QueryInternalConnections)(IPin** pins, ULONG* count) = 0;
  STDMETHOD(EndOfStream)() = 0;
  STDMETHOD(BeginFlush)() = 0;
  STDMETHOD(EndFlush)() = 0;
  STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumPins** clone) = 0;
};

struct IMediaFilter : IPersist {
  STDMETHOD(Stop)() = 0;
  STDMETHOD(Pause)() = 0;
  // `start` is the reference time that stream time 0 maps to.
  STDMETHOD(Run)(REFERENCE_TIME start) = 0;
  // VFW_S_STATE_INTERMEDIATE while a transition is not complete after `timeoutMs`.
  STDMETHOD(GetState)(DWORD timeoutMs, FILTER_STATE* state) = 0;
  STDMETHOD(SetSyncSource)(IReferenceClock* clock) = 0;
  STDMETHOD(GetSyncSource)(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  STDMETHOD(EnumPins)(IEnumPins** pins) = 0;
  STDMETHOD(FindPin)(LPCWSTR id, IPin** pin) = 0;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) = 0;
  // The graph does not hold a reference back: a filter must not keep one either.
  STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) = 0;
  STDMETHOD(QueryVendorInfo)(LPWSTR* info) = 0;
};

struct IEnumFilters : IUnknown {
  STDMETHOD(Next)(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumFilters** clone) = 0;
};

// Flags of a sample (AM_SAMPLE2_PROPERTIES.dwSampleFlags).
#define AM_SAMPLE_SPLICEPOINT 0x01
#define AM_SAMPLE_PREROLL 0x02
#define AM_SAMPLE_DATADISCONTINUITY 0x04
#define AM_SAMPLE_TYPECHANGED 0x08
#define AM_SAMPLE_TIMEVALID 0x10
#define AM_SAMPLE_TIMEDISCONTINUITY 0x40
#define AM_SAMPLE_STOPVALID 0x100
#define AM_SAMPLE_ENDOFSTREAM 0x200

struct IMediaSample : IUnknown {
  STDMETHOD(GetPointer)(BYTE** buffer) = 0;
  STDMETHOD_(LONG, GetSize)() = 0;
  // VFW_E_SAMPLE_TIME_NOT_SET without a time; VFW_S_NO_STOP_TIME with a start only.
  STDMETHOD(GetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // A null start clears the times.
  STDMETHOD(SetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  STDMETHOD(IsSyncPoint)() = 0;
  STDMETHOD(SetSyncPoint)(BOOL sync) = 0;
  STDMETHOD(IsPreroll)() = 0;
  STDMETHOD(SetPreroll)(BOOL preroll) = 0;
  STDMETHOD_(LONG, GetActualDataLength)() = 0;
  // VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
  STDMETHOD(SetActualDataLength)(LONG length) = 0;
  // S_FALSE and a null type when the type did not change.
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** type) = 0;
  STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* type) = 0;
  STDMETHOD(IsDiscontinuity)() = 0;
  STDMETHOD(SetDiscontinuity)(BOOL discontinuity) = 0;
  STDMETHOD(GetMediaTime)(LONGLONG* start, LONGLONG* end) = 0;
  STDMETHOD(SetMediaTime)(LONGLONG* start, LONGLONG* end) = 0;
};

struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;  // bytes of this record the caller passes
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

struct IMediaSample2 : IMediaSample {
  STDMETHOD(GetProperties)(DWORD size, BYTE* properties) = 0;
  STDMETHOD(SetProperties)(DWORD size, const BYTE* properties) = 0;
};

// Flags of IMemAllocator::GetBuffer.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4

struct IMemAllocator : IUnknown {
  // The properties granted in *actual; VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING.
  STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* props) = 0;
  STDMETHOD(Commit)() = 0;
  // Waiting GetBuffer calls fail with VFW_E_NOT_COMMITTED; buffers are freed once all are back.
  STDMETHOD(Decommit)() = 0;
  // Waits for a free sample unless AM_GBF_NOWAIT.
  STDMETHOD(GetBuffer)(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
  STDMETHOD(ReleaseBuffer)(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  STDMETHOD(GetAllocator)(IMemAllocator** allocator) = 0;
  // `readOnly`: the upstream filter keeps the data, so the receiver must not change it.
  STDMETHOD(NotifyAllocator)(IMemAllocator* allocator, BOOL readOnly) = 0;
  STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* props) = 0;
  STDMETHOD(Receive)(IMediaSample* sample) = 0;
  STDMETHOD(ReceiveMultiple)(IMediaSample** samples, LONG count, LONG* processed) = 0;
  // S_OK when Receive may block, S_FALSE when it never does.
  STDMETHOD(ReceiveCanBlock)() = 0;
};

struct IFilterGraph : IUnknown {
  // A null or taken name is made unique; VFW_S_DUPLICATE_NAME is not reported.
  STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) = 0;
  STDMETHOD(RemoveFilter)(IBaseFilter* filter) = 0;
  STDMETHOD(EnumFilters)(IEnumFilters** filters) = 0;
  STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** filter) = 0;
  // Connects an output pin straight to an input pin, with `mt` when given.
  STDMETHOD(ConnectDirect)(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) = 0;
  // Disconnects the pin and its peer and connects them again (the graph must be stopped).
  STDMETHOD(Reconnect)(IPin* pin) = 0;
  STDMETHOD(Disconnect)(IPin* pin) = 0;
  STDMETHOD(SetDefaultSyncSource)() = 0;
};

struct IGraphBuilder : IFilterGraph {
  // Connects two pins directly; no intermediate filters are inserted by this layer.
  STDMETHOD(Connect)(IPin* output, IPin* input) = 0;
  STDMETHOD(Render)(IPin* output) = 0;
  STDMETHOD(RenderFile)(LPCWSTR file, LPCWSTR playList) = 0;
  STDMETHOD(AddSourceFilter)(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  STDMETHOD(SetLogFile)(DWORD_PTR file) = 0;
  STDMETHOD(Abort)() = 0;
  STDMETHOD(ShouldOperationContinue)() = 0;
};

// IGraphConfig flags.
#define AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT 0x1
#define AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS 0x2
#define AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS 0x4

struct IGraphConfigCallback : IUnknown {
  STDMETHOD(Reconfigure)(PVOID context, DWORD flags) = 0;
};

struct IEnumFilters;
// Changes a graph while it runs.
struct IGraphConfig : IUnknown {
  // Reconnects `output` (to `input`, or to what it is connected to), first trying `firstType`.
  // `abortEvent` signalled aborts the wait for the pin to become idle.
  STDMETHOD(Reconnect)(IPin* output, IPin* input, const AM_MEDIA_TYPE* firstType, IBaseFilter* usingFilter,
                       HANDLE abortEvent, DWORD flags) = 0;
  STDMETHOD(Reconfigure)(IGraphConfigCallback* callback, PVOID context, DWORD flags, HANDLE abortEvent) = 0;
  STDMETHOD(AddFilterToCache)(IBaseFilter* filter) = 0;
  STDMETHOD(EnumCacheFilter)(IEnumFilters** filters) = 0;
  STDMETHOD(RemoveFilterFromCache)(IBaseFilter* filter) = 0;
  STDMETHOD(GetStartTime)(REFERENCE_TIME* start) = 0;
  STDMETHOD(PushThroughData)(IPin* output, IUnknown* connection, HANDLE abortEvent) = 0;
  STDMETHOD(SetFilterFlags)(IBaseFilter* filter, DWORD flags) = 0;
  STDMETHOD(GetFilterFlags)(IBaseFilter* filter, DWORD* flags) = 0;
  STDMETHOD(RemoveFilterEx)(IBaseFilter* filter, DWORD flags) = 0;
};

using OAFilterState = LONG;
using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;
using REFTIME = double;  // seconds

// The application's control of a graph.
struct IMediaControl : IUnknown {
  STDMETHOD(Run)() = 0;
  STDMETHOD(Pause)() = 0;
  STDMETHOD(Stop)() = 0;
  STDMETHOD(GetState)(LONG timeoutMs, OAFilterState* state) = 0;
  STDMETHOD(RenderFile)(const WCHAR* file) = 0;
  STDMETHOD(AddSourceFilter)(const WCHAR* file, IUnknown** filter) = 0;
  STDMETHOD(get_FilterCollection)(IUnknown** collection) = 0;
  STDMETHOD(get_RegFilterCollection)(IUnknown** collection) = 0;
  // Pauses, waits until every filter is paused (or timeoutMs has passed), then stops.
  STDMETHOD(StopWhenReady)() = 0;
};

struct IMediaEvent : IUnknown {
  // A manual-reset event, signalled while events are queued; not to be closed by the caller.
  STDMETHOD(GetEventHandle)(OAEVENT* event) = 0;
  // E_ABORT when nothing comes within `timeoutMs`.
  STDMETHOD(GetEvent)(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT; E_ABORT on time-out, VFW_E_WRONG_STATE
  // when the graph is not running.
  STDMETHOD(WaitForCompletion)(LONG timeoutMs, LONG* code) = 0;
  STDMETHOD(CancelDefaultHandling)(LONG code) = 0;
  STDMETHOD(RestoreDefaultHandling)(LONG code) = 0;
  STDMETHOD(FreeEventParams)(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

#define AM_MEDIAEVENT_NONOTIFY 0x01

struct IMediaEventEx : IMediaEvent {
  // Posts `message` (wParam 0, lParam `instanceData`) to `window` for each event queued.
  STDMETHOD(SetNotifyWindow)(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
  STDMETHOD(SetNotifyFlags)(LONG flags) = 0;
  STDMETHOD(GetNotifyFlags)(LONG* flags) = 0;
};

// How filters report to the graph.
struct IMediaEventSink : IUnknown {
  STDMETHOD(Notify)(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

enum AM_SEEKING_SEEKING_CAPABILITIES : DWORD {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
};

enum AM_SEEKING_SEEKING_FLAGS : DWORD {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
};

struct IMediaSeeking : IUnknown {
  STDMETHOD(GetCapabilities)(DWORD* capabilities) = 0;
  // S_OK when all the asked capabilities are there, S_FALSE for some (*capabilities keeps those),
  // E_FAIL for none.
  STDMETHOD(CheckCapabilities)(DWORD* capabilities) = 0;
  STDMETHOD(IsFormatSupported)(const GUID* format) = 0;
  STDMETHOD(QueryPreferredFormat)(GUID* format) = 0;
  STDMETHOD(GetTimeFormat)(GUID* format) = 0;
  STDMETHOD(IsUsingTimeFormat)(const GUID* format) = 0;
  STDMETHOD(SetTimeFormat)(const GUID* format) = 0;
  STDMETHOD(GetDuration)(LONGLONG* duration) = 0;
  STDMETHOD(GetStopPosition)(LONGLONG* stop) = 0;
  STDMETHOD(GetCurrentPosition)(LONGLONG* current) = 0;
  STDMETHOD(ConvertTimeFormat)(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) = 0;
  STDMETHOD(SetPositions)(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  STDMETHOD(GetPositions)(LONGLONG* current, LONGLONG* stop) = 0;
  STDMETHOD(GetAvailable)(LONGLONG* earliest, LONGLONG* latest) = 0;
  STDMETHOD(SetRate)(double rate) = 0;
  STDMETHOD(GetRate)(double* rate) = 0;
  STDMETHOD(GetPreroll)(LONGLONG* preroll) = 0;
};

// Positions in seconds, over IMediaSeeking.
struct IMediaPosition : IUnknown {
  STDMETHOD(get_Duration)(REFTIME* length) = 0;
  STDMETHOD(put_CurrentPosition)(REFTIME time) = 0;
  STDMETHOD(get_CurrentPosition)(REFTIME* time) = 0;
  STDMETHOD(get_StopTime)(REFTIME* time) = 0;
  STDMETHOD(put_StopTime)(REFTIME time) = 0;
  STDMETHOD(get_PrerollTime)(REFTIME* time) = 0;
  STDMETHOD(put_PrerollTime)(REFTIME time) = 0;
  STDMETHOD(put_Rate)(double rate) = 0;
  STDMETHOD(get_Rate)(double* rate) = 0;
  STDMETHOD(CanSeekForward)(LONG* canSeek) = 0;
  STDMETHOD(CanSeekBackward)(LONG* canSeek) = 0;
};

struct IFileSourceFilter : IUnknown {
  STDMETHOD(Load)(LPCWSTR file, const AM_MEDIA_TYPE* mt) = 0;
  // The name in task memory; the type, when asked, is filled and its format the caller frees.
  STDMETHOD(GetCurFile)(LPWSTR* file, AM_MEDIA_TYPE* mt) = 0;
};

struct IFileSinkFilter : IUnknown {
  STDMETHOD(SetFileName)(LPCWSTR file, const AM_MEDIA_TYPE* mt) = 0;
  STDMETHOD(GetCurFile)(LPWSTR* file, AM_MEDIA_TYPE* mt) = 0;
};

// Self-registration of a filter.
struct IAMovieSetup : IUnknown {
  STDMETHOD(Register)() = 0;
  STDMETHOD(Unregister)() = 0;
};

// A counted array of CLSIDs in task memory; the caller frees pElems.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
  STDMETHOD(GetPages)(CAUUID* pages) = 0;
};

VS_INTERFACE_IID(IPin, IID_IPin);
VS_INTERFACE_IID(IEnumPins, IID_IEnumPins);
VS_INTERFACE_IID(IEnumFilters, IID_IEnumFilters);
VS_INTERFACE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);
VS_INTERFACE_IID(IMediaFilter, IID_IMediaFilter);
VS_INTERFACE_IID(IBaseFilter, IID_IBaseFilter);
VS_INTERFACE_IID(IReferenceClock, IID_IReferenceClock);
VS_INTERFACE_IID(IMediaSample, IID_IMediaSample);
VS_INTERFACE_IID(IMediaSample2, IID_IMediaSample2);
VS_INTERFACE_IID(IMemAllocator, IID_IMemAllocator);
VS_INTERFACE_IID(IMemInputPin, IID_IMemInputPin);
VS_INTERFACE_IID(IFilterGraph, IID_IFilterGraph);
VS_INTERFACE_IID(IGraphBuilder, IID_IGraphBuilder);
VS_INTERFACE_IID(IGraphConfig, IID_IGraphConfig);
VS_INTERFACE_IID(IGraphConfigCallback, IID_IGraphConfigCallback);
VS_INTERFACE_IID(IMediaControl, IID_IMediaControl);
VS_INTERFACE_IID(IMediaEvent, IID_IMediaEvent);
VS_INTERFACE_IID(IMediaEventEx, IID_IMediaEventEx);
VS_INTERFACE_IID(IMediaEventSink, IID_IMediaEventSink);
VS_INTERFACE_IID(IMediaSeeking, IID_IMediaSeeking);
VS_INTERFACE_IID(IQualityControl, IID_IQualityControl);
VS_INTERFACE_IID(IMediaPosition, IID_IMediaPosition);
VS_INTERFACE_IID(IFileSourceFilter, IID_IFileSourceFilter);
VS_INTERFACE_IID(IFileSinkFilter, IID_IFileSinkFilter);
VS_INTERFACE_IID(IAMovieSetup, IID_IAMovieSetup);
VS_INTERFACE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages);
