/*
 * Builds chains of filters, moves them between stopped, paused and running, and answers seeking
 * and event calls for them as one object. AddFilter and RemoveFilter keep members_, the list that
 * owns the filters; connecting and rendering extend it through TryRegisteredFilters. ChangeState
 * walks the members downstream first, while seeking calls go to the filters found by
 * RendererSeeking. lock_ guards the list, state, clock and start time and must be reentrant, since
 * locked methods call others that lock again. Notify reaches events_ without it.
 */
#include "dshow/filter_graph.h"

#include <algorithm>
#include <new>

#include "com/com_ptr.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "com/activation.h"
#include "com/guid.h"
#include "dshow/factory.h"
#include "dshow/filter_mapper.h"
#include "dshow/list_enumerator.h"
#include "dshow/media_position.h"
#include "kernel/registry.h"
#include "kernel/text.h"

using vs::com::GuidFromBytes;
using vs::com::GuidToBytes;
using vs::com::GuidToString;
using vs::com::ParseGuid;

namespace vs::dshow {
namespace {

using vs::com::ComPtr;

// Enumerates a snapshot of the graph's filters.
using FilterEnumerator = ListEnumerator<IEnumFilters, IBaseFilter>;

struct PinCounts {
  int inputs = 0;
  int outputs = 0;
};

// Counts connected and free pins alike. When EnumPins fails both counts stay 0, which keeps the
// filter out of RendererCount but not out of RendererSeeking, where having no outputs is enough.
PinCounts CountPins(IBaseFilter* filter) {
  PinCounts counts;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return counts;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir))) ++(dir == PINDIR_INPUT ? counts.inputs : counts.outputs);
    pin->Release();
  }
  return counts;
}

// The filters connected to this filter's output pins.
std::vector<IBaseFilter*> DownstreamOf(IBaseFilter* filter) {
  // The entries carry no reference and serve only for comparison. A filter fed by two outputs
  // appears twice, which the check in DownstreamFirst tolerates.
  std::vector<IBaseFilter*> out;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return out;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        out.push_back(info.pFilter);
        // QueryPinInfo hands out the filter with a reference, which has to be given back here.
        info.pFilter->Release();
      }
      peer->Release();
    }
    pin->Release();
  }
  return out;
}

// The filter's unconnected pins of one direction, each with a reference.
std::vector<IPin*> FreePins(IBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<IPin*> out;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return out;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    // A pin counts as free only when ConnectedTo fails; one whose direction cannot be read is left
    // out.
    const bool free = SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && FAILED(pin->ConnectedTo(&peer));
    if (peer) peer->Release();
    if (free) {
      out.push_back(pin);
    } else {
      pin->Release();
    }
  }
  return out;
}

// Bounds the recursion of ConnectThrough and RenderPin, which could otherwise go on adding
// filters. Depths 0 to 4 may each add a filter, so a chain gets at most five. At depth 5
// ConnectThrough still tries the direct connection, while RenderPin gives up.
constexpr int kMaxChainDepth = 5;
// Counted in types: the list in TryRegisteredFilters holds two GUIDs for each, so it stops at 64
// entries.
constexpr size_t kMaxOfferedTypes = 32;

IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
  info.pFilter->Release();  // the graph holds the filter; a pointer is enough here
  return info.pFilter;
}

}  // namespace

FilterGraph::FilterGraph(IUnknown* outer) : CUnknown("filter graph", outer) {}

// Stopping comes first because the connections are taken apart below, which must not happen while
// filters stream.
FilterGraph::~FilterGraph() {
  Stop();
  if (mapper_) mapper_->NonDelegatingRelease();
  // Disconnect everything first so that no filter keeps another alive through a pin.
  for (Member& m : members_) {
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(m.filter->EnumPins(pins.ReleaseAndGetAddressOf()))) {
      IPin* pin = nullptr;
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        pin->Disconnect();
        pin->Release();
      }
    }
  }
  for (Member& m : members_) {
    // Others may still hold the filter after the release, so it is told that it has left before
    // the graph is gone.
    m.filter->JoinFilterGraph(nullptr, nullptr);
    m.filter->Release();
  }
  if (clock_) clock_->Release();
}

