/*
 * Hosts one audio effect in a dialog with its property pages, presets, bypass switch, preview and
 * rendering. Run and RunDmo work modally: Prepare takes the document's selection and starts a
 * GraphWorker, the effect filter joins its chain, DoModal shows the dialog and ReleaseRun takes it
 * all down. ShowAsChainProperties instead opens a modeless dialog on a filter that belongs to an
 * effect chain, without a worker. The button handlers rebuild the worker's chain, choose a job by
 * the kind of effect and wait for it. clsid_, mediaParams_ and modal_ steer these choices and are
 * set before the window exists.
 */
#include "editor/effecthost/plugin_host_dialog.h"

#include "editor/effecthost/effect_dialog_steps.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "com/activation.h"
#include "com/global_memory.h"
#include "com/task_memory.h"
#include "common/format/temp_files.h"
#include "common/registry/settings_store.h"
#include "dshow/dmo.h"
#include "dshow/dmo_wrapper.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/preset_name_dialog.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/unshipped_effect_params.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/resource_text.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/filter_params.h"
#include "effects/interfaces/graphic_eq_params.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/interfaces/normalize_params.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"
#include "effects/interfaces/time_stretch_params.h"
#include "engine/core/track_interfaces.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringFailedToLoad = 20263;
constexpr UINT kStringPreview = 20369;
constexpr UINT kStringStop = 20370;
constexpr UINT kStringTooShort = 20445;
constexpr UINT kStringClose = 20454;
constexpr UINT kStringOverwrite = 61299;
constexpr UINT kStringCannotOverwrite = 61300;
constexpr UINT kStringDeletePreset = 61301;

constexpr UINT kStringPlugin = 21021;
constexpr HRESULT kNoPlaybackDevice = static_cast<HRESULT>(0x83E80450u);
// A preview needs more than this many samples.
constexpr int64_t kMinPreviewSamples = 8128;
// Row numbers in EffectTable, looked up by IsRow; they have to follow that table when its rows
// move.
constexpr int kRowGraphicEq20 = 5;
constexpr int kRowPitchShift = 11;
constexpr int kRowTimeStretch = 12;
constexpr int kRowCrackle = 19;

// Gives an empty pointer for a null object or an interface it lacks, so callers test for a feature
// and use it in one if statement.
template <typename T>
ComPtr<T> Query(IUnknown* object) {
  ComPtr<T> out;
  if (object) object->QueryInterface(vs::com::IidOf<T>(), out.ReleaseAndGetVoidAddressOf());
  return out;
}

std::string Load(UINT id) { return ResourceText().Load(id); }

}  // namespace

BEGIN_MESSAGE_MAP(PluginHostDialog, SkinnedEffectDialog)
ON_BN_CLICKED(kPreview, OnPreview)
ON_BN_CLICKED(kNewWindow, OnNewWindow)
ON_BN_CLICKED(kHelp, OnHelp)
ON_BN_CLICKED(kOn, OnBypass)
ON_BN_CLICKED(kOff, OnBypass)
ON_BN_CLICKED(kAddPreset, OnAddPreset)
ON_BN_CLICKED(kDeletePreset, OnDeletePreset)
ON_CBN_SELCHANGE(kPresetCombo, OnPresetChange)
ON_NOTIFY(TCN_SELCHANGE, kTab, OnTabChange)
ON_MESSAGE(kWorkerFailureMessage, OnWorkerFailure)
ON_MESSAGE(WM_SIZE, OnSize)
END_MESSAGE_MAP()

PluginHostDialog::PluginHostDialog(CWnd* parent) : SkinnedEffectDialog(kTemplate, parent) {}

// Run returns early when something fails before the dialog opens; the worker and track references
// it still holds are released here. After a normal run there is nothing left to do.
PluginHostDialog::~PluginHostDialog() { ReleaseRun(); }

// Converts by way of three units, in which half of full scale is 64, 16384 or 5000. 10 at 8 bits
// becomes 2560 at 16 bits. The casts cut off fractions, so a round trip can lose a step: 64 at 8
// bits gives 5000, and 5000 * 0.0127 = 63.5 comes back as 63.
int PluginHostDialog::ConvertDcOffset(int offset, int from, int to) {
  // Depths other than 8 and 16 bits hold the offset in the percent unit of the 32-bit form.
  const auto unit = [](int bits) { return bits == 8 ? 8 : bits == 16 ? 16 : 32; };
  from = unit(from);
  to = unit(to);
  if (from == to) return offset;
  if (from == 8 && to == 16) return offset * 256;
  if (from == 8) return static_cast<int>(offset * 78.125);
  if (from == 16 && to == 8) return offset / 256;
  if (from == 16) return static_cast<int>(offset * 0.30517578125);
  if (to == 8) return static_cast<int>(offset * 0.0127);
  return static_cast<int>(offset * 3.2767);
}

