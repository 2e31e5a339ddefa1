#include "editor/effecthost/generator_worker.h"

#include "com/activation.h"
#include "com/apartment.h"
#include "dshow/results.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/file_commands.h"
#include "editor/shell/audio_renderer_choice.h"
#include "editor/shell/program_dll.h"
#include "effects/interfaces/fm_tone_params.h"
#include "effects/interfaces/noise_generator_params.h"
#include "effects/interfaces/silence_generator_params.h"
#include "effects/interfaces/tone_generator_params.h"
#include "engine/core/engine_exports.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"

using vs::com::ComPtr;

namespace {

template <typename Params>
HRESULT SetFormatThrough(IBaseFilter* generator, DWORD rate, WORD bits, WORD channels) {
  ComPtr<Params> params;
  if (generator->QueryInterface(vs::com::IidOf<Params>(), params.ReleaseAndGetVoidAddressOf()) < 0) return S_OK;
  HRESULT result = params->SetSampleRate(static_cast<int>(rate));
  if (result >= 0) result = params->SetBitsPerSample(bits);
  if (result >= 0) result = params->SetChannels(channels);
  return result;
}

}  // namespace

GeneratorWorker::~GeneratorWorker() { Stop(); }

HRESULT GeneratorWorker::Start() {
  if (thread_) return S_OK;
  commandEvent_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ready_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!commandEvent_ || !ready_) return E_FAIL;
  DWORD id = 0;
  thread_.Reset(CreateThread(nullptr, 0, &GeneratorWorker::ThreadEntry, this, 0, &id));
  if (!thread_) return E_FAIL;
  WaitServingSentMessages(ready_.Get());
  if (buildResult_ < 0) {
    // No later call may reach a graph that does not exist.
    WaitServingSentMessages(thread_.Get());
    thread_.Reset();
    return buildResult_;
  }
  return S_OK;
}

void GeneratorWorker::Stop() {
  if (thread_) {
    {
      std::lock_guard guard(lock_);
      command_ = -1;
    }
    SetEvent(commandEvent_.Get());
    WaitServingSentMessages(thread_.Get());
    thread_.Reset();
  }
  if (graph_) {
    if (generator_) graph_->RemoveFilter(generator_.Get());
    RemoveAndRelease(graph_.Get(), sink_);
    graph_ = nullptr;
  }
  generator_ = nullptr;
  commandEvent_.Reset();
  ready_.Reset();
}

DWORD WINAPI GeneratorWorker::ThreadEntry(void* self) { return static_cast<GeneratorWorker*>(self)->ThreadProc(); }

DWORD GeneratorWorker::ThreadProc() {
  CoInitialize(nullptr);
  buildResult_ = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IGraphBuilder, graph_.ReleaseAndGetVoidAddressOf());
  SetEvent(ready_.Get());
  if (buildResult_ < 0) {
    CoUninitialize();
    return 1;
  }
  for (;;) {
    {
      std::lock_guard guard(lock_);
      state_ = 0;
    }
    WaitForSingleObject(commandEvent_.Get(), INFINITE);
    LONG code;
    {
      std::lock_guard guard(lock_);
      code = command_;
      state_ = 2;
    }
    if (code < 0) break;
    if (code == 1) {
      Preview();
      SetEvent(ready_.Get());
    } else if (code == 2) {
      ComPtr<IEnumStreamInstance> list;
      HRESULT result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
      LONG rendered = 0;
      if (result >= 0) result = RenderTracks(list.Get(), &rendered);
      if (result >= 0 && rendered == 0) {
        // No selected track: nothing is recorded.
        result = S_FALSE;
      } else if (result >= 0) {
        result = RecordResult(list.Get());
      }
      if (result < 0) DeleteListFiles(list.Get());
      result_ = result;
      SetEvent(ready_.Get());
    }
  }
  CoUninitialize();
  return 0;
}

HRESULT GeneratorWorker::SetGenerator(IBaseFilter* generator) {
  if (!graph_) return E_UNEXPECTED;
  if (!generator) return E_POINTER;
  const HRESULT result = graph_->AddFilter(generator, nullptr);
  if (result >= 0) generator_ = generator;
  return result;
}