// A failed allocation is the only way `make` can fail, and CreateAggregatable turns its null into
// E_OUTOFMEMORY.
HRESULT FilterGraph::Create(IUnknown* outer, REFIID riid, void** object) {
  auto make = [](IUnknown* o, HRESULT*) -> CUnknown* { return new (std::nothrow) FilterGraph(o); };
  return CreateAggregatable(make, outer, riid, object);
}

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** object) {
  // IGraphBuilder derives from IFilterGraph, and IMediaEventEx below from IMediaEvent, so one
  // pointer answers for both ids of a pair.
  if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), object);
  if (riid == IID_IGraphConfig) return GetInterface(static_cast<IGraphConfig*>(this), object);
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
  if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), object);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
  if (riid == IID_IFilterMapper2) {
    // The graph answers for the filter mapper, an object of its own aggregated in the graph.
    CAutoLock lock(&lock_);
    // Made on the first request and kept until the destructor, so later queries reach the same
    // object. The graph holds it by its non-delegating count: a normal AddRef would count on the
    // graph's own owner and keep the graph alive through itself.
    if (!mapper_) {
      mapper_ = new (std::nothrow) FilterMapper(GetOwner());
      if (!mapper_) return E_OUTOFMEMORY;
      mapper_->NonDelegatingAddRef();
    }
    return mapper_->NonDelegatingQueryInterface(riid, object);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Compares interface pointers, so a filter is found only by the same IBaseFilter pointer that
// AddFilter was given.
bool FilterGraph::Contains(IBaseFilter* filter) const {
  return std::any_of(members_.begin(), members_.end(), [filter](const Member& m) { return m.filter == filter; });
}

bool FilterGraph::PinInGraph(IPin* pin) const {
  IBaseFilter* filter = FilterOf(pin);
  return filter && Contains(filter);
}

std::u16string FilterGraph::UniqueName(LPCWSTR name) const {
  std::u16string base = name && *name ? std::u16string(name) : u"Filter";
  // Leaves room within MAX_FILTER_NAME for a space, four digits and the terminating zero.
  if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
  auto taken = [this](const std::u16string& n) {
    return std::any_of(members_.begin(), members_.end(), [&n](const Member& m) { return m.name == n; });
  };
  if (!taken(base)) return base;
  for (int i = 1;; ++i) {
    std::u16string candidate = base + u" ";
    // Adding 10000 and dropping the first digit pads with zeros: i = 1 gives 10001 and then
    // "0001", so a second "Decoder" becomes "Decoder 0001".
    const std::string digits = std::to_string(10000 + i).substr(1);
    for (char c : digits) candidate += static_cast<char16_t>(c);
    if (!taken(candidate)) return candidate;
  }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&lock_);
  if (Contains(filter)) return E_INVALIDARG;
  const std::u16string unique = UniqueName(name);
  // The filter joins before it is listed, so one that refuses leaves the graph unchanged and
  // without a reference to give back.
  const HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
  if (FAILED(hr)) return hr;
  filter->AddRef();
  members_.push_back({filter, unique});
  // UseClock reaches only the filters that are members when it runs, so a later one gets the clock
  // here.
  if (clock_) filter->SetSyncSource(clock_);
  return S_OK;
}

