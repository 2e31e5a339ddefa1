/*
 * Runs a sound generator's dialog: Run creates the generator and its worker, hands the worker the
 * track and document, and takes both down again after the modal loop. The length is held as a
 * sample count, and the edit field is only a rounded view of it in the current unit. The field's
 * modify flag decides which of the two counts, so each place that rewrites the text also clears
 * the flag. Preview and OK both push the length into the generator first and then leave the work
 * to the worker; Preview keeps pumping messages while it waits, whereas OK disables the dialog.
 */
#include "editor/effecthost/generator_dialog.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "com/task_memory.h"
#include "common/format/audio_format.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/generator_worker.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/resource_text.h"
#include "effects/interfaces/fm_tone_params.h"
#include "effects/interfaces/noise_generator_params.h"
#include "effects/interfaces/silence_generator_params.h"
#include "effects/interfaces/tone_generator_params.h"
#include "engine/core/track_interfaces.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/controls.h"
#include "ui/window_functions.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringFailedToLoad = 20263;
constexpr UINT kStringPreview = 20369;
constexpr UINT kStringStop = 20370;
// First of three consecutive strings for the unit list, in the order of LengthUnit, because the
// combo position is used as the unit.
constexpr UINT kStringSeconds = 10005;
constexpr HRESULT kNoPlaybackDevice = static_cast<HRESULT>(0x83E80450u);
// OnOK closes the progress window on this result without showing an error.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);

std::string Load(UINT id) { return ResourceText().Load(id); }

// Each generator has its own parameter interface with a SetLength, so the interface type is the
// only thing that varies. A generator without that interface returns the query's failure.
template <typename Params>
HRESULT SetLengthThrough(IBaseFilter* generator, int64_t length) {
  ComPtr<Params> params;
  const HRESULT result = generator->QueryInterface(vs::com::IidOf<Params>(), params.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  return params->SetLength(length);
}

}  // namespace

BEGIN_MESSAGE_MAP(GeneratorDialog, SkinnedEffectDialog)
ON_BN_CLICKED(kPreview, OnPreview)
ON_BN_CLICKED(kHelp, OnHelp)
ON_CBN_SELCHANGE(kUnit, OnSelchangeUnit)
ON_EN_KILLFOCUS(kLength, OnKillfocusLength)
ON_NOTIFY(TCN_SELCHANGE, kTab, OnSelchangeTab)
END_MESSAGE_MAP()

GeneratorDialog::GeneratorDialog(CWnd* parent) : SkinnedEffectDialog(kTemplate, parent) {}

// Defined here because the header only forward-declares GeneratorWorker, and the unique_ptr needs
// the complete type to delete it.
GeneratorDialog::~GeneratorDialog() = default;

// Times pass through 100-nanosecond units: 1.5 seconds and 1500 milliseconds both become
// 15,000,000 before the format turns them into samples. Zero, negative and unreadable input ends
// up as 1 sample.
int64_t GeneratorDialog::LengthToSamples(int unit, double value, DWORD rate, WORD bits) {
  const AudioFormat format(rate, bits, 1);
  int64_t samples;
  switch (unit) {
    case kSeconds:
      samples = format.TimeToSamples(static_cast<int64_t>(value * 10000000.0));
      break;
    case kMilliseconds:
      samples = format.TimeToSamples(static_cast<int64_t>(value * 10000.0));
      break;
    case kSamples:
      samples = static_cast<int64_t>(value);
      break;
    default:
      samples = 1;
      break;
  }
  return samples < 1 ? 1 : samples;
}

// The inverse of LengthToSamples. Sample counts skip the time conversion and so come back exact;
// an unknown unit gives 0.
double GeneratorDialog::SamplesToLength(int unit, int64_t samples, DWORD rate, WORD bits) {
  const AudioFormat format(rate, bits, 1);
  const double time = static_cast<double>(format.SamplesToTime(samples));
  switch (unit) {
    case kSeconds:
      return time * 1e-7;
    case kMilliseconds:
      return time * 0.0001;
    case kSamples:
      return static_cast<double>(samples);
    default:
      return 0;
  }
}

