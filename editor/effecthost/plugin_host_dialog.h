// The dialog that runs one effect filter on a document's selection: the program's own effects of
// the effect table, DirectX plug-ins and DMOs. It shows the filter's pages on tabs, its built-in and
// registry presets, previews through the playback device, and applies the effect as one undoable
// command or renders it into a new document, all on a graph worker of its own. As an effect
// chain's properties window it only edits the filter's settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/skinned_effect_dialog.h"
#include "editor/kit/plugin_list.h"

class CQnMultiTrackDoc;
class GraphWorker;
struct IEffectPresets;
struct IMultiTrack;
struct ITrack;

// What the chain's properties window edits, and whom it tells about the bypass.
class ChainPropertiesOwner {
 public:
  virtual ~ChainPropertiesOwner() = default;
  virtual void RestartPreviewIfRunning() = 0;
};
struct ChainEntryView {
  IBaseFilter* filter = nullptr;
  HMODULE module = nullptr;
  std::string name;
  bool isDmo = false;
  CLSID dmo{};  // the DMO's own class, which keys its presets
  LONG bypass = 0;
};

class PluginHostDialog : public SkinnedEffectDialog {
 public:
  static constexpr UINT kTemplate = 112;
  enum Control : UINT {
    kPresetCombo = 5158,
    kAddPreset = 5266,
    kDeletePreset = 5262,
    kTab = 5335,
    kFrame = 180,
    kPreview = 5000,
    kNewWindow = 5002,
    kHelp = 9,
    kEffectGroup = 5274,
    kOn = 5299,
    kOff = 5300,
  };

  explicit PluginHostDialog(CWnd* parent = nullptr);
  ~PluginHostDialog() override;

  // Modal runs; the result of adding the effect to the chain, or the set-up's failure.
  HRESULT Run(const DxPluginInfo& info, CQnMultiTrackDoc* document, HWND mainWindow);
  HRESULT RunDmo(const DmoPluginEntry& entry, CQnMultiTrackDoc* document, HWND mainWindow);
  // The chain role: a modeless window over the entry's filter.
  HRESULT ShowAsChainProperties(ChainPropertiesOwner* owner, ChainEntryView* entry, int show);
  void DestroyProperties();

  // Set by the effect table's runners.
  bool ownEffectCaption = false;
  bool presetsEditable = false;

  // For the tests.
  GraphWorker* Worker() const { return worker_.get(); }
  IBaseFilter* Filter() const { return filter_.Get(); }
  bool IsPreviewing() const;

  // The DC offset's stored manual offset converted to another depth.
  static int ConvertDcOffset(int offset, int from, int to);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroyDialog() override;

  // Shows the preset name dialog with `name` proposed; false when cancelled.
  virtual bool AskPresetName(std::string& name);

  void OnPreview();
  void OnNewWindow();
  void OnHelp();
  void OnBypass();
  void OnPresetChange();
  void OnAddPreset();
  void OnDeletePreset();
  void OnTabChange(NMHDR* header, LRESULT* result);
  LRESULT OnWorkerFailure(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  enum class Kind { kOther, kDcOffset, kNormalize, kStretch, kChannelChange };
  HRESULT Prepare(CQnMultiTrackDoc* document, HWND mainWindow);
  HRESULT CreateAndConfigure(const DxPluginInfo& info);
  void ReleaseRun();
  void FailLoad(HRESULT result);
  Kind EffectKind() const;
  bool IsRow(int row) const;
  WORD FirstTrackChannels() const;
  void ConfigureEffect();
  HRESULT RebuildChain(bool fromRadio);
  // Opens the progress, settles a preview, rebuilds the chain and picks the job for OK or New
  // Window; false (progress closed) when the effect can't say its mode.
  bool PrepareRender(bool newWindow, LONG* job);
  // The preview job for the effect: 1, or 5 for two passes; 0 when a query failed.
  LONG PreviewJob(HWND* progress);
  void EnableButtons(bool enable);
  void FillPresets();
  void RestoreUntitled();
  void StoreUntitled();
  HRESULT SavePreset(const char* name);
  HRESULT LoadPreset(const char* name);
  std::string PresetClass() const;
  std::string Caption() const;
  void PlaceFirstPage();
  void LayoutButtons();
  std::string Text(UINT id) const;

  bool modal_ = false;
  bool mediaParams_ = false;
  std::string name_;
  CLSID clsid_{};
  CLSID dmo_{};
  CQnMultiTrackDoc* document_ = nullptr;
  HWND main_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  std::vector<ITrack*> tracks_;
  int64_t start_ = 0;
  int64_t length_ = 0;
  std::unique_ptr<GraphWorker> worker_;
  vs::com::ComPtr<IBaseFilter> filter_;
  HMODULE module_ = nullptr;
  vs::com::ComPtr<IEffectPresets> presets_;
  int builtInCount_ = 0;
  ChainPropertiesOwner* chainOwner_ = nullptr;
  ChainEntryView* chainEntry_ = nullptr;
  bool setupDone_ = false;
  HRESULT addResult_ = S_OK;
};