// Stops the filter, takes its connections apart, clears its clock and graph, and drops the graph's
// reference last, since that may destroy it. TryRegisteredFilters relies on this to undo a failed
// candidate.
HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&lock_);
  auto it = std::find_if(members_.begin(), members_.end(), [filter](const Member& m) { return m.filter == filter; });
  if (it == members_.end()) return VFW_E_NOT_FOUND;
  filter->Stop();
  ComPtr<IEnumPins> pins;
  if (SUCCEEDED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) {
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      IPin* peer = nullptr;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        // Each pin keeps its own side of a connection, so both ends are disconnected; otherwise
        // the neighbour would still point at a pin of the removed filter.
        peer->Disconnect();
        peer->Release();
      }
      pin->Disconnect();
      pin->Release();
    }
  }
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  members_.erase(it);
  filter->Release();
  return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) {
  if (!filters) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<IBaseFilter*> list;
  for (const Member& m : members_) list.push_back(m.filter);
  *filters = new (std::nothrow) FilterEnumerator(std::move(list), 0);
  return *filters ? S_OK : E_OUTOFMEMORY;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  CAutoLock lock(&lock_);
  for (const Member& m : members_) {
    // The comparison is exact, including case. UniqueName keeps the names distinct, so the first
    // match is the only one.
    if (m.name == name) {
      *filter = m.filter;
      m.filter->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// Tries just the two given pins and puts no filter between them, as Connect may do. Both filters
// must already be members, the output pin starts the connection, and a null `mt` leaves the type
// to the pins.
HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
  if (!output || !input) return E_POINTER;
  CAutoLock lock(&lock_);
  if (!PinInGraph(output) || !PinInGraph(input)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION outDir, inDir;
  if (FAILED(output->QueryDirection(&outDir)) || FAILED(input->QueryDirection(&inDir))) return E_FAIL;
  if (outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return output->Connect(input, mt);
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) {
  if (!output || !input) return E_POINTER;
  CAutoLock lock(&lock_);
  if (!PinInGraph(output) || !PinInGraph(input)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION outDir, inDir;
  if (FAILED(output->QueryDirection(&outDir)) || FAILED(input->QueryDirection(&inDir))) return E_FAIL;
  if (outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return ConnectThrough(output, input, 0);
}

// Either end of the connection may be given; the two are sorted into output and input for the
// other overload. This thread already holds the lock, so that overload's TryLock succeeds at once
// and the missing abort event does not matter.
HRESULT FilterGraph::Reconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(&lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  IPin* output = dir == PINDIR_OUTPUT ? pin : peer.Get();
  IPin* input = dir == PINDIR_OUTPUT ? peer.Get() : pin;
  return Reconnect(output, input, nullptr, nullptr, nullptr, AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT);
}

// Unlike RemoveFilter, this disconnects only the given pin; the caller has to do the same for the
// other end.
HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&lock_);
  // A renderer that keeps time is the graph's clock; without one the graph runs unclocked.
  ComPtr<IReferenceClock> chosen;
  // Members are asked in the order they were added, and the first one with a clock wins.
  for (const Member& m : members_) {
    if (SUCCEEDED(m.filter->QueryInterface(IID_IReferenceClock, chosen.ReleaseAndGetVoidAddressOf()))) break;
  }
  UseClock(chosen.Get());
  return S_OK;
}

void FilterGraph::UseClock(IReferenceClock* clock) {
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  // Set even for a null clock: ChangeState then keeps to the choice of running without one instead
  // of picking its own.
  clockChosen_ = true;
  for (const Member& m : members_) m.filter->SetSyncSource(clock);
}

// Tries the two pins directly, then puts one registered filter after `output` and repeats from
// each of its free outputs, one level deeper. To get from A to C through B: A cannot reach C, B is
// added and connected to A, and B's output connects to C at depth 1.
HRESULT FilterGraph::ConnectThrough(IPin* output, IPin* input, int depth) {
  HRESULT hr = output->Connect(input, nullptr);
  if (SUCCEEDED(hr)) return S_OK;
  if (depth >= kMaxChainDepth) return VFW_E_CANNOT_CONNECT;
  IBaseFilter* target = FilterOf(input);
  hr = TryRegisteredFilters(output, true, [&](IBaseFilter* added) -> HRESULT {
    if (added == target) return E_FAIL;
    for (IPin* pin : FreePins(added, PINDIR_OUTPUT)) {
      const HRESULT connected = ConnectThrough(pin, input, depth + 1);
      pin->Release();
      if (SUCCEEDED(connected)) return S_OK;
    }
    // The failure makes TryRegisteredFilters remove this filter and go on to the next candidate.
    return E_FAIL;
  });
  return hr == S_OK ? S_OK : VFW_E_CANNOT_CONNECT;
}

// A filter without free outputs is the end of a chain and counts as rendered. Otherwise at least
// one output must succeed: with one of two rendered the result is VFW_S_PARTIAL_RENDER, which
// passes SUCCEEDED, so the callers keep the branch.
HRESULT FilterGraph::RenderOutputs(IBaseFilter* filter, int depth) {
  std::vector<IPin*> outputs = FreePins(filter, PINDIR_OUTPUT);
  if (outputs.empty()) return S_OK;
  int rendered = 0;
  for (IPin* pin : outputs) {
    if (SUCCEEDED(RenderPin(pin, depth + 1))) ++rendered;
    pin->Release();
  }
  if (rendered == 0) return VFW_E_CANNOT_RENDER;
  return rendered == static_cast<int>(outputs.size()) ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT FilterGraph::RenderPin(IPin* output, int depth) {
  if (depth >= kMaxChainDepth) return VFW_E_CANNOT_RENDER;
  // Filters already in the graph come first: their free inputs take the stream if they can.
  IBaseFilter* own = FilterOf(output);
  // Copied first, because the recursion below can add and remove members, which would invalidate
  // an iteration over members_. The pin's own filter is left out so that the stream is not led
  // straight back into it.
  std::vector<IBaseFilter*> present;
  for (const Member& m : members_) {
    if (m.filter != own) present.push_back(m.filter);
  }
  for (IBaseFilter* filter : present) {
    for (IPin* pin : FreePins(filter, PINDIR_INPUT)) {
      HRESULT hr = output->Connect(pin, nullptr);
      pin->Release();
      if (FAILED(hr)) continue;
      // The stream counts as taken only if the filter's own free outputs can be rendered too; a
      // filter with none left passes at once.
      hr = RenderOutputs(filter, depth);
      if (SUCCEEDED(hr)) return hr;
      // Undoes the connection at both ends, so that the output is free for the next attempt.
      output->Disconnect();
      pin->Disconnect();
    }
  }
  // No outputs are required here, unlike in ConnectThrough, because a renderer is a proper end of
  // the chain.
  const HRESULT hr = TryRegisteredFilters(output, false, [&](IBaseFilter* added) { return RenderOutputs(added, depth); });
  return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_RENDER;
}

// Adds matching registered filters one at a time, connects `output` to the first input that
// accepts it and lets `attempt` judge the rest of the chain. The first filter that `attempt`
// accepts stays in the graph; a rejected one is removed before the next is tried. The caller holds
// lock_.
HRESULT FilterGraph::TryRegisteredFilters(IPin* output, bool needOutputs,
                                          const std::function<HRESULT(IBaseFilter*)>& attempt) {
  // The types the output offers, as major type and subtype pairs; without any, every filter is asked.
  std::vector<GUID> types;
  ComPtr<IEnumMediaTypes> offered;
  if (SUCCEEDED(output->EnumMediaTypes(offered.ReleaseAndGetAddressOf()))) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (types.size() < 2 * kMaxOfferedTypes && offered->Next(1, &mt, nullptr) == S_OK) {
      types.push_back(mt->majortype);
      types.push_back(mt->subtype);
      DeleteMediaType(mt);
    }
  }
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = FilterMapper::Create(nullptr, IID_IFilterMapper2, mapper.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> monikers;
  // MERIT_DO_NOT_USE + 1 leaves out filters registered as not to be picked automatically. The
  // count is in pairs: three offered types fill six GUIDs and give 3. An input is asked for in any
  // case, an output only when `needOutputs` says so.
  hr = mapper->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                   static_cast<DWORD>(types.size() / 2), types.empty() ? nullptr : types.data(), nullptr,
                                   nullptr, FALSE, needOutputs, 0, nullptr, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  std::vector<CLSID> tried;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    // Next gave out a reference; attaching it here releases the moniker on every `continue` below.
    ComPtr<IMoniker> held;
    held.Attach(moniker);
    // A filter registered in several categories is tried once.
    ComPtr<IPropertyBag> bag;
    std::u16string name;
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddressOf()))) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(bag->Read(u"CLSID", &v, nullptr)) && v.vt == VT_BSTR) CLSIDFromString(v.bstrVal, &clsid);
      // This also resets the variant to empty, so that it can be used for the next Read.
      VariantClear(&v);
      if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) name = v.bstrVal;
      VariantClear(&v);
    }
    if (std::find(tried.begin(), tried.end(), clsid) != tried.end()) continue;
    tried.push_back(clsid);
    ComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()))) continue;
    if (FAILED(AddFilter(filter.Get(), name.c_str()))) continue;
    bool connected = false;
    for (IPin* pin : FreePins(filter.Get(), PINDIR_INPUT)) {
      // After the first connection the loop goes on only to release the remaining pins.
      if (!connected && SUCCEEDED(output->Connect(pin, nullptr))) connected = true;
      pin->Release();
    }
    if (connected) {
      // On success the graph's own reference from AddFilter keeps the filter alive once this
      // ComPtr is gone.
      const HRESULT result = attempt(filter.Get());
      if (SUCCEEDED(result)) return result;
    }
    // Reached also by a filter that did not connect. For one that did, the removal disconnects
    // `output` as well, so the next candidate finds it free.
    RemoveFilter(filter.Get());
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Render(IPin* output) {
  if (!output) return E_POINTER;
  CAutoLock lock(&lock_);
  if (!PinInGraph(output)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION dir;
  if (FAILED(output->QueryDirection(&dir))) return E_FAIL;
  if (dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  ComPtr<IPin> peer;
  // Checked up front, as RenderPin would otherwise add and remove one registered filter after
  // another for a pin that is already taken.
  if (SUCCEEDED(output->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) return VFW_E_ALREADY_CONNECTED;
  return RenderPin(output, 0);
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  CAutoLock lock(&lock_);
  ComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(file, file, source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // RenderOutputs adds one to the depth, so -1 puts the source's own outputs at depth 0, the same
  // as a pin given to Render.
  hr = RenderOutputs(source.Get(), -1);
  // A partial render is a success and keeps the source; it is removed only when none of its
  // outputs could be rendered.
  if (FAILED(hr)) RemoveFilter(source.Get());
  return hr;
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (!file) return E_POINTER;
  // The source filter of a file type is named by its extension's "Source Filter".
  const std::string path = vs::kernel::Utf16ToUtf8(file);
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a directory: in "clips.v1/movie" the dot is at 5 and
  // the slash at 8, so there is no extension. For "movie.avi" the key name ends in ".avi", dot
  // included.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return VFW_E_UNKNOWN_FILE_TYPE;
  HKEY key = nullptr;
  const std::string keyName = "Media Type\\Extensions\\" + path.substr(dot);
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return VFW_E_UNKNOWN_FILE_TYPE;
  char text[64] = "";
  // One byte less than the array, which starts as zeros, so the text stays terminated even if the
  // stored value is not.
  DWORD size = sizeof text - 1, type = 0;
  const LSTATUS status = RegQueryValueEx(key, "Source Filter", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  CLSID clsid;
  if (status != ERROR_SUCCESS || type != REG_SZ || !ParseGuid(text, &clsid)) return VFW_E_UNKNOWN_FILE_TYPE;

  ComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IFileSourceFilter> loader;
  hr = source.As(&loader);
  if (FAILED(hr)) return hr;
  // The file is loaded before the filter joins, so a file that cannot be opened leaves the graph
  // untouched.
  hr = loader->Load(file, nullptr);
  if (FAILED(hr)) return hr;
  hr = AddFilter(source.Get(), name ? name : file);
  if (FAILED(hr)) return hr;
  *filter = source.Get();
  (*filter)->AddRef();
  return S_OK;
}
HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT FilterGraph::Abort() { return S_OK; }
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// Renews a connection, even in a running graph, by stopping only the filter on the input side. A
// null `input` means the pin's present peer. `firstType` is tried first, then whatever type the
// pins agree on, and last the old type.
HRESULT FilterGraph::Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* firstType, IBaseFilter*, HANDLE abortEvent,
                               DWORD) {
  if (!output) return E_POINTER;
  // A streaming thread reconnects its own pin while the application may be stopping the graph and
  // waiting for that thread: the abort event (the filter's stopping event) ends the wait for the lock.
  while (!lock_.TryLock()) {
    // The lock is tried before the event is looked at, so an event that is already set still
    // allows exactly one attempt. Otherwise the loop tries again about every millisecond.
    if (abortEvent && WaitForSingleObject(abortEvent, 1) == WAIT_OBJECT_0) return VFW_E_STATE_CHANGED;
    if (!abortEvent) Sleep(1);
  }
  // CAutoLock would take the lock itself and could block. This guard only gives back what TryLock
  // took, on every return below.
  struct Unlock {
    CCritSec& lock;
    ~Unlock() { lock.Unlock(); }
  } unlock{lock_};
  if (!PinInGraph(output)) return VFW_E_NOT_IN_GRAPH;
  ComPtr<IPin> target(input);
  if (!target && FAILED(output->ConnectedTo(target.ReleaseAndGetAddressOf()))) return VFW_E_NOT_CONNECTED;
  if (!PinInGraph(target.Get())) return VFW_E_NOT_IN_GRAPH;
  // The downstream filter stops while its input changes and then takes the graph's state again;
  // the output's own filter goes on, its pin being one that reconnects while active.
  IBaseFilter* downstream = FilterOf(target.Get());
  if (state_ != State_Stopped) downstream->Stop();
  AM_MEDIA_TYPE current{};
  // Read before the disconnect, after which the pin has no connection type to report.
  const bool hadType = SUCCEEDED(output->ConnectionMediaType(&current));
  output->Disconnect();
  target->Disconnect();
  HRESULT hr = output->Connect(target.Get(), firstType);
  if (FAILED(hr) && firstType) hr = output->Connect(target.Get(), nullptr);
  if (FAILED(hr) && hadType) {
    // Back to the old type, so that the graph stays whole.
    if (SUCCEEDED(output->Connect(target.Get(), &current))) {
    }
  }
  if (hadType) FreeMediaType(current);
  if (state_ == State_Paused) downstream->Pause();
  // The filter gets the graph's original start_ and not a new time, so its stream time stays in
  // step with the filters that kept running.
  if (state_ == State_Running) downstream->Run(start_);
  return hr;
}

HRESULT FilterGraph::Reconfigure(IGraphConfigCallback* callback, PVOID context, DWORD flags, HANDLE) {
  if (!callback) return E_POINTER;
  // Held through the callback, so other threads cannot add or remove filters or change the state
  // meanwhile. The callback itself can, as its thread may take the lock again.
  CAutoLock lock(&lock_);
  return callback->Reconfigure(context, flags);
}

HRESULT FilterGraph::AddFilterToCache(IBaseFilter*) { return E_NOTIMPL; }
HRESULT FilterGraph::EnumCacheFilter(IEnumFilters** filters) {
  if (!filters) return E_POINTER;
  *filters = new (std::nothrow) FilterEnumerator({}, 0);
  return *filters ? S_OK : E_OUTOFMEMORY;
}
HRESULT FilterGraph::RemoveFilterFromCache(IBaseFilter*) { return S_FALSE; }

HRESULT FilterGraph::GetStartTime(REFERENCE_TIME* start) {
  if (!start) return E_POINTER;
  CAutoLock lock(&lock_);
  // Outside a run start_ may still hold the time of an earlier one.
  if (state_ != State_Running) return VFW_E_WRONG_STATE;
  *start = start_;
  return S_OK;
}

HRESULT FilterGraph::PushThroughData(IPin*, IUnknown*, HANDLE) { return E_NOTIMPL; }
HRESULT FilterGraph::SetFilterFlags(IBaseFilter*, DWORD) { return E_NOTIMPL; }
HRESULT FilterGraph::GetFilterFlags(IBaseFilter*, DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  return S_OK;
}
HRESULT FilterGraph::RemoveFilterEx(IBaseFilter* filter, DWORD) { return RemoveFilter(filter); }

// Repeats passes over the unplaced filters and takes those whose downstream neighbours are all
// placed. For source, decoder and renderer added in that order, the first pass takes the renderer,
// the second the decoder and the third the source. Receivers are thus ready before anything
// upstream starts to send.
std::vector<IBaseFilter*> FilterGraph::DownstreamFirst() const {
  std::vector<IBaseFilter*> order;
  std::vector<IBaseFilter*> left;
  for (const Member& m : members_) left.push_back(m.filter);
  while (!left.empty()) {
    bool progressed = false;
    for (auto it = left.begin(); it != left.end();) {
      const auto downstream = DownstreamOf(*it);
      const bool ready = std::all_of(downstream.begin(), downstream.end(), [&](IBaseFilter* d) {
        // A neighbour outside the graph would never be placed, so it must not hold this filter
        // back.
        return std::find(order.begin(), order.end(), d) != order.end() || !Contains(d);
      });
      if (ready) {
        order.push_back(*it);
        it = left.erase(it);
        progressed = true;
      } else {
        ++it;
      }
    }
    // A cycle cannot be ordered: take the rest as they are.
    if (!progressed) {
      order.insert(order.end(), left.begin(), left.end());
      break;
    }
  }
  return order;
}

// A renderer here is a filter with at least one input and no output. The number goes to
// events_.StartRun whenever a run begins or the position changes.
size_t FilterGraph::RendererCount() const {
  size_t count = 0;
  for (const Member& m : members_) {
    const PinCounts pins = CountPins(m.filter);
    if (pins.inputs > 0 && pins.outputs == 0) ++count;
  }
  return count;
}

// Each pointer carries a reference that the caller has to release; ForEach does so after its
// calls. Filters without IMediaSeeking are left out, so the list may be empty.
std::vector<IMediaSeeking*> FilterGraph::RendererSeeking() const {
  std::vector<IMediaSeeking*> out;
  for (const Member& m : members_) {
    const PinCounts pins = CountPins(m.filter);
    if (pins.outputs != 0) continue;
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(m.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) out.push_back(seeking);
  }
  return out;
}

// Moves every member to `target`; the caller holds lock_. Going from stopped to running passes
// through paused by a recursive call, so the filters have prepared their streaming before they
// run.
HRESULT FilterGraph::ChangeState(FILTER_STATE target) {
  // A clock is picked only if none was chosen before, by the application or by an earlier start;
  // stopping needs none.
  if (!clockChosen_ && target != State_Stopped) {
    ComPtr<IReferenceClock> chosen;
    for (const Member& m : members_) {
      if (SUCCEEDED(m.filter->QueryInterface(IID_IReferenceClock, chosen.ReleaseAndGetVoidAddressOf()))) break;
    }
    UseClock(chosen.Get());
  }
  if (target == State_Running && state_ == State_Stopped) {
    const HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
  }
  if (target == State_Running) {
    // Done before any filter runs, so that a completion reported very early already belongs to
    // this run.
    events_.StartRun(RendererCount());
    // With a clock, stream time 0 is a moment from now; without one, filters run as fast as they can.
    start_ = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&start_))) start_ += 10 * MILLISECONDS;
  }
  HRESULT result = S_OK;
  for (IBaseFilter* filter : DownstreamFirst()) {
    HRESULT hr = S_OK;
    switch (target) {
      case State_Stopped: hr = filter->Stop(); break;
      case State_Paused: hr = filter->Pause(); break;
      case State_Running: hr = filter->Run(start_); break;
    }
    // The first failure is the one reported. While stopping, the loop goes on, so one failing
    // filter does not leave the others running.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    // A filter that cannot start leaves the graph as it was: stop what has started.
    if (FAILED(hr) && target != State_Stopped) {
      // Stops all members, whether or not the loop above had reached them.
      for (IBaseFilter* f : DownstreamFirst()) f->Stop();
      state_ = State_Stopped;
      return hr;
    }
  }
  state_ = target;
  return result;
}

HRESULT FilterGraph::Run() {
  CAutoLock lock(&lock_);
  if (state_ == State_Running) return S_OK;
  return ChangeState(State_Running);
}

HRESULT FilterGraph::Pause() {
  CAutoLock lock(&lock_);
  if (state_ == State_Paused) return S_OK;
  return ChangeState(State_Paused);
}

HRESULT FilterGraph::Stop() {
  CAutoLock lock(&lock_);
  // There is no shortcut for a graph that is already stopped: its filters are told again, which
  // also covers one added in another state.
  return ChangeState(State_Stopped);
}

// The given start time is ignored, as ChangeState derives its own from the clock.
HRESULT FilterGraph::Run(REFERENCE_TIME) { return Run(); }

// A timeout of -1 becomes 0xFFFFFFFF, which is INFINITE. `s` is set even on failure, because the
// other overload writes the state before it asks the filters.
HRESULT FilterGraph::GetState(LONG timeoutMs, OAFilterState* state) {
  FILTER_STATE s;
  const HRESULT hr = GetState(static_cast<DWORD>(timeoutMs), &s);
  if (state) *state = s;
  return hr;
}

// Reports the graph's own state and asks the filters only whether they have finished changing. The
// timeout applies to each filter in turn: with three filters and 1000 ms the call can take about 3
// seconds, and the lock is held throughout.
HRESULT FilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  CAutoLock lock(&lock_);
  *state = state_;
  HRESULT result = S_OK;
  for (const Member& m : members_) {
    FILTER_STATE filterState;
    const HRESULT hr = m.filter->GetState(timeoutMs, &filterState);
    if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    if (FAILED(hr)) return hr;
  }
  return result;
}

