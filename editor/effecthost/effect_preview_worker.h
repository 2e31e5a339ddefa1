// The FFT equalizer dialog's worker: the graph worker's machinery with exactly one effect, the
// equalizer, and four jobs of its own: previewing, analysing one channel of one track into the
// equalizer's analysis, applying to the selected tracks, and rendering for a new window. The
// dialog reads the result after each job's ready event; nothing goes to an owner window.
#pragma once

#include <cstdint>
#include <mutex>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/document/worker_support.h"
#include "editor/effecthost/worker_thread.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class CQnMultiTrackDoc;
struct IEditHistory;
struct IFftEqParams;

enum PreviewJobCode : LONG { kEqJobPreview = 1, kEqJobLearn = 2, kEqJobApply = 3, kEqJobRenderSelection = 4 };

class EffectPreviewWorker : public WorkerThread {
 public:
  EffectPreviewWorker() = default;
  ~EffectPreviewWorker() override;
  EffectPreviewWorker(const EffectPreviewWorker&) = delete;
  EffectPreviewWorker& operator=(const EffectPreviewWorker&) = delete;

  HRESULT Start();
  // Keeps the equalizer (owned by the dialog) and adds it to the graph as "FFT EQ".
  HRESULT SetEffect(IBaseFilter* effect);
  void SetMultiTrack(IMultiTrack* multitrack) { multitrack_ = multitrack; }
  void SetEditHistory(IEditHistory* history) { history_ = history; }
  void SetDocument(CQnMultiTrackDoc* document) { document_ = document; }
  void SetAnalysisTrack(LONG track) { analysisTrack_ = track; }
  void SetAnalysisChannel(LONG channel) { analysisChannel_ = channel; }

  void PostPreview(HWND progress) { PostCommand(kEqJobPreview, progress); }
  void SendLearn(HWND progress) { PostCommand(kEqJobLearn, progress); }
  void SendApply(HWND progress) { PostCommand(kEqJobApply, progress); }
  void SendRenderSelection(HWND progress) { PostCommand(kEqJobRenderSelection, progress); }

  void StopGraph(LONG whenReady);
  bool IsStopped();
  void PumpUntilStopped();
  HRESULT Result() const { return result_; }
  IBaseFilter* Sink() const { return sink_.Get(); }
  IGraphBuilder* Graph() const { return graph_.Get(); }
  LRESULT ReportProgress(WPARAM notice, const char* text, int32_t percent, int16_t flags, LONG* cancelled = nullptr);

  HRESULT RecordResult(IEnumStreamInstance* list);

 private:
  HRESULT BuildGraph() override;
  void RunCommand(LONG code) override;
  HRESULT ConnectGraph();
  HRESULT DisconnectGraph();
  HRESULT RunAndWait();
  void WaitUntilStopped();
  HRESULT NewSink(bool renderer, LPCWSTR name);
  HRESULT Params(IFftEqParams** params);

  HRESULT PreviewJob();
  HRESULT LearnJob();
  HRESULT ApplyJob(IEnumStreamInstance* list);
  HRESULT RenderSelectionJob();

  vs::com::ComPtr<IGraphBuilder> graph_;
  vs::com::ComPtr<IBaseFilter> source_;
  vs::com::ComPtr<IBaseFilter> effect_;
  vs::com::ComPtr<IBaseFilter> sink_;
  IMultiTrack* multitrack_ = nullptr;
  IEditHistory* history_ = nullptr;
  CQnMultiTrackDoc* document_ = nullptr;
  HRESULT result_ = S_OK;
  LONG analysisTrack_ = 0;
  LONG analysisChannel_ = 0;
};
