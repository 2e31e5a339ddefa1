// The machine on which the editor previews and applies effects: one filter graph, owned by a
// thread of the worker's own, holding the graph source, a chain of effect filters and one sink
// that each job puts in place. The UI thread posts a job and waits for the ready event while it
// pumps messages; a preview signals that event once its graph is connected and plays on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/document/worker_support.h"
#include "editor/effecthost/worker_thread.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class CQnMultiTrackDoc;
struct IEditHistory;
class VstPlugin;
struct IGraphSource;

// The class ids the jobs look for in the graph.
inline constexpr CLSID CLSID_DelayEffect = {0x735B2DA3, 0xB960, 0x478F, {0xA8, 0x2F, 0x9C, 0x57, 0x60, 0xED, 0x21, 0x9F}};
inline constexpr CLSID CLSID_ReverbEffect = {0x248C9200, 0xA253, 0x4CA7, {0x9E, 0xE8, 0xCD, 0xC5, 0x09, 0xA2, 0x98, 0x7C}};
inline constexpr CLSID CLSID_ChannelNormalizeEffect = {0xD3E53F58, 0xC876, 0x48A6, {0xB1, 0x02, 0x23, 0x76, 0xBD, 0x31, 0xB1, 0x2F}};
inline constexpr CLSID CLSID_SystemNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// One effect of the chain, holding its filter and pins.
struct GraphChainEntry {
  vs::com::ComPtr<IBaseFilter> filter;
  vs::com::ComPtr<IPin> input;
  vs::com::ComPtr<IPin> output;  // null for a sink at the end of the chain
  int16_t vstChannels = 0;
};

// Job codes.
enum GraphJob : LONG {
  kJobPreview = 1,
  kJobRenderTracks = 2,
  kJobRenderSelection = 3,
  kJobRunToSink = 4,
  kJobTwoPassPreview = 5,
  kJobTwoPassRenderTracks = 6,
  kJobTwoPassRenderSelection = 7,
  kJobChannelChange = 8,
};

class GraphWorker : public WorkerThread {
 public:
  // `owner` receives message 1324 with a preview's failure; may be null.
  explicit GraphWorker(HWND owner = nullptr);
  ~GraphWorker() override;
  GraphWorker(const GraphWorker&) = delete;
  GraphWorker& operator=(const GraphWorker&) = delete;
  // A dialog made after its worker becomes the owner once its window exists; set between jobs.
  void SetOwner(HWND owner) { owner_ = owner; }
  // The progress window of the last job posted.
  using WorkerThread::ProgressWindow;

  // Starts the thread and waits until it has built its graph; the build's failure, or E_FAIL when
  // the thread can't be made.
  HRESULT Start();
  // Ends the thread (answering the messages it sends meanwhile) and lets go of every filter.
  void Stop();

  // ---- set-up (UI thread) ----
  HRESULT SetMultiTrack(IMultiTrack* multitrack);
  void SetDocument(CQnMultiTrackDoc* document) { document_ = document; }
  void SetEditHistory(IEditHistory* history) { history_ = history; }
  // The graph source's context frames (the effect host passes 10 and 0 for smoothing).
  HRESULT SetSourceOption(LONG a, LONG b);
  HRESULT SetSourceValue(LONG value);
  HRESULT SetSourceOutputBits(LONG bits);
  // Appends the filter; `sink` marks it as the chain's own sink.
  HRESULT AddEffectFilter(IUnknown* object, LONG sink);
  // Wraps the plug-in in a VST host filter (opened once by its owner) and appends it.
  HRESULT AddVstEffect(const std::shared_ptr<VstPlugin>& plugin);
  HRESULT ClearChain();
  HRESULT ConnectChain(LONG preview);
  HRESULT DisconnectChain();
  // Takes the job's sink out of the graph and releases it.
  HRESULT RemoveRenderer();
  // Puts the caller's own sink in place of the job's (the next job that needs another replaces it).
  HRESULT UseSink(IBaseFilter* sink);

  // ---- graph control while a preview runs (UI thread) ----
  void StopGraph(LONG whenReady);
  void PauseGraph();
  bool IsStopped();
  void PumpUntilStopped();

