/*
 * Shows a plug-in's own editor, or the parameter browser with a knob when that can't be opened,
 * and applies the effect. Run gathers the selection, the plug-in and a graph worker, shows the
 * dialog modally and releases them afterwards; its buttons rebuild the worker's chain and then
 * start a preview or render job. ShowAsChainProperties opens the same dialog modeless and without
 * a worker, where the on/off choice goes to the chain entry instead. The controls edit the very
 * plug-in object that is handed to the worker. Whether a preview runs is read from the preview
 * button's caption, so each change of state must update that caption.
 */
#include "editor/effecthost/vst_plugin_dialog.h"

#include <algorithm>
#include <cmath>

#include "com/global_memory.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/dialog_controls.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_dialog_steps.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "editor/document/wave_edit_tool.h"
#include "engine/core/track_interfaces.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/native_window.h"
#include "ui/window_functions.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringPreview = 20369;
constexpr UINT kStringStop = 20370;
constexpr UINT kStringClose = 20454;
constexpr UINT kStringPlugin = 21021;
constexpr double kKnobScale = 10000.0;

std::string Load(UINT id) { return ResourceText().Load(id); }

std::string WindowText(HWND window) {
  char text[256] = {};
  ::GetWindowText(window, text, sizeof(text));
  return text;
}

std::string ImagesFolder() { return ApplicationImagesFolder(); }

// The editor rectangle the plug-in gives, in the interface's 16-bit order.
struct VstEditorRect {
  int16_t top, left, bottom, right;
};

}  // namespace

BEGIN_MESSAGE_MAP(VstPluginDialog, CDialog)
ON_BN_CLICKED(kPreview, OnPreview)
ON_BN_CLICKED(kNewWindow, OnNewWindow)
ON_BN_CLICKED(kOn, OnBypass)
ON_BN_CLICKED(kOff, OnBypass)
ON_CBN_SELCHANGE(kProgramCombo, OnProgramChange)
ON_WM_HSCROLL()
ON_WM_TIMER()
ON_MESSAGE(kWorkerFailureMessage, OnWorkerFailure)
ON_MESSAGE(WM_SIZE, OnSize)
ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_MAP()

VstPluginDialog::VstPluginDialog(CWnd* parent) : CDialog(kTemplate, parent) {}

// The window goes first: OnDestroy closes the plug-in's editor and needs plugin_, which ReleaseRun
// drops.
VstPluginDialog::~VstPluginDialog() {
  if (m_hWnd) DestroyWindow();
  ReleaseRun();
}

// Empty when nothing is stored; VstPlugin::Load then refuses, since it accepts no plug-in without
// a folder.
std::string VstPluginDialog::SettingsFolder() {
  std::string folder;
  ReadSettingString("Settings", "VSTPath", "", folder);
  return folder;
}

// Reports the failure to the user itself, so callers only clean up and return.
HRESULT VstPluginDialog::LoadPlugin(const std::string& path, const std::string& folder,
                                    std::shared_ptr<VstPlugin>* plugin) {
  UINT message = 0;
  const HRESULT result = VstPlugin::Load(path.c_str(), folder.c_str(), plugin, &message);
  if (result >= 0) return S_OK;
  AfxMessageBox(Load(message ? message : kStringPluginLoadFailed).c_str(), MB_OK | MB_ICONERROR);
  return E_FAIL;
}

// The return value tells whether the dialog could be shown, not how it ended: cancelling also
// gives S_OK.
HRESULT VstPluginDialog::Run(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND mainWindow) {
  modal_ = true;
  name_ = entry.displayName;
  document_ = document;
  main_ = mainWindow;
  if (!document) return E_POINTER;
  multitrack_ = document->GetMultiTrack();
  HRESULT result = TakeEffectSelection(document, &tracks_, &start_, &length_);
  if (result < 0) return result;
  result = LoadPlugin(entry.path, folder.empty() ? SettingsFolder() : folder, &plugin_);
  if (result < 0) {
    ReleaseRun();
    return result;
  }
  // There is no window yet to own the worker; OnInitDialog supplies it.
  worker_ = std::make_unique<GraphWorker>(nullptr);
  result = worker_->Start();
  if (result < 0) {
    ReleaseRun();
    return result;
  }
  result = worker_->AddVstEffect(plugin_);
  if (result < 0) {
    ReleaseRun();
    AfxMessageBox(Load(kStringPluginLoadFailed).c_str(), MB_OK | MB_ICONERROR);
    return result;
  }
  worker_->SetMultiTrack(multitrack_);
  DoModal();
  ReleaseRun();
  return S_OK;
}

