/*
 * Plays or renders the sound of one generator filter through a DirectShow graph that a worker
 * thread builds. Start has to succeed before SetGenerator, because the filter goes straight into
 * that graph. PostPreview and SendApply post codes 1 and 2, which RunCommand turns into a playback
 * run or into one render per selected track followed by a single edit command. Both paths put a
 * fresh sink in sink_, connect the generator to it directly, run to the end and disconnect again.
 * The outcome is left in result_ before the ready event is set, so a caller reads Result after
 * waiting for that event.
 */
#include "editor/effecthost/generator_worker.h"

#include "com/activation.h"
#include "com/apartment.h"
#include "dshow/results.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/effect_commands.h"
#include "editor/document/file_commands.h"
#include "editor/effecthost/worker_thread.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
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

// A generator that lacks the Params interface counts as success and keeps its own format.
// Otherwise the three setters run in order, and the first failure skips the rest and is returned.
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

HRESULT GeneratorWorker::Start() { return StartThread(); }

// The thread ends first so that no job still uses the graph while its filters are taken out.
// Clearing graph_ makes a second pass, such as the destructor's after an explicit Stop, skip the
// removal.
void GeneratorWorker::Stop() {
  StopThread();
  if (graph_) {
    if (generator_) graph_->RemoveFilter(generator_.Get());
    RemoveAndRelease(graph_.Get(), sink_);
    graph_ = nullptr;
  }
  generator_ = nullptr;
}

HRESULT GeneratorWorker::BuildGraph() {
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          IID_IGraphBuilder, graph_.ReleaseAndGetVoidAddressOf());
}

// Runs on the worker thread. Each job stores result_ before it sets the ready event, so whoever
// wakes on the event reads the finished job's result. A preview signals only after playback has
// ended.
void GeneratorWorker::RunCommand(LONG code) {
  if (code == 1) {
    Preview();
    SetReadyEvent();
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
    // An apply is all or nothing: if the third selected track fails, the files already listed for
    // the first two are deleted as well. S_FALSE is not negative and so doesn't come here.
    if (result < 0) DeleteListFiles(list.Get());
    result_ = result;
    SetReadyEvent();
  }
}

// The generator is kept only once the graph has accepted it, so a non-null generator_ is one that
// was added to graph_.
HRESULT GeneratorWorker::SetGenerator(IBaseFilter* generator) {
  if (!graph_) return E_UNEXPECTED;
  if (!generator) return E_POINTER;
  const HRESULT result = graph_->AddFilter(generator, nullptr);
  if (result >= 0) generator_ = generator;
  return result;
}

void GeneratorWorker::PostPreview(HWND owner) { PostCommand(1, owner); }

void GeneratorWorker::SendApply(HWND owner) { PostCommand(2, owner); }

void GeneratorWorker::StopGraph(LONG whenReady) {
  StopGraphPumping(graph_.Get(), whenReady, [this] { return IsStopped(); });
}

// Without a generator the answer is true, so a wait on this test ends at once. GetState may wait
// up to 100 ms, and a state change still in progress returns a code other than S_OK, which counts
// as not stopped.
bool GeneratorWorker::IsStopped() {
  FILTER_STATE state = State_Running;
  return !generator_ || (generator_->GetState(100, &state) == S_OK && state == State_Stopped);
}

// The graph's Disconnect breaks only the pin it is given, so both ends of the connection are
// needed. An output pin that has no peer is not an error.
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

// A null text stands for the standard processing text. The fallback string is a local that lives
// until the notice has been sent, which keeps its c_str pointer valid.
LRESULT GeneratorWorker::ReportProgress(WPARAM code, const char* text, int32_t percent, LONG* cancelled) {
  const std::string fallback = text ? std::string() : WorkerText(kStringProcessingText);
  return SendProgressNotice(ProgressWindow(), code, text ? text : fallback.c_str(), percent, 0, cancelled);
}

