/*
 * Reuses one DirectShow graph of source, converter and writer for a whole series of tracks.
 * CreateMultiTrack wraps the input instances in a temporary multitrack and hands it to Render,
 * which narrows the selection to one track, sets the converter's target, connects the pins, runs
 * the graph, gathers the written files and disconnects for the next track. RunAndWait blocks the
 * caller while it polls graph events and exchanges progress and cancel requests with the progress
 * window. Once the loop ends, by success or failure, Render puts the selection back and releases
 * the graph.
 */
#include "editor/effecthost/render_engine.h"

#include <vector>

#include "com/activation.h"
#include "dshow/results.h"
#include "editor/document/worker_support.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/sample_type_params.h"
#include "engine/core/engine_exports.h"
#include "filters/graph_source/graph_source_interface.h"
#include "kernel/waits.h"

using vs::com::ComPtr;

namespace {

bool Connected(IPin* pin) {
  ComPtr<IPin> peer;
  return pin && pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer;
}

}  // namespace

HRESULT RenderGraph::Build() {
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                    graph_.ReleaseAndGetVoidAddressOf());
  if (result >= 0)
    result = CreateProgramDllObject("VsGraphSource.dll", CLSID_GraphSource, IID_IBaseFilter,
                                    source_.ReleaseAndGetVoidAddressOf());
  if (result >= 0)
    result = CreateProgramDllObject("VsFxSampleType.dll", CLSID_SampleTypeFilter, IID_IBaseFilter,
                                    converter_.ReleaseAndGetVoidAddressOf());
  if (result >= 0)
    result = CreateProgramDllObject("VsTrackWriter.dll", CLSID_TracksWriter, IID_IBaseFilter,
                                    writer_.ReleaseAndGetVoidAddressOf());
  // After a failed step the later ones are skipped, so this loop may pass over null filters
  // without using them, and Release then drops whatever was created.
  for (IBaseFilter* filter : {source_.Get(), converter_.Get(), writer_.Get()}) {
    if (result >= 0) result = graph_->AddFilter(filter, nullptr);
  }
  if (result < 0) Release();
  return result;
}

void RenderGraph::Release() {
  for (ComPtr<IBaseFilter>* filter : {&source_, &converter_, &writer_}) RemoveAndRelease(graph_.Get(), *filter);
  graph_ = nullptr;
}

// Render calls this before Connect, so that the target values are in place when the converter's
// pins negotiate. The first refused value ends the sequence and its error is returned.
HRESULT RenderGraph::SetTargetFormat(LONG rate, LONG bits, WORD channels, LONG quality) {
  ComPtr<ISampleTypeParams> params;
  HRESULT result = converter_.As(&params);
  if (result >= 0) result = params->SetSampleRate(rate);
  if (result >= 0) result = params->SetBitsPerSample(bits);
  if (result >= 0) result = params->SetChannels(channels);
  if (result >= 0) result = params->SetQuality(quality);
  return result;
}