// The owner and entry are kept as plain pointers, so they must outlive their use by the dialog. A
// null owner is allowed.
HRESULT VstPluginDialog::ShowAsChainProperties(ChainPropertiesOwner* owner, ChainEntryView* entry,
                                               std::shared_ptr<VstPlugin> plugin, int show) {
  if (!entry || !plugin) return E_POINTER;
  modal_ = false;
  chainOwner_ = owner;
  chainEntry_ = entry;
  plugin_ = std::move(plugin);
  name_ = entry->name;
  // Creation runs OnInitDialog, which reads modal_, name_ and plugin_, so they are set above.
  if (!Create(kTemplate, nullptr)) return E_FAIL;
  ::ShowWindow(m_hWnd, show);
  return S_OK;
}

// Undoes Run, and may be called again or after a partial start: a missing worker is skipped and
// the track list is left empty. The job is stopped and the chain taken apart before plugin_ is let
// go, so no graph is still running when this reference ends.
void VstPluginDialog::ReleaseRun() {
  if (worker_) {
    StopAndSettle();
    worker_->DisconnectChain();
    worker_->ClearChain();
    worker_->Stop();
    worker_.reset();
  }
  // The selection's tracks are held by reference, and each one is given back here.
  for (ITrack* track : tracks_) track->Release();
  tracks_.clear();
  // The library goes once the last owner lets go of the plug-in (the chain entry keeps its own).
  plugin_.reset();
}

// The caption is the only record of the preview state: OnPreview sets it to the stop text once a
// job has started, and OnPreview or OnWorkerFailure puts it back.
bool VstPluginDialog::IsPreviewing() const {
  return m_hWnd && WindowText(GetDlgItemHwnd(kPreview)) == Load(kStringStop);
}

void VstPluginDialog::RestoreUntitled() {
  const int32_t count = plugin_->Parameters();
  if (count <= 0) return;
  std::vector<float> values(static_cast<size_t>(count));
  bool read = false;
  DWORD stored = 0, type = 0;
  const DWORD size = static_cast<DWORD>(values.size() * sizeof(float));
  const LSTATUS status = ReadPresetValue(name_.c_str(), kUntitledPreset, values.data(), size, &read, &stored, &type);
  // The stored block must fit this plug-in exactly: 8 parameters need 32 bytes of binary data.
  // Anything else is ignored and the current values stay.
  if (status != ERROR_SUCCESS || !read || type != REG_BINARY || stored != size) return;
  for (int32_t i = 0; i < count; ++i) {
    float value = values[static_cast<size_t>(i)];
    // Stored values go back as the plug-in would report them.
    if (!std::isfinite(value)) value = 0.0f;
    plugin_->SetParameter(i, std::clamp(value, 0.0f, 1.0f));
  }
}

