/*
 * Runs the equalizer's jobs on a worker thread over one DirectShow graph that outlives them:
 * source, equalizer, and a sink made anew for each run. Every job narrows the track selection,
 * points the source at the multitrack, connects the pins, runs to the end, disconnects and puts
 * the selection back. RunCommand stores the outcome in result_ and then signals ready, so the
 * dialog should read the result only after that event. The multitrack, history and document are
 * borrowed pointers that must outlive the jobs using them.
 */
#include "editor/effecthost/effect_preview_worker.h"

#include <algorithm>

#include "com/activation.h"
#include "com/apartment.h"
#include "dshow/results.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/effect_file_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/worker_thread.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/fft_eq_params.h"
#include "engine/core/engine_exports.h"
#include "filters/graph_source/graph_source_interface.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"

using vs::com::ComPtr;

// The thread is stopped first because its jobs use the graph and filters taken apart below.
EffectPreviewWorker::~EffectPreviewWorker() {
  StopThread();
  if (graph_) {
    // The equalizer belongs to the dialog: out of the graph, not released here.
    if (effect_) graph_->RemoveFilter(effect_.Get());
    RemoveAndRelease(graph_.Get(), source_);
    RemoveAndRelease(graph_.Get(), sink_);
  }
  graph_ = nullptr;
}

HRESULT EffectPreviewWorker::Start() { return StartThread(); }

