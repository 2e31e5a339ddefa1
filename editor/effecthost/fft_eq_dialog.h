// The FFT equalizer's own dialog: it analyses one channel of a selected track, shows the effect's
// page to draw a correction over that spectrum, and previews, applies (one undoable command) or
// renders into a new document through an effect preview worker. The analysis settings, the level
// range, the axis and the analysed channel live in the effect's record; the page hears about the
// buttons through the registered "WM_FFTEQ_BUTTONDOWN".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/skinned_effect_dialog.h"

class CQnMultiTrackDoc;
class EffectPreviewWorker;
struct EffectTableEntry;
struct IFftEqParams;
struct IMultiTrack;

class FftEqDialog : public SkinnedEffectDialog {
 public:
  static constexpr UINT kTemplate = 5364;
  enum Control : UINT {
    kPreview = 171,
    kReset = 172,
    kHelp = 173,
    kSettings = 174,
    kRange = 175,
    kTracks = 176,
    kAxis = 177,
    kLog = 178,
    kLinear = 179,
    kFrame = 181,
    kNewWindow = 5291,
  };
  // lParam of "WM_FFTEQ_BUTTONDOWN".
  enum Button : LPARAM { kCancelPressed = 0, kProcessing = 1, kPreviewStarts = 2, kPreviewEnded = 3, kProcessingFailed = 4 };
  static constexpr DWORD kHelpTopic = 411;
  // The page's curve control, which a double click clears.
  static constexpr int kCurveControl = 1063;

  explicit FftEqDialog(CWnd* parent = nullptr);
  ~FftEqDialog() override;

  // The analysis's result (the dialog shows only when it succeeded), or the set-up's failure.
  HRESULT Run(const EffectTableEntry& row, CQnMultiTrackDoc* document, HWND mainWindow);

  // The track combo's entries for tracks of these channel counts (track numbers from 1).
  static std::vector<std::string> TrackEntries(const std::vector<std::pair<LONG, WORD>>& tracks);
  // The track index and channel of an entry; false when it names none.
  static bool ParseTrackEntry(const std::string& entry, LONG* track, LONG* channel);
  static UINT ButtonMessage();

  EffectPreviewWorker* Worker() const { return worker_.get(); }
  IBaseFilter* Filter() const { return filter_.Get(); }
  IFftEqParams* Params() const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnPreview();
  void OnNewWindow();
  void OnReset();
  void OnHelp();
  void OnSettings();
  void OnRange();
  void OnTrackChange();
  void OnLog();
  void OnLinear();
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  void OnDestroyDialog() override;
  DECLARE_MESSAGE_MAP()

 private:
  void SendButton(LPARAM code);
  void ResetPage();
  void EnableChildren(bool enable);
  HRESULT Reanalyse(const struct FftEqSettings& previous);
  HRESULT Process(bool newWindow);
  void SetPreviewControls(bool enable);

  LONG commandId_ = 0;
  CLSID clsid_{};
  std::string name_;
  std::string dll_;
  CQnMultiTrackDoc* document_ = nullptr;
  HWND main_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  vs::com::ComPtr<IBaseFilter> filter_;
  HMODULE module_ = nullptr;
  std::unique_ptr<EffectPreviewWorker> worker_;
  LONG firstTrack_ = -1;
  std::map<UINT, RECT> layout_;
  RECT client_{};
  SIZE minimum_{};
};