void GeneratorWorker::PostPreview(HWND owner) {
  {
    std::lock_guard guard(lock_);
    owner_ = owner;
    command_ = 1;
  }
  SetEvent(commandEvent_.Get());
}

void GeneratorWorker::SendApply(HWND owner) {
  {
    std::lock_guard guard(lock_);
    owner_ = owner;
    command_ = 2;
  }
  SetEvent(commandEvent_.Get());
}

void GeneratorWorker::WaitReady() { WaitPumpingMessages(ready_.Get()); }

void GeneratorWorker::StopGraph(LONG whenReady) {
  ComPtr<IMediaControl> control;
  if (!graph_ || graph_.As(&control) < 0) return;
  if (whenReady) {
    control->StopWhenReady();
  } else {
    control->Stop();
  }
  while (!IsStopped()) {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    Sleep(1);
  }
}

bool GeneratorWorker::IsStopped() {
  FILTER_STATE state = State_Running;
  return !generator_ || (generator_->GetState(100, &state) == S_OK && state == State_Stopped);
}

HRESULT GeneratorWorker::DisconnectGenerator() {
  ComPtr<IPin> out;
  HRESULT result = FindPinByDirection(generator_.Get(), PINDIR_OUTPUT, out.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<IPin> peer;
  if (out->ConnectedTo(peer.ReleaseAndGetAddressOf()) >= 0 && peer) {
    graph_->Disconnect(out.Get());
    // The peer is the sink, which the next job replaces; leave it unconnected too.
    graph_->Disconnect(peer.Get());
  }
  return S_OK;
}

LRESULT GeneratorWorker::ReportProgress(WPARAM code, const char* text, int32_t percent, LONG* cancelled) {
  const std::string fallback = text ? std::string() : WorkerText(kStringProcessingText);
  return SendProgressNotice(owner_, code, text ? text : fallback.c_str(), percent, 0, cancelled);
}

HRESULT GeneratorWorker::ConnectGenerator() {
  ComPtr<IPin> out, in;
  HRESULT result = FindPinByDirection(generator_.Get(), PINDIR_OUTPUT, out.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(sink_.Get(), PINDIR_INPUT, in.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph_->ConnectDirect(out.Get(), in.Get(), nullptr);
  return result;
}

void GeneratorWorker::Preview() {
  RemoveAndRelease(graph_.Get(), sink_);
  ComPtr<IBaseFilter> renderer;
  result_ = CreateAudioRendererFilter(renderer.ReleaseAndGetAddressOf());
  if (result_ < 0) return;
  result_ = graph_->AddFilter(renderer.Get(), nullptr);
  if (result_ < 0) return;
  sink_ = std::move(renderer);
  result_ = ConnectGenerator();
  if (result_ >= 0) RunAndWait();
  DisconnectGenerator();
}

HRESULT GeneratorWorker::SetGeneratorFormat(DWORD rate, WORD bits, WORD channels) {
  switch (commandId_) {
    case 2019:
      return SetFormatThrough<IFmToneParams>(generator_.Get(), rate, bits, channels);
    case 2020:
      return SetFormatThrough<IToneGeneratorParams>(generator_.Get(), rate, bits, channels);
    case 2021:
      return SetFormatThrough<ISilenceGeneratorParams>(generator_.Get(), rate, bits, channels);
    case 2022:
      return SetFormatThrough<INoiseGeneratorParams>(generator_.Get(), rate, bits, channels);
    default:
      return S_OK;
  }
}

HRESULT GeneratorWorker::RenderTracks(IEnumStreamInstance* list, LONG* rendered) {
  *rendered = 0;
  if (!multitrack_ || !generator_) return VS_E_EFFECT_MISSING;
  WORD bits = 16;
  DWORD rate = 44100;
  LONG count = 0;
  multitrack_->GetBitsPerSample(&bits);
  multitrack_->GetSampleRate(&rate);
  multitrack_->GetTrackCount(&count);
  ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  for (LONG t = 0; t < count; ++t) {
    ComPtr<ITrack> track;
    WORD channels = 0;
    result = multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    if (result >= 0) result = track->GetChannels(&channels);
    if (result < 0) return result;
    LONG selected = 0;
    selection->IsSelected(t, &selected);
    if (!selected) continue;
    result = SetGeneratorFormat(rate, bits, channels);
    if (result < 0) return result;
    RemoveAndRelease(graph_.Get(), sink_);
    ComPtr<IBaseFilter> writer;
    result = CreateProgramDllObject("VsTrackWriter.dll", CLSID_TracksWriter, IID_IBaseFilter,
                                    writer.ReleaseAndGetVoidAddressOf());
    if (result >= 0) result = graph_->AddFilter(writer.Get(), nullptr);
    if (result < 0) return result;
    sink_ = std::move(writer);
    result = ConnectGenerator();
    if (result < 0) return result;
    result = RunAndWait();
    if (result < 0) {
      DiscardWriterFiles(sink_.Get());
      DisconnectGenerator();
      return result;
    }
    result = CollectWriterFiles(sink_.Get(), track.Get(), list);
    DisconnectGenerator();
    if (result < 0) return result;
    ++*rendered;
  }
  return S_OK;
}

HRESULT GeneratorWorker::RecordResult(IEnumStreamInstance* list) {
  if (!document_ || !history_) return VS_E_EFFECT_MISSING;
  ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  int64_t start = 0, end = 0;
  selection->GetSelection(&start, &end);
  ComPtr<IEditCommand> command;
  command.Attach(new (std::nothrow) InsertFileCommand(WorkerText(kStringEffectCaption).c_str(), document_, start,
                                                      end - start, list));
  if (!command) return E_OUTOFMEMORY;
  return history_->Perform(command.Get(), 0);
}

HRESULT GeneratorWorker::RunAndWait() {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaSeeking> seeking;
  HRESULT result = graph_.As(&control);
  if (result >= 0) result = graph_.As(&events);
  if (result >= 0)
    result = sink_ ? sink_->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf()) : graph_.As(&seeking);
  if (result >= 0) result = control->Run();
  if (result < 0) return result;
  LONGLONG duration = 0;
  seeking->GetDuration(&duration);
  enum { kComplete, kError, kAbort } end = kAbort;
  HRESULT failure = E_FAIL;
  bool cancelled = false;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    const HRESULT got = events->GetEvent(&code, &p1, &p2, 500);
    if (got == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        end = kComplete;
        break;
      }
      if (code == EC_ERRORABORT) {
        end = kError;
        failure = static_cast<HRESULT>(p1) < 0 ? static_cast<HRESULT>(p1) : E_FAIL;
        break;
      }
      if (code == EC_USERABORT) break;
    } else if (got == E_ABORT) {
      OAFilterState state = State_Running;
      if (control->GetState(10, &state) >= 0 && state == State_Stopped) break;
    }
    LONGLONG position = 0;
    seeking->GetCurrentPosition(&position);
    LONG cancel = 0;
    ReportProgress(kNoticeUpdate, nullptr, PercentOf(position, duration), &cancel);
    if (cancel) {
      cancelled = true;
      break;
    }
  }
  if (!cancelled) {
    LONGLONG current = 0, stop = 0;
    seeking->GetPositions(&current, &stop);
    ReportProgress(kNoticeUpdate, nullptr, PercentOf(current, stop), nullptr);
  }
  if (end == kComplete) {
    control->StopWhenReady();
    result = S_OK;
  } else {
    control->Stop();
    result = end == kError ? failure : VS_E_EFFECT_CANCELLED;
  }
  WaitUntilStopped();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
  return result;
}

void GeneratorWorker::WaitUntilStopped() {
  for (IBaseFilter* filter : {generator_.Get(), sink_.Get()}) {
    if (!filter) continue;
    for (;;) {
      FILTER_STATE state = State_Running;
      const HRESULT result = filter->GetState(100, &state);
      if (result < 0 || state == State_Stopped) break;
      Sleep(10);
    }
  }
}
