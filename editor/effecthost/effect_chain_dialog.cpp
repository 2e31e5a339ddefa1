/*
 * Lets the user assemble an ordered chain of effects, hear it and render it. Entries come from the
 * Add menu through OnCommand and the Add methods into entries_, whose order the list view mirrors
 * row by row. BuildChain hands that order to a GraphWorker, which runs the preview and both kinds
 * of render. The worker uses the entries' filters, so a running graph is stopped before they are
 * released. Run owns the worker and the tracks around the modal loop, and CleanUp gives them back.
 */
#include "editor/effecthost/effect_chain_dialog.h"

#include <algorithm>
#include <cstring>

#include "com/activation.h"
#include "com/global_memory.h"
#include "dshow/dmo.h"
#include "dshow/dmo_wrapper.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/dialog_controls.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_dialog_steps.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/effecthost/vst_plugin_dialog.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/resource_text.h"
#include "engine/core/track_interfaces.h"
#include "kernel/resources.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/framework/app.h"
#include "ui/list_view_images.h"
#include "ui/window_functions.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringPreview = 20369;
constexpr UINT kStringStop = 20370;
constexpr UINT kStringNotFound = 20339;
constexpr UINT kStringPlugin = 21021;
constexpr UINT kAddPluginItem = 1046;

// Icons: the small buttons' and one per entry kind, in the order of the kinds.
constexpr UINT kIconUp = 201, kIconDown = 202, kIconDelete = 204, kIconAdd = 205;
// Indexed by the entry's kind: InsertItem uses the kind as the image number, so the two orders
// must agree.
constexpr UINT kKindIcons[4] = {207, 206, 209, 210};

std::string Load(UINT id) { return ResourceText().Load(id); }

std::string WindowText(HWND window) {
  char text[256] = {};
  ::GetWindowText(window, text, sizeof(text));
  return text;
}

// The menu's text of a command without its '&' and '.' characters.
std::string MenuTextOf(HMENU menu, UINT command) {
  char text[256] = {};
  // A missing menu or command gives an empty string.
  if (!menu || ::GetMenuString(menu, command, text, sizeof(text), MF_BYCOMMAND) <= 0) return std::string();
  std::string out;
  // Mnemonic marks and dots go wherever they stand, so "&Reverb..." becomes "Reverb".
  for (const char* p = text; *p; ++p) {
    if (*p != '&' && *p != '.') out += *p;
  }
  return out;
}

}  // namespace

// Constructor and destructor are defined here, where the dialog classes that an entry owns are
// complete types, as deleting them through unique_ptr requires.
ChainEntry::ChainEntry() = default;
ChainEntry::~ChainEntry() = default;

// Both bypass radio buttons share OnBypass, since BuildChain reads their state itself.
BEGIN_MESSAGE_MAP(EffectChainDialog, CDialog)
ON_BN_CLICKED(kAdd, OnAdd)
ON_BN_CLICKED(kDelete, OnDelete)
ON_BN_CLICKED(kUp, OnUp)
ON_BN_CLICKED(kDown, OnDown)
ON_BN_CLICKED(kProperties, OnProperties)
ON_BN_CLICKED(kPreview, OnPreview)
ON_BN_CLICKED(kNewWindow, OnNewWindow)
ON_BN_CLICKED(kOn, OnBypass)
ON_BN_CLICKED(kOff, OnBypass)
ON_BN_CLICKED(kHelp, OnHelp)
ON_MESSAGE(kWorkerFailureMessage, OnWorkerFailure)
ON_MESSAGE(WM_CLOSE, OnClose)
END_MESSAGE_MAP()

EffectChainDialog::EffectChainDialog(CWnd* parent) : CDialog(kTemplate, parent) {}

// CleanUp has normally run at the end of Run and then finds nothing left; it matters when Run
// returned early. The Add menu's popups are attached to menuResource_ and are destroyed with it.
EffectChainDialog::~EffectChainDialog() {
  CleanUp();
  if (images_) ImageList_Destroy(images_);
  if (menuResource_) ::DestroyMenu(menuResource_);
  for (HICON icon : icons_) DestroyIcon(icon);
}

