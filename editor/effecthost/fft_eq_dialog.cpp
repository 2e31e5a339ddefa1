/*
 * Hosts an equaliser filter in a resizable dialog: it loads the filter, has a worker analyse the
 * first selected track, then shows the filter's property page beside controls for preview,
 * analysis and rendering. Long work follows one pattern: set up the worker, send or post a
 * command, wait for it to be ready, then read its result where one is needed. Settings are read
 * from the filter and written back as a whole structure. Changes that need a new analysis save the
 * old one first, so that a failure can return to it. Run sets the order of the whole session and
 * ends it by stopping the graph and destroying the worker.
 */
#include "editor/effecthost/fft_eq_dialog.h"

#include <strings.h>

#include <cstring>
#include <sstream>

#include "com/task_memory.h"
#include "editor/document/amplitude_dialog.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_preview_worker.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/fft_settings_dialog.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/resource_text.h"
#include "effects/interfaces/fft_eq_params.h"
#include "engine/core/engine_exports.h"
#include "engine/core/track_interfaces.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/window_functions.h"
#include "user/messages.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringFailedToLoad = 20263;
constexpr UINT kStringPreview = 20369;
constexpr UINT kStringStop = 20370;
// The position in this table is the channel number, both when the track list is built and when an
// entry is parsed. The names must hold no space or dash, because the parser splits there.
constexpr const char* kChannelNames[] = {"L", "R", "C", "LFE", "Ls", "Rs"};

std::string Load(UINT id) { return ResourceText().Load(id); }

// The controls the size handler moves, and how: right only, right and down, or growing.
enum class Move { kRight, kRightDown, kGrow };
struct LayoutKey {
  UINT id;
  Move move;
};
// The rectangles these rules apply to are recorded when the dialog opens; a control that isn't
// listed keeps its place when the size changes.
constexpr LayoutKey kLayout[] = {
    {IDOK, Move::kRight},
    {IDCANCEL, Move::kRight},
    {FftEqDialog::kPreview, Move::kRight},
    {FftEqDialog::kReset, Move::kRight},
    {FftEqDialog::kHelp, Move::kRight},
    {FftEqDialog::kNewWindow, Move::kRight},
    {FftEqDialog::kSettings, Move::kRightDown},
    {FftEqDialog::kRange, Move::kRightDown},
    {FftEqDialog::kTracks, Move::kRightDown},
    {FftEqDialog::kAxis, Move::kRightDown},
    {FftEqDialog::kLog, Move::kRightDown},
    {FftEqDialog::kLinear, Move::kRightDown},
    {FftEqDialog::kFrame, Move::kGrow},
};

// Handles what is in the message queue and returns without blocking, so that windows stay
// responsive during a wait.
void Pump() {
  MSG message;
  while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessage(&message);
  }
}

// Waits for the worker's ready event in 100 ms steps, answering messages between them.
void WaitPumping(HANDLE ready) {
  while (WaitForSingleObject(ready, 100) != WAIT_OBJECT_0) Pump();
}

}  // namespace

BEGIN_MESSAGE_MAP(FftEqDialog, SkinnedEffectDialog)
ON_BN_CLICKED(kPreview, OnPreview)
ON_BN_CLICKED(kNewWindow, OnNewWindow)
ON_BN_CLICKED(kReset, OnReset)
ON_BN_CLICKED(kHelp, OnHelp)
ON_BN_CLICKED(kSettings, OnSettings)
ON_BN_CLICKED(kRange, OnRange)
ON_BN_CLICKED(kLog, OnLog)
ON_BN_CLICKED(kLinear, OnLinear)
ON_CBN_SELCHANGE(kTracks, OnTrackChange)
ON_MESSAGE(WM_SIZE, OnSize)
END_MESSAGE_MAP()

FftEqDialog::FftEqDialog(CWnd* parent) : SkinnedEffectDialog(kTemplate, parent) {}

FftEqDialog::~FftEqDialog() = default;