HRESULT RenderGraph::Connect() {
  ComPtr<IPin> sourceOut, convertIn, convertOut, writerIn;
  HRESULT result = FindPinByDirection(source_.Get(), PINDIR_OUTPUT, sourceOut.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(converter_.Get(), PINDIR_INPUT, convertIn.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(converter_.Get(), PINDIR_OUTPUT, convertOut.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(writer_.Get(), PINDIR_INPUT, writerIn.ReleaseAndGetAddressOf());
  // ConnectDirect joins exactly these two pins and inserts no filter between them; the null media
  // type leaves the format to the pins. The converter's input is settled before its output is
  // agreed with the writer.
  if (result >= 0) result = graph_->ConnectDirect(sourceOut.Get(), convertIn.Get(), nullptr);
  if (result >= 0) result = graph_->ConnectDirect(convertOut.Get(), writerIn.Get(), nullptr);
  return result;
}

HRESULT RenderGraph::Disconnect() {
  // Every pin, so that the converter takes the next track's format afresh.
  HRESULT result = S_OK;
  // IFilterGraph::Disconnect breaks only the end it is given, so both pins of a connection are
  // visited. A failure does not stop the loop; the last error is returned.
  for (IBaseFilter* filter : {source_.Get(), converter_.Get(), writer_.Get()}) {
    for (PIN_DIRECTION direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
      ComPtr<IPin> pin;
      if (FindPinByDirection(filter, direction, pin.ReleaseAndGetAddressOf()) < 0) continue;
      if (Connected(pin.Get())) {
        const HRESULT done = graph_->Disconnect(pin.Get());
        if (done < 0) result = done;
      }
    }
  }
  return result;
}

HRESULT RenderGraph::RunAndWait() {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaSeeking> seeking;
  HRESULT result = graph_.As(&control);
  if (result >= 0) result = graph_.As(&events);
  if (result >= 0) result = writer_.As(&seeking);
  if (result >= 0) result = control->Run();
  if (result < 0) return result;
  const std::string text = WorkerText(kStringResampling);
  SendProgressNotice(progress_, kNoticeOpen, text.c_str(), 0, 0, nullptr);
  LONGLONG duration = 0;
  seeking->GetDuration(&duration);
  OAEVENT handle = 0;
  events->GetEventHandle(&handle);
  int32_t percent = 0;
  bool cancelled = false;
  bool done = false;
  while (!done) {
    // The wait is capped at 100 ms, so progress and cancel are handled about ten times a second
    // even when no event arrives. GetEvent then polls without waiting and takes at most one event
    // per pass.
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 100);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    const HRESULT got = events->GetEvent(&code, &p1, &p2, 0);
    if (got == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        control->StopWhenReady();
        result = S_OK;
        done = true;
      } else if (code == EC_USERABORT) {
        control->Stop();
        result = VS_E_EFFECT_CANCELLED;
        done = true;
      } else if (code == EC_ERRORABORT) {
        control->Stop();
        // For EC_ERRORABORT the first parameter is the HRESULT of the failure. A value that is no
        // failure code becomes E_FAIL, so Render cannot take an aborted run for a success.
        result = static_cast<HRESULT>(p1) < 0 ? static_cast<HRESULT>(p1) : E_FAIL;
        done = true;
      }
      if (done) break;
    } else {
      OAFilterState state = State_Running;
      // A graph stopped by other means may never send EC_COMPLETE, and the loop would wait for it
      // forever; finding it stopped with no event queued counts as a cancel.
      if (control->GetState(10, &state) >= 0 && state == State_Stopped) {
        control->Stop();
        result = VS_E_EFFECT_CANCELLED;
        break;
      }
    }
    LONGLONG position = 0;
    seeking->GetCurrentPosition(&position);
    percent = PercentOf(position, duration);
    LONG cancel = 0;
    SendProgressNotice(progress_, kNoticeUpdate, text.c_str(), percent, 0, &cancel);
    if (cancel) {
      control->Stop();
      result = VS_E_EFFECT_CANCELLED;
      cancelled = true;
      break;
    }
  }
  if (cancelled) {
    SendProgressNotice(progress_, kNoticeFailed, text.c_str(), percent, 0, nullptr);
  } else {
    SendProgressNotice(progress_, kNoticeFinished, text.c_str(), 100, 0, nullptr);
  }
  // The same graph runs again for the next track, where a leftover event could end the new run
  // early, so the queue is emptied here.
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
  return result;
}

HRESULT RenderGraph::Render(IMultiTrack* multitrack, LONG targetRate, LONG targetBits, HWND progress, LONG, LONG quality,
                            IEnumStreamInstance* output) {
  if (!multitrack || !output) return E_POINTER;
  progress_ = progress;
  ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  LONG count = 0;
  multitrack->GetTrackCount(&count);
  if (count == 0) return S_OK;
  result = Build();
  if (result < 0) return result;
  ComPtr<IGraphSource> source;
  result = source_.As(&source);
  if (result >= 0) result = source->SetMultiTrack(multitrack, 0, 0);
  if (result < 0) {
    Release();
    return result;
  }
  source->SetMode(targetBits == 32 ? kGraphSourceFloatMode : 1);

  // The range is read and the saver constructed before the first change, since the loop overwrites
  // the selection for every track.
  int64_t savedStart = 0, savedEnd = 0;
  selection->GetSelection(&savedStart, &savedEnd);
  TrackSelectionSaver saved(multitrack);
  selection->SetSelection(0, 0);
  for (LONG t = 0; t < count && result >= 0; ++t) {
    ComPtr<ITrack> track;
    result = multitrack->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    if (result < 0) break;
    // Leaves only track t selected and sets the range to its extent: a start of 1000 and a length
    // of 5000 give 1000 to 6000.
    selection->SelectAll(0);
    selection->SetSelected(t, 1);
    int64_t start = 0, length = 0;
    WORD channels = 0;
    track->GetStart(&start);
    track->GetLength(&length);
    track->GetChannels(&channels);
    selection->SetSelection(start, start + length);
    result = SetTargetFormat(targetRate, targetBits, channels, quality);
    if (result >= 0) result = Connect();
    if (result < 0) {
      Disconnect();
      break;
    }
    result = RunAndWait();
    // A failed or cancelled run has its writer files discarded instead of collected. Entries that
    // earlier tracks added to `output` are not removed here.
    if (result < 0) {
      DiscardWriterFiles(writer_.Get());
      Disconnect();
      break;
    }
    result = CollectWriterFiles(writer_.Get(), track.Get(), output);
    const HRESULT disconnected = Disconnect();
    // A disconnect error counts only if collecting succeeded, so it never hides the earlier error.
    // Either one ends the loop.
    if (result >= 0) result = disconnected;
  }
  saved.Restore();
  selection->SetSelection(savedStart, savedEnd);
  Release();
  return result;
}

namespace RenderEngine {

HRESULT CreateMultiTrack(const RenderRequest& request) {
  if (!request.input || !request.output) return E_POINTER;
  ComPtr<IMultiTrack> multitrack;
  HRESULT result = VnCreateMultiTrack(multitrack.ReleaseAndGetAddressOf());
  if (result >= 0) result = multitrack->SetFormat(static_cast<WORD>(request.sourceBits), static_cast<DWORD>(request.sourceRate));
  if (result >= 0) result = request.input->Reset();
  while (result >= 0) {
    ComPtr<IStreamInstance> instance;
    // Any answer but S_OK ends the input while `result` is still a success, so the tracks gathered
    // so far are rendered.
    if (request.input->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    ComPtr<IClip> clip;
    result = VnCreateClip(clip.ReleaseAndGetAddressOf());
    StreamInstanceKey key{};
    if (result >= 0) result = instance->GetKey(&key);
    if (result >= 0) {
      // Rate and depth come from the request for every clip, but the channel count comes from the
      // instance's own key, so mono and stereo inputs can share one multitrack.
      ClipFormat format{static_cast<DWORD>(request.sourceRate), static_cast<WORD>(request.sourceBits), key.channels};
      result = clip->SetFormat(&format);
    }
    if (result >= 0) result = clip->SetStreamInstance(instance.Get(), 0, -1);
    ComPtr<ITrack> track;
    if (result >= 0) result = multitrack->CreateTrack(nullptr, key.channels, track.ReleaseAndGetAddressOf(), -1);
    if (result >= 0) result = track->InsertClip(clip.Get(), 0, 0);
  }
  if (result < 0) return result;
  RenderGraph graph;
  return graph.Render(multitrack.Get(), request.targetRate, request.targetBits, request.progress, request.reserved,
                      request.quality, request.output);
}

}  // namespace RenderEngine