// Decides which rows of the effect table can be chained. BuildAddMenu uses it to leave rows out,
// and AddOwnEffect asks again before it creates a filter.
bool EffectChainDialog::OffersOwnEffect(DWORD command) {
  if (command >= kCommandFirstChannelEffect && command <= kCommandLastChannelEffect) return false;
  if (command >= kCommandFirstGenerator && command <= kCommandLastGenerator) return false;
  switch (command) {
    case kCommandDcOffset:
    case kCommandNormalize:
    case kCommandSmoothing:
    case kCommandFftEq:
    case kCommandNoiseProfile:
    case kCommandRemoveNoise:
      return false;
    default:
      return true;
  }
}

HRESULT EffectChainDialog::Run(CQnMultiTrackDoc* document, HWND mainWindow) {
  document_ = document;
  main_ = mainWindow;
  if (!document) return E_POINTER;
  multitrack_ = document->GetMultiTrack();
  // Fills tracks_ with references that CleanUp releases.
  HRESULT result = TakeEffectSelection(document, &tracks_, &start_, &length_);
  if (result < 0) return result;
  // Lists and menu bar set by the caller beforehand are kept; the main frame only fills the gaps.
  // Without a frame they may stay null, and BuildAddMenu then shows the "not found" items.
  if (auto* frame = dynamic_cast<MainFrameLink*>(CWnd::FromHandlePermanent(mainWindow))) {
    if (!directX) directX = frame->GetPluginList(0);
    if (!vst) vst = frame->GetPluginList(1);
    if (!dmo) dmo = frame->GetPluginList(2);
    if (!menuBar) menuBar = ::GetMenu(mainWindow);
  }
  // The dialog has no window yet, so the worker starts without an owner; OnInitDialog supplies it.
  worker_ = std::make_unique<GraphWorker>(nullptr);
  result = worker_->Start();
  if (result < 0) {
    CleanUp();
    return result;
  }
  worker_->SetMultiTrack(multitrack_);
  // The dialog's outcome is not passed on: S_OK means that it was shown, whether the user applied
  // the chain or cancelled.
  DoModal();
  CleanUp();
  return S_OK;
}

// Can run more than once: the worker is reset and the track list cleared, so a second call has
// nothing to release twice.
void EffectChainDialog::CleanUp() {
  RemoveAll();
  if (worker_) {
    StopPreviewAndSettle(*worker_);
    worker_->DisconnectChain();
    worker_->ClearChain();
    worker_->Stop();
    worker_.reset();
  }
  for (ITrack* track : tracks_) track->Release();
  tracks_.clear();
}

// Any index outside the list gives null, including the -1 that Selected returns when nothing is
// selected.
ChainEntry* EffectChainDialog::Entry(int index) const {
  return index >= 0 && index < EntryCount() ? entries_[static_cast<size_t>(index)].get() : nullptr;
}

int EffectChainDialog::Selected() const {
  return static_cast<int>(::SendMessage(GetDlgItemHwnd(kList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void EffectChainDialog::Select(int index) {
  HWND list = GetDlgItemHwnd(kList);
  // Item index -1 addresses all rows at once, so the old selection is cleared before the new row
  // is set.
  LVITEM none{};
  none.stateMask = LVIS_SELECTED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  LVITEM item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The button's caption is the preview state: "stop" text means previewing. Code that starts or
// ends a preview must therefore keep the caption right, because OnPreview and UpdateButtons decide
// by it.
bool EffectChainDialog::IsPreviewing() const {
  return m_hWnd && WindowText(GetDlgItemHwnd(kPreview)) == Load(kStringStop);
}

BOOL EffectChainDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (worker_) worker_->SetOwner(m_hWnd);
  HWND list = GetDlgItemHwnd(kList);
  RECT rect{};
  ::GetClientRect(list, &rect);
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  // The single column takes the list's full client width.
  column.cx = rect.right - rect.left;
  char name[] = "Name";
  column.pszText = name;
  ::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));

  HINSTANCE instance = AfxGetInstanceHandle();
  images_ = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR32, 4, 0);
  // Added in kind order, so an image's index equals the entry kind it stands for.
  for (UINT id : kKindIcons) {
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(id));
    icons_.push_back(icon);
    ImageList_AddIcon(images_, icon);
  }
  ::SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  const std::pair<UINT, UINT> buttons[] = {{kAdd, kIconAdd}, {kDelete, kIconDelete}, {kUp, kIconUp}, {kDown, kIconDown}};
  for (const auto& [control, id] : buttons) {
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(id));
    icons_.push_back(icon);
    ::SendMessage(GetDlgItemHwnd(static_cast<int>(control)), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  }
  BuildAddMenu();
  ::CheckRadioButton(m_hWnd, kOn, kOff, kOn);
  UpdateButtons();
  return TRUE;
}