// Windows gives the same number to every caller that registers the same string, so a page from
// another library can recognise the message without sharing a constant.
UINT FftEqDialog::ButtonMessage() {
  static const UINT message = RegisterWindowMessage("WM_FFTEQ_BUTTONDOWN");
  return message;
}

// The pointer handed out isn't counted: callers must not release it or keep it longer than
// filter_. It is null without a filter or when the filter lacks the interface.
IFftEqParams* FftEqDialog::Params() const {
  IFftEqParams* params = nullptr;
  if (filter_ && filter_->QueryInterface(IID_IFftEqParams, reinterpret_cast<void**>(&params)) >= 0) params->Release();
  return params;  // the filter keeps it alive
}

// Track numbers are shown from 1. The pairs {0, 1} and {2, 2} give "TRACK 1", "TRACK 3 - L" and
// "TRACK 3 - R". A track with no channels gets no entry, and channels beyond the six names are
// left out.
std::vector<std::string> FftEqDialog::TrackEntries(const std::vector<std::pair<LONG, WORD>>& tracks) {
  std::vector<std::string> entries;
  for (const auto& [track, channels] : tracks) {
    if (channels == 1) {
      entries.push_back("TRACK " + std::to_string(track + 1));
      continue;
    }
    for (WORD c = 0; c < channels && c < 6; ++c)
      entries.push_back("TRACK " + std::to_string(track + 1) + " - " + kChannelNames[c]);
  }
  return entries;
}

// Reverses TrackEntries: "TRACK 3 - R" splits into TRACK, 3 and R, which gives track 2 and channel
// 1. An entry without a channel name means channel 0. Text that isn't a number converts to 0, so
// the track becomes -1 and the entry is refused.
bool FftEqDialog::ParseTrackEntry(const std::string& entry, LONG* track, LONG* channel) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : entry) {
    if (c == ' ' || c == '-') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (strcasecmp(tokens[i].c_str(), "TRACK") != 0) continue;
    *track = std::atol(tokens[i + 1].c_str()) - 1;
    *channel = 0;
    if (i + 2 < tokens.size()) {
      for (LONG c = 0; c < 6; ++c) {
        if (strcasecmp(tokens[i + 2].c_str(), kChannelNames[c]) == 0) *channel = c;
      }
    }
    return *track >= 0;
  }
  return false;
}

// The result is that of the setup and the first analysis; it doesn't tell whether the user chose
// OK or Cancel.
HRESULT FftEqDialog::Run(const EffectTableEntry& row, CQnMultiTrackDoc* document, HWND mainWindow) {
  commandId_ = static_cast<LONG>(row.commandId);
  clsid_ = row.clsid;
  name_ = row.displayName;
  dll_ = row.dll;
  document_ = document;
  main_ = mainWindow;
  multitrack_ = document ? document->GetMultiTrack() : nullptr;
  if (!multitrack_) return E_POINTER;
  worker_ = std::make_unique<EffectPreviewWorker>();
  HRESULT result = worker_->Start();
  if (result < 0) {
    worker_.reset();
    return result;
  }
  // The module is kept along with the filter because the property page is later loaded from it.
  result = CreateProgramDllObject(dll_.c_str(), clsid_, IID_IBaseFilter, filter_.ReleaseAndGetVoidAddressOf(), &module_);
  if (result < 0) {
    worker_.reset();
    AfxMessageBox(Load(kStringFailedToLoad).c_str(), MB_OK | MB_ICONERROR);
    return result;
  }
  worker_->SetEffect(filter_.Get());
  LoadStreamPreset(filter_.Get(), kUntitledPreset);
  ComPtr<IMultiTrackSelection> selection;
  multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  LONG count = 0;
  multitrack_->GetTrackCount(&count);
  // Stops at the first selected track, which becomes the one analysed and the one preselected in
  // the track list.
  for (LONG t = 0; t < count && selection && firstTrack_ < 0; ++t) {
    LONG selected = 0;
    if (selection->IsSelected(t, &selected) >= 0 && selected) firstTrack_ = t;
  }
  // The worker must know the multitrack, the track and the channel before it is told to learn.
  worker_->StopGraph(0);
  worker_->SetMultiTrack(multitrack_);
  worker_->SetAnalysisTrack(firstTrack_);
  worker_->SetAnalysisChannel(0);
  worker_->SendLearn(main_);
  worker_->ReportProgress(kNoticeOpen, nullptr, 0, 0);
  worker_->WaitReady();
  result = worker_->Result();
  if (result < 0) {
    worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
    // Without an analysis the dialog isn't shown, and the filter is released here.
    filter_ = nullptr;
  } else {
    worker_->ReportProgress(kNoticeFinished, nullptr, 0, 0);
    DoModal();
  }
  worker_->StopGraph(0);
  worker_.reset();
  return result;
}

