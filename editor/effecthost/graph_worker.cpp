/*
 * Keeps one DirectShow graph in which sound flows from the graph source through a chain of effect
 * filters into an exchangeable sink. Start builds the graph and its source on the worker thread;
 * the caller then appends effects with AddEffectFilter or AddVstEffect and posts a job code, which
 * RunJob dispatches. ConnectChain links the parts, trying float samples first and falling back to
 * PCM, and DisconnectChain undoes this, including any converter placed before the sink. Every job
 * that RunJob finishes stores result_ and signals ready at most once. StopGraph reaches a running
 * job through the atomic stopRequested_, which the poll in RunAndWait reads.
 */
#include "editor/effecthost/graph_worker.h"

#include "com/activation.h"
#include "com/apartment.h"
#include "dshow/media_types.h"
#include "dshow/null_renderer.h"
#include "dshow/results.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/vst_host_filter.h"
#include "editor/effecthost/worker_thread.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/sample_type_params.h"
#include "engine/core/engine_exports.h"
#include "filters/graph_source/graph_source_interface.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"

using vs::com::ComPtr;

namespace {

// A null pin counts as unconnected, so DisconnectChain can pass the missing output of a sink entry
// without a test of its own.
bool IsConnected(IPin* pin) {
  ComPtr<IPin> peer;
  return pin && pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer;
}

}  // namespace

GraphWorker::GraphWorker(HWND owner) : owner_(owner) {}

GraphWorker::~GraphWorker() { Stop(); }

HRESULT GraphWorker::Start() { return StartThread(); }

// The order matters: the thread ends before its filters go, and ClearChain and the two removals
// still need graph_, which is therefore released last.
void GraphWorker::Stop() {
  StopThread();
  ClearChain();
  RemoveAndRelease(graph_.Get(), source_);
  RemoveAndRelease(graph_.Get(), sink_);
  graph_ = nullptr;
}

HRESULT GraphWorker::BuildGraph() {
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    graph_.ReleaseAndGetVoidAddressOf());
  ComPtr<IUnknown> object;
  if (result >= 0)
    result = CreateProgramDllObject("VsGraphSource.dll", CLSID_GraphSource, IID_IGraphSource,
                                    object.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = object->QueryInterface(IID_IBaseFilter, source_.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph_->AddFilter(source_.Get(), nullptr);
  // A failure at any step leaves neither graph nor source, so no half-built pair remains. The
  // set-up methods test these pointers and return an error instead of using them.
  if (result < 0) {
    source_ = nullptr;
    graph_ = nullptr;
  }
  return result;
}

void GraphWorker::RunCommand(LONG code) {
  if (code < kJobPreview || code > kJobChannelChange) return;
  RunJob(code);
}

// Resets the per-job flags, runs the job and publishes its result. Previews return from inside the
// switch because they also report failures to the owner; the other codes share the two lines at
// the end.
void GraphWorker::RunJob(LONG code) {
  readySent_ = false;
  stopRequested_ = false;
  HRESULT result = S_OK;
  switch (code) {
    case kJobPreview:
    case kJobTwoPassPreview:
      result = code == kJobPreview ? PreviewJob() : TwoPassPreviewJob();
      result_ = result;
      // Does nothing if the job already signalled when its graph was connected. If the preview
      // failed before that point, this call is what releases the waiting thread.
      SignalReady();
      // A failure can come after the ready event, when nobody is waiting for the result any more,
      // so the owner gets a message. A cancel is the user's own choice and is not reported.
      // SendMessage returns only when the owner's thread has handled it, so that thread must keep
      // pumping.
      if (result < 0 && result != VS_E_EFFECT_CANCELLED && owner_) SendMessage(owner_, kWorkerFailureMessage, 0, result);
      return;
    case kJobRenderTracks:
    case kJobTwoPassRenderTracks: {
      ComPtr<IEnumStreamInstance> list;
      result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
      if (result >= 0) {
        tail_ = 0;
        result = code == kJobRenderTracks ? RenderTracksJob(list.Get()) : TwoPassRenderTracksJob(list.Get());
        if (result < 0) {
          // All or nothing: a track that failed or was cancelled leaves every track unchanged.
          DeleteListFiles(list.Get());
        } else {
          // Only the single-pass job passes its tail flag on; the two-pass job records with 0. A
          // success code other than S_OK replaces the job's result too, but only a negative one
          // deletes the files.
          const HRESULT recorded = RecordResult(list.Get(), code == kJobRenderTracks ? tail_ : 0);
          if (recorded != S_OK) result = recorded;
          if (recorded < 0) DeleteListFiles(list.Get());
        }
      }
      break;
    }
    case kJobChannelChange: {
      ComPtr<IEnumStreamInstance> list;
      result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
      if (result >= 0) result = ChannelChangeJob(list.Get());
      if (result >= 0) {
        const HRESULT recorded = RecordChannelChange(list.Get());
        if (recorded < 0) {
          result = recorded;
          DeleteListFiles(list.Get());
          if (recorded != VS_E_EFFECT_CANCELLED && owner_) SendMessage(owner_, kWorkerFailureMessage, 0, recorded);
        }
      }
      break;
    }
    case kJobRenderSelection:
      result = RenderSelectionJob();
      break;
    case kJobRunToSink:
      result = RunToSinkJob();
      break;
    case kJobTwoPassRenderSelection:
      result = TwoPassRenderSelectionJob();
      break;
    default:
      break;
  }
  result_ = result;
  SignalReady();
}

// A preview may signal early and RunJob signals again at the end; the flag makes sure the event is
// set once per job.
void GraphWorker::SignalReady() {
  if (readySent_) return;
  readySent_ = true;
  SetReadyEvent();
}

// The cached selection interface belongs to the previous multitrack, so it is dropped here and
// Selection queries the new one on next use. The multitrack is held as a plain pointer, without a
// reference, and must outlive its use here.
HRESULT GraphWorker::SetMultiTrack(IMultiTrack* multitrack) {
  multitrack_ = multitrack;
  selection_ = nullptr;
  return S_OK;
}

IMultiTrackSelection* GraphWorker::Selection() {
  if (!selection_ && multitrack_)
    multitrack_->QueryInterface(IID_IMultiTrackSelection, selection_.ReleaseAndGetVoidAddressOf());
  return selection_.Get();
}

// The casts through uint32_t stop a negative low half from spreading its sign into the high half:
// a = -1 and b = 0 give 4294967295, not -1. With a = 10 and b = 0 the count is 10; with a = 0 and
// b = 1 it is 4294967296.
HRESULT GraphWorker::SetSourceOption(LONG a, LONG b) {
  ComPtr<IGraphSource> source;
  if (!source_ || source_.As(&source) < 0) return E_UNEXPECTED;
  // The pair is one 64-bit frame count, low word first.
  return source->SetContextFrames(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(a)) |
                                                       (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32)));
}

