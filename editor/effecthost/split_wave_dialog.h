// The split dialog, the last page of Split Waveform when the result is files: the output folder,
// the name prefix and the file type; its OK computes the divide points for the basis (interval,
// silence or cue points), checks the names, and the mix of all tracks over the whole song is then
// written through the divide-file filter into one numbered file per region.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "editor/effecthost/sink_job.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;
struct IDivideFile;
struct IPropertyPage;

// Shows a writer's settings page in the advanced settings dialog; without one set, Advanced
// Settings shows nothing.
using AdvancedSettingsRunner = std::function<void(CWnd* parent, IPropertyPage* page)>;
void SetAdvancedSettingsRunner(AdvancedSettingsRunner runner);

class SplitWaveDialog : public CDialog {
 public:
  explicit SplitWaveDialog(CWnd* parent = nullptr);
  ~SplitWaveDialog() override;

  // Sets up the worker and the divide filter, runs the page and, after OK, the split; tears down.
  // The result of adding the filter (success after the page ran), 0 after a shown load failure,
  // or a failure code.
  HRESULT Run(CQnMultiTrackDoc* document, HWND owner);

  BOOL OnInitDialog() override;
  // Every refusal keeps the page open.
  void OnOK() override;

  // The caller's settings.
  LONG basis = 0;  // 0 interval, 1 silence, 2 cue points
  int64_t interval = 0;  // ms
  LONG silenceThreshold = 200;
  LONG silenceLevel = 3000;
  LONG silenceDuration = 500;
  DWORD channelMask = 0x80000000u;

  // Pieces of OK, in order.
  // Divide points for the basis into the filter (after clearing it); negative refuses.
  HRESULT AddDividePoints();
  // 1 when the folder exists, the prefix is a file name and no output file exists or the user
  // agrees to overwrite them.
  BOOL CheckOutputNames();
  // The file types offered, by index.
  const std::vector<LONG>& Types() const { return types_; }
  // Selects the entry of a type (the file-type change).
  void ChooseType(LONG type);
  void OnBrowse();
  void OnAdvanced();
  static BOOL IsVoiceEditorInstalled();
  static const char* Extension(LONG type);

  const std::string& Folder() const { return folder_; }
  const std::string& Prefix() const { return prefix_; }
  IDivideFile* Divider() const { return divide_.Get(); }

  static constexpr UINT kHelpTopic = 603;

 protected:
  void OnTypeChange();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void BuildDefaultFormat();
  void FillTypes();
  LONG SelectedType() const;
  std::string OutputPath(int number) const;
  // After OK: the run of job 4 with the selections of the whole song, put back afterwards.
  HRESULT Split();

  CQnMultiTrackDoc* document_ = nullptr;
  HWND owner_ = nullptr;
  SinkJob job_;
  vs::com::ComPtr<IDivideFile> divide_;
  WaveFormat format_;
  bool formatSet_ = false;
  std::string prefix_;
  std::string folder_;
  std::vector<LONG> types_;
  bool split_ = false;
  LONG chosenType_ = 0;
};