// ConnectDirect puts no converter in between, so the two pins must agree on a format by
// themselves. RenderTracks therefore sets the generator's format before it calls this.
HRESULT GeneratorWorker::ConnectGenerator() {
  ComPtr<IPin> out, in;
  HRESULT result = FindPinByDirection(generator_.Get(), PINDIR_OUTPUT, out.ReleaseAndGetAddressOf());
  if (result >= 0) result = FindPinByDirection(sink_.Get(), PINDIR_INPUT, in.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph_->ConnectDirect(out.Get(), in.Get(), nullptr);
  return result;
}

// Unlike RenderTracks, this leaves the generator's format alone. The renderer becomes sink_ only
// after the graph has taken it. The generator is disconnected whether or not the run succeeded,
// while the renderer stays in the graph until a later job or Stop removes it.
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

// Each command id has its own parameter interface, hence the template argument per case. An id
// outside the four succeeds and changes nothing.
HRESULT GeneratorWorker::SetGeneratorFormat(DWORD rate, WORD bits, WORD channels) {
  switch (commandId_) {
    case kCommandFmTone:
      return SetFormatThrough<IFmToneParams>(generator_.Get(), rate, bits, channels);
    case kCommandSimpleTone:
      return SetFormatThrough<IToneGeneratorParams>(generator_.Get(), rate, bits, channels);
    case kCommandSilence:
      return SetFormatThrough<ISilenceGeneratorParams>(generator_.Get(), rate, bits, channels);
    case kCommandNoise:
      return SetFormatThrough<INoiseGeneratorParams>(generator_.Get(), rate, bits, channels);
    default:
      return S_OK;
  }
}

// Does one complete graph run per selected track. With four tracks of which 1 and 3 are selected,
// the loop runs the graph twice and leaves *rendered at 2; with none selected it returns S_OK and
// 0, which RunCommand turns into S_FALSE.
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
    // Rate and bits are the same for the whole document, but the channel count belongs to the
    // track, so the format is set again for each one, before the pins connect.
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
    // This run's files are not in the list yet, so the caller's DeleteListFiles would not reach
    // them; they have to be discarded through the writer itself.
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

// All rendered files go into one command, so a single undo takes back every track. The command
// covers the selection: start 44100 and end 132300 give a length of 88200.
HRESULT GeneratorWorker::RecordResult(IEnumStreamInstance* list) {
  if (!document_ || !history_) return VS_E_EFFECT_MISSING;
  ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  int64_t start = 0, end = 0;
  selection->GetSelection(&start, &end);
  ComPtr<IEditCommand> command;
  // Attach takes over the reference that the new object starts with, so no extra one is added. The
  // nothrow form turns a failed allocation into the null tested below.
  command.Attach(new (std::nothrow) InsertFileCommand(WorkerText(kStringEffectCaption).c_str(), document_, start,
                                                      end - start, list));
  if (!command) return E_OUTOFMEMORY;
  return history_->Perform(command.Get(), 0);
}

// The poll callback asks the progress window about cancelling and returns true to end the run. It
// also remembers the answer, so that finish sends no further position after a cancel. The notice
// from finish passes no cancel pointer, as its answer is no longer needed.
HRESULT GeneratorWorker::RunAndWait() {
  bool cancelled = false;
  const auto poll = [&](int32_t percent) {
    LONG cancel = 0;
    ReportProgress(kNoticeUpdate, nullptr, percent, &cancel);
    cancelled = cancel != 0;
    return cancelled;
  };
  const auto finish = [&](GraphRunEnd, IMediaSeeking* seeking, int32_t) {
    if (cancelled) return;
    LONGLONG current = 0, stop = 0;
    seeking->GetPositions(&current, &stop);
    ReportProgress(kNoticeUpdate, nullptr, PercentOf(current, stop), nullptr);
  };
  return RunGraphToEnd(graph_.Get(), sink_.Get(), poll, finish, {generator_.Get(), sink_.Get()});
}

void GeneratorWorker::WaitUntilStopped() { WaitFiltersStopped({generator_.Get(), sink_.Get()}); }