HRESULT PluginHostDialog::Prepare(CQnMultiTrackDoc* document, HWND mainWindow) {
  document_ = document;
  main_ = mainWindow;
  multitrack_ = document ? document->GetMultiTrack() : nullptr;
  if (!document) return E_POINTER;
  LONG count = 0, centred = 0;
  HGLOBAL block = nullptr;
  HRESULT result = document->GetSelectionForEffect(&count, &block, &start_, &length_, &centred);
  if (result < 0) return result;
  if (block) {
    // The block holds track pointers and is freed here, while the pointers live on in tracks_;
    // ReleaseRun releases each of them once.
    auto** entries = static_cast<ITrack**>(GlobalLock(block));
    for (LONG i = 0; entries && i < count; ++i) tracks_.push_back(entries[i]);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  worker_ = std::make_unique<GraphWorker>(nullptr);
  result = worker_->Start();
  // A worker that didn't start is dropped at once, so a non-null worker_ means a running one to
  // the other methods.
  if (result < 0) {
    worker_->Stop();
    worker_.reset();
  }
  return result;
}

// The worker is taken down before the message box opens. OnInitDialog can call this while the
// dialog stays up, which is why the button handlers check worker_.
void PluginHostDialog::FailLoad(HRESULT) {
  if (worker_) {
    worker_->Stop();
    worker_.reset();
  }
  AfxMessageBox(Load(kStringFailedToLoad).c_str(), MB_OK | MB_ICONERROR);
}

// A wrapped DMO never matches a row, since clsid_ then names the wrapper and not the effect.
bool PluginHostDialog::IsRow(int row) const {
  const EffectTableEntry* entry = EffectTable::GetEntry(row);
  return entry && entry->clsid == clsid_ && !mediaParams_;
}

WORD PluginHostDialog::FirstTrackChannels() const {
  if (!multitrack_) return 0;
  // Tracks in index order: the first selected one's channels.
  WORD channels = 0;
  LONG count = 0;
  multitrack_->GetTrackCount(&count);
  // Goes by the document's track order, because tracks_ need not be in it. The result is 0 if no
  // selected track is found.
  for (LONG t = 0; t < count && channels == 0; ++t) {
    ComPtr<ITrack> track;
    if (multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) < 0) continue;
    if (std::find(tracks_.begin(), tracks_.end(), track.Get()) == tracks_.end()) continue;
    track->GetChannels(&channels);
  }
  return channels;
}

void PluginHostDialog::ConfigureEffect() {
  IUnknown* filter = filter_.Get();
  const WORD channels = FirstTrackChannels();
  // The channel converters get the opposite layout as output: mono gives 2, stereo gives 1,
  // anything else 0. The mode is 1 for mono, 2 for stereo, 3 for six channels and 0 for the rest.
  const int outputs = channels == 1 ? 2 : channels == 2 ? 1 : 0;
  const int mode = channels == 1 ? 1 : channels == 2 ? 2 : channels == 6 ? 3 : 0;
  const int rate = document_ ? static_cast<int>(document_->GetSampleRate()) : 44100;
  // Each interface is asked for separately and an effect takes only the settings it supports, so
  // the same code serves all of them.
  if (auto profile = Query<INoiseProfile>(filter)) {
    PathPair pair;
    std::string folder = GetProgramTempFolder(pair);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    profile->SetFolder(folder.c_str());
  }
  if (auto m2s = Query<IMonoToStereoParams>(filter)) m2s->SetOutputChannels(outputs);
  if (auto s2m = Query<IStereoToMonoParams>(filter)) s2m->SetOutputChannels(outputs);
  if (auto channelMode = Query<IChannelModeParams>(filter)) channelMode->SetChannelMode(mode);
  if (auto channelNormalize = Query<IChannelNormalizeParams>(filter)) channelNormalize->SetChannelMode(mode);
  if (auto params = Query<IFilterParams>(filter)) params->SetSampleRate(rate);
  if (auto params = Query<IParametricEqParams>(filter)) params->SetSampleRate(rate);
  if (auto params = Query<ISampleRateParams>(filter)) params->SetSampleRate(rate);
  if (auto params = Query<IGraphicEqParams>(filter)) params->SetSampleRate(rate);
}

HRESULT PluginHostDialog::CreateAndConfigure(const DxPluginInfo& info) {
  HRESULT result;
  // An effect with a DLL name is made from that program DLL, which also fills module_ for loading
  // the pages; the others come from their COM registration.
  if (!info.dllName.empty()) {
    result = CreateProgramDllObject(info.dllName.c_str(), info.clsid, IID_IBaseFilter, filter_.ReleaseAndGetVoidAddressOf(),
                                    &module_);
  } else {
    result = CoCreateInstance(info.clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                              filter_.ReleaseAndGetVoidAddressOf());
  }
  // A success code without a filter counts as a failure too and is reported as E_NOINTERFACE.
  if (result < 0 || !filter_) {
    FailLoad(result);
    return result < 0 ? result : E_NOINTERFACE;
  }
  if (clsid_ == CLSID_DcOffsetFilter) {
    auto dc = Query<IDcOffsetParams>(filter_.Get());
    if (!dc) {
      FailLoad(E_NOINTERFACE);
      return E_NOINTERFACE;
    }
    // Gives the filter the document's depth before the dialog exists. OnInitDialog looks at the
    // depth again, because restoring the last settings can change it.
    dc->SetBitsPerSample(static_cast<short>(document_->GetBitsPerSample()));
  }
  if (IsRow(kEffectRowSmoothing)) worker_->SetSourceOption(10, 0);
  ConfigureEffect();
  return S_OK;
}