HRESULT FilterGraph::RenderFile(const WCHAR* file) { return RenderFile(file, nullptr); }
HRESULT FilterGraph::AddSourceFilter(const WCHAR* file, IUnknown** filter) {
  if (!filter) return E_POINTER;
  // Stays null when the other overload fails, so the caller receives null along with the error.
  IBaseFilter* source = nullptr;
  const HRESULT hr = AddSourceFilter(file, file, &source);
  *filter = source;
  return hr;
}
HRESULT FilterGraph::get_FilterCollection(IUnknown**) { return E_NOTIMPL; }
HRESULT FilterGraph::get_RegFilterCollection(IUnknown**) { return E_NOTIMPL; }

// Pausing lets the renderers take in the data at the current position, so that a seek can show
// before the stop. The result of the wait is not used: after at most 10 seconds for each filter
// the graph stops anyway.
HRESULT FilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  FILTER_STATE state;
  GetState(static_cast<DWORD>(10000), &state);
  return Stop();
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

// A null clock is a valid choice and makes the graph run unclocked.
HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&lock_);
  UseClock(clock);
  return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(&lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* event) {
  if (!event) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
  return events_.Get(code, param1, param2, timeoutMs);
}

HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG* code) {
  if (!code) return E_POINTER;
  {
    // Held only for the check. Waiting with the lock would keep another thread's Stop out until
    // the wait ended.
    CAutoLock lock(&lock_);
    if (state_ != State_Running) {
      *code = 0;
      return VFW_E_WRONG_STATE;
    }
  }
  return events_.WaitForCompletion(timeoutMs, code);
}