  // ---- jobs; the parameter is the progress window ----
  void PostCommand1(HWND progress) { PostCommand(kJobPreview, progress); }
  void PostCommand5(HWND progress) { PostCommand(kJobTwoPassPreview, progress); }
  void PostRunToSink(HWND progress) { PostCommand(kJobRunToSink, progress); }
  void SendRenderTracks(HWND progress) { PostCommand(kJobRenderTracks, progress); }
  void SendTwoPassRenderTracks(HWND progress) { PostCommand(kJobTwoPassRenderTracks, progress); }
  void SendMixdown(HWND progress) { PostCommand(kJobChannelChange, progress); }
  void SendRenderSelection(HWND progress) { PostCommand(kJobRenderSelection, progress); }
  void SendTwoPassRenderSelection(HWND progress) { PostCommand(kJobTwoPassRenderSelection, progress); }
  void PostPreview(HWND progress) { PostCommand(kJobPreview, progress); }
  void PostPreviewEx(HWND progress) { PostCommand(kJobTwoPassPreview, progress); }
  // Any code, for callers that choose the job by number (codes outside 1..8 are ignored).
  void PostJob(LONG code, HWND progress) { PostCommand(code, progress); }
  // The ready event is signalled at the end of every job, and by a preview once it is connected.

  // ---- queries ----
  bool HasTailEffect();
  bool HasNoiseLearnFilter();
  bool HasStereoVstEffect() const;
  LRESULT ReportProgress(WPARAM notice, const char* text, int32_t percent, int16_t flags, LONG* cancelled = nullptr);
  HRESULT Result() const { return result_; }
  // Waits, dispatching this thread's messages, until no job runs.
  void WaitIdle();
  int64_t ResultLength() const { return resultLength_; }
  IBaseFilter* Sink() const { return sink_.Get(); }
  IBaseFilter* Source() const { return source_.Get(); }
  IGraphBuilder* Graph() const { return graph_.Get(); }
  size_t ChainLength() const { return chain_.size(); }

  // ---- recording (worker thread for jobs 2, 6 and 8; UI thread for a new window) ----
  HRESULT RecordResult(IEnumStreamInstance* list, LONG tail);
  HRESULT RecordChannelChange(IEnumStreamInstance* list);
  // After job 3 or 7: the written files (one record, track id 0) into a new document.
  HRESULT OpenResultInNewDocument(IEnumStreamInstance* list, LONG bitsOverride);
  // The list OpenResultInNewDocument takes: the sink writer's files.
  HRESULT TakeWriterResult(IEnumStreamInstance** list);

 private:
  HRESULT BuildGraph() override;
  void RunCommand(LONG code) override;
  void RunJob(LONG code);
  // Sets the ready event once per job.
  void SignalReady();

  // Jobs.
  HRESULT PreviewJob();
  HRESULT RenderTracksJob(IEnumStreamInstance* list);
  HRESULT RenderSelectionJob();
  HRESULT RunToSinkJob();
  HRESULT TwoPassPreviewJob();
  HRESULT TwoPassRenderTracksJob(IEnumStreamInstance* list);
  HRESULT TwoPassRenderSelectionJob();
  HRESULT ChannelChangeJob(IEnumStreamInstance* list);

  // Steps.
  HRESULT RunAndWait();
  void WaitUntilStopped();
  HRESULT NewSink(int kind);  // 0 writer, 1 null renderer, 2 playback renderer
  HRESULT SourceFor(LONG mix, LONG loop);
  HRESULT SetPass(int pass);
  void WithoutClock();
  bool GraphHolds(const CLSID& a, const CLSID* b);
  HRESULT ConnectLastToSink(IPin* last, IGraphSource* source, LONG preview);
  IMultiTrackSelection* Selection();

  HWND owner_ = nullptr;
  CQnMultiTrackDoc* document_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  IEditHistory* history_ = nullptr;
  int64_t resultLength_ = 0;
  vs::com::ComPtr<IBaseFilter> source_;
  vs::com::ComPtr<IGraphBuilder> graph_;
  vs::com::ComPtr<IBaseFilter> sink_;
  std::vector<GraphChainEntry> chain_;
  HRESULT result_ = S_OK;
  LONG sinkInChain_ = 0;
  bool readySent_ = false;
  // Set by StopGraph until the next job: a stop that comes between the ready signal and the
  // graph's run would otherwise find nothing running, and the preview would loop on.
  std::atomic<bool> stopRequested_{false};
  // Job 2's tail flag: the graph held the delay or the reverb.
  LONG tail_ = 0;
  vs::com::ComPtr<IMultiTrackSelection> selection_;
};

// Creates a new multitrack document through the application's File New; the hook replaces it
// (tests). Null when none was made.
CQnMultiTrackDoc* NewMultiTrackDocument();
void SetNewMultiTrackDocumentHook(std::function<CQnMultiTrackDoc*()> hook);

// A tracks writer's files as the one record (track id 0) a new document takes.
HRESULT TakeWriterFiles(IBaseFilter* sink, IEnumStreamInstance** list);
// The files a tracks writer wrote, opened as a new document in the writer's format (with
// `bitsOverride` bits when not 0) as one undoable step.
HRESULT OpenWriterResultInNewDocument(IBaseFilter* sink, IEnumStreamInstance* list, LONG bitsOverride);