// Prepare comes first, as the later steps use the document and the worker it sets up. Failures up
// to adding the filter return before any dialog is shown.
HRESULT PluginHostDialog::Run(const DxPluginInfo& info, CQnMultiTrackDoc* document, HWND mainWindow) {
  modal_ = true;
  name_ = info.name;
  clsid_ = info.clsid;
  HRESULT result = Prepare(document, mainWindow);
  if (result < 0) return result;
  result = CreateAndConfigure(info);
  if (result < 0) return result;
  result = worker_->AddEffectFilter(filter_.Get(), 0);
  if (result < 0) {
    filter_ = nullptr;
    FailLoad(result);
    return result;
  }
  // The caller gets the result of adding the filter, so cancelling the dialog or a render that
  // failed doesn't show in the return value.
  addResult_ = result;
  worker_->SetMultiTrack(multitrack_);
  DoModal();
  ReleaseRun();
  return addResult_;
}

HRESULT PluginHostDialog::RunDmo(const DmoPluginEntry& entry, CQnMultiTrackDoc* document, HWND mainWindow) {
  modal_ = true;
  // From here on the effect is treated as a DMO: presets are keyed by dmo_, IsRow never matches
  // and EffectKind gives kOther. clsid_ names only the wrapper.
  mediaParams_ = true;
  name_ = entry.name;
  dmo_ = entry.clsid;
  clsid_ = CLSID_DMOWrapperFilter;
  HRESULT result = Prepare(document, mainWindow);
  if (result < 0) return result;
  result = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                            filter_.ReleaseAndGetVoidAddressOf());
  ComPtr<IDMOWrapperFilter> wrapper;
  if (result >= 0) result = filter_->QueryInterface(IID_IDMOWrapperFilter, wrapper.ReleaseAndGetVoidAddressOf());
  // The wrapper must be told which DMO it carries before it can join the chain, so Init precedes
  // AddEffectFilter.
  if (result >= 0) result = wrapper->Init(entry.clsid, DMOCATEGORY_AUDIO_EFFECT);
  if (result < 0) {
    // Returned without a message: the runner of outside plug-ins says nothing more either.
    filter_ = nullptr;
    worker_->Stop();
    worker_.reset();
    return result;
  }
  result = worker_->AddEffectFilter(filter_.Get(), 0);
  if (result < 0) {
    filter_ = nullptr;
    FailLoad(result);
    return result;
  }
  addResult_ = result;
  worker_->SetMultiTrack(multitrack_);
  DoModal();
  ReleaseRun();
  return addResult_;
}

// Works on the chain's own filter, so changes made on the pages reach the effect the chain is
// using. No document or worker is set up, and the preview and render handlers return at once
// because modal_ is false.
HRESULT PluginHostDialog::ShowAsChainProperties(ChainPropertiesOwner* owner, ChainEntryView* entry, int show) {
  if (!entry || !entry->filter) return E_POINTER;
  modal_ = false;
  chainOwner_ = owner;
  chainEntry_ = entry;
  filter_ = entry->filter;
  module_ = entry->module;
  name_ = entry->name;
  mediaParams_ = entry->isDmo;
  dmo_ = entry->dmo;
  CLSID clsid{};
  // Keeps clsid_ as it was if the filter can't name its class. A DMO is identified by dmo_
  // instead.
  if (!mediaParams_ && entry->filter->GetClassID(&clsid) >= 0) clsid_ = clsid;
  if (!Create(kTemplate, nullptr)) return E_FAIL;
  ::ShowWindow(m_hWnd, show);
  return S_OK;
}

void PluginHostDialog::DestroyProperties() {
  if (m_hWnd) DestroyWindow();
  presets_ = nullptr;
}

// The order matters: the preview is stopped and settled before its chain is disconnected and
// cleared, the worker ends after that, and the tracks are released last, when no job can be using
// them. A second call finds nothing to do.
void PluginHostDialog::ReleaseRun() {
  if (worker_) {
    StopPreviewAndSettle(*worker_);
    worker_->DisconnectChain();
    worker_->ClearChain();
    worker_->Stop();
    worker_.reset();
  }
  presets_ = nullptr;
  for (ITrack* track : tracks_) track->Release();
  tracks_.clear();
}

std::string PluginHostDialog::Caption() const { return Load(ownEffectCaption ? kStringEffect : kStringPlugin); }

std::string PluginHostDialog::Text(UINT id) const {
  char text[256] = {};
  ::GetWindowText(GetDlgItemHwnd(static_cast<int>(id)), text, sizeof(text));
  return text;
}

// The preview state is kept in the button's caption alone. Whoever ends a preview must therefore
// set the caption back, and the two caption strings must differ.
bool PluginHostDialog::IsPreviewing() const { return m_hWnd && Text(kPreview) == Load(kStringStop); }

// The class id the filter reports for its stream wins over the one it was created by. Presets are
// listed and deleted under this key.
std::string PluginHostDialog::PresetClass() const {
  if (mediaParams_) return PresetClassText(dmo_);
  CLSID clsid = clsid_;
  if (auto persist = Query<IPersistStream>(filter_.Get())) persist->GetClassID(&clsid);
  return PresetClassText(clsid);
}

// A DMO's parameters are saved under dmo_, any other effect as its stream. LoadPreset makes the
// same choice, so the two must change together.
HRESULT PluginHostDialog::SavePreset(const char* name) {
  return mediaParams_ ? SaveParameterPreset(filter_.Get(), dmo_, name) : SaveStreamPreset(filter_.Get(), name);
}