// Writes the values as raw floats in parameter order, the layout RestoreUntitled reads back under
// the same name.
void VstPluginDialog::StoreUntitled() {
  const int32_t count = plugin_->Parameters();
  std::vector<BYTE> bytes;
  bytes.reserve(static_cast<size_t>(count) * 4);
  for (int32_t i = 0; i < count; ++i) {
    const float value = plugin_->GetParameter(i);
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
  }
  WritePresetValue(name_.c_str(), kUntitledPreset, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The name request answers for the current program only, so each program is selected in turn to
// read its name. This changes the plug-in's live values, which end up as those of program 0.
void VstPluginDialog::FillPrograms() {
  HWND combo = GetDlgItemHwnd(kProgramCombo);
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < plugin_->Programs(); ++i) {
    plugin_->Dispatch(kVstSetProgram, 0, i);
    const std::string name = plugin_->GetText(kVstGetProgramName);
    char text[kVstTextSize + 32] = {};
    // Programs count from 0 but are shown from 1: index 0 reads "Lead (Program 1)". The extra 32
    // bytes hold the suffix even for the longest name and number 4096.
    std::snprintf(text, sizeof(text), "%s (Program %d)", name.c_str(), i + 1);
    ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  plugin_->Dispatch(kVstSetProgram, 0, 0);
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
}

// False means that the caller should show the browser instead, so every refusal comes before the
// editor is opened or a control is changed.
bool VstPluginDialog::OpenEditor() {
  if (!plugin_->HasEditor()) return false;
  HWND place = GetDlgItemHwnd(kEditorPlace);
  // The plug-in draws into a native X11 window, so without one its editor has nowhere to go.
  const uintptr_t native = vs::ui::X11WindowOf(place);
  if (!native) return false;
  VstEditorRect* rect = nullptr;
  // The plug-in answers with a pointer to a rectangle of its own, which is read here and never
  // freed.
  plugin_->Dispatch(kVstEditGetRect, 0, 0, &rect);
  const int width = rect ? rect->right - rect->left : 0;
  const int height = rect ? rect->bottom - rect->top : 0;
  if (!rect || width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide) return false;
  plugin_->Dispatch(kVstEditOpen, 0, 0, reinterpret_cast<void*>(native));
  // Tells OnDestroy that an editor needs closing.
  editorOpen_ = true;
  // The editor asks its size again once open: some only know it then.
  plugin_->Dispatch(kVstEditGetRect, 0, 0, &rect);
  // The editor is already open, so a bad second size is clamped rather than refused: a width of 0
  // becomes 1.
  const int editorWidth = rect ? std::clamp(rect->right - rect->left, 1, kMaxEditorSide) : width;
  const int editorHeight = rect ? std::clamp(rect->bottom - rect->top, 1, kMaxEditorSide) : height;
  for (UINT id : {kBrowserPlace, kKnobPlace, kMinValue, kMaxValue})
    ::ShowWindow(GetDlgItemHwnd(static_cast<int>(id)), SW_HIDE);
  ::ShowWindow(place, SW_SHOW);

  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  const RECT placeRect = ClientRectOf(place, m_hWnd);
  const RECT comboRect = ControlRect(m_hWnd, kProgramCombo);
  // The space right of the editor's place holds the buttons. It is measured before the resize, and
  // LayoutButtons uses it to put them back at the right edge.
  stripWidth_ = client.right - placeRect.right;
  // The client rectangle starts at 0, so this is what borders and caption add to it.
  const int frameWidth = (window.right - window.left) - client.right;
  const int frameHeight = (window.bottom - window.top) - client.bottom;
  const int placeHeight = placeRect.bottom - placeRect.top;
  // Keeps what lies above and below the place: with a client height of 300, a place of 200 and an
  // editor of 400, 300 + 400 + 4 - 200 = 504.
  const int clientHeight = std::max<int>(client.bottom + editorHeight + 4 - placeHeight, placeRect.bottom);
  // A narrow editor must not cut off the program list: with the place at 10, an editor of 500, the
  // list ending at 300 and a strip of 120, max(514, 300) + 120 = 634.
  const int clientWidth = std::max<int>(placeRect.left + editorWidth + 4, comboRect.right) + stripWidth_;
  ::MoveWindow(place, placeRect.left, placeRect.top, editorWidth + 4, editorHeight + 4, TRUE);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, clientWidth + frameWidth, clientHeight + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

BOOL VstPluginDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowText(m_hWnd, name_.c_str());
  if (worker_) worker_->SetOwner(m_hWnd);
  if (!modal_) {
    // Chain properties have no worker, so the controls that start a job are hidden and cancel only
    // closes.
    HideControls(m_hWnd, {IDOK, kPreview, kNewWindow});
    ::SetWindowText(GetDlgItemHwnd(IDCANCEL), Load(kStringClose).c_str());
  }
  FillPrograms();
  // After the programs: setting program 0 would overwrite the values at once.
  RestoreUntitled();
  if (!OpenEditor()) {
    ::ShowWindow(GetDlgItemHwnd(kEditorPlace), SW_HIDE);
    const RECT place = ControlRect(m_hWnd, kBrowserPlace);
    browser_.Create(plugin_.get(), place, this, &knob_, ImagesFolder());
    // The knob takes over a static control of the template. Without SS_NOTIFY a static control
    // lets mouse clicks pass through to its parent.
    HWND knobPlace = GetDlgItemHwnd(kKnobPlace);
    ::SetWindowLong(knobPlace, GWL_STYLE,
                    ::GetWindowLong(knobPlace, GWL_STYLE) | WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_NOTIFY);
    knob_.Attach(knobPlace);
    knob_.SetMode(0);
    knob_.SetStyle(KnobCtrl::kEndMarks | KnobCtrl::kTickMarks | KnobCtrl::kNoSnap);
    knob_.minimum = 0;
    knob_.maximum = kKnobScale;
    knob_.Layout();
    // The browser starts with parameter 0 selected, so the knob starts with its value; without
    // parameters this is 0.
    knob_.SetValue(static_cast<int>(plugin_->GetParameter(0) * kKnobScale));
    UpdateRangeLabels();
  }
  ::CheckRadioButton(m_hWnd, kOn, kOff, kOn);
  SetTimer(kIdleTimer, kIdleMs);
  // Until now OnBypass and OnNotify did nothing, so messages caused by the setup itself could not
  // rebuild a chain or probe parameters.
  setupDone_ = true;
  return TRUE;
}

// Idle time is given whether or not the plug-in's own editor is open.
void VstPluginDialog::OnTimer(UINT_PTR id) {
  if (id == kIdleTimer && plugin_) plugin_->Dispatch(kVstEditIdle);
}

void VstPluginDialog::OnProgramChange() {
  const LRESULT index = ::SendMessage(GetDlgItemHwnd(kProgramCombo), CB_GETCURSEL, 0, 0);
  if (index < 0 || !plugin_) return;
  plugin_->Dispatch(kVstSetProgram, 0, static_cast<intptr_t>(index));
  // Repainting is enough to refresh everything: it reads the new texts and also moves the knob.
  if (browser_.m_hWnd) browser_.Invalidate(FALSE);
}

void VstPluginDialog::OnHScroll(UINT, UINT, HWND bar) {
  // Only the knob counts here; the browser's scroll bar reports to the browser, its own parent.
  if (!plugin_ || !knob_.Window() || bar != knob_.Window()) return;
  const int selected = browser_.m_hWnd ? browser_.Selected() : 0;
  // The inverse of kKnobScale: knob position 2500 sets 0.25.
  plugin_->SetParameter(selected, static_cast<float>(knob_.GetValue() * 0.0001));
  // The repaint reads the parameter back and sets the knob from it, so the knob ends at the value
  // the plug-in took.
  if (browser_.m_hWnd) browser_.Invalidate(FALSE);
}

// The browser's selection message arrives here. The code isn't examined: any notification after
// the setup refreshes the two labels.
BOOL VstPluginDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (setupDone_ && browser_.m_hWnd) UpdateRangeLabels();
  return CDialog::OnNotify(wParam, lParam, result);
}

void VstPluginDialog::UpdateRangeLabels() {
  // Probing moves the live parameter: never while the preview plays it.
  if (!plugin_ || plugin_->Parameters() <= 0 || IsPreviewing()) return;
  const int p = browser_.m_hWnd ? browser_.Selected() : 0;
  // A plug-in gives the text of its current value only, so the ends of the range are read by
  // setting 0 and then 1. The value saved here is put back afterwards.
  const float kept = plugin_->GetParameter(p);
  plugin_->SetParameter(p, 0.0f);
  ::SetWindowText(GetDlgItemHwnd(kMinValue), TrimText(plugin_->GetText(kVstGetParamDisplay, p)).c_str());
  plugin_->SetParameter(p, 1.0f);
  ::SetWindowText(GetDlgItemHwnd(kMaxValue), TrimText(plugin_->GetText(kVstGetParamDisplay, p)).c_str());
  plugin_->SetParameter(p, kept);
}

// Cancel is included, so while a preview runs it must be stopped before the dialog can be closed
// with that button. The preview button and the on/off choice stay usable.
void VstPluginDialog::EnableButtons(bool enable) {
  EnableControls(m_hWnd, {IDOK, IDCANCEL, kNewWindow}, enable);
}

void VstPluginDialog::StopAndSettle() { StopPreviewAndSettle(*worker_); }

HRESULT VstPluginDialog::RunJobAndWait(LONG job, HWND progress, bool send) {
  return ::RunJobAndWait(*worker_, job, progress, send);
}

// Replaces the worker's chain by one with the effect or, when bypassed, an empty one, and resumes
// a running preview. With fromRadio false the on/off choice is ignored and the effect is put in.
HRESULT VstPluginDialog::RebuildChain(bool fromRadio) {
  const bool bypass = fromRadio && ::IsDlgButtonChecked(m_hWnd, kOff) == BST_CHECKED;
  if (!modal_) {
    if (chainEntry_) chainEntry_->bypass = bypass ? 1 : 0;
    if (chainOwner_) chainOwner_->RestartPreviewIfRunning();
    return S_OK;
  }
  // Noted before stopping, because afterwards nothing would tell that the preview has to be
  // resumed.
  const bool running = IsPreviewing() || !worker_->IsStopped();
  if (running) StopAndSettle();
  worker_->DisconnectChain();
  worker_->ClearChain();
  if (!bypass) {
    // The same plug-in object goes back in, so the parameter values set so far are kept.
    const HRESULT result = worker_->AddVstEffect(plugin_);
    if (result < 0) {
      AfxMessageBox(Load(kStringPluginLoadFailed).c_str(), MB_OK | MB_ICONERROR);
      return result;
    }
  }
  if (running) {
    const HRESULT result = RunJobAndWait(kJobPreview, worker_->ProgressWindow(), false);
    if (result < 0) {
      worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
      // With the caption still at the stop text, this takes OnPreview's stopping branch, which
      // restores the caption and the buttons.
      OnPreview();
      return result;
    }
    worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
  }
  return S_OK;
}

void VstPluginDialog::OnPreview() {
  if (!modal_ || !worker_) return;
  if (!CanStartPreview(length_)) return;
  HWND preview = GetDlgItemHwnd(kPreview);
  ::EnableWindow(preview, FALSE);
  // One button for both directions, told apart by its caption. It is disabled meanwhile, so a
  // second click can't enter while the job starts or settles.
  if (IsPreviewing()) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    StopAndSettle();
    SetCursor(old);
    ::SetWindowText(preview, Load(kStringPreview).c_str());
    EnableButtons(true);
  } else {
    EnableButtons(false);
    RebuildChain(true);
    const HRESULT result = RunJobAndWait(kJobPreview, m_hWnd, false);
    // The caption is left alone on failure, so the next click tries to start again.
    if (result < 0) {
      EnableButtons(true);
    } else {
      ::SetWindowText(preview, Load(kStringStop).c_str());
    }
  }
  ::EnableWindow(preview, TRUE);
  ::SetFocus(preview);
}