// Fills the Add menu at run time. Each item's command id is the first id of its kind plus an
// index, which OnCommand subtracts again to find the plug-in or table row.
void EffectChainDialog::BuildAddMenu() {
  menuResource_ = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kAddMenu));
  addMenu_ = menuResource_ ? ::GetSubMenu(menuResource_, 0) : nullptr;
  if (!addMenu_) return;
  ::DeleteMenu(addMenu_, kAddPluginItem, MF_BYCOMMAND);
  const auto listed = [&](const PluginList* list, UINT first) {
    HMENU popup = ::CreatePopupMenu();
    const int count = list ? list->Count() : 0;
    for (int i = 0; i < count; ++i)
      ::AppendMenu(popup, MF_STRING, first + static_cast<UINT>(i), list->MenuText(i).c_str());
    // The placeholder borrows the first id of the range, but being greyed it can't be chosen.
    if (count == 0) ::AppendMenu(popup, MF_STRING | MF_GRAYED, first, Load(kStringNotFound).c_str());
    return popup;
  };
  ::AppendMenu(addMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(listed(directX, kFirstDirectXPluginCommand)), "&DirectX");
  ::AppendMenu(addMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(listed(dmo, kFirstDmoPluginCommand)), "D&MO");
  ::AppendMenu(addMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(listed(vst, kFirstVstPluginCommand)), "&VST");
  HMENU own = ::CreatePopupMenu();
  // Ids follow the table row, not the menu position, so skipped rows leave gaps: if row 1 is left
  // out, rows 0 and 2 keep offsets 0 and 2.
  for (int row = 0; row < EffectTable::GetCount(); ++row) {
    EffectTableEntry* entry = EffectTable::GetEntry(row);
    if (!entry || !OffersOwnEffect(entry->commandId)) continue;
    // By command id: the text of the same command in the menu bar, wherever it stands.
    const std::string text = MenuTextOf(menuBar, entry->commandId);
    // Stored in the shared table row, from which AddOwnEffect later takes the entry's name.
    std::snprintf(entry->displayName, sizeof(entry->displayName), "%s", text.c_str());
    ::AppendMenu(own, MF_STRING, kFirstOwnEffectCommand + static_cast<UINT>(row), text.c_str());
  }
  ::AppendMenu(addMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(own), "Vel&nor");
}

