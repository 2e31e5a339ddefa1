// The dialog that runs one VST 2 plug-in on a document's selection: the plug-in's programs, its
// parameters in its own editor or in the generic browser with a knob and the value range, preview,
// apply as one undoable command or render into a new document, and the last values kept as
// "(UnTitled)" under the plug-in's name. As an effect chain's properties window it only edits the
// plug-in and its bypass.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/vst_parameter_browser.h"
#include "editor/kit/knob_ctrl.h"
#include "editor/kit/plugin_list.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;
class GraphWorker;
class VstPlugin;
struct IMultiTrack;
struct ITrack;

class VstPluginDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 143;
  enum Control : UINT {
    kProgramCombo = 5158,
    kBrowserPlace = 5268,
    kKnobPlace = 5271,
    kMinValue = 5273,
    kMaxValue = 5272,
    kPreview = 5000,
    kNewWindow = 5002,
    kEffectGroup = 5274,
    kOn = 5299,
    kOff = 5300,
    kEditorPlace = 5258,
  };
  static constexpr UINT_PTR kIdleTimer = 1;
  static constexpr UINT kIdleMs = 200;
  // The largest side an editor may ask for.
  static constexpr int kMaxEditorSide = 4096;

  explicit VstPluginDialog(CWnd* parent = nullptr);
  ~VstPluginDialog() override;

  // Loads the entry's plug-in (which must lie in the "VSTPath" folder, or in `folder` when set) and
  // runs the dialog modally; S_OK, or the failure that was shown.
  HRESULT Run(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND mainWindow);
  // Loads a plug-in as Run does, showing the failure's text; E_FAIL.
  static HRESULT LoadPlugin(const std::string& path, const std::string& folder, std::shared_ptr<VstPlugin>* plugin);
  // The chain role: a modeless window over the entry's plug-in; its bypass goes to `entry`.
  HRESULT ShowAsChainProperties(ChainPropertiesOwner* owner, ChainEntryView* entry,
                                std::shared_ptr<VstPlugin> plugin, int show);

  // The folder plug-ins are loaded from; empty: the "VSTPath" setting.
  std::string folder;

  // For the tests.
  GraphWorker* Worker() const { return worker_.get(); }
  VstPlugin* Plugin() const { return plugin_.get(); }
  VstParameterBrowser* Browser() { return browser_.m_hWnd ? &browser_ : nullptr; }
  KnobCtrl& Knob() { return knob_; }
  bool IsPreviewing() const;
  bool HasEditorOpen() const { return editorOpen_; }

  // The folder of the "VSTPath" setting.
  static std::string SettingsFolder();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  void OnPreview();
  void OnNewWindow();
  void OnBypass();
  void OnProgramChange();
  void OnHScroll(UINT code, UINT pos, HWND bar);
  void OnTimer(UINT_PTR id);
  LRESULT OnWorkerFailure(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  HRESULT RebuildChain(bool fromRadio);
  HRESULT RunJobAndWait(LONG job, HWND progress, bool send);
  void StopAndSettle();
  void EnableButtons(bool enable);
  void FillPrograms();
  void RestoreUntitled();
  void StoreUntitled();
  // Opens the plug-in's own editor in static 5258; false when there is none to show here.
  bool OpenEditor();
  void UpdateRangeLabels();
  void LayoutButtons();
  void ReleaseRun();

  bool modal_ = false;
  std::string name_;
  CQnMultiTrackDoc* document_ = nullptr;
  HWND main_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  std::vector<ITrack*> tracks_;
  int64_t start_ = 0;
  int64_t length_ = 0;
  std::unique_ptr<GraphWorker> worker_;
  std::shared_ptr<VstPlugin> plugin_;
  ChainPropertiesOwner* chainOwner_ = nullptr;
  ChainEntryView* chainEntry_ = nullptr;
  KnobCtrl knob_;
  VstParameterBrowser browser_;
  bool editorOpen_ = false;
  bool setupDone_ = false;
  // The strip right of the editor area that holds the buttons.
  int stripWidth_ = 0;
};
