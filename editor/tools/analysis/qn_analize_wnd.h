// The frequency analysis window: it reads the selected channel of the active document's
// selection (or one block at the play position) through the track's sample source, keeps the
// analysis settings, handles the window's commands and paints the spectrum.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/dsp/frequency_analyzer.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/analysis/analysis_export.h"
#include "editor/tools/analysis/analysis_graph.h"
#include "ui/file_dialog.h"
#include "ui/framework/wnd.h"

class CQnAnalizeFrame;
class CQnMultiTrackDoc;
struct ProgressRecord;
class CQnMultiTrackView;

class CQnAnalizeWnd : public CWnd, public AnalysisHost {
 public:
  CQnAnalizeWnd();
  ~CQnAnalizeWnd() override;

  BOOL Create(CQnAnalizeFrame* frame, UINT id);

  // ---- the tool window's calls ----
  CWnd* Window() override { return this; }
  LRESULT Refresh(LPARAM forget) override;
  void SetView(CView* view) override;
  CView* AttachedView() override;
  int Analyze(int64_t position) override;

  void SetView(CQnMultiTrackView* view);
  // 0, or 0x80004005 when no analysis can run now.
  HRESULT AnalyzeSelection(int refreshList);
  void RefreshTrackList(int select);
  int FirstSelectedTrack();

  // ---- what the window shows and keeps ----
  const FrequencyAnalyzer& Engine() const { return *engine_; }
  AnalysisGraph& Graph() { return graph_; }
  int CurrentTrack() const { return currentTrack_; }
  int CurrentChannel() const { return currentChannel_; }
  int AmplitudeTop() const { return topDb_; }
  int AmplitudeBottom() const { return bottomDb_; }
  int AxisType() const { return axis_; }
  int ViewType() const { return viewType_; }
  int FftSize() const { return fftSize_; }
  int Overlap() const { return overlap_; }
  int WindowType() const { return windowType_; }
  int AutoUpdate() const { return autoUpdate_; }
  // How many analyses ran (each Begin to End), and the frames the last one was fed.
  int AnalysisCount() const { return analysisCount_; }
  int64_t FramesFed() const { return framesFed_; }
  // The selected track-list entry's text; empty for none.
  std::string SelectedEntryText() const;
  // Chooses list entry `index` as the user does.
  void ChooseEntry(int index);

  // ---- commands ----
  void OnRefresh();
  void OnTrackListChanged();
  void OnAxisLog();
  void OnAxisLinear();
  void OnNarrow();
  void OnOctave();
  void OnThirdOctave();
  void OnAmplitudeRange();
  void OnFftParameters();
  void OnSaveData();
  void OnClose();
  void OnUpdateAxisLog(CCmdUI* ui);
  void OnUpdateAxisLinear(CCmdUI* ui);
  void OnUpdateNarrow(CCmdUI* ui);
  void OnUpdateOctave(CCmdUI* ui);
  void OnUpdateThirdOctave(CCmdUI* ui);
  void OnUpdateRefresh(CCmdUI* ui);
  void OnUpdateFftParameters(CCmdUI* ui);
  void OnUpdateSaveData(CCmdUI* ui);

  // The export to a chosen path: 0 or the failure; "LastSaveDir" follows a success.
  HRESULT ExportTo(const std::string& path);

  // ---- test seams ----
  // Stands in for the save dialog.
  void SetSaveDialog(std::function<BOOL(OPENFILENAME&)> dialog) { saveDialog_ = std::move(dialog); }
  // Makes the export's writer.
  void SetWriterFactory(std::function<std::unique_ptr<ExportFileWriter>()> factory) { writers_ = std::move(factory); }

  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point);
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  CQnAnalizeFrame* Frame() const;
  CQnMultiTrackDoc* Document() const;
  bool CanAnalyzeNow() const;
  void ConfigureEngine(int channels);
  // Kind 1 open, 2 update, 4 close, 6 close after cancel; whether the user cancelled.
  int ReportProgress(int kind, int value);
  // The updates of one analysis: one for each new percentage; whether the user cancelled.
  struct ProgressSteps {
    int shown = -1;
    bool Report(CQnAnalizeWnd& window, int percent);
  };
  // Message 1034 to the main window; the record's cancelled field.
  int SendToMainWindow(int kind, ProgressRecord& record);
  void Repaint();
  void SetStatus(int pane, const std::string& text);
  void WriteSetting(const char* name, int value);
  void SetCheckedAxis(int axis);
  void SetViewType(int type);

  CQnMultiTrackView* view_ = nullptr;
  std::unique_ptr<FrequencyAnalyzer> engine_;
  AnalysisGraph graph_;
  int topDb_ = 0;
  int bottomDb_ = -130;
  int axis_ = 2;
  int viewType_ = 1;
  int fftSize_ = 128;
  int overlap_ = 0;
  int windowType_ = 0;
  double cursorLevel_ = -1.0;
  double cursorFrequency_ = -1.0;
  int busy_ = 0;
  int autoUpdate_ = 1;
  int progressEnabled_ = 0;
  int currentTrack_ = -1;
  int currentChannel_ = -1;
  int64_t lastStart_ = 0;
  int64_t lastLength_ = 0;

  HWND focusBeforeProgress_ = nullptr;
  bool focusWasView_ = false;
  // An analysis that follows the selection or playback shows its progress only once it has run
  // this long, so that the short ones of every selection change show no box; one asked for by the
  // user shows it at once.
  DWORD progressDelay_ = 0;
  DWORD progressStart_ = 0;
  bool progressShown_ = false;
  int analysisCount_ = 0;
  int64_t framesFed_ = 0;
  std::function<BOOL(OPENFILENAME&)> saveDialog_;
  std::function<std::unique_ptr<ExportFileWriter>()> writers_;
};