HRESULT PluginHostDialog::LoadPreset(const char* name) {
  return mediaParams_ ? LoadParameterPreset(filter_.Get(), dmo_, name) : LoadStreamPreset(filter_.Get(), name);
}

// The DC offset keeps its manual offset in a unit of the depth it was set at, and its stream
// holds no depth: the depth of its last settings is kept beside them, so that the set-up can
// convert the offset for a document of another depth.
namespace {
constexpr char kDcOffsetSection[] = "Effecters\\DcOffset";
constexpr char kUntitledBits[] = "UnTitledBits";
}  // namespace

void PluginHostDialog::RestoreUntitled() {
  // Only S_OK counts as restored; other success codes leave the depth alone as well.
  if (LoadPreset(kUntitledPreset) != S_OK || EffectKind() != Kind::kDcOffset) return;
  if (auto dc = Query<IDcOffsetParams>(filter_.Get())) {
    short bits = 0;
    dc->GetBitsPerSample(&bits);
    // Puts back the depth the offset was saved at, or the filter's current depth if none was
    // stored. An offset of 10 saved at 8 bits stays 10 here; OnInitDialog then converts it to 2560
    // for a 16-bit document.
    dc->SetBitsPerSample(static_cast<short>(ReadSettingInt(kDcOffsetSection, kUntitledBits, bits)));
  }
}

void PluginHostDialog::StoreUntitled() {
  // The depth is written only after the preset itself was saved, so the two stay a pair.
  if (SavePreset(kUntitledPreset) < 0 || EffectKind() != Kind::kDcOffset) return;
  short bits = 0;
  if (auto dc = Query<IDcOffsetParams>(filter_.Get()); dc && dc->GetBitsPerSample(&bits) >= 0)
    WriteSettingInt(kDcOffsetSection, kUntitledBits, bits);
}