void VstPluginDialog::OnBypass() {
  if (setupDone_) RebuildChain(true);
}

void VstPluginDialog::OnOK() {
  if (!modal_ || !worker_) return;
  EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  StopAndSettle();
  // OK applies the effect even if the dialog is switched to bypass for listening.
  RebuildChain(false);
  // History and document are given to the worker before the job that changes the tracks.
  worker_->SetEditHistory(document_ ? document_->GetHistory() : nullptr);
  worker_->SetMultiTrack(multitrack_);
  worker_->SetDocument(document_);
  const HRESULT result = RunJobAndWait(kJobRenderTracks, main_, true);
  ::EnableWindow(m_hWnd, TRUE);
  if (result < 0) {
    worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
  } else {
    worker_->ReportProgress(kNoticeFinished, nullptr, 0, 0);
    if (document_) {
      document_->SetModifiedFlag(TRUE);
      // Selects the processed range again, from start_ to its end.
      if (WaveEditTool* tool = document_->GetEditTool()) tool->SetSelection(start_, start_ + length_, 0);
    }
  }
  EffectServices().CloseProgress();
  // The values are kept even when rendering failed, so the next opening of the dialog can restore
  // them.
  StoreUntitled();
  if (result < 0) {
    EffectServices().ReportError(result, Load(kStringPlugin).c_str(), MB_ICONWARNING);
    // The dialog stays open after a failure, so the user can change something and try again.
    return;
  }
  EndDialog(IDOK);
}

