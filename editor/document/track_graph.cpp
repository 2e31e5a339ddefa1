/*
 * Assembles DirectShow graphs from a multitrack reader filter and either a file writer or an audio
 * renderer, then runs them. The render side works on the calling thread: Build creates and
 * connects the filters, Run fetches the control interfaces, and RunToEnd polls for a final event
 * and then disconnects the pins. The playback side cues its graph in Start and hands it to a
 * worker thread, which takes run and stop commands from a queue. One lock guards that queue, the
 * graph pointer and the command counter, and an event wakes the worker.
 */
#include "editor/document/track_graph.h"

#include "com/activation.h"
#include "dshow/results.h"
#include "editor/document/edit_host.h"
#include "editor/document/worker_support.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "filters/track_reader/tracks_reader_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"

using vs::com::ComPtr;

namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);
constexpr LONG kPollMs = 500;

HRESULT CreateGraph(ComPtr<IGraphBuilder>* graph) {
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          IID_IGraphBuilder, graph->ReleaseAndGetVoidAddressOf());
}

// When AddFilter fails, the created filter stays in `filter`, so it is still the caller's to
// release.
HRESULT AddProgramFilter(IGraphBuilder* graph, const char* dll, REFCLSID clsid, ComPtr<IBaseFilter>* filter) {
  HRESULT result = CreateProgramDllObject(dll, clsid, IID_IBaseFilter, filter->ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph->AddFilter(filter->Get(), nullptr);
  return result;
}

// Only a missing interface or a refused multitrack counts as failure; the results of the settings
// are ignored. A negative mixChannels, mixParam or loop skips its setter, which is how the reader
// keeps its own default.
HRESULT SetUpReader(IBaseFilter* reader, IMultiTrack* multitrack, const TrackReaderSetup& setup) {
  ComPtr<ITracksReader> tracks;
  HRESULT result = reader->QueryInterface(IID_ITracksReader, tracks.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = tracks->SetMultiTrack(multitrack);
  if (result < 0) return result;
  if (setup.mixChannels >= 0) tracks->SetMixChannels(setup.mixChannels);
  tracks->SetMixOption(setup.mixOption);
  if (setup.mixParam >= 0) tracks->SetMixParam(setup.mixParam);
  tracks->SetUseSelection(setup.useSelection);
  tracks->SetTrackTest(setup.trackTest);
  tracks->SetApplyMaster(setup.applyMaster);
  tracks->SetWholeTracks(setup.wholeTracks);
  if (setup.loop >= 0) tracks->SetLoop(setup.loop);
  return S_OK;
}

// ConnectDirect puts no converter between the pins, and the null media type leaves the format to
// them, so the two filters must agree on one by themselves.
HRESULT ConnectFirstPins(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  ComPtr<IPin> out, in;
  HRESULT result = FindPinByDirection(from, PINDIR_OUTPUT, out.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(to, PINDIR_INPUT, in.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  return result;
}

// A null filter counts as stopped, so waiting on one that was never made ends at once. GetState
// gets up to 100 ms to finish a transition; an error counts as not yet stopped.
bool IsStopped(IBaseFilter* filter) {
  FILTER_STATE state = State_Running;
  return !filter || (filter->GetState(100, &state) >= 0 && state == State_Stopped);
}

}  // namespace

// ---- TrackRenderGraph ----

TrackRenderGraph::~TrackRenderGraph() { Release(); }

HRESULT TrackRenderGraph::Build(IMultiTrack* multitrack) {
  TrackReaderSetup setup;
  setup.mixParam = 1;
  return Build(multitrack, setup);
}

// A failure leaves whatever was made so far in the members, where Release or the destructor takes
// it down.
HRESULT TrackRenderGraph::Build(IMultiTrack* multitrack, const TrackReaderSetup& setup) {
  if (!multitrack) return E_POINTER;
  HRESULT result = CreateGraph(&graph_);
  if (result >= 0) result = AddProgramFilter(graph_.Get(), "VsTrackReader.dll", CLSID_TracksReader, &reader_);
  if (result >= 0) result = SetUpReader(reader_.Get(), multitrack, setup);
  if (result >= 0) result = AddProgramFilter(graph_.Get(), "VsTrackWriter.dll", CLSID_TracksWriter, &writer_);
  if (result >= 0) result = ConnectFirstPins(graph_.Get(), reader_.Get(), writer_.Get());
  return result;
}

HRESULT TrackRenderGraph::Run() {
  if (!graph_) return E_UNEXPECTED;
  HRESULT result = graph_.As(&control_);
  if (result >= 0) result = graph_.As(&events_);
  if (result >= 0) result = control_->Run();
  if (result < 0) return result;
  // Seeking is optional: without it duration_ stays 0 and Percent reports 0, while the render runs
  // all the same.
  if (writer_.As(&seeking_) >= 0 && seeking_) seeking_->GetDuration(&duration_);
  return S_OK;
}

LONG TrackRenderGraph::WaitEvent(LONG_PTR* param1, LONG_PTR* param2) {
  if (!events_ || !control_) return 0;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  const HRESULT got = events_->GetEvent(&code, &p1, &p2, kPollMs);
  if (got == S_OK) {
    // This frees strings or objects the parameters may refer to, so callers can use the returned
    // values only as plain numbers, such as the HRESULT of EC_ERRORABORT.
    events_->FreeEventParams(code, p1, p2);
    if (param1) *param1 = p1;
    if (param2) *param2 = p2;
    return code;
  }
  OAFilterState state = State_Running;
  // A graph stopped from elsewhere may send no final event. Reporting it as an abort keeps
  // RunToEnd from polling forever.
  if (control_->GetState(10, &state) >= 0 && state == State_Stopped) return EC_USERABORT;
  return 0;
}

int32_t TrackRenderGraph::Percent() {
  LONGLONG position = 0;
  if (!seeking_ || duration_ <= 0 || seeking_->GetCurrentPosition(&position) < 0) return 0;
  // Adding 0.5 before the cast rounds to the nearest percent: position 2 of duration 3 gives 66.7,
  // reported as 67.
  return static_cast<int32_t>(static_cast<double>(position) / static_cast<double>(duration_) * 100.0 + 0.5);
}

HRESULT TrackRenderGraph::RunToEnd(EditHost* host) {
  HRESULT result = Run();
  if (result < 0) return result;
  for (;;) {
    // A request cancelled already stops the graph before its next wait.
    if (host && host->ProgressCancelled()) {
      control_->Stop();
      result = kCancelled;
      break;
    }
    LONG_PTR p1 = 0, p2 = 0;
    const LONG code = WaitEvent(&p1, &p2);
    if (code == EC_COMPLETE) {
      control_->StopWhenReady();
      result = S_OK;
      break;
    }
    if (code == EC_USERABORT) {
      control_->Stop();
      result = kCancelled;
      break;
    }
    if (code == EC_ERRORABORT) {
      control_->Stop();
      // An error abort must not end as success, so a parameter that is not a failure code becomes
      // E_FAIL.
      result = static_cast<HRESULT>(p1) < 0 ? static_cast<HRESULT>(p1) : E_FAIL;
      break;
    }
    // Progress moves only on ticks without an event, so at most about twice a second.
    if (code == 0 && host) host->ProgressPosition(Percent(), 100);
  }
  // Both filters stand still before their files are taken or the pins let go.
  for (int tries = 0; tries < 1000 && !(IsStopped(reader_.Get()) && IsStopped(writer_.Get())); ++tries) Sleep(10);
  // Events still queued after the stop hold parameters that have to be freed.
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) events_->FreeEventParams(code, p1, p2);
  ComPtr<IPin> out;
  if (FindPinByDirection(reader_.Get(), PINDIR_OUTPUT, out.ReleaseAndGetAddressOf()) >= 0) {
    ComPtr<IPin> peer;
    // Disconnect breaks only the end it is given, so the connection needs one call for each pin.
    if (out->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer) {
      graph_->Disconnect(peer.Get());
      graph_->Disconnect(out.Get());
    }
  }
  return result;
}

HRESULT TrackRenderGraph::GetResult(IEnumStreamInstance* list, LONG value) {
  if (!list) return S_OK;
  return CollectWriterFiles(writer_.Get(), value, list);
}

HRESULT TrackRenderGraph::GetFormat(WAVEFORMATEX* format) {
  ComPtr<ITracksWriter> tracks;
  HRESULT result = writer_ ? writer_->QueryInterface(IID_ITracksWriter, tracks.ReleaseAndGetVoidAddressOf()) : E_POINTER;
  return result < 0 ? result : tracks->GetFormat(format);
}

void TrackRenderGraph::DiscardFiles() { DiscardWriterFiles(writer_.Get()); }

// The graph is stopped before its filters are removed, and the interfaces queried from it go
// before the graph itself. A second call finds only null pointers and changes nothing.
void TrackRenderGraph::Release() {
  if (control_) {
    OAFilterState state = State_Stopped;
    if (control_->GetState(0, &state) >= 0 && state != State_Stopped) control_->Stop();
  }
  seeking_.Reset();
  events_.Reset();
  control_.Reset();
  if (graph_) {
    for (ComPtr<IBaseFilter>* filter : {&reader_, &writer_}) {
      if (*filter) graph_->RemoveFilter(filter->Get());
    }
  }
  reader_.Reset();
  writer_.Reset();
  graph_.Reset();
  duration_ = 0;
}

// ---- TrackGraphIo ----

TrackGraphIo::TrackGraphIo() { InitializeCriticalSection(&lock_); }

TrackGraphIo::~TrackGraphIo() {
  // The worker uses the event, the lock and the graph, so it must have ended before any of them is
  // torn down. Commands queued ahead of kQuit are still carried out.
  if (thread_) {
    EnterCriticalSection(&lock_);
    queue_.push_back(kQuit);
    LeaveCriticalSection(&lock_);
    SetEvent(event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (event_) CloseHandle(event_);
  event_ = nullptr;
  queue_.clear();
  if (graph_) {
    ComPtr<IMediaControl> control;
    if (graph_.As(&control) >= 0) control->Stop();
  }
  graph_.Reset();
  DeleteCriticalSection(&lock_);
}

HRESULT TrackGraphIo::Start(IMultiTrack* multitrack) {
  if (!multitrack) return E_POINTER;
  if (thread_) return E_UNEXPECTED;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> reader, renderer;
  HRESULT result = CreateGraph(&graph);
  if (result >= 0) result = AddProgramFilter(graph.Get(), "VsTrackReader.dll", CLSID_TracksReader, &reader);
  if (result >= 0) {
    TrackReaderSetup setup;
    setup.mixChannels = 2;
    setup.applyMaster = 1;
    setup.loop = 1;
    result = SetUpReader(reader.Get(), multitrack, setup);
  }
  if (result >= 0) result = CreateAudioRendererFilter(renderer.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph->AddFilter(renderer.Get(), nullptr);
  if (result >= 0) result = ConnectFirstPins(graph.Get(), reader.Get(), renderer.Get());
  // Cueing opens the playback device here, so that a device that cannot open is this call's failure.
  ComPtr<IMediaControl> control;
  if (result >= 0) result = graph.As(&control);
  if (result >= 0) result = control->Pause();
  // A failed Pause can leave some filters already cued, so the graph is stopped again.
  if (result < 0 && control) control->Stop();
  EnterCriticalSection(&lock_);
  // Stored before the thread exists, so the worker finds the graph with its first command. After a
  // failure it is stored too, and the destructor releases it.
  graph_ = graph;
  LeaveCriticalSection(&lock_);
  if (result < 0) return result;
  event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!event_) return HRESULT_FROM_WIN32(GetLastError());
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &TrackGraphIo::ThreadProc, this, 0, &id);
  // Built by hand, the code is negative whatever GetLastError returns: 8 gives 0x80070008, and 0
  // still gives the failure 0x80070000.
  if (!thread_) return static_cast<HRESULT>(0x80070000u | (GetLastError() & 0xFFFFu));
  return S_OK;
}

void TrackGraphIo::Post(LONG command) {
  if (!event_) return;
  EnterCriticalSection(&lock_);
  queue_.push_back(command);
  LeaveCriticalSection(&lock_);
  SetEvent(event_);
}

LONG TrackGraphIo::CommandsRun() {
  EnterCriticalSection(&lock_);
  const LONG count = commandsRun_;
  LeaveCriticalSection(&lock_);
  return count;
}

DWORD WINAPI TrackGraphIo::ThreadProc(void* self) { return static_cast<TrackGraphIo*>(self)->Loop(); }

DWORD TrackGraphIo::Loop() {
  bool quit = false;
  while (!quit) {
    WaitForSingleObject(event_, INFINITE);
    EnterCriticalSection(&lock_);
    // The event resets itself and does not count, so two quick Posts may wake the worker once.
    // Each wake therefore empties the queue.
    while (!queue_.empty()) {
      const LONG command = queue_.front();
      queue_.pop_front();
      // Commands behind kQuit are dropped; the break leaves only the inner loop, and `quit` ends
      // the outer one.
      if (command == kQuit) {
        queue_.clear();
        quit = true;
        break;
      }
      ComPtr<IMediaControl> control;
      if (!graph_ || graph_.As(&control) < 0) continue;
      // The lock stays held during Run and Stop, so Post and CommandsRun wait until the graph call
      // returns. The command is counted whatever that call returns.
      if (command == kRun) control->Run();
      else if (command == kStop) control->Stop();
      ++commandsRun_;
    }
    LeaveCriticalSection(&lock_);
  }
  return 0;
}