BOOL EffectChainDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Menu choices carry zero in both places; a control's notification has its window handle in
  // lParam and goes on to the message map.
  if (lParam == 0 && HIWORD(wParam) == 0) {
    if (id >= kFirstDirectXPluginCommand && id < kFirstDirectXPluginCommand + 2000) {
      AddDirectX(static_cast<int>(id - kFirstDirectXPluginCommand));
      return TRUE;
    }
    if (id >= kFirstVstPluginCommand && id < kFirstVstPluginCommand + 2000) {
      AddVst(static_cast<int>(id - kFirstVstPluginCommand));
      return TRUE;
    }
    if (id >= kFirstDmoPluginCommand && id < kFirstDmoPluginCommand + 1000) {
      AddDmo(static_cast<int>(id - kFirstDmoPluginCommand));
      return TRUE;
    }
    if (id >= kFirstOwnEffectCommand && id <= kLastOwnEffectCommand) {
      AddOwnEffect(static_cast<int>(id - kFirstOwnEffectCommand));
      return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Nothing reaches the chain until the filter exists; a failed creation shows a message and the
// unfinished entry is discarded.
void EffectChainDialog::AddDirectX(int index) {
  const auto* info = directX ? directX->RecordAs<DxPluginInfo>(index) : nullptr;
  if (!info) return;
  auto entry = std::make_unique<ChainEntry>();
  const HRESULT result = CoCreateInstance(info->clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                          IID_IBaseFilter, entry->filter.ReleaseAndGetVoidAddressOf());
  if (result < 0 || !entry->filter) {
    AfxMessageBox(Load(kStringPluginLoadFailed).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  entry->name = info->name.empty() ? directX->Text(index) : info->name;
  entry->kind = ChainEntry::kDirectX;
  Append(std::move(entry));
}

// Creates the system's DMO wrapper filter and initializes it with the plug-in's class, so that a
// DMO can join the chain as an ordinary filter.
void EffectChainDialog::AddDmo(int index) {
  const auto* info = dmo ? dmo->RecordAs<DmoPluginEntry>(index) : nullptr;
  if (!info) return;
  auto entry = std::make_unique<ChainEntry>();
  HRESULT result = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                    IID_IBaseFilter, entry->filter.ReleaseAndGetVoidAddressOf());
  ComPtr<IDMOWrapperFilter> wrapper;
  if (result >= 0) result = entry->filter->QueryInterface(IID_IDMOWrapperFilter, wrapper.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = wrapper->Init(info->clsid, DMOCATEGORY_AUDIO_EFFECT);
  // A DMO that can't be made adds nothing, silently.
  if (result < 0) return;
  entry->name = info->name;
  entry->kind = ChainEntry::kDmo;
  entry->view.isDmo = true;
  // The filter's class is the wrapper's, so the DMO's own class id is kept beside it.
  entry->view.dmo = info->clsid;
  Append(std::move(entry));
}

// A VST entry holds a plug-in object in place of a filter; entry->filter stays null, and
// BuildChain and MakeProperties branch on the kind for that reason.
void EffectChainDialog::AddVst(int index) {
  const auto* info = vst ? vst->RecordAs<VstPluginEntry>(index) : nullptr;
  if (!info) return;
  auto entry = std::make_unique<ChainEntry>();
  if (VstPluginDialog::LoadPlugin(info->path, vstFolder.empty() ? VstPluginDialog::SettingsFolder() : vstFolder,
                                  &entry->plugin) < 0)
    return;
  entry->name = info->displayName;
  entry->kind = ChainEntry::kVst;
  Append(std::move(entry));
}

void EffectChainDialog::AddOwnEffect(int row) {
  const EffectTableEntry* info = EffectTable::GetEntry(row);
  if (!info || !OffersOwnEffect(info->commandId)) return;
  auto entry = std::make_unique<ChainEntry>();
  // The module that the object came from is kept in the entry's view along with the filter.
  const HRESULT result = CreateProgramDllObject(info->dll, info->clsid, IID_IBaseFilter,
                                                entry->filter.ReleaseAndGetVoidAddressOf(), &entry->view.module);
  if (result < 0 || !entry->filter) {
    AfxMessageBox(Load(kStringPluginLoadFailed).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  entry->name = info->displayName;
  entry->kind = ChainEntry::kOwn;
  Append(std::move(entry));
}

void EffectChainDialog::InsertItem(int index, const ChainEntry& entry) {
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = index;
  item.pszText = const_cast<char*>(entry.name.c_str());
  item.iImage = entry.kind;
  // The row points at the entry itself. Entries are held by unique_ptr, so the address stays valid
  // when entries_ grows or is reordered.
  item.lParam = reinterpret_cast<LPARAM>(&entry);
  ::SendMessage(GetDlgItemHwnd(kList), LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
}

// The common end of all the Add methods. It takes ownership, adds the row, selects it and creates
// its properties window hidden, then restarts the preview if one is running.
void EffectChainDialog::Append(std::unique_ptr<ChainEntry> entry) {
  // Borrowed, not counted: entry->filter holds the reference, and Remove clears this pointer
  // before releasing it.
  entry->view.filter = entry->filter.Get();
  entry->view.name = entry->name;
  const int index = EntryCount();
  entries_.push_back(std::move(entry));
  InsertItem(index, *entries_.back());
  Select(index);
  UpdateButtons();
  if (ChainEntry* selected = Entry(Selected()); selected && !selected->HasProperties())
    MakeProperties(*selected, selected->kind == ChainEntry::kOwn);
  ::SetFocus(m_hWnd);
  RefreshPreview(false);
}

// Creates the window that suits the entry's kind without showing it. If that fails the object is
// dropped, so OnProperties finds no window and returns.
void EffectChainDialog::MakeProperties(ChainEntry& entry, bool presetsEditable) {
  if (entry.kind == ChainEntry::kVst) {
    entry.vst = std::make_unique<VstPluginDialog>();
    if (entry.vst->ShowAsChainProperties(this, &entry.view, entry.plugin, SW_HIDE) < 0) entry.vst.reset();
    return;
  }
  entry.host = std::make_unique<PluginHostDialog>();
  entry.host->presetsEditable = presetsEditable;
  if (entry.host->ShowAsChainProperties(this, &entry.view, SW_HIDE) < 0) entry.host.reset();
}

void EffectChainDialog::OnProperties() {
  ChainEntry* entry = Entry(Selected());
  if (!entry) return;
  if (!entry->HasProperties()) MakeProperties(*entry, false);
  // An entry has one or the other: VST plug-ins use vst, all other kinds use host.
  CWnd* window = entry->vst ? static_cast<CWnd*>(entry->vst.get()) : entry->host.get();
  if (!window || !window->m_hWnd) return;
  window->ShowWindow(SW_SHOW);
  window->SetActiveWindow();
}

// Takes the entry out of entries_ and the list view first, then dismantles it: properties window,
// filter, and last the entry itself. A preview that uses the filter must already be stopped, as
// OnDelete does. The window checks allow it to run after the dialog is gone.
void EffectChainDialog::Remove(int index) {
  if (index < 0 || index >= EntryCount()) return;
  std::unique_ptr<ChainEntry> entry = std::move(entries_[static_cast<size_t>(index)]);
  entries_.erase(entries_.begin() + index);
  if (m_hWnd) ::SendMessage(GetDlgItemHwnd(kList), LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
  if (entry->vst) {
    if (entry->vst->m_hWnd) entry->vst->DestroyWindow();
    entry->vst.reset();
  }
  if (entry->host) {
    entry->host->DestroyProperties();
    entry->host.reset();
  }
  // Both filter pointers are cleared while entry->view still holds the module, so the filter's
  // code is still loaded when it is released.
  entry->view.filter = nullptr;
  entry->filter = nullptr;
  // The plug-in's library goes with its last owner (its properties window had one too).
  entry.reset();
  // The selection stays at the same position, or moves to the new last row: removing row 2 of
  // three selects row 1.
  if (m_hWnd && EntryCount() > 0) Select(std::min(index, EntryCount() - 1));
  if (m_hWnd) UpdateButtons();
}

void EffectChainDialog::RemoveAll() {
  while (!entries_.empty()) Remove(0);
  if (m_hWnd) ::SendMessage(GetDlgItemHwnd(kList), LVM_DELETEALLITEMS, 0, 0);
}

void EffectChainDialog::HideProperties() {
  for (const auto& entry : entries_) {
    if (entry->vst && entry->vst->m_hWnd) entry->vst->ShowWindow(SW_HIDE);
    if (entry->host && entry->host->m_hWnd) entry->host->ShowWindow(SW_HIDE);
  }
}

// The target is the position after removal: in A, B, C, moving 0 to 1 gives B, A, C. Out-of-range
// targets are ignored, so OnUp on the first row, OnDown on the last and either without a selection
// do nothing.
void EffectChainDialog::Move(int from, int to) {
  if (from < 0 || from >= EntryCount() || to < 0 || to >= EntryCount() || from == to) return;
  std::unique_ptr<ChainEntry> entry = std::move(entries_[static_cast<size_t>(from)]);
  entries_.erase(entries_.begin() + from);
  ::SendMessage(GetDlgItemHwnd(kList), LVM_DELETEITEM, static_cast<WPARAM>(from), 0);
  entries_.insert(entries_.begin() + to, std::move(entry));
  // The row is inserted afresh with the same entry pointer, which keeps list and entries_ in step.
  InsertItem(to, *entries_[static_cast<size_t>(to)]);
  Select(to);
  UpdateButtons();
  RefreshPreview(false);
}

void EffectChainDialog::OnUp() { Move(Selected(), Selected() - 1); }
void EffectChainDialog::OnDown() { Move(Selected(), Selected() + 1); }

void EffectChainDialog::OnDelete() {
  const int index = Selected();
  if (index < 0) return;
  // Remembered because the preview is stopped below; RefreshPreview could no longer tell that it
  // had been running, so it is told to restart.
  const bool running = worker_ && !worker_->IsStopped();
  if (running) {
    // The graph must let go of the entry's filter before it goes.
    worker_->StopGraph(0);
    worker_->PumpUntilStopped();
    StopPreviewAndSettle(*worker_);
  }
  Remove(index);
  if (running) RefreshPreview(true);
}

void EffectChainDialog::UpdateButtons() {
  const bool any = EntryCount() > 0;
  // During a preview EnableEditing has switched these two off, and a change of selection must not
  // switch them back on.
  if (!IsPreviewing()) {
    ::EnableWindow(GetDlgItemHwnd(IDOK), any);
    ::EnableWindow(GetDlgItemHwnd(kNewWindow), any);
  }
  ::EnableWindow(GetDlgItemHwnd(kProperties), Selected() >= 0);
}

// Locks the chain while a preview plays. OK and New Window also need at least one entry, so
// enabling doesn't light them for an empty chain.
void EffectChainDialog::EnableEditing(bool enable) {
  EnableControls(m_hWnd, {kUp, kDown, kDelete, kAdd}, enable);
  ::EnableWindow(GetDlgItemHwnd(IDCANCEL), enable);
  const bool any = EntryCount() > 0;
  ::EnableWindow(GetDlgItemHwnd(IDOK), enable && any);
  ::EnableWindow(GetDlgItemHwnd(kNewWindow), enable && any);
}

// Loads the worker with the chain in list order. Bypass applies to the preview only: a render
// takes every entry, whatever the switches say. On an error the chain may be partly filled, so
// callers don't start a job.
HRESULT EffectChainDialog::BuildChain(bool preview) {
  worker_->ClearChain();
  // "OFF" previews the selection as it is.
  if (preview && ::IsDlgButtonChecked(m_hWnd, kOff) == BST_CHECKED) return S_OK;
  for (const auto& entry : entries_) {
    if (preview && entry->Bypassed()) continue;
    const HRESULT result = entry->kind == ChainEntry::kVst ? worker_->AddVstEffect(entry->plugin)
                                                           : worker_->AddEffectFilter(entry->filter.Get(), 0);
    if (result < 0) return result;
  }
  return S_OK;
}

// Rebuilds the preview after a change to the chain. With restart false it acts only on a running
// preview; with true it also starts one that the caller has just stopped.
void EffectChainDialog::RefreshPreview(bool restart) {
  if (!worker_ || !m_hWnd) return;
  const bool running = !worker_->IsStopped();
  if (running) StopPreviewAndSettle(*worker_);
  if (!running && !restart) return;
  worker_->DisconnectChain();
  // If the preview can't resume, the caption and buttons return to the idle state; otherwise the
  // dialog would still count as previewing.
  if (BuildChain(true) < 0 || RunJobAndWait(*worker_, kJobPreview, worker_->ProgressWindow(), false) < 0) {
    ::SetWindowText(GetDlgItemHwnd(kPreview), Load(kStringPreview).c_str());
    EnableEditing(true);
  }
}

void EffectChainDialog::OnPreview() {
  if (!worker_) return;
  if (!CanStartPreview(length_)) return;
  HWND preview = GetDlgItemHwnd(kPreview);
  // The same button stops a running preview.
  if (IsPreviewing()) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    StopPreviewAndSettle(*worker_);
    SetCursor(old);
    ::SetWindowText(preview, Load(kStringPreview).c_str());
    EnableEditing(true);
    return;
  }
  // The state is switched before the start, and undone below if building the chain or starting the
  // job fails.
  EnableEditing(false);
  ::SetWindowText(preview, Load(kStringStop).c_str());
  worker_->DisconnectChain();
  HRESULT result = BuildChain(true);
  if (result >= 0) result = RunJobAndWait(*worker_, kJobPreview, m_hWnd, false);
  if (result < 0) {
    ::SetWindowText(preview, Load(kStringPreview).c_str());
    EnableEditing(true);
  }
}

void EffectChainDialog::OnBypass() { RefreshPreview(false); }

// Renders the chain into the document's own tracks. The preview is stopped and the chain rebuilt
// without bypass first. On failure the dialog stays open with its entries, so the user can change
// the chain and try again.
void EffectChainDialog::OnOK() {
  if (EntryCount() == 0) {
    OnCancel();
    return;
  }
  EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  StopPreviewAndSettle(*worker_);
  worker_->DisconnectChain();
  HRESULT result = BuildChain(false);
  if (result >= 0) {
    // Only this render is given the document's history; OnNewWindow passes none.
    worker_->SetEditHistory(document_ ? document_->GetHistory() : nullptr);
    worker_->SetMultiTrack(multitrack_);
    worker_->SetDocument(document_);
    result = RunJobAndWait(*worker_, kJobRenderTracks, main_, true);
  }
  // Set only after success, so a failed render doesn't mark the document as changed here.
  if (result >= 0 && document_) document_->SetModifiedFlag(TRUE);
  ::EnableWindow(m_hWnd, TRUE);
  if (result < 0) {
    worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
    EffectServices().CloseProgress();
    EffectServices().ReportError(result, Load(kStringPlugin).c_str(), MB_ICONWARNING);
    return;
  }
  worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
  HideProperties();
  // The entries go before the dialog ends, while its list view and properties windows still exist.
  RemoveAll();
  worker_->ClearChain();
  EffectServices().CloseProgress();
  EndDialog(IDOK);
}

// Renders the selection into a new document. Building and waiting follow OnOK, but the result is
// opened through OpenRenderedDocument, or given up through AbandonRenderedDocument when the job
// fails.
void EffectChainDialog::OnNewWindow() {
  if (EntryCount() == 0) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  StopPreviewAndSettle(*worker_);
  worker_->DisconnectChain();
  HRESULT result = BuildChain(false);
  if (result >= 0) {
    worker_->SetMultiTrack(multitrack_);
    worker_->SetDocument(document_);
    result = RunJobAndWait(*worker_, kJobRenderSelection, main_, true);
  }
  SetCursor(old);
  if (result < 0) {
    ::EnableWindow(m_hWnd, TRUE);
    AbandonRenderedDocument(*worker_);
    EffectServices().ReportError(result, Load(kStringPlugin).c_str(), MB_ICONWARNING);
    return;
  }
  HideProperties();
  result = OpenRenderedDocument(*worker_, document_);
  ::EnableWindow(m_hWnd, TRUE);
  // If the new document can't be opened, the dialog and its chain stay as they are.
  if (result < 0) return;
  RemoveAll();
  worker_->ClearChain();
  EndDialog(IDOK);
}

void EffectChainDialog::OnCancel() {
  // The preview has to end before RemoveAll releases the filters that it plays through.
  if (worker_) StopPreviewAndSettle(*worker_);
  RemoveAll();
  if (worker_) worker_->ClearChain();
  EndDialog(IDCANCEL);
}

// Calls OnCancel directly, so the window can also be closed during a preview, when the Cancel
// button is disabled.
LRESULT EffectChainDialog::OnClose(WPARAM, LPARAM) {
  OnCancel();
  return 0;
}

void EffectChainDialog::OnHelp() { EffectServices().OpenHelpTopic(kHelpTopic); }

// Opens the menu under the button's lower left corner. The choice comes back as a WM_COMMAND to
// this dialog and is handled in OnCommand.
void EffectChainDialog::OnAdd() {
  if (!addMenu_) return;
  RECT rect{};
  ::GetWindowRect(GetDlgItemHwnd(kAdd), &rect);
  ::TrackPopupMenu(addMenu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, rect.left, rect.bottom, 0, m_hWnd, nullptr);
}

BOOL EffectChainDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->idFrom == kList) {
    // Also fires when Select changes rows in code, so the buttons follow either way.
    if (header->code == LVN_ITEMCHANGED) UpdateButtons();
    if (header->code == NM_DBLCLK) OnProperties();
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// The worker reports a failure by message, with the HRESULT in lParam. The caption and buttons are
// reset here because no call in this dialog is left waiting for that result.
LRESULT EffectChainDialog::OnWorkerFailure(WPARAM, LPARAM lParam) {
  ShowPreviewFailure(static_cast<HRESULT>(lParam));
  ::SetWindowText(GetDlgItemHwnd(kPreview), Load(kStringPreview).c_str());
  EnableEditing(true);
  return 0;
}