HRESULT FilterGraph::CancelDefaultHandling(LONG code) { return events_.SetDefaultHandling(code, false); }
HRESULT FilterGraph::RestoreDefaultHandling(LONG code) { return events_.SetDefaultHandling(code, true); }
HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
  events_.SetNotifyWindow(reinterpret_cast<HWND>(window), static_cast<UINT>(message), instanceData);
  return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) { return events_.SetNotifyFlags(flags); }

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  *flags = events_.NotifyFlags();
  return S_OK;
}

// Takes no graph lock: a filter may call this from its streaming thread while another thread holds
// the lock and waits for that filter to stop.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  events_.Notify(code, param1, param2);
  return S_OK;
}

namespace {

// Calls `call` on every renderer's seeking; the first failure, E_NOTIMPL when none seeks.
template <typename Call>
HRESULT ForEach(const std::vector<IMediaSeeking*>& seekers, Call call) {
  // A failure does not end the loop, so each renderer gets the call. The references are released
  // afterwards, so the pointers must not be used once this returns.
  HRESULT result = seekers.empty() ? E_NOTIMPL : S_OK;
  for (IMediaSeeking* s : seekers) {
    const HRESULT hr = call(s);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  for (IMediaSeeking* s : seekers) s->Release();
  return result;
}

}  // namespace

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  CAutoLock lock(&lock_);
  // All bits start set and each renderer clears what it cannot do: 0x7 and 0x5 leave 0x5.
  DWORD common = ~0u;
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    DWORD caps = 0;
    const HRESULT r = s->GetCapabilities(&caps);
    if (SUCCEEDED(r)) common &= caps;
    return r;
  });
  *capabilities = SUCCEEDED(hr) ? common : 0;
  return hr;
}