// The text loses precision: one sample at 44100 Hz is about 0.00002 seconds and shows as "0.000".
// That is why callers keep the sample count and do not parse unedited text back.
std::string GeneratorDialog::FormatLength(int unit, double value) {
  char text[64] = {};
  switch (unit) {
    case kSeconds:
      std::snprintf(text, sizeof(text), "%2.3f", value);
      break;
    case kMilliseconds:
      std::snprintf(text, sizeof(text), "%2.1f", value);
      break;
    case kSamples:
      std::snprintf(text, sizeof(text), "%1" PRId64, static_cast<int64_t>(value));
      break;
    default:
      break;
  }
  return text;
}

HRESULT GeneratorDialog::SetGeneratorLength(LONG commandId, int64_t length) {
  if (!generator_) return E_POINTER;
  switch (commandId) {
    case kCommandFmTone:
      return SetLengthThrough<IFmToneParams>(generator_.Get(), length);
    case kCommandSimpleTone:
      return SetLengthThrough<IToneGeneratorParams>(generator_.Get(), length);
    case kCommandSilence:
      return SetLengthThrough<ISilenceGeneratorParams>(generator_.Get(), length);
    case kCommandNoise:
      return SetLengthThrough<INoiseGeneratorParams>(generator_.Get(), length);
    default:
      return E_FAIL;
  }
}

bool GeneratorDialog::IsSilence() const { return clsid_ == CLSID_SilenceGenerator; }

// Returns E_POINTER without a multitrack, before anything is created. Once the dialog has been
// shown the creation result is returned, whether the user chose OK or Cancel.
HRESULT GeneratorDialog::Run(const EffectTableEntry& row, CQnMultiTrackDoc* document, HWND owner) {
  commandId_ = static_cast<LONG>(row.commandId);
  clsid_ = row.clsid;
  caption_ = row.displayName;
  dll_ = row.dll;
  document_ = document;
  owner_ = owner;
  multitrack_ = document ? document->GetMultiTrack() : nullptr;
  if (!multitrack_) return E_POINTER;
  worker_ = std::make_unique<GeneratorWorker>();
  ComPtr<IMultiTrackSelection> selection;
  multitrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  multitrack_->GetSampleRate(&rate_);
  multitrack_->GetBitsPerSample(&bits_);
  if (selection) {
    selection->GetSelectionLength(&selectionLength_);
    selection->GetSelection(&selectionStart_, &selectionEnd_);
  }
  // The worker has to start before the generator is created; a failure of either drops the worker
  // and shows the same message.
  HRESULT result = worker_->Start();
  if (result >= 0) {
    result = CreateProgramDllObject(dll_.c_str(), clsid_, IID_IBaseFilter, generator_.ReleaseAndGetVoidAddressOf(),
                                    &module_);
  }
  if (result < 0) {
    worker_.reset();
    AfxMessageBox(Load(kStringFailedToLoad).c_str(), MB_OK | MB_ICONERROR);
    return result;
  }
  const HRESULT created = result;
  worker_->SetMultiTrack(multitrack_);
  worker_->SetCommandId(commandId_);
  worker_->SetDocument(document_);
  // Only the two tone generators are asked for a sample rate interface; for other generators both
  // queries fail and nothing is set.
  ComPtr<IFmToneParams> fm;
  if (generator_->QueryInterface(IID_IFmToneParams, fm.ReleaseAndGetVoidAddressOf()) >= 0)
    fm->SetSampleRate(static_cast<int>(rate_));
  ComPtr<IToneGeneratorParams> tone;
  if (generator_->QueryInterface(IID_IToneGeneratorParams, tone.ReleaseAndGetVoidAddressOf()) >= 0)
    tone->SetSampleRate(static_cast<int>(rate_));
  worker_->SetGenerator(generator_.Get());
  DoModal();
  // A preview graph may still exist when the dialog closes, so it is stopped and the generator
  // disconnected before the worker is destroyed.
  worker_->StopGraph(0);
  worker_->DisconnectGenerator();
  worker_.reset();
  return created;
}