BOOL FftEqDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowText(m_hWnd, name_.c_str());
  ::GetClientRect(m_hWnd, &client_);
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  // The size at opening is also the smallest the user can drag the window to. It is the outer
  // size, frame included, as WM_GETMINMAXINFO expects.
  minimum_ = SIZE{window.right - window.left, window.bottom - window.top};
  // OnSize works from these opening rectangles, so they have to be recorded before anything is
  // moved.
  for (const LayoutKey& key : kLayout) layout_[key.id] = ControlRect(m_hWnd, key.id);
  if (document_ && document_->GetSurroundFlag()) ::EnableWindow(GetDlgItemHwnd(kPreview), FALSE);

  std::vector<std::pair<LONG, WORD>> tracks;
  ComPtr<IMultiTrackSelection> selection;
  multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  LONG count = 0, firstEntry = -1, entries = 0;
  multitrack_->GetTrackCount(&count);
  for (LONG t = 0; t < count && selection; ++t) {
    LONG selected = 0;
    if (selection->IsSelected(t, &selected) < 0 || !selected) continue;
    ComPtr<ITrack> track;
    WORD channels = 0;
    if (multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) >= 0) track->GetChannels(&channels);
    if (t == firstTrack_) firstEntry = entries;
    // This count has to follow the same rule as TrackEntries, one entry for mono and at most six
    // otherwise, or firstEntry would select the wrong line of the list.
    entries += channels == 1 ? 1 : std::min<WORD>(channels, 6);
    tracks.emplace_back(t, channels);
  }
  HWND combo = GetDlgItemHwnd(kTracks);
  for (const std::string& entry : TrackEntries(tracks))
    ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(firstEntry < 0 ? 0 : firstEntry), 0);

  LoadStreamPreset(filter_.Get(), kUntitledPreset);
  FftEqSettings settings{};
  if (IFftEqParams* params = Params(); params && params->GetParams(&settings) >= 0) {
    if (settings.linearScale == 0) ::CheckRadioButton(m_hWnd, kLog, kLinear, kLog);
    if (settings.linearScale == 1) ::CheckRadioButton(m_hWnd, kLog, kLinear, kLinear);
  }
  // The first page only, from the effect's own library; without it the dialog shows no page.
  if (pages_.LoadPages(filter_.Get(), module_, nullptr, true) >= 0 && pages_.Count() > 0)
    pages_.Show(0, m_hWnd, ControlRect(m_hWnd, kFrame));
  skin_.Attach(this, false);
  return TRUE;
}

// EnumChildWindows also visits children of children, so the controls inside the property page get
// the code too. SendMessage returns after each window has handled it, so they have all reacted
// before the caller goes on.
void FftEqDialog::SendButton(LPARAM code) {
  struct Send {
    static BOOL CALLBACK Each(HWND window, LPARAM code) {
      ::SendMessage(window, ButtonMessage(), 0, code);
      return TRUE;
    }
  };
  ::EnumChildWindows(m_hWnd, &Send::Each, code);
}