// Narrows the caller's mask to what the graph can do and tells how much is left. Asking for 0x3
// with only 0x1 available gives 0x1 and S_FALSE; with nothing left the result is E_FAIL.
HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  DWORD have = 0;
  const HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  const DWORD asked = *capabilities;
  *capabilities &= have;
  if (*capabilities == asked) return S_OK;
  return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  // S_FALSE passes SUCCEEDED, so a renderer's refusal is turned into E_FAIL for ForEach to notice.
  // With no seekable renderer ForEach gives E_NOTIMPL, which is reported as S_FALSE too.
  return ForEach(RendererSeeking(), [&](IMediaSeeking* s) { return s->IsFormatSupported(format) == S_OK ? S_OK : E_FAIL; }) ==
                 S_OK
             ? S_OK
             : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  *format = timeFormat_;
  return S_OK;
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  return *format == timeFormat_ ? S_OK : S_FALSE;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  if (state_ != State_Stopped) return VFW_E_WRONG_STATE;
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
  // Remembered only when all renderers accepted it, because ConvertTimeFormat uses it wherever the
  // caller gives no format.
  if (SUCCEEDED(hr)) timeFormat_ = *format;
  return hr;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(&lock_);
  // Streams may differ in length: 60 and 58 seconds give 60. The longest length read is written
  // even if another renderer fails and its error is returned.
  LONGLONG longest = 0;
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    LONGLONG d = 0;
    const HRESULT r = s->GetDuration(&d);
    if (SUCCEEDED(r)) longest = std::max(longest, d);
    return r;
  });
  *duration = longest;
  return hr;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(&lock_);
  LONGLONG latest = 0;
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    LONGLONG v = 0;
    const HRESULT r = s->GetStopPosition(&v);
    if (SUCCEEDED(r)) latest = std::max(latest, v);
    return r;
  });
  *stop = latest;
  return hr;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock lock(&lock_);
  // Without this flag the minimum would stay at the initial 0. Positions 500 and 300 give 300.
  bool first = true;
  LONGLONG position = 0;
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    LONGLONG v = 0;
    const HRESULT r = s->GetCurrentPosition(&v);
    // The slowest renderer says how far the graph has come.
    if (SUCCEEDED(r) && (first || v < position)) position = v, first = false;
    return r;
  });
  *current = position;
  return hr;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  CAutoLock lock(&lock_);
  // A null format stands for the graph's current one, so two nulls simply copy the value.
  const GUID to = targetFormat ? *targetFormat : timeFormat_;
  const GUID from = sourceFormat ? *sourceFormat : timeFormat_;
  if (to == from) {
    *target = source;
    return S_OK;
  }
  std::vector<IMediaSeeking*> seekers = RendererSeeking();
  HRESULT result = E_NOTIMPL;
  for (IMediaSeeking* s : seekers) {
    // The first renderer that can convert gives the answer; those after it are only released.
    if (FAILED(result)) result = s->ConvertTimeFormat(target, &to, source, &from);
    s->Release();
  }
  return result;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  CAutoLock lock(&lock_);
  const HRESULT hr = ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    // Each renderer gets copies of its own, so a value that one of them writes back does not reach
    // the next. A null position is passed on as null.
    LONGLONG c = current ? *current : 0, e = stop ? *stop : 0;
    return s->SetPositions(current ? &c : nullptr, currentFlags, stop ? &e : nullptr, stopFlags);
  });
  // A new position is a new run as far as completion goes.
  if (SUCCEEDED(hr) && (currentFlags & AM_SEEKING_PositioningBitsMask)) events_.StartRun(RendererCount());
  return hr;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  HRESULT hr = S_OK;
  if (current) hr = GetCurrentPosition(current);
  if (SUCCEEDED(hr) && stop) hr = GetStopPosition(stop);
  return hr;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  // The whole length counts as available, from 0 to the duration.
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
  if (rate == 0) return E_INVALIDARG;
  CAutoLock lock(&lock_);
  return ForEach(RendererSeeking(), [&](IMediaSeeking* s) { return s->SetRate(rate); });
}