// Settings are kept per generator class, so clsid_ must be final before the length is loaded or
// saved.
std::string GeneratorDialog::Section() const { return "Effecters\\Generator\\" + PresetClassText(clsid_); }

void GeneratorDialog::ShowLength(int unit, double value) {
  ::SetWindowText(GetDlgItemHwnd(kLength), FormatLength(unit, value).c_str());
}

void GeneratorDialog::LoadLengthSettings() {
  const std::string section = Section();
  unit_ = ReadSettingInt(section.c_str(), "Unit", kSeconds);
  // A stored unit the list does not offer reads as seconds.
  if (unit_ < kSeconds || unit_ > kSamples) unit_ = kSeconds;
  // A selection of at least two samples overrides the stored length, while the stored unit still
  // decides how it is shown.
  if (selectionLength_ >= 2) {
    length_ = selectionLength_;
  } else {
    std::string text;
    ReadSettingString(section.c_str(), "Length", "", text);
    if (!text.empty()) {
      length_ = unit_ == kSamples ? std::max<int64_t>(1, std::strtoll(text.c_str(), nullptr, 10))
                                  : LengthToSamples(unit_, std::atof(text.c_str()), rate_, bits_);
    } else {
      // With nothing stored the default is one second, which is as many samples as the rate: 44100
      // at 44100 Hz.
      unit_ = kSeconds;
      length_ = rate_;
    }
  }
  // The modify flag is cleared after the text is set, so ReadLength returns the exact count until
  // the user types.
  ShowLength(unit_, SamplesToLength(unit_, length_, rate_, bits_));
  ::SendMessage(GetDlgItemHwnd(kUnit), CB_SETCURSEL, static_cast<WPARAM>(unit_), 0);
  ::SendMessage(GetDlgItemHwnd(kLength), EM_SETMODIFY, FALSE, 0);
}

void GeneratorDialog::SaveLengthSettings() {
  const std::string section = Section();
  // Stores the displayed form, so a length in seconds or milliseconds is rounded to the field's
  // decimals, and Length can only be read back together with Unit.
  WriteSettingString(section.c_str(), "Length", FormatLength(unit_, SamplesToLength(unit_, length_, rate_, bits_)).c_str());
  WriteSettingInt(section.c_str(), "Unit", unit_);
}

// Returns the count without storing it. Unedited text is never parsed: 44101 samples at 44100 Hz
// show as "1.000" seconds, and parsing that would lose a sample.
int64_t GeneratorDialog::ReadLength() {
  HWND edit = GetDlgItemHwnd(kLength);
  if (!::SendMessage(edit, EM_GETMODIFY, 0, 0)) return length_;
  char text[128] = {};
  ::GetWindowText(edit, text, sizeof(text));
  // Sample counts stay 64-bit all the way.
  if (unit_ == kSamples) return std::max<int64_t>(1, std::strtoll(text, nullptr, 10));
  return LengthToSamples(unit_, std::atof(text), rate_, bits_);
}