// Reaches the page through window messages alone: it looks in every descendant for the curve
// control and sends it a double click at its centre, (100, 50) for a client area of 200 by 100.
// Windows without that control are passed over.
void FftEqDialog::ResetPage() {
  struct Reset {
    static BOOL CALLBACK Each(HWND window, LPARAM) {
      HWND curve = ::GetDlgItem(window, kCurveControl);
      if (!curve) return TRUE;
      RECT client{};
      ::GetClientRect(curve, &client);
      ::SendMessage(curve, WM_LBUTTONDBLCLK, 0, MAKELPARAM(client.right / 2, client.bottom / 2));
      return TRUE;
    }
  };
  ::EnumChildWindows(m_hWnd, &Reset::Each, 0);
}

void FftEqDialog::EnableChildren(bool enable) {
  struct Enable {
    static BOOL CALLBACK Each(HWND window, LPARAM on) {
      ::EnableWindow(window, static_cast<BOOL>(on));
      return TRUE;
    }
  };
  ::EnumChildWindows(m_hWnd, &Enable::Each, enable ? TRUE : FALSE);
}

// The preview button is left out on purpose: during a preview it is the Stop button and must stay
// clickable.
void FftEqDialog::SetPreviewControls(bool enable) {
  EnableControls(m_hWnd, {IDOK, IDCANCEL, kNewWindow, kReset, kHelp, kSettings, kRange, kTracks, kLog, kLinear}, enable);
}

// The button's caption is the state: while it reads as the stop text, a click ends the running
// preview. That second click arrives nested inside the first call, which is still pumping messages
// in its wait, so two calls of this method are active at that moment.
void FftEqDialog::OnPreview() {
  HWND preview = GetDlgItemHwnd(kPreview);
  char text[64] = {};
  ::GetWindowText(preview, text, sizeof(text));
  if (Load(kStringStop) == text) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    worker_->StopGraph(0);
    SetCursor(old);
    return;  // the preview's own wait below restores the controls
  }
  SendButton(kPreviewStarts);
  ::SetWindowText(preview, Load(kStringStop).c_str());
  SetPreviewControls(false);
  worker_->PostPreview(m_hWnd);
  // The wait has to pump messages; otherwise the click on Stop would stay in the queue until the
  // preview ended by itself.
  WaitPumping(worker_->ReadyEvent());
  ::SetWindowText(preview, Load(kStringPreview).c_str());
  SetPreviewControls(true);
  SendButton(kPreviewEnded);
}

// Renders through the worker, either into the tracks (OK) or into files that open as a new
// document. A negative result tells the caller to leave the dialog open.
HRESULT FftEqDialog::Process(bool newWindow) {
  SendButton(kProcessing);
  EffectServices().OpenProgress(this);
  EnableChildren(false);
  worker_->StopGraph(0);
  // The history, the multitrack and the document must be with the worker before the command is
  // sent.
  worker_->SetEditHistory(document_ ? document_->GetHistory() : nullptr);
  worker_->SetMultiTrack(multitrack_);
  worker_->SetDocument(document_);
  if (newWindow) {
    worker_->SendRenderSelection(main_);
  } else {
    worker_->SendApply(main_);
  }
  worker_->ReportProgress(kNoticeOpen, nullptr, 0, 0);
  worker_->WaitReady();
  HRESULT result = worker_->Result();
  const std::string caption = Load(21017);
  // The two modes part here. A failed render for a new window cleans up completely, discards the
  // files written so far and returns. A failed apply just tells the page and falls through to the
  // common ending, where the error is reported once the progress window is closed.
  if (result < 0) {
    if (newWindow) {
      EffectServices().ReportError(result, caption.c_str(), MB_ICONWARNING);
      worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
      EffectServices().CloseProgress();
      EnableChildren(true);
      SendButton(kProcessingFailed);
      DiscardWriterFiles(worker_->Sink());
      return result;
    }
    SendButton(kProcessingFailed);
  } else if (!newWindow && document_) {
    document_->SetModifiedFlag(TRUE);
  }
  // The worker has finished writing by now, so its files can be taken from the sink and opened. A
  // failure in either step turns the result negative and so keeps the dialog open.
  if (newWindow) {
    ComPtr<IEnumStreamInstance> list;
    result = TakeWriterFiles(worker_->Sink(), list.ReleaseAndGetAddressOf());
    if (result >= 0) result = OpenWriterResultInNewDocument(worker_->Sink(), list.Get(), document_ ? document_->GetBitsPerSample() : 0);
  }
  EnableChildren(true);
  worker_->ReportProgress(result < 0 ? kNoticeFailed : kNoticeFinished, nullptr, result < 0 ? 0 : 100, 0);
  EffectServices().CloseProgress();
  // An apply stores the current settings even when it failed, a new window just when it succeeded.
  if (!newWindow || result >= 0) SaveStreamPreset(filter_.Get(), kUntitledPreset);
  if (result < 0 && !newWindow) EffectServices().ReportError(result, caption.c_str(), MB_ICONWARNING);
  return result;
}