HRESULT FilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(&lock_);
  *rate = 1.0;
  bool first = true;
  return ForEach(RendererSeeking(), [&](IMediaSeeking* s) {
    double r = 1.0;
    // Only the first renderer is asked, since SetRate gives the same rate to all; for the others
    // the call is skipped and counts as a success.
    const HRESULT hr = first ? s->GetRate(&r) : S_OK;
    if (first && SUCCEEDED(hr)) *rate = r;
    first = false;
    return hr;
  });
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

HRESULT FilterGraph::get_Duration(REFTIME* length) {
  // The calls in seconds go through the graph's own IMediaSeeking methods, so they combine the
  // renderers' answers in the same way.
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetDuration, length);
}

// The last argument chooses the position to set: false for the current one, true for the stop
// position, as in put_StopTime.
HRESULT FilterGraph::put_CurrentPosition(REFTIME time) { return vs::dshow::SeekToSeconds(*this, time, false); }

HRESULT FilterGraph::get_CurrentPosition(REFTIME* time) {
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetCurrentPosition, time);
}

HRESULT FilterGraph::get_StopTime(REFTIME* time) {
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetStopPosition, time);
}

HRESULT FilterGraph::put_StopTime(REFTIME time) { return vs::dshow::SeekToSeconds(*this, time, true); }

HRESULT FilterGraph::get_PrerollTime(REFTIME* time) {
  if (!time) return E_POINTER;
  *time = 0;
  return S_OK;
}

HRESULT FilterGraph::put_PrerollTime(REFTIME) { return S_OK; }
HRESULT FilterGraph::put_Rate(double rate) { return SetRate(rate); }
HRESULT FilterGraph::get_Rate(double* rate) { return GetRate(rate); }

HRESULT FilterGraph::CanSeekForward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  // The result is an automation boolean, where -1 is true. If the check fails, as it does with no
  // seekable renderer, the answer is 0 and the call itself still succeeds.
  DWORD caps = AM_SEEKING_CanSeekForwards;
  *canSeek = CheckCapabilities(&caps) == S_OK ? -1 : 0;
  return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  DWORD caps = AM_SEEKING_CanSeekBackwards;
  *canSeek = CheckCapabilities(&caps) == S_OK ? -1 : 0;
  return S_OK;
}

}  // namespace vs::dshow