HRESULT GraphWorker::SetSourceValue(LONG value) {
  ComPtr<IGraphSource> source;
  if (!source_ || source_.As(&source) < 0) return E_UNEXPECTED;
  return source->SetBufferLength(value);
}

HRESULT GraphWorker::SetSourceOutputBits(LONG bits) {
  ComPtr<IGraphSource> source;
  if (!source_ || source_.As(&source) < 0) return E_UNEXPECTED;
  return source->SetOutputBits(bits);
}

// Effects are chained in the order of these calls. Each filter needs an input pin, and an output
// pin too unless it is the chain's sink. The entry joins chain_ only after every step has
// succeeded.
HRESULT GraphWorker::AddEffectFilter(IUnknown* object, LONG sink) {
  sinkInChain_ = sink;
  if (!object || !graph_) return E_POINTER;
  GraphChainEntry entry;
  HRESULT result = object->QueryInterface(IID_IBaseFilter, entry.filter.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  FindPinByDirection(entry.filter.Get(), PINDIR_INPUT, entry.input.ReleaseAndGetAddressOf());
  FindPinByDirection(entry.filter.Get(), PINDIR_OUTPUT, entry.output.ReleaseAndGetAddressOf());
  if (!entry.input || (!entry.output && !sink)) return E_FAIL;
  if (!sink) sinkInChain_ = 0;
  result = graph_->AddFilter(entry.filter.Get(), nullptr);
  if (result < 0) return result;
  // Only a VST host filter answers this query; the entries of other effects keep vstChannels at 0.
  ComPtr<IVstHostFilter> vst;
  if (entry.filter.As(&vst) >= 0) {
    LONG channels = 0;
    result = vst->GetChannels(&channels);
    if (result < 0) {
      // The entry is not in chain_ yet, so ClearChain would never find this filter; it has to
      // leave the graph here.
      graph_->RemoveFilter(entry.filter.Get());
      return result;
    }
    entry.vstChannels = static_cast<int16_t>(channels);
  }
  chain_.push_back(std::move(entry));
  return S_OK;
}

HRESULT GraphWorker::AddVstEffect(const std::shared_ptr<VstPlugin>& plugin) {
  ComPtr<IBaseFilter> filter;
  HRESULT result = CreateVstHostFilter(plugin, filter.ReleaseAndGetAddressOf());
  if (result < 0) return E_OUTOFMEMORY;
  return AddEffectFilter(filter.Get(), 0);
}

// Pin references are dropped before their filter leaves the graph, and the filter's own reference
// goes last.
HRESULT GraphWorker::ClearChain() {
  for (GraphChainEntry& entry : chain_) {
    entry.input = nullptr;
    entry.output = nullptr;
    if (graph_) graph_->RemoveFilter(entry.filter.Get());
    entry.filter = nullptr;
  }
  chain_.clear();
  return S_OK;
}

// Connects source, effects and sink from front to back. If the third of three effects refuses
// float samples (k = 2), the source switches to mode 1, the links made so far are broken and the
// loop restarts at k = 0. A refusal in mode 1 is final, so there are at most two attempts.
HRESULT GraphWorker::ConnectChain(LONG preview) {
  ComPtr<IGraphSource> source;
  if (!source_ || source_.As(&source) < 0) return E_UNEXPECTED;
  ComPtr<IPin> sourceOut;
  HRESULT result = FindPinByDirection(source_.Get(), PINDIR_OUTPUT, sourceOut.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  if (!chain_.empty()) source->SetMode(kGraphSourceFloatMode);
  ComPtr<IPin> last = sourceOut;
  // The loop header has no increment: k moves on only after a successful connection and goes back
  // to 0 for the PCM attempt.
  for (size_t k = 0; k < chain_.size();) {
    result = graph_->ConnectDirect(last.Get(), chain_[k].input.Get(), nullptr);
    if (result >= 0) {
      last = chain_[k].output;
      ++k;
      continue;
    }
    if (k != 0) {
      graph_->Disconnect(sourceOut.Get());
      graph_->Disconnect(chain_[0].input.Get());
    }
    // PCM has already been tried, so the links made so far are broken and the failure is returned.
    if (source->GetMode() == 1) {
      for (size_t j = 0; j < k; ++j) {
        graph_->Disconnect(chain_[j].input.Get());
        if (chain_[j].output) graph_->Disconnect(chain_[j].output.Get());
      }
      return result;
    }
    // The chain refuses float samples: take PCM from the source and connect it again.
    source->SetMode(1);
    for (size_t j = 0; j < k; ++j) {
      graph_->Disconnect(chain_[j].input.Get());
      if (chain_[j].output) graph_->Disconnect(chain_[j].output.Get());
    }
    result = FindPinByDirection(source_.Get(), PINDIR_OUTPUT, sourceOut.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    // The starting pin must go back to the source together with k; otherwise the first effect
    // would be connected to a later effect's output.
    last = sourceOut;
    k = 0;
  }
  // The chain's last filter is its own sink and may have no output pin, in which case last is null
  // here, so the separate sink must not be connected.
  if (sinkInChain_ && !chain_.empty()) return S_OK;
  return ConnectLastToSink(last.Get(), source.Get(), preview);
}

// Decides whether a converter is needed before the sink; a target of 0 means none. Float mode with
// a 16-bit document converts to 16, and PCM mode with a 32-bit one converts to 32, except that any
// 32-bit preview is brought down to 16. A 24-bit document connects directly in either mode.
// Without a multitrack, 16 bits are assumed.
HRESULT GraphWorker::ConnectLastToSink(IPin* last, IGraphSource* source, LONG preview) {
  ComPtr<IPin> sinkIn;
  HRESULT result = FindPinByDirection(sink_.Get(), PINDIR_INPUT, sinkIn.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<IMultiTrack> multitrack;
  WORD bits = 16;
  if (source->GetMultiTrack(multitrack.ReleaseAndGetAddressOf()) >= 0 && multitrack) multitrack->GetBitsPerSample(&bits);
  const WORD mode = source->GetMode();
  int target = 0;
  if (preview && bits == 32) {
    target = 16;
  } else if ((mode == kGraphSourceFloatMode && bits <= 16) || (mode != kGraphSourceFloatMode && bits == 32)) {
    target = bits;
  }
  if (target == 0) return graph_->ConnectDirect(last, sinkIn.Get(), nullptr);

  return ConnectWithConverter(graph_.Get(), last, sinkIn.Get(), target);
}

// Besides the chain's own links, this must find a converter that is recorded nowhere. It does so
// by looking at which filter owns the pin that feeds the sink.
HRESULT GraphWorker::DisconnectChain() {
  std::lock_guard guard(Lock());
  if (!graph_) return E_UNEXPECTED;
  ComPtr<IPin> sourceOut;
  HRESULT result = FindPinByDirection(source_.Get(), PINDIR_OUTPUT, sourceOut.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  if (IsConnected(sourceOut.Get())) graph_->Disconnect(sourceOut.Get());
  if (sink_) {
    ComPtr<IPin> sinkIn;
    result = FindPinByDirection(sink_.Get(), PINDIR_INPUT, sinkIn.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    ComPtr<IPin> peer;
    if (sinkIn->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer) {
      graph_->Disconnect(sinkIn.Get());
      PIN_INFO info{};
      if (peer->QueryPinInfo(&info) >= 0 && info.pFilter) {
        ComPtr<IBaseFilter> owner;
        // QueryPinInfo hands out a counted reference in pFilter; Attach takes it over, so it is
        // released at the end of the block.
        owner.Attach(info.pFilter);
        // A filter that is neither the source, the sink nor a chain entry can only be reached here
        // as something placed in between, so it is unlinked on both sides.
        bool ours = owner.Get() == source_.Get() || owner.Get() == sink_.Get();
        for (const GraphChainEntry& entry : chain_) ours = ours || owner.Get() == entry.filter.Get();
        if (!ours) {
          // A converter that ConnectChain put in front of the sink.
          graph_->Disconnect(peer.Get());
          ComPtr<IPin> convertIn;
          if (FindPinByDirection(owner.Get(), PINDIR_INPUT, convertIn.ReleaseAndGetAddressOf()) >= 0) {
            ComPtr<IPin> upstream;
            if (convertIn->ConnectedTo(upstream.ReleaseAndGetAddressOf()) >= 0 && upstream) {
              graph_->Disconnect(upstream.Get());
              graph_->Disconnect(convertIn.Get());
            }
          }
          // Without the removal, each connect and disconnect round would leave one more unused
          // converter in the graph.
          graph_->RemoveFilter(owner.Get());
        }
      }
    }
  }
  // Some of these pins may have been freed above, so each one is tested before it is disconnected.
  for (GraphChainEntry& entry : chain_) {
    if (IsConnected(entry.input.Get())) graph_->Disconnect(entry.input.Get());
    if (IsConnected(entry.output.Get())) graph_->Disconnect(entry.output.Get());
  }
  return S_OK;
}

// The old sink goes first, so a null argument just empties the place, and a sink the graph refuses
// leaves sink_ null.
HRESULT GraphWorker::UseSink(IBaseFilter* sink) {
  RemoveAndRelease(graph_.Get(), sink_);
  if (!sink) return S_OK;
  const HRESULT result = graph_->AddFilter(sink, nullptr);
  if (result >= 0) sink_ = sink;
  return result;
}

// The worker sends messages to windows and blocks until they are handled. If those windows belong
// to the waiting thread, waiting without PeekMessage would leave both threads stuck. The short
// sleep keeps the loop from taking a whole processor.
void GraphWorker::WaitIdle() {
  while (State() != 0) {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    Sleep(2);
  }
}

HRESULT GraphWorker::RemoveRenderer() {
  RemoveAndRelease(graph_.Get(), sink_);
  return S_OK;
}

// The flag is set before the graph is stopped, so a run that begins in between ends at its first
// poll.
void GraphWorker::StopGraph(LONG whenReady) {
  stopRequested_ = true;
  StopGraphPumping(graph_.Get(), whenReady, [this] { return IsStopped(); });
}

void GraphWorker::PauseGraph() {
  ComPtr<IMediaControl> control;
  if (!graph_ || graph_.As(&control) < 0) return;
  control->Pause();
  PumpUntilStopped();
}

// The source's state stands for the whole graph. A state change still under way after 100 ms
// returns a code other than S_OK and counts as not stopped; so does a missing source.
bool GraphWorker::IsStopped() {
  FILTER_STATE state = State_Running;
  return source_ && source_->GetState(100, &state) == S_OK && state == State_Stopped;
}

void GraphWorker::PumpUntilStopped() {
  PumpUntil([this] { return IsStopped(); });
}

// Searches every filter in the graph, not just chain_. A null b means there is only one id to look
// for. When the enumerator runs out, or fails, the answer is false.
bool GraphWorker::GraphHolds(const CLSID& a, const CLSID* b) {
  if (!graph_) return false;
  ComPtr<IEnumFilters> filters;
  if (graph_->EnumFilters(filters.ReleaseAndGetAddressOf()) < 0) return false;
  for (;;) {
    ComPtr<IBaseFilter> filter;
    if (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) != S_OK) return false;
    const CLSID id = ClassIdOf(filter.Get());
    if (id == a || (b && id == *b)) return true;
  }
}

bool GraphWorker::HasTailEffect() { return GraphHolds(CLSID_DelayEffect, &CLSID_ReverbEffect); }

bool GraphWorker::HasNoiseLearnFilter() { return GraphHolds(EffectTable::GetEntry(kEffectRowNoiseLearn)->clsid, nullptr); }

// Entries that are not VST hosts hold 0 channels and so never match.
bool GraphWorker::HasStereoVstEffect() const {
  for (const GraphChainEntry& entry : chain_) {
    if (entry.vstChannels == 2) return true;
  }
  return false;
}

LRESULT GraphWorker::ReportProgress(WPARAM notice, const char* text, int32_t percent, int16_t flags, LONG* cancelled) {
  return SendProgressNotice(ProgressWindow(), notice, text, percent, flags, cancelled);
}

// Below 100 percent the notice shows the processing text and can be cancelled; from 100 on it asks
// the user to wait and hides the cancel button. Both texts are loaded once, before the run,
// because poll is called repeatedly.
HRESULT GraphWorker::RunAndWait() {
  const std::string processing = WorkerText(kStringProcessingText);
  const std::string pleaseWait = WorkerText(kStringPleaseWait);
  const auto poll = [&](int32_t percent) {
    // After StopGraph the run ends without sending the progress window another notice.
    if (stopRequested_) return true;
    LONG cancelled = 0;
    if (percent < 100) {
      ReportProgress(kNoticeUpdate, processing.c_str(), percent, 0, &cancelled);
    } else {
      ReportProgress(kNoticeUpdate, pleaseWait.c_str(), percent, kNoticeHideCancel, &cancelled);
    }
    return cancelled != 0;
  };
  const auto finish = [&](GraphRunEnd end, IMediaSeeking*, int32_t percent) {
    if (end == GraphRunEnd::kAbort) {
      ReportProgress(kNoticeUpdate, pleaseWait.c_str(), percent, kNoticeHideCancel);
    } else {
      ReportProgress(kNoticeUpdate, processing.c_str(), percent, 0);
    }
  };
  return RunGraphToEnd(graph_.Get(), sink_.Get(), poll, finish, {source_.Get(), sink_.Get()});
}

void GraphWorker::WaitUntilStopped() { WaitFiltersStopped({source_.Get(), sink_.Get()}); }

// Any kind other than 0 or 1 gives the playback renderer. The old sink is removed before the new
// one is made, and sink_ is set only once the graph holds the new filter, so a failure leaves it
// null.
HRESULT GraphWorker::NewSink(int kind) {
  RemoveAndRelease(graph_.Get(), sink_);
  ComPtr<IBaseFilter> sink;
  HRESULT result;
  if (kind == 0) {
    result = CreateProgramDllObject("VsTrackWriter.dll", CLSID_TracksWriter, IID_IBaseFilter,
                                    sink.ReleaseAndGetVoidAddressOf());
  } else if (kind == 1) {
    result = CoCreateInstance(CLSID_SystemNullRenderer, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_IBaseFilter, sink.ReleaseAndGetVoidAddressOf());
  } else {
    result = CreateAudioRendererFilter(sink.ReleaseAndGetAddressOf());
  }
  if (result < 0) return result;
  result = graph_->AddFilter(sink.Get(), nullptr);
  if (result < 0) return result;
  sink_ = std::move(sink);
  return S_OK;
}

HRESULT GraphWorker::SourceFor(LONG mix, LONG loop) {
  ComPtr<IGraphSource> source;
  HRESULT result = source_.As(&source);
  if (result >= 0) result = source->SetMultiTrack(multitrack_, mix, loop);
  // Float is asked for again on each call, so a fall back to PCM in an earlier ConnectChain does
  // not carry over.
  if (result >= 0) source->SetMode(kGraphSourceFloatMode);
  return result;
}

// With no reference clock the graph is not held to real time and runs as fast as its filters
// deliver, which suits rendering to files but not listening.
void GraphWorker::WithoutClock() {
  ComPtr<IMediaFilter> filter;
  if (graph_.As(&filter) >= 0) filter->SetSyncSource(nullptr);
}