void FftEqDialog::OnOK() {
  if (Process(false) >= 0) EndDialog(IDOK);
}

void FftEqDialog::OnNewWindow() {
  if (Process(true) >= 0) EndDialog(IDOK);
}

// The page's windows are told first, while they still exist.
void FftEqDialog::OnCancel() {
  SendButton(kCancelPressed);
  EndDialog(IDCANCEL);
}

void FftEqDialog::OnReset() { ResetPage(); }

void FftEqDialog::OnHelp() { EffectServices().OpenHelpTopic(kHelpTopic); }

// Callers must have checked Params, called SaveAnalyzer and set the new settings already;
// `previous` holds the settings from before that change.
HRESULT FftEqDialog::Reanalyse(const FftEqSettings& previous) {
  IFftEqParams* params = Params();
  // The wait below dispatches messages, so the controls are disabled first; otherwise a click
  // could start a second command while this one runs.
  EnableChildren(false);
  EffectServices().OpenProgress(this);
  worker_->SendLearn(main_);
  worker_->ReportProgress(kNoticeOpen, nullptr, 0, 0);
  WaitPumping(worker_->ReadyEvent());
  const HRESULT result = worker_->Result();
  if (result < 0) {
    // Back to the analysis and the settings from before.
    params->RestoreAnalyzer(1);
    params->SetParams(&previous);
    worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
  } else {
    params->RestoreAnalyzer(0);
    worker_->ReportProgress(kNoticeFinished, nullptr, 0, 0);
  }
  EffectServices().CloseProgress();
  EnableChildren(true);
  // Done after both outcomes, since the scale and the data behind the curve may have changed or
  // been put back.
  ResetPage();
  return result;
}

void FftEqDialog::OnSettings() {
  IFftEqParams* params = Params();
  if (!params) return;
  FftEqSettings settings{};
  params->GetParams(&settings);
  FftSettingsDialog ask(this);
  ask.fftSize = settings.fftSize;
  ask.overlap = settings.overlapSize;
  ask.window = settings.windowType;
  if (ask.DoModal() != IDOK) return;
  // The copy must be taken before the fields change, and the analysis saved before SetParams, or a
  // failed run would have nothing to return to.
  const FftEqSettings previous = settings;
  params->SaveAnalyzer();
  settings.fftSize = ask.fftSize;
  settings.windowType = ask.window;
  settings.overlapSize = ask.overlap;
  params->SetParams(&settings);
  Reanalyse(previous);
}

// The level limits need no new analysis, so the settings are written and the page is reset without
// the worker.
void FftEqDialog::OnRange() {
  IFftEqParams* params = Params();
  if (!params) return;
  FftEqSettings settings{};
  params->GetParams(&settings);
  EffectAmplitudeDialog ask(this, document_ ? document_->GetHost() : nullptr);
  ask.maximum = settings.levelMax;
  ask.minimum = settings.levelMin;
  if (ask.DoModal() != IDOK) return;
  settings.levelMax = ask.maximum;
  settings.levelMin = ask.minimum;
  params->SetParams(&settings);
  ResetPage();
}