// Renders the selection for a new document instead of changing the tracks, so there is no edit
// history to set and the source isn't marked as modified. Values are stored only when the new
// document has opened; on either failure the dialog stays.
void VstPluginDialog::OnNewWindow() {
  if (!modal_ || !worker_) return;
  EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  StopAndSettle();
  RebuildChain(false);
  worker_->SetMultiTrack(multitrack_);
  worker_->SetDocument(document_);
  HRESULT result = RunJobAndWait(kJobRenderSelection, main_, true);
  if (result < 0) {
    ::EnableWindow(m_hWnd, TRUE);
    AbandonRenderedDocument(*worker_);
    return;
  }
  result = OpenRenderedDocument(*worker_, document_);
  ::EnableWindow(m_hWnd, TRUE);
  if (result < 0) return;
  StoreUntitled();
  EndDialog(IDOK);
}

void VstPluginDialog::OnCancel() {
  if (modal_) {
    EndDialog(IDCANCEL);
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
}

// The preview ended by itself, so the caption is put back here; otherwise the next click would try
// to stop it instead of starting one.
LRESULT VstPluginDialog::OnWorkerFailure(WPARAM, LPARAM lParam) {
  ShowPreviewFailure(static_cast<HRESULT>(lParam));
  ::SetWindowText(GetDlgItemHwnd(kPreview), Load(kStringPreview).c_str());
  EnableButtons(true);
  return 0;
}

// Centres the OK button in the strip and moves the whole group by the same distance, which keeps
// its arrangement. With client width 634, strip 120, button width 80 and old left 250, dx = 514 +
// 20 - 250 = 284. Once in place dx is 0, so repeated size messages change nothing.
void VstPluginDialog::LayoutButtons() {
  HWND ok = GetDlgItemHwnd(IDOK);
  if (!ok || !setupDone_ || stripWidth_ <= 0) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const RECT okRect = ClientRectOf(ok, m_hWnd);
  const int stripLeft = client.right - stripWidth_;
  const int width = okRect.right - okRect.left;
  const int dx = stripLeft + (stripWidth_ - width) / 2 - okRect.left;
  if (dx == 0) return;
  MoveControls(m_hWnd, {IDOK, IDCANCEL, kPreview, kNewWindow, kEffectGroup, kOn, kOff}, dx, 0);
}

LRESULT VstPluginDialog::OnSize(WPARAM, LPARAM) {
  LayoutButtons();
  return 0;
}

// Child windows still exist at this point, so the plug-in can close its editor inside a live
// parent. The timer is stopped first, so no idle call follows the close.
LRESULT VstPluginDialog::OnDestroy(WPARAM, LPARAM) {
  KillTimer(kIdleTimer);
  if (editorOpen_ && plugin_) {
    plugin_->Dispatch(kVstEditClose);
    editorOpen_ = false;
  }
  if (browser_.m_hWnd) browser_.DestroyWindow();
  return 0;
}