// On failure both the graph and the source are dropped together, so a later SetEffect sees the
// null graph and answers E_UNEXPECTED instead of working on half a graph.
HRESULT EffectPreviewWorker::BuildGraph() {
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    graph_.ReleaseAndGetVoidAddressOf());
  ComPtr<IUnknown> object;
  if (result >= 0)
    result = CreateProgramDllObject("VsGraphSource.dll", CLSID_GraphSource, IID_IGraphSource,
                                    object.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = object->QueryInterface(IID_IBaseFilter, source_.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph_->AddFilter(source_.Get(), u"VsGraphSource");
  if (result < 0) {
    source_ = nullptr;
    graph_ = nullptr;
  }
  return result;
}

// result_ is written before the event is set, otherwise a waiting dialog could read the previous
// job's result. An unknown code returns early and leaves both the result and the event alone.
void EffectPreviewWorker::RunCommand(LONG code) {
  switch (code) {
    case kEqJobPreview:
      result_ = PreviewJob();
      break;
    case kEqJobLearn:
      result_ = LearnJob();
      break;
    case kEqJobApply: {
      ComPtr<IEnumStreamInstance> list;
      HRESULT result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
      if (result >= 0) result = ApplyJob(list.Get());
      if (result >= 0) {
        const HRESULT recorded = RecordResult(list.Get());
        if (recorded < 0) result = recorded;
      }
      // This covers a failed recording as well as a failed render: in both cases no edit command
      // stands for the listed files, so they would be left behind on disk.
      if (result < 0) DeleteListFiles(list.Get());
      result_ = result;
      break;
    }
    case kEqJobRenderSelection:
      result_ = RenderSelectionJob();
      break;
    default:
      return;
  }
  SetReadyEvent();
}

// The graph must exist already. effect_ is set only when the graph accepted the filter, so Params
// can take a non-null effect_ as meaning the equalizer is in place.
HRESULT EffectPreviewWorker::SetEffect(IBaseFilter* effect) {
  if (!graph_) return E_UNEXPECTED;
  if (!effect) return E_POINTER;
  const HRESULT result = graph_->AddFilter(effect, u"FFT EQ");
  if (result >= 0) effect_ = effect;
  return result;
}

HRESULT EffectPreviewWorker::Params(IFftEqParams** params) {
  if (!effect_) return VS_E_EFFECT_MISSING;
  return effect_->QueryInterface(IID_IFftEqParams, reinterpret_cast<void**>(params));
}

void EffectPreviewWorker::StopGraph(LONG whenReady) {
  StopGraphPumping(graph_.Get(), whenReady, [this] { return IsStopped(); });
}

// GetState waits at most 100 ms and gives a code other than S_OK while the state change is still
// pending, which counts as not stopped. Without a source the answer is false too.
bool EffectPreviewWorker::IsStopped() {
  FILTER_STATE state = State_Running;
  return source_ && source_->GetState(100, &state) == S_OK && state == State_Stopped;
}

void EffectPreviewWorker::PumpUntilStopped() {
  PumpUntil([this] { return IsStopped(); });
}

LRESULT EffectPreviewWorker::ReportProgress(WPARAM notice, const char* text, int32_t percent, int16_t flags,
                                            LONG* cancelled) {
  // The fallback text is held in a local so that its c_str() stays valid through the call below.
  const std::string fallback = text ? std::string() : WorkerText(kStringFrequencyAnalysis);
  return SendProgressNotice(ProgressWindow(), notice, text ? text : fallback.c_str(), percent, flags, cancelled);
}

// The old sink leaves the graph before the new one is made, so two sinks never stand side by side.
// A writer from the previous job can no longer be asked for its files after this.
HRESULT EffectPreviewWorker::NewSink(bool renderer, LPCWSTR name) {
  RemoveAndRelease(graph_.Get(), sink_);
  ComPtr<IBaseFilter> sink;
  HRESULT result = renderer ? CreateAudioRendererFilter(sink.ReleaseAndGetAddressOf())
                            : CreateProgramDllObject("VsTrackWriter.dll", CLSID_TracksWriter, IID_IBaseFilter,
                                                     sink.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph_->AddFilter(sink.Get(), name);
  if (result >= 0) sink_ = std::move(sink);
  return result;
}

// Connects source to equalizer to sink, by ConnectDirect so that the graph inserts no filters of
// its own choosing. Both NewSink and SetEffect must have succeeded before.
HRESULT EffectPreviewWorker::ConnectGraph() {
  ComPtr<IGraphSource> source;
  ComPtr<IPin> sourceOut, effectIn, effectOut, sinkIn;
  HRESULT result = source_.As(&source);
  if (result >= 0) result = FindPinByDirection(source_.Get(), PINDIR_OUTPUT, sourceOut.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(effect_.Get(), PINDIR_INPUT, effectIn.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  source->SetMode(kGraphSourceFloatMode);
  // Float is tried first. If the equalizer refuses it, the source is switched to mode 1 and tried
  // once more; a refusal in mode 1 ends the loop, so there are at most two attempts.
  while ((result = graph_->ConnectDirect(sourceOut.Get(), effectIn.Get(), nullptr)) < 0) {
    if (source->GetMode() == 1) return result;
    source->SetMode(1);
  }
  result = FindPinByDirection(effect_.Get(), PINDIR_OUTPUT, effectOut.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(sink_.Get(), PINDIR_INPUT, sinkIn.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  WORD bits = 16;
  if (multitrack_) multitrack_->GetBitsPerSample(&bits);
  const WORD mode = source->GetMode();
  // A converter goes in when the equalizer's output and the document's depth disagree. Float mode
  // with a 16-bit document needs one, and so does mode 1 with a 32-bit document; float mode with
  // 24 bits connects directly.
  if ((mode == kGraphSourceFloatMode && bits <= 16) || (mode != kGraphSourceFloatMode && bits == 32))
    return ConnectWithConverter(graph_.Get(), effectOut.Get(), sinkIn.Get(), bits);
  return graph_->ConnectDirect(effectOut.Get(), sinkIn.Get(), nullptr);
}

// Takes the links apart from the source onwards, leaving source, equalizer and sink in the graph
// unconnected for the next job. An output without a peer is skipped, so it also works after
// ConnectGraph stopped halfway.
HRESULT EffectPreviewWorker::DisconnectGraph() {
  for (IBaseFilter* filter : {source_.Get(), effect_.Get()}) {
    ComPtr<IPin> out;
    if (FindPinByDirection(filter, PINDIR_OUTPUT, out.ReleaseAndGetAddressOf()) < 0) return E_FAIL;
    ComPtr<IPin> peer;
    if (out->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer) {
      // The graph's Disconnect frees only the pin it is given, so both ends of a link need their
      // own call.
      graph_->Disconnect(out.Get());
      graph_->Disconnect(peer.Get());
      // A converter behind the equalizer goes too.
      PIN_INFO info{};
      // QueryPinInfo returns the filter with a reference added; Attach takes that reference over
      // so that it is released here.
      if (peer->QueryPinInfo(&info) >= 0 && info.pFilter) {
        ComPtr<IBaseFilter> owner;
        owner.Attach(info.pFilter);
        // The source's peer is the equalizer and the equalizer's is normally the sink, so another
        // owner can only be the inserted converter. Its far side must be freed as well before it
        // is removed, or the sink would keep a stale link.
        if (owner.Get() != effect_.Get() && owner.Get() != sink_.Get()) {
          ComPtr<IPin> convertOut, sinkIn;
          if (FindPinByDirection(owner.Get(), PINDIR_OUTPUT, convertOut.ReleaseAndGetAddressOf()) >= 0 &&
              convertOut->ConnectedTo(sinkIn.ReleaseAndGetAddressOf()) >= 0 && sinkIn) {
            graph_->Disconnect(convertOut.Get());
            graph_->Disconnect(sinkIn.Get());
          }
          graph_->RemoveFilter(owner.Get());
        }
      }
    }
  }
  return S_OK;
}

// The same progress call that reports the percentage brings back the cancel flag, so cancelling is
// noticed only as often as the poll is called.
HRESULT EffectPreviewWorker::RunAndWait() {
  const auto poll = [&](int32_t percent) {
    LONG cancel = 0;
    ReportProgress(kNoticeUpdate, nullptr, percent, 0, &cancel);
    return cancel != 0;
  };
  return RunGraphToEnd(graph_.Get(), sink_.Get(), poll, nullptr, {source_.Get(), sink_.Get()});
}

void EffectPreviewWorker::WaitUntilStopped() { WaitFiltersStopped({source_.Get(), sink_.Get()}); }

// Plays the selected tracks that have material through the audio renderer. Once the saver exists
// every path reaches Restore, so the user's selection comes back even when the preview fails.
HRESULT EffectPreviewWorker::PreviewJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  saver.SelectOnly(saver.WithMaterial());
  ComPtr<IFftEqParams> params;
  ComPtr<IGraphSource> source;
  HRESULT result = NewSink(true, u"DefaultWavOut");
  if (result >= 0) result = Params(params.ReleaseAndGetAddressOf());
  if (result >= 0) result = source_.As(&source);
  if (result >= 0) result = source->SetMultiTrack(multitrack_, 1, 0);
  if (result >= 0) {
    source->SetMode(kGraphSourceFloatMode);
    // The preview leaves the equalizer's analysis as it found it.
    params->SaveAnalyzer();
    params->SetAnalysisMode(0);
    result = ConnectGraph();
    if (result >= 0) result = RunAndWait();
    // This runs after a failure too: a pin left connected would make the next job's ConnectDirect
    // fail.
    DisconnectGraph();
    params->RestoreAnalyzer(1);
  }
  saver.Restore();
  return result;
}

// Feeds a single track through the equalizer with its analysis switched on. A writer serves as the
// sink merely to draw the data through, and what matters is the state left in the equalizer.
HRESULT EffectPreviewWorker::LearnJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  saver.SelectOnly({analysisTrack_});
  ComPtr<IFftEqParams> params;
  ComPtr<IGraphSource> source;
  HRESULT result = NewSink(false, u"VnTracksWriter");
  if (result >= 0) result = Params(params.ReleaseAndGetAddressOf());
  if (result >= 0) result = source_.As(&source);
  if (result >= 0) result = source->SetMultiTrack(multitrack_, 0, 0);
  if (result >= 0) {
    source->SetMode(kGraphSourceFloatMode);
    // The equalizer analyses one of at most six channels.
    params->SetChannel(std::clamp<LONG>(analysisChannel_, 0, 5));
    params->SetAnalysisMode(1);
    result = ConnectGraph();
    if (result >= 0) result = RunAndWait();
    // The analysis output is never kept.
    DiscardWriterFiles(sink_.Get());
    DisconnectGraph();
  }
  saver.Restore();
  return result;
}

// Renders the selected tracks one after another, each with its own writer, so that the files
// collected after a run belong to that track alone. If the second of three tracks fails, the first
// one's files are already in the list, and RunCommand deletes them.
HRESULT EffectPreviewWorker::ApplyJob(IEnumStreamInstance* list) {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  ComPtr<IFftEqParams> params;
  ComPtr<IGraphSource> source;
  HRESULT result = Params(params.ReleaseAndGetAddressOf());
  if (result >= 0) result = source_.As(&source);
  // Leaving here needs no Restore, since the selection has not been touched yet.
  if (result < 0) return result;
  saver.Selection()->SelectAll(0);
  for (LONG t : saver.Selected()) {
    saver.SelectOnly({t});
    ComPtr<ITrack> track;
    result = multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    if (result >= 0) result = NewSink(false, u"VnTracksWriter");
    if (result >= 0) result = source->SetMultiTrack(multitrack_, 0, 0);
    if (result >= 0) {
      source->SetMode(kGraphSourceFloatMode);
      params->SetAnalysisMode(0);
      result = ConnectGraph();
      if (result >= 0) result = RunAndWait();
      // All or nothing: a failed track ends the apply and keeps none of its material.
      if (result >= 0) {
        result = CollectWriterFiles(sink_.Get(), track.Get(), list);
      } else {
        DiscardWriterFiles(sink_.Get());
      }
      DisconnectGraph();
    }
    saver.Selection()->SetSelected(t, 0);
    if (result < 0) break;
  }
  saver.Restore();
  return result;
}

// On success the written files stay with the sink, where the dialog reaches them through Sink().
// They must be picked up before the next job, because NewSink replaces that sink.
HRESULT EffectPreviewWorker::RenderSelectionJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  saver.SelectOnly(saver.WithMaterial());
  ComPtr<IFftEqParams> params;
  ComPtr<IGraphSource> source;
  HRESULT result = NewSink(false, u"VnTracksWriter");
  if (result >= 0) result = Params(params.ReleaseAndGetAddressOf());
  if (result >= 0) result = source_.As(&source);
  if (result >= 0) result = source->SetMultiTrack(multitrack_, 1, 0);
  if (result >= 0) {
    source->SetMode(kGraphSourceFloatMode);
    params->SetAnalysisMode(0);
    result = ConnectGraph();
    if (result >= 0) result = RunAndWait();
    if (result < 0) DiscardWriterFiles(sink_.Get());
    DisconnectGraph();
  }
  saver.Restore();
  return result;
}

// Turns the rendered files into one undoable edit. Attach takes the reference the new command is
// born with, and the history is expected to hold its own if it keeps the command.
HRESULT EffectPreviewWorker::RecordResult(IEnumStreamInstance* list) {
  if (!document_ || !history_) return VS_E_EFFECT_MISSING;
  ComPtr<IEditCommand> command;
  command.Attach(new (std::nothrow) EffectFileCommand(WorkerText(kStringEffectCaption).c_str(), document_, list, 0));
  if (!command) return E_OUTOFMEMORY;
  return history_->Perform(command.Get(), 0);
}
