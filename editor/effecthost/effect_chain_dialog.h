// The effect chain: DirectX plug-ins, DMOs, VST plug-ins and the program's own effects in a row,
// each with its properties window and bypass, reordered at will, previewed together and applied
// to the selection in one pass (one undoable command) or rendered into a new document. The chain
// lives as long as the dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/kit/plugin_list.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;
class GraphWorker;
class VstPlugin;
class VstPluginDialog;
struct IMultiTrack;
struct ITrack;

// One entry of the chain; the list item's data points to it.
struct ChainEntry {
  enum Kind { kNone = -1, kDirectX = 0, kVst = 1, kDmo = 2, kOwn = 3 };
  ChainEntry();
  ~ChainEntry();
  std::string name;
  int kind = kNone;
  std::unique_ptr<PluginHostDialog> host;  // the properties window of kinds 0, 2 and 3
  std::unique_ptr<VstPluginDialog> vst;    // the properties window of a VST entry
  // What the properties window edits: the filter, its module, the bypass flag.
  ChainEntryView view;
  vs::com::ComPtr<IBaseFilter> filter;
  std::shared_ptr<VstPlugin> plugin;
  bool HasProperties() const { return host || vst; }
  bool Bypassed() const { return view.bypass != 0; }
};

class EffectChainDialog : public CDialog, public ChainPropertiesOwner {
 public:
  static constexpr UINT kTemplate = 144;
  static constexpr UINT kAddMenu = 415;
  enum Control : UINT {
    kList = 5259,
    kAdd = 5266,
    kDelete = 5262,
    kUp = 5263,
    kDown = 5265,
    kPreview = 5000,
    kNewWindow = 5002,
    kProperties = 5004,
    kHelp = 9,
    kEffectGroup = 5274,
    kOn = 5299,
    kOff = 5300,
  };
  static constexpr UINT kFirstOwnEffectCommand = 39000;
  static constexpr UINT kLastOwnEffectCommand = 39049;
  static constexpr DWORD kHelpTopic = 500;

  explicit EffectChainDialog(CWnd* parent = nullptr);
  ~EffectChainDialog() override;

  // Runs the chain on the document's selection; S_OK, or the set-up's failure.
  HRESULT Run(CQnMultiTrackDoc* document, HWND mainWindow);

  // What the add menu lists; null: the main frame's lists and menu bar.
  const PluginList* directX = nullptr;
  const PluginList* vst = nullptr;
  const PluginList* dmo = nullptr;
  HMENU menuBar = nullptr;
  // The folder VST plug-ins are loaded from; empty: the "VSTPath" setting.
  std::string vstFolder;

  // Whether an effect-table row has an item in the own-effects submenu.
  static bool OffersOwnEffect(DWORD command);

  // ---- ChainPropertiesOwner ----
  void RestartPreviewIfRunning() override { RefreshPreview(false); }

  // For the tests.
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  ChainEntry* Entry(int index) const;
  int Selected() const;
  void Select(int index);
  HMENU AddMenu() const { return addMenu_; }
  GraphWorker* Worker() const { return worker_.get(); }
  bool IsPreviewing() const;
  HIMAGELIST ImageList() const { return images_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  void OnAdd();
  void OnDelete();
  void OnUp();
  void OnDown();
  void OnProperties();
  void OnPreview();
  void OnNewWindow();
  void OnBypass();
  void OnHelp();
  LRESULT OnWorkerFailure(WPARAM wParam, LPARAM lParam);
  LRESULT OnClose(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void BuildAddMenu();
  void AddDirectX(int index);
  void AddDmo(int index);
  void AddVst(int index);
  void AddOwnEffect(int row);
  void Append(std::unique_ptr<ChainEntry> entry);
  void MakeProperties(ChainEntry& entry, bool presetsEditable);
  void Remove(int index);
  void RemoveAll();
  void Move(int from, int to);
  void InsertItem(int index, const ChainEntry& entry);
  void UpdateButtons();
  void EnableEditing(bool enable);
  void HideProperties();
  HRESULT BuildChain(bool preview);
  void RefreshPreview(bool restart);
  void CleanUp();

  CQnMultiTrackDoc* document_ = nullptr;
  HWND main_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  std::vector<ITrack*> tracks_;
  int64_t start_ = 0;
  int64_t length_ = 0;
  std::unique_ptr<GraphWorker> worker_;
  std::vector<std::unique_ptr<ChainEntry>> entries_;
  HIMAGELIST images_ = nullptr;
  HMENU menuResource_ = nullptr;
  HMENU addMenu_ = nullptr;
  std::vector<HICON> icons_;
};