// Built-in presets come first and the saved ones after them, so an index below builtInCount_ means
// built-in. OnPresetChange, OnAddPreset and OnDeletePreset rely on that, so the combo box must not
// sort its entries.
void PluginHostDialog::FillPresets() {
  HWND combo = GetDlgItemHwnd(kPresetCombo);
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  builtInCount_ = 0;
  presets_ = Query<IEffectPresets>(filter_.Get());
  if (presets_ && presets_->GetPresetCount(&builtInCount_) >= 0) {
    for (int i = 0; i < builtInCount_; ++i) {
      WCHAR wide[128] = {};
      presets_->GetPresetName(i, wide, 128);
      const std::string name = PageText(wide, 256);
      ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  } else {
    // A failed call may have left some number behind, and later index tests depend on this being
    // 0.
    builtInCount_ = 0;
  }
  if (!mediaParams_) {
    for (const std::string& name : ListRegistryPresets(PresetClass().c_str()))
      ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  const LRESULT count = ::SendMessage(combo, CB_GETCOUNT, 0, 0);
  if (mediaParams_) ::EnableWindow(GetDlgItemHwnd(kAddPreset), FALSE);
  // The first entry gets selected below, and if there are built-in presets it is one of them and
  // can't be deleted.
  if (builtInCount_ > 0) ::EnableWindow(GetDlgItemHwnd(kDeletePreset), FALSE);
  if (count > 0) {
    ::SendMessage(combo, CB_SETCURSEL, 0, 0);
  } else {
    ::EnableWindow(combo, FALSE);
    ::EnableWindow(GetDlgItemHwnd(kDeletePreset), FALSE);
  }
  // Comes last so that it overrules whatever the conditions above left enabled.
  if (!presetsEditable) {
    ::EnableWindow(GetDlgItemHwnd(kAddPreset), FALSE);
    ::EnableWindow(GetDlgItemHwnd(kDeletePreset), FALSE);
  }
}

// Needs at least one loaded page. Sizes the page area, then the tab strip under it, the preset row
// and finally the window, each from the one before.
void PluginHostDialog::PlaceFirstPage() {
  IPropertyPage* page = pages_.Page(0);
  HWND frame = GetDlgItemHwnd(kFrame);
  HWND tab = GetDlgItemHwnd(kTab);
  RECT frameRect = ClientRectOf(frame, m_hWnd);
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  const bool hasInfo = page->GetPageInfo(&info) >= 0;
  const SIZE pageSize = hasInfo ? info.size : SIZE{0, 0};
  // The help file name is tested before it is freed below.
  if (!hasInfo || !info.pszHelpFile || !*info.pszHelpFile) ::EnableWindow(GetDlgItemHwnd(kHelp), FALSE);
  if (hasInfo) {
    // GetPageInfo hands these strings over to the caller, who has to free them with the task
    // allocator.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }
  const SIZE strip = EffectPageHost::TabStripSize(tab);
  RECT rect{frameRect.left, frameRect.top, 0, 0};
  // The area is at least as wide as the tab strip and as high as the template's frame. A page of
  // 300 by 200 with a strip 250 wide and a frame 180 high gives 300 by 200.
  rect.right = rect.left + std::max(pageSize.cx, strip.cx);
  rect.bottom = rect.top + std::max<LONG>(pageSize.cy, frameRect.bottom - frameRect.top);
  pages_.Show(0, m_hWnd, rect);
  ::MoveWindow(frame, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  ::MoveWindow(tab, rect.left, rect.bottom, strip.cx, strip.cy, TRUE);

  HWND combo = GetDlgItemHwnd(kPresetCombo);
  HWND add = GetDlgItemHwnd(kAddPreset);
  HWND remove = GetDlgItemHwnd(kDeletePreset);
  const RECT comboRect = ClientRectOf(combo, m_hWnd);
  const RECT addRect = ClientRectOf(add, m_hWnd);
  const RECT removeRect = ClientRectOf(remove, m_hWnd);
  const int addWidth = addRect.right - addRect.left;
  // Leaves room for the add and delete buttons. With rect.right at 400 and buttons 30 wide, the
  // combo ends at 336, add runs from 338 to 368 and delete from 368 to 398.
  const int comboRight = rect.right - 2 * addWidth - 4;
  ::MoveWindow(combo, comboRect.left, comboRect.top, comboRight - comboRect.left, comboRect.bottom - comboRect.top, TRUE);
  ::MoveWindow(add, comboRight + 2, comboRect.top, addWidth, addRect.bottom - addRect.top, TRUE);
  ::MoveWindow(remove, comboRight + 2 + addWidth, comboRect.top, removeRect.right - removeRect.left,
               removeRect.bottom - removeRect.top, TRUE);

  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const RECT okRect = ControlRect(m_hWnd, IDOK);
  POINT tabBottom{0, rect.bottom + strip.cy};
  ::ClientToScreen(m_hWnd, &tabBottom);
  POINT pageRight{rect.right, 0};
  ::ClientToScreen(m_hWnd, &pageRight);
  // The 32 pixels are a gap of 16 on each side of the button column; LayoutButtons keeps the right
  // one. With the page ending at 400 and OK 75 wide, the window is 507 wide and OK runs from 416
  // to 491.
  const int width = pageRight.x - window.left + (okRect.right - okRect.left) + 32;
  const int height = tabBottom.y + 16 - window.top;
  HWND parent = ::GetParent(m_hWnd);
  POINT topLeft{window.left, window.top};
  // MoveWindow takes parent coordinates for a child window and screen coordinates for a top-level
  // one.
  if (parent && (::GetWindowLong(m_hWnd, GWL_STYLE) & WS_CHILD)) ::ScreenToClient(parent, &topLeft);
  ::MoveWindow(m_hWnd, topLeft.x, topLeft.y, width, height, TRUE);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void PluginHostDialog::LayoutButtons() {
  HWND ok = GetDlgItemHwnd(IDOK);
  // A size message can arrive before the controls exist.
  if (!ok) return;
  RECT window{}, okRect{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetWindowRect(ok, &okRect);
  // One distance, measured at OK, moves the whole column, so the spacing between its controls
  // stays. A second call at the same size gives 0 and moves nothing.
  const int dx = (window.right - 16) - okRect.right;
  if (dx == 0) return;
  MoveControls(m_hWnd, {IDOK, IDCANCEL, kPreview, kHelp, kNewWindow, kEffectGroup, kOn, kOff}, dx, 0);
}

// Pages are loaded before the settings are restored, and the first page is shown only once the
// filter holds its final values. The early returns leave the dialog open without reaching
// setupDone_.
BOOL PluginHostDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowText(m_hWnd, name_.c_str());
  if (worker_) worker_->SetOwner(m_hWnd);
  HRESULT result = pages_.LoadPages(filter_.Get(), module_, GetDlgItemHwnd(kTab), false);
  if (result < 0) {
    AfxMessageBox(Load(kStringFailedToLoad).c_str(), MB_OK | MB_ICONERROR);
    return TRUE;
  }
  if (!modal_) {
    HideControls(m_hWnd, {IDOK, kPreview, kNewWindow});
    ::SetWindowText(GetDlgItemHwnd(IDCANCEL), Load(kStringClose).c_str());
  }
  FillPresets();
  // The combo shows its first entry, but selecting it by message sends no change notification, so
  // that preset isn't applied and the last used settings take effect instead.
  RestoreUntitled();
  if (clsid_ == CLSID_DcOffsetFilter && document_) {
    auto dc = Query<IDcOffsetParams>(filter_.Get());
    if (!dc) {
      FailLoad(E_NOINTERFACE);
      return TRUE;
    }
    short stored = 0;
    dc->GetBitsPerSample(&stored);
    const short bits = static_cast<short>(document_->GetBitsPerSample());
    // The offset is read in its old unit, then the new depth is set, then the converted offset. A
    // chain's dialog has no document and skips this.
    if (stored != bits) {
      int offset = 0;
      dc->GetOffset(&offset);
      dc->SetBitsPerSample(bits);
      dc->SetOffset(ConvertDcOffset(offset, stored, bits));
    }
  }
  if (pages_.Count() > 0) PlaceFirstPage();
  ::CheckRadioButton(m_hWnd, kOn, kOff, kOn);
  if (mediaParams_) HideControls(m_hWnd, {kHelp});
  if (IsRow(kRowCrackle) || IsRow(kRowTimeStretch) || IsRow(kRowPitchShift) || IsRow(kRowGraphicEq20)) {
    // For these four effects a surround document, or none at all, turns off preview and bypass; OK
    // and New Window stay usable.
    if (!document_ || document_->GetSurroundFlag()) EnableControls(m_hWnd, {kPreview, kEffectGroup, kOn, kOff}, false);
  }
  // This effect has nothing to preview or bypass here, so Help moves into the place of the hidden
  // Preview button.
  if (IsRow(kEffectRowNoiseLearn)) {
    const RECT previewRect = ControlRect(m_hWnd, kPreview);
    ::MoveWindow(GetDlgItemHwnd(kHelp), previewRect.left, previewRect.top, previewRect.right - previewRect.left,
                 previewRect.bottom - previewRect.top, TRUE);
    HideControls(m_hWnd, {kPreview, kNewWindow, kEffectGroup, kOn, kOff});
  }
  skin_.Attach(this, true);
  LayoutButtons();
  // Set only after a complete set-up; until then OnBypass does nothing.
  setupDone_ = true;
  return TRUE;
}

// These three are off while a preview runs. The preview button isn't among them, since it is what
// stops the preview.
void PluginHostDialog::EnableButtons(bool enable) {
  EnableControls(m_hWnd, {IDOK, IDCANCEL, kNewWindow}, enable);
}

PluginHostDialog::Kind PluginHostDialog::EffectKind() const {
  // Tested first, because clsid_ holds the wrapper's id for a DMO.
  if (mediaParams_) return Kind::kOther;
  if (clsid_ == CLSID_DcOffsetFilter) return Kind::kDcOffset;
  if (clsid_ == CLSID_NormalizeFilter || clsid_ == CLSID_ChannelNormalizeEffect) return Kind::kNormalize;
  if (clsid_ == CLSID_TimeStretchFilter || clsid_ == CLSID_PitchShiftFilter) return Kind::kStretch;
  if (clsid_ == CLSID_MonoToStereoFilter || clsid_ == CLSID_StereoToMonoFilter) return Kind::kChannelChange;
  return Kind::kOther;
}

// The stretch effects run in preview mode for a preview and in full quality otherwise.
static HRESULT SetStretchPreview(IUnknown* filter, int preview) {
  if (auto stretch = Query<ITimeStretchParams>(filter)) return stretch->SetPreviewMode(preview);
  if (auto pitch = Query<IPitchShiftParams>(filter)) return pitch->SetPreviewMode(preview);
  return E_NOINTERFACE;
}

// Returns 0 if the effect lacks the interface its kind needs. One-pass jobs redirect *progress to
// this dialog; two-pass jobs leave the caller's window in place. For the stretch effects it also
// switches the filter to preview mode, which PrepareRender turns off again.
LONG PluginHostDialog::PreviewJob(HWND* progress) {
  switch (EffectKind()) {
    case Kind::kDcOffset: {
      auto dc = Query<IDcOffsetParams>(filter_.Get());
      int mode = 0;
      if (!dc || dc->GetMode(&mode) < 0) return 0;
      // Mode 0 takes a two-pass job, any other mode a single pass; PrepareRender splits the same
      // way.
      if (mode != 0) {
        *progress = m_hWnd;
        return kJobPreview;
      }
      return kJobTwoPassPreview;
    }
    case Kind::kNormalize:
      return kJobTwoPassPreview;
    case Kind::kStretch:
      if (SetStretchPreview(filter_.Get(), 1) < 0) return 0;
      *progress = m_hWnd;
      return kJobPreview;
    default:
      *progress = m_hWnd;
      return kJobPreview;
  }
}

// With fromRadio the Off button takes the effect out of the chain; without it the effect is always
// put in, which is what a render needs. A preview that was running is started again on the new
// chain.
HRESULT PluginHostDialog::RebuildChain(bool fromRadio) {
  const bool bypass = fromRadio && ::IsDlgButtonChecked(m_hWnd, kOff) == BST_CHECKED;
  // In a chain's dialog the switch only marks the entry, and the chain's owner restarts its own
  // preview.
  if (!modal_) {
    if (chainEntry_) chainEntry_->bypass = bypass ? 1 : 0;
    if (chainOwner_) chainOwner_->RestartPreviewIfRunning();
    return S_OK;
  }
  const bool running = IsPreviewing() || !worker_->IsStopped();
  // The chain may only be taken apart once the preview has come to rest.
  if (running) StopPreviewAndSettle(*worker_);
  worker_->DisconnectChain();
  worker_->ClearChain();
  if (!bypass) {
    const HRESULT result = worker_->AddEffectFilter(filter_.Get(), 0);
    if (result < 0) {
      AfxMessageBox(Load(kStringFailedToLoad).c_str(), MB_OK | MB_ICONERROR);
      return result;
    }
  }
  if (running) {
    // The restarted job reports to the window the last one used; the one PreviewJob suggests is
    // left aside.
    HWND progress = worker_->ProgressWindow();
    HWND own = nullptr;
    const LONG job = PreviewJob(&own);
    if (job == 0) return E_NOINTERFACE;
    const HRESULT result = RunJobAndWait(*worker_, job, progress, false);
    if (result < 0) {
      worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
      // While the caption still reads Stop, this call takes the stop branch, which resets the
      // caption and enables the buttons.
      OnPreview();
      return result;
    }
    worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
  }
  return S_OK;
}

void PluginHostDialog::OnPreview() {
  if (!modal_ || !worker_) return;
  if (!IsPlaybackDeviceAvailable()) {
    AfxMessageBox(ResourceText().FormatError(kNoPlaybackDevice), MB_OK);
    return;
  }
  // A selection of 8128 samples is refused, one of 8129 is accepted.
  if (length_ <= kMinPreviewSamples) {
    AfxMessageBox(Load(kStringTooShort).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  HWND preview = GetDlgItemHwnd(kPreview);
  ::EnableWindow(preview, FALSE);
  if (IsPreviewing()) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    StopPreviewAndSettle(*worker_);
    SetCursor(old);
    ::SetWindowText(preview, Load(kStringPreview).c_str());
    EnableButtons(true);
  } else {
    // After a successful start these stay disabled until the preview is stopped or OnWorkerFailure
    // enables them.
    EnableButtons(false);
    HWND progress = EffectServices().OpenProgress(this);
    ::EnableWindow(m_hWnd, FALSE);
    // Passes true so that a preview started with Off selected plays without the effect.
    RebuildChain(true);
    HWND target = progress;
    const LONG job = PreviewJob(&target);
    if (job == 0) {
      EffectServices().CloseProgress();
      ::EnableWindow(m_hWnd, TRUE);
      EnableButtons(true);
    } else {
      // The dialog is disabled during this wait so that no other button can start work on the same
      // worker.
      const HRESULT result = RunJobAndWait(*worker_, job, target, false);
      ::EnableWindow(m_hWnd, TRUE);
      if (result < 0) {
        worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
        EnableButtons(true);
      } else {
        // From the caption change that follows, IsPreviewing reports true and the next click stops
        // the preview.
        worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
        ::SetWindowText(preview, Load(kStringStop).c_str());
      }
      EffectServices().CloseProgress();
    }
  }
  ::EnableWindow(preview, TRUE);
  ::SetFocus(preview);
}

void PluginHostDialog::OnBypass() {
  // A click is ignored if set-up broke off, as worker_ may already be gone then.
  if (setupDone_) RebuildChain(true);
}

// Readies the worker and picks the job. On true the dialog is still disabled and the caller must
// enable it after the job; on false that has been undone here and nothing may be started.
bool PluginHostDialog::PrepareRender(bool newWindow, LONG* job) {
  EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  StopPreviewAndSettle(*worker_);
  // False, because the result must contain the effect even if Off was selected for listening.
  RebuildChain(false);
  worker_->SetDocument(document_);
  worker_->SetEditHistory(document_ ? document_->GetHistory() : nullptr);
  worker_->SetMultiTrack(multitrack_);
  const LONG onePass = newWindow ? kJobRenderSelection : kJobRenderTracks;
  // Two-pass jobs serve the normalizers and the DC offset in mode 0; everything else starts from
  // the one-pass job.
  const LONG twoPass = newWindow ? kJobTwoPassRenderSelection : kJobTwoPassRenderTracks;
  *job = onePass;
  bool failedQuery = false;
  switch (EffectKind()) {
    case Kind::kDcOffset: {
      auto dc = Query<IDcOffsetParams>(filter_.Get());
      int mode = 0;
      if (!dc || dc->GetMode(&mode) < 0) failedQuery = true;
      *job = mode != 0 ? onePass : twoPass;
      break;
    }
    case Kind::kNormalize:
      *job = twoPass;
      break;
    case Kind::kStretch:
      // A preview may have left the filter in preview mode, so it goes back to full quality; if
      // that can't be done the render is refused.
      failedQuery = SetStretchPreview(filter_.Get(), 0) < 0;
      break;
    case Kind::kChannelChange:
      // A channel change into a new window renders the selection as it is.
      if (!newWindow) *job = kJobChannelChange;
      break;
    default:
      break;
  }
  if (failedQuery) {
    EffectServices().CloseProgress();
    ::EnableWindow(m_hWnd, TRUE);
    return false;
  }
  return true;
}

void PluginHostDialog::OnOK() {
  if (!modal_ || !worker_) return;
  LONG job = 0;
  if (!PrepareRender(false, &job)) return;
  // Renders into the document's own tracks. The document is marked as modified only if this
  // succeeds.
  const HRESULT result = RunJobAndWait(*worker_, job, main_, true);
  ::EnableWindow(m_hWnd, TRUE);
  if (result < 0) {
    worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
  } else {
    worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
    if (document_) document_->SetModifiedFlag(TRUE);
  }
  EffectServices().CloseProgress();
  // The settings are remembered even when the render failed; OnNewWindow stores them only after
  // its new document has opened.
  StoreUntitled();
  if (result < 0) {
    EffectServices().ReportError(result, Caption().c_str(), MB_ICONWARNING);
    // The dialog stays open after an error, so other settings can be tried.
    return;
  }
  EndDialog(IDOK);
}

void PluginHostDialog::OnNewWindow() {
  if (!modal_ || !worker_) return;
  LONG job = 0;
  if (!PrepareRender(true, &job)) return;
  HRESULT result = RunJobAndWait(*worker_, job, main_, true);
  if (result < 0) {
    EffectServices().ReportError(result, Caption().c_str(), MB_ICONWARNING);
    ::EnableWindow(m_hWnd, TRUE);
    // Lets go of whatever the failed job had rendered before the user goes on in the dialog.
    AbandonRenderedDocument(*worker_);
    return;
  }
  result = OpenRenderedDocument(*worker_, document_);
  ::EnableWindow(m_hWnd, TRUE);
  if (result < 0) return;
  StoreUntitled();
  EndDialog(IDOK);
}

// A chain's dialog is only hidden and keeps its pages and filter, so it can be shown again until
// DestroyProperties closes it.
void PluginHostDialog::OnCancel() {
  if (modal_) {
    EndDialog(IDCANCEL);
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
  EffectServices().UpdateMainWindow();
}

void PluginHostDialog::OnHelp() {
  DWORD topic = 0;
  if (pages_.PageHelp(m_hWnd, &topic)) EffectServices().OpenHelpTopic(topic);
}

void PluginHostDialog::OnPresetChange() {
  HWND combo = GetDlgItemHwnd(kPresetCombo);
  const LRESULT index = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return;
  HRESULT result;
  // Built-in presets are applied by position and can't be deleted; saved ones are loaded by the
  // name in the list.
  if (index < builtInCount_) {
    ::EnableWindow(GetDlgItemHwnd(kDeletePreset), FALSE);
    result = presets_ ? presets_->ApplyPreset(static_cast<int>(index)) : E_NOINTERFACE;
  } else {
    ::EnableWindow(GetDlgItemHwnd(kDeletePreset), presetsEditable);
    char name[512] = {};
    ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(name));
    result = LoadPreset(name);
  }
  // The pages still show the old values, so they are bound to the filter again; a preset that
  // failed to load leaves them as they are.
  if (result >= 0) pages_.Rebind(filter_.Get());
}

void PluginHostDialog::OnAddPreset() {
  HWND combo = GetDlgItemHwnd(kPresetCombo);
  std::string name = Text(kPresetCombo);
  if (!AskPresetName(name)) return;
  LRESULT found = -1;
  const LRESULT count = ::SendMessage(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count && found < 0; ++i) {
    char text[512] = {};
    ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    // Names that differ only in case count as the same preset, and the first match ends the
    // search.
    if (strcasecmp(text, name.c_str()) == 0) found = i;
  }
  // With five built-in presets, a match at index 3 is refused, while one at index 7 leads to the
  // question about overwriting.
  if (found >= 0 && found < builtInCount_) {
    AfxMessageBox(Load(kStringCannotOverwrite).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  if (found >= 0 && AfxMessageBox(Load(kStringOverwrite).c_str(), MB_YESNO) != IDYES) return;
  if (SavePreset(name.c_str()) < 0) return;
  // The last used settings are stored under their own name, which the list never shows.
  if (name == kUntitledPreset) return;
  // A new name goes to the end of the list, behind the built-in ones; an overwritten one keeps its
  // place.
  if (found < 0) found = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  ::EnableWindow(GetDlgItemHwnd(kDeletePreset), TRUE);
  ::EnableWindow(combo, TRUE);
}

// The dialog opens with the given name, which is changed only when the user confirms.
bool PluginHostDialog::AskPresetName(std::string& name) {
  PresetNameDialog ask(this);
  ask.name = name;
  if (ask.DoModal() != IDOK) return false;
  name = ask.name;
  return true;
}

void PluginHostDialog::OnDeletePreset() {
  HWND combo = GetDlgItemHwnd(kPresetCombo);
  const LRESULT index = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
  // No selection or a built-in preset: there is nothing that may be deleted.
  if (index < 0 || index < builtInCount_) return;
  if (AfxMessageBox(Load(kStringDeletePreset).c_str(), MB_YESNO) != IDYES) return;
  char name[512] = {};
  ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(name));
  DeletePresetValue(PresetClass().c_str(), name);
  ::SendMessage(combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
  if (::SendMessage(combo, CB_GETCOUNT, 0, 0) == 0) {
    ::EnableWindow(GetDlgItemHwnd(kDeletePreset), FALSE);
    ::EnableWindow(combo, FALSE);
    return;
  }
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
  // Selecting by message doesn't notify the dialog, so the newly selected preset is loaded by an
  // explicit call.
  OnPresetChange();
  // That call disables Delete when the first entry is a built-in preset; the focus then moves on,
  // as a disabled button can't take keys.
  if (!::IsWindowEnabled(GetDlgItemHwnd(kDeletePreset))) ::SetFocus(combo);
}

void PluginHostDialog::OnTabChange(NMHDR*, LRESULT* result) {
  const int index = static_cast<int>(::SendMessage(GetDlgItemHwnd(kTab), TCM_GETCURSEL, 0, 0));
  // PlaceFirstPage has given the frame control the size of the page area, so later pages are shown
  // in its rectangle.
  pages_.Show(index, m_hWnd, ControlRect(m_hWnd, kFrame));
  if (result) *result = 0;
}

// lParam carries the error code. The caption has to go back to Preview, since IsPreviewing reads
// it and the next click would otherwise try to stop.
LRESULT PluginHostDialog::OnWorkerFailure(WPARAM, LPARAM lParam) {
  ShowPreviewFailure(static_cast<HRESULT>(lParam));
  ::SetWindowText(GetDlgItemHwnd(kPreview), Load(kStringPreview).c_str());
  EnableButtons(true);
  return 0;
}

LRESULT PluginHostDialog::OnSize(WPARAM, LPARAM) {
  LayoutButtons();
  return 0;
}

void PluginHostDialog::OnDestroyDialog() {
  // A chain's dialog gives up its filter with the window. A modal run keeps its reference, so the
  // filter still exists when ReleaseRun takes the chain down after DoModal.
  if (!modal_) filter_ = nullptr;
}