BOOL GeneratorDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (generator_) {
    CLSID clsid{};
    // The generator's own class id replaces the one from the table. This comes first because the
    // settings section and the silence test below depend on it.
    if (generator_->GetClassID(&clsid) >= 0) clsid_ = clsid;
  }
  ::SetWindowText(m_hWnd, caption_.c_str());
  HWND unit = GetDlgItemHwnd(kUnit);
  for (UINT id = kStringSeconds; id < kStringSeconds + 3; ++id)
    ::SendMessage(unit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Load(id).c_str()));
  ::SendMessage(unit, CB_SETCURSEL, 0, 0);
  // The stored parameters go into the generator before its pages are loaded. The length follows
  // once the unit list is filled, since it selects an entry there.
  LoadStreamPreset(generator_.Get(), kUntitledPreset);
  LoadLengthSettings();

  HWND tab = GetDlgItemHwnd(kTab);
  const RECT frameRect = ControlRect(m_hWnd, kFrame);
  if (IsSilence()) {
    ::ShowWindow(tab, SW_HIDE);
    // Silence shows no page, so the controls below the frame move up by the frame's height and the
    // window shrinks by the same amount.
    const int dy = frameRect.bottom - frameRect.top;
    MoveControls(m_hWnd, {kLengthLabel, kLength, kUnit, kPreview, IDOK, IDCANCEL, kHelp}, 0, -dy);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::MoveWindow(m_hWnd, window.left, window.top, window.right - window.left, window.bottom - window.top - dy, TRUE);
  }
  pages_.LoadPages(generator_.Get(), module_, tab, false);
  if (IsSilence()) {
    ::EnableWindow(GetDlgItemHwnd(kPreview), FALSE);
  } else if (pages_.Count() > 0) {
    pages_.Show(0, m_hWnd, frameRect);
  }
  // The tab strip is placed with its bottom edge on the frame's top edge, so it meets the page
  // shown inside the frame.
  const SIZE strip = EffectPageHost::TabStripSize(tab);
  ::MoveWindow(tab, frameRect.left, frameRect.top - strip.cy, strip.cx, strip.cy, TRUE);
  skin_.Attach(this, true);
  return TRUE;
}

void GeneratorDialog::EnableButtons(bool enable) {
  // The preview button is left out on purpose: it has to stay usable as Stop while the others are
  // disabled.
  EnableControls(m_hWnd, {IDOK, IDCANCEL, kHelp}, enable);
}

// One button both starts and stops. A press during a preview is dispatched by the message loop
// below and re-enters this method, where the caption tells the two cases apart.
void GeneratorDialog::OnPreview() {
  if (!IsPlaybackDeviceAvailable()) {
    AfxMessageBox(ResourceText().FormatError(kNoPlaybackDevice), MB_OK);
    return;
  }
  HWND preview = GetDlgItemHwnd(kPreview);
  char text[64] = {};
  ::GetWindowText(preview, text, sizeof(text));
  // Any caption other than the preview text counts as Stop, so the caption must be switched before
  // the wait begins and restored after it.
  if (Load(kStringPreview) != text) {
    // The preview's own wait below keeps stopping until its job has ended: the graph may not run yet.
    stopRequested_ = true;
    worker_->StopGraph(0);
    ::SetWindowText(preview, Load(kStringPreview).c_str());
    EnableButtons(true);
    return;
  }
  length_ = ReadLength();
  // The generator gets the length before the job is posted, so the preview plays what the field
  // says now.
  SetGeneratorLength(commandId_, length_);
  EnableButtons(false);
  ::SetWindowText(preview, Load(kStringStop).c_str());
  // Cleared before posting, so that a stop left over from an earlier preview cannot end this one.
  stopRequested_ = false;
  worker_->PostPreview(m_hWnd);
  // A second press arrives while this waits and stops the preview.
  while (WaitForSingleObject(worker_->ReadyEvent(), 100) != WAIT_OBJECT_0) {
    MSG message;
    // Drains the queue between waits of at most 100 ms, which keeps the dialog painting and lets
    // the Stop press through.
    while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessage(&message);
    }
    if (stopRequested_) worker_->StopGraph(0);
  }
  stopRequested_ = false;
  EnableButtons(true);
  ::SetWindowText(preview, Load(kStringPreview).c_str());
}