void FftEqDialog::OnTrackChange() {
  IFftEqParams* params = Params();
  HWND combo = GetDlgItemHwnd(kTracks);
  const LRESULT at = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
  char text[64] = {};
  // CB_GETCURSEL returns -1 when nothing is selected.
  if (!params || at < 0) return;
  ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  // CB_GETLBTEXT takes no buffer size, so the 64 bytes rely on short entries: the longest
  // TrackEntries builds is 22 characters, with a ten-digit number and "LFE".
  LONG track = 0, channel = 0;
  if (!ParseTrackEntry(text, &track, &channel)) return;
  // The worker and the filter each keep the channel, so both are told before the new analysis
  // starts.
  worker_->SetAnalysisTrack(track);
  worker_->SetAnalysisChannel(channel);
  FftEqSettings settings{};
  params->GetParams(&settings);
  const FftEqSettings previous = settings;
  settings.channel = channel;
  params->SaveAnalyzer();
  params->SetParams(&settings);
  Reanalyse(previous);
}

// Reads all the settings first so that changing the scale leaves the others as they are. The
// values 0 and 1 match the radio buttons set when the dialog opens.
void FftEqDialog::OnLog() {
  if (IFftEqParams* params = Params()) {
    FftEqSettings settings{};
    params->GetParams(&settings);
    settings.linearScale = 0;
    params->SetParams(&settings);
    ResetPage();
  }
}

void FftEqDialog::OnLinear() {
  if (IFftEqParams* params = Params()) {
    FftEqSettings settings{};
    params->GetParams(&settings);
    settings.linearScale = 1;
    params->SetParams(&settings);
    ResetPage();
  }
}

// Sizes that arrive before the layout is recorded or after it is cleared are ignored. The offsets
// are measured from the opening size, not the last one, so repeated resizing adds no drift: from
// 600 by 400 to 700 by 450, dx is 100 and dy is 50, OK moves 100 to the right and the frame grows
// by both.
LRESULT FftEqDialog::OnSize(WPARAM, LPARAM) {
  if (layout_.empty()) return 0;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const int dx = (client.right - client.left) - (client_.right - client_.left);
  const int dy = (client.bottom - client.top) - (client_.bottom - client_.top);
  for (const LayoutKey& key : kLayout) {
    const RECT& r = layout_[key.id];
    HWND control = GetDlgItemHwnd(static_cast<int>(key.id));
    switch (key.move) {
      case Move::kRight:
        ::MoveWindow(control, r.left + dx, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        break;
      case Move::kRightDown:
        ::MoveWindow(control, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, FALSE);
        break;
      case Move::kGrow:
        ::MoveWindow(control, r.left, r.top, r.right - r.left + dx, r.bottom - r.top + dy, FALSE);
        break;
    }
  }
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  // The page follows the frame, so its rectangle is read after the loop has resized the frame.
  if (IPropertyPage* page = pages_.Page(0)) {
    const RECT frame = ControlRect(m_hWnd, kFrame);
    page->Move(&frame);
    page->Show(SW_SHOW);
  }
  return 0;
}

// An empty layout makes OnSize return at once, so a late size message moves nothing.
void FftEqDialog::OnDestroyDialog() { layout_.clear(); }

BOOL FftEqDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // minimum_ is set while the dialog initialises; until then the base class answers the message.
  if (message == WM_GETMINMAXINFO && minimum_.cx > 0) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize.x = minimum_.cx;
    info->ptMinTrackSize.y = minimum_.cy;
    *result = 0;
    return TRUE;
  }
  return SkinnedEffectDialog::OnWndMsg(message, wParam, lParam, result);
}