void GeneratorDialog::OnOK() {
  MultiTrackViewLink* view = document_ ? document_->GetMultiTrackView() : nullptr;
  // Read before rendering, because afterwards the document has a length and the view could no
  // longer tell that this was its first sound.
  const bool wasEmpty = !document_ || document_->GetTotalLength() <= 0;
  length_ = ReadLength();
  SetGeneratorLength(commandId_, length_);
  HWND progress = EffectServices().OpenProgress(this);
  ::EnableWindow(m_hWnd, FALSE);
  worker_->StopGraph(0);
  // The edit history is handed over before the apply is sent; Run sets the track and document but
  // not the history.
  worker_->SetEditHistory(document_ ? document_->GetHistory() : nullptr);
  worker_->SetMultiTrack(multitrack_);
  worker_->SetDocument(document_);
  worker_->SendApply(owner_);
  worker_->ReportProgress(kNoticeOpen, nullptr, 0, nullptr);
  if (progress) ::SetFocus(progress);
  // The result is read only after the worker reports ready.
  worker_->WaitReady();
  const HRESULT result = worker_->Result();
  // S_FALSE: no selected track took the sound, so nothing changed.
  if (result == S_OK && document_) {
    document_->SetModifiedFlag(TRUE);
    if (view) {
      if (wasEmpty) view->ZoomToFit();
      view->UpdateZoomStatus();
      view->RecalcLayout();
      view->ClampScrolling();
    }
  }
  ::EnableWindow(m_hWnd, TRUE);
  // The progress window is told the outcome before it is closed; S_FALSE counts as finished, since
  // only negative results are failures.
  worker_->ReportProgress(result < 0 ? kNoticeFailed : kNoticeFinished, nullptr, 0, nullptr);
  EffectServices().CloseProgress();
  // Parameters and length are saved even when rendering failed or was cancelled, so the next
  // opening starts from what was tried.
  SaveStreamPreset(generator_.Get(), kUntitledPreset);
  SaveLengthSettings();
  if (result < 0) {
    if (result != kCancelled) EffectServices().ReportError(result, ResourceText().Load(21017), MB_ICONWARNING);
    // After a failure or a cancelled render the dialog stays open for another attempt; success and
    // S_FALSE both close it.
    return;
  }
  EndDialog(IDOK);
}

void GeneratorDialog::OnCancel() {
  // Leaves without saving the preset or the length, unlike OnOK.
  EndDialog(IDCANCEL);
  EffectServices().UpdateMainWindow();
}

void GeneratorDialog::OnHelp() {
  DWORD topic = 0;
  // The topic comes from the generator's page; when the page names none, nothing opens.
  if (pages_.PageHelp(m_hWnd, &topic)) EffectServices().OpenHelpTopic(topic);
}

void GeneratorDialog::OnSelchangeUnit() {
  const int old = unit_;
  const int chosen = static_cast<int>(::SendMessage(GetDlgItemHwnd(kUnit), CB_GETCURSEL, 0, 0));
  // Choosing the same unit again changes nothing, and a missing selection gives a negative index
  // that must not become the unit.
  if (chosen == old || chosen < 0) return;
  // An edited field is read in the unit it was typed in; otherwise the exact count is kept.
  const int64_t samples = ReadLength();
  unit_ = chosen;
  // Only the view changes: 22050 samples at 44100 Hz go from "0.500" seconds to "500.0"
  // milliseconds.
  ShowLength(unit_, SamplesToLength(unit_, samples, rate_, bits_));
  ::SendMessage(GetDlgItemHwnd(kLength), EM_SETMODIFY, FALSE, 0);
}

void GeneratorDialog::OnKillfocusLength() {
  // Stores the edit and shows it again in standard form, so "0" or text without a number turns
  // into the one-sample minimum.
  length_ = ReadLength();
  ShowLength(unit_, SamplesToLength(unit_, length_, rate_, bits_));
  ::SendMessage(GetDlgItemHwnd(kLength), EM_SETMODIFY, FALSE, 0);
}

void GeneratorDialog::OnSelchangeTab(NMHDR*, LRESULT* result) {
  const int index = static_cast<int>(::SendMessage(GetDlgItemHwnd(kTab), TCM_GETCURSEL, 0, 0));
  // The frame is measured at each switch, so the page is placed where the frame is now.
  pages_.Show(index, m_hWnd, ControlRect(m_hWnd, kFrame));
  if (result) *result = 0;
}

