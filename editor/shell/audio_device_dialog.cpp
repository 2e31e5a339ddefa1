/*
 * Lets the user choose the playback and recording devices, showing either a WaveOut/DirectSound
 * page or an ASIO page in the same area of one dialog. A page is created when first needed and
 * afterwards only hidden, so its values last as long as the dialog. The wave page reads the
 * settings into its fields, moves them to and from the controls one section at a time, and writes
 * them back only when applied. The ASIO page changes the running engine at once, so Cancel has to
 * restore the stored state. OK applies the pages that were created, the wave page first, and stays
 * open if one refuses.
 */
#include "editor/shell/audio_device_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/device_resource.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/settings_resource.h"
#include "engine/devices/asio_exports.h"
#include "engine/devices/device_exports.h"
#include "ui/controls.h"
#include "ui/framework/doc_template.h"

namespace {

// Calls `f` for each open document that is a CQnMultiTrackDoc and passes over other kinds. Without
// an application or a document manager it does nothing.
template <typename F>
void ForEachMultiTrackDoc(F&& f) {
  CWinApp* app = AfxGetApp();
  if (!app || !app->m_pDocManager) return;
  for (const auto& tmpl : app->m_pDocManager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      if (auto* doc = dynamic_cast<CQnMultiTrackDoc*>(document)) f(*doc);
    }
  }
}

LONG Setting(const char* name, LONG fallback) { return ReadSettingInt(kSettingsSection, name, fallback); }

std::string SettingText(const char* name) {
  std::string value;
  ReadSettingString(kSettingsSection, name, "", value);
  return value;
}

// Milliseconds shown as seconds in tenths, rounded down.
double Seconds(LONG milliseconds) { return static_cast<double>(std::max<LONG>(milliseconds, 0) / 100 * 100) / 1000.0; }

// Seconds typed as a whole number of `unit`s, fractions cut off. The small allowance keeps a typed
// 0.57 from becoming 569 through the binary fraction.
LONG Whole(double seconds, double unit) { return static_cast<LONG>(std::floor(seconds * unit + 1e-6)); }

// Gives the position in the format lists, so the order must match the strings added in
// OnInitDialog. An unknown depth gives -1, which leaves the list without a selection.
int FormatIndex(int bits) {
  switch (bits) {
    case 16: return 0;
    case 20: return 1;
    case 24: return 2;
    case 32: return 3;
    default: return -1;
  }
}

// The reverse of FormatIndex. Index 0 and "no selection" both give 16, so an unknown stored depth
// becomes 16 when the page is applied.
int FormatBits(LRESULT index) {
  switch (index) {
    case 1: return 20;
    case 2: return 24;
    case 3: return 32;
    default: return 16;
  }
}

// The first entry from `from` on, wrapping round, whose text begins with `prefix` ignoring case.
int FindPrefix(HWND list, const std::string& prefix, int from) {
  const int count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
  if (prefix.empty() || count <= 0) return -1;
  for (int n = 0; n < count; ++n) {
    // Starting at 1 in a list of three, the order of search is 1, 2, 0.
    const int i = (from + n) % count;
    char text[1024] = {};
    // CB_GETLBTEXT is not told the buffer size, so an entry that would not fit is passed over.
    if (::SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof(text))) continue;
    ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    if (strncasecmp(text, prefix.c_str(), prefix.size()) == 0) return i;
  }
  return -1;
}

void AddText(HWND list, const char* text, LONG data) {
  const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (at >= 0) ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

}  // namespace

// OnOK uses this when the choice between ASIO and the other outputs has changed.
void ClearThirdTrackFlagsOfAllDocuments() {
  ForEachMultiTrackDoc([](CQnMultiTrackDoc& doc) { doc.ClearTrackThirdFlags(); });
}

void RedrawTracksOfAllDocuments() {
  ForEachMultiTrackDoc([](CQnMultiTrackDoc& doc) { doc.RedrawTracks(); });
}

// ---- the WaveOut/DirectSound page ----

BEGIN_MESSAGE_MAP(AudioDeviceWavePage, CDialog)
  ON_BN_CLICKED(IDC_DEV_WAVEOUT, OnWaveOut)
  ON_BN_CLICKED(IDC_DEV_DIRECTSOUND, OnDirectSound)
END_MESSAGE_MAP()

AudioDeviceWavePage::AudioDeviceWavePage() : CDialog(IDD_AUDIO_DEVICE_WAVE) {
  // Check box values are brought to 0 or 1, whatever non-zero number was stored.
  directSound = Setting("DirectSoundUse", 0) ? 1 : 0;
  dsDevice = SettingText("DirectSoundDevice");
  // Lengths are stored in milliseconds and edited in seconds: 500 is shown as 0.5, and 250 as 0.2.
  dsBuffer = Seconds(Setting("DirectSoundBufferLength", 500));
  dsExtensible = Setting("DirectSoundEnableExTensible", 1) ? 1 : 0;
  woDevice = SettingText("WaveOutDevice");
  woBuffer = Seconds(Setting("WaveOutBufferLength", 200));
  woCount = Setting("WaveOutBufferCount", 5);
  woExtensible = Setting("WaveOutEnableExTensible", 1) ? 1 : 0;
  // Each output type stores its own bit depth, but the page has one list for both, so only the
  // depth of the active type is loaded.
  outFormat = Setting(directSound ? "DirectSoundBitDepthPriority" : "WaveOutBitDepthPriority", 16);
  wiDevice = SettingText("WaveInDevice");
  // This setting counts tenths of a second: 20 is edited as 2.0, and Apply turns it back into 20.
  wiBuffer = Setting("WaveInBufferCount", 20) / 10.0;
  wiOffset = Setting("WaveInOffset", 0);
  wiExtensible = Setting("WaveInUseExTensible", 1) ? 1 : 0;
  inFormat = Setting("WaveInBitDepthPriority", 16);
}

BOOL AudioDeviceWavePage::OnInitDialog() {
  CheckRadioButton(m_hWnd, IDC_DEV_WAVEOUT, IDC_DEV_DIRECTSOUND, directSound ? IDC_DEV_DIRECTSOUND : IDC_DEV_WAVEOUT);
  // The output section and the recording section are loaded separately, because DoDataExchange
  // handles one section at a time.
  Exchange(directSound ? kDirectSound : kWaveOut, FALSE);
  Exchange(kRecording, FALSE);
  ResourceText text;
  // The format lists are filled once, here, in the order FormatIndex expects. The device lists are
  // refilled on every change of output type.
  for (int id : {IDC_DEV_OUT_FORMAT, IDC_DEV_IN_FORMAT}) {
    HWND list = GetDlgItemHwnd(id);
    for (UINT string : {IDS_ENV_BITS_16, IDS_ENV_BITS_20, IDS_ENV_BITS_24, IDS_ENV_BITS_32})
      ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Load(string)));
  }
  SendDlgItemMessage(m_hWnd, IDC_DEV_OUT_FORMAT, CB_SETCURSEL, static_cast<WPARAM>(FormatIndex(outFormat)), 0);
  SendDlgItemMessage(m_hWnd, IDC_DEV_IN_FORMAT, CB_SETCURSEL, static_cast<WPARAM>(FormatIndex(inFormat)), 0);
  return TRUE;
}

// Only WaveOut has a buffer count, so these controls are hidden for DirectSound.
void AudioDeviceWavePage::ShowCountControls(bool show) {
  for (int id : {IDC_DEV_COUNT_LABEL, IDC_DEV_OUT_COUNT, IDC_DEV_COUNT_RANGE}) ::ShowWindow(GetDlgItemHwnd(id), show ? SW_SHOW : SW_HIDE);
}

// Lists the default device first and the real devices after it. ChosenDevice relies on the default
// being entry 0.
void AudioDeviceWavePage::FillDevices(Section section) {
  const int id = section == kRecording ? IDC_DEV_IN_DEVICE : IDC_DEV_OUT_DEVICE;
  HWND list = GetDlgItemHwnd(id);
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  // The renderer calls take 1 for DirectSound and 0 for WaveOut.
  const LONG api = section == kDirectSound ? 1 : 0;
  const LONG count = section == kRecording ? VnGetCaptureDevices(0) : VnGetRendererDevices(api);
  ::EnableWindow(list, count != 0);
  ResourceText text;
  const UINT first = section == kWaveOut ? IDS_DEV_WAVE_MAPPER : section == kDirectSound ? IDS_DEV_PRIMARY_DRIVER : IDS_DEV_IN_MAPPER;
  ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Load(first)));
  for (LONG i = 0; i < count; ++i) {
    char name[1024] = {};
    if (section == kRecording) {
      VnGetCaptureDeviceName(0, i, name, sizeof(name));
    } else {
      VnGetRendererDeviceName(api, i, name, sizeof(name));
    }
    name[sizeof(name) - 1] = 0;
    ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  // The search starts at entry 1, so a real device is preferred to the default entry when both
  // begin with the stored name. An empty name, or one no longer present, selects the default.
  const std::string& stored = section == kWaveOut ? woDevice : section == kDirectSound ? dsDevice : wiDevice;
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(std::max(FindPrefix(list, stored, 1), 0)), 0);
  char range[128];
  if (section == kRecording) {
    // The ranges shown here and below must agree with the limits checked in DoDataExchange.
    std::snprintf(range, sizeof(range), text.Load(IDS_DEV_SECONDS_RANGE), 0.5, 5.0);
    SetDlgItemText(m_hWnd, IDC_DEV_IN_RANGE, range);
    return;
  }
  std::snprintf(range, sizeof(range), text.Load(IDS_DEV_SECONDS_RANGE), 0.1, section == kWaveOut ? 0.5 : 2.0);
  SetDlgItemText(m_hWnd, IDC_DEV_OUT_RANGE, range);
  if (section == kWaveOut) {
    std::snprintf(range, sizeof(range), text.Load(IDS_DEV_COUNT_RANGE), 3, 20);
    SetDlgItemText(m_hWnd, IDC_DEV_COUNT_RANGE, range);
  }
}

std::string AudioDeviceWavePage::ChosenDevice(int id) const {
  HWND list = GetDlgItemHwnd(id);
  const LRESULT at = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  // Entry 0 is the default device and is stored as an empty name; "no selection" (-1) is treated
  // the same way.
  if (at <= 0) return {};
  char text[1024] = {};
  if (::SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof(text))) return {};
  ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}

// Moves one section between fields and controls: out of the controls if `save` is set, into them
// otherwise. Returns FALSE if a value is refused.
BOOL AudioDeviceWavePage::Exchange(Section section, BOOL save) {
  // Must be set before UpdateData, since DoDataExchange learns from this field alone which
  // controls to handle.
  section_ = section;
  if (!save) FillDevices(section);
  if (!UpdateData(save)) return FALSE;
  if (section != kRecording) ShowCountControls(section == kWaveOut);
  // The device is not part of DoDataExchange. It is read only after the numbers have passed, so a
  // refused value leaves the device field unchanged.
  if (save) {
    if (section == kRecording) {
      wiDevice = ChosenDevice(IDC_DEV_IN_DEVICE);
    } else {
      (section == kWaveOut ? woDevice : dsDevice) = ChosenDevice(IDC_DEV_OUT_DEVICE);
    }
  }
  return TRUE;
}

// WaveOut and DirectSound share the buffer box and the extensible check box. Exchanging with the
// wrong section set would put the values of one type into the fields of the other.
void AudioDeviceWavePage::DoDataExchange(CDataExchange* dx) {
  switch (section_) {
    case kWaveOut:
      DDX_Text(dx, IDC_DEV_OUT_BUFFER, woBuffer);
      DDV_MinMaxDouble(dx, woBuffer, 0.1, 0.5);
      DDX_Text(dx, IDC_DEV_OUT_COUNT, woCount);
      DDV_MinMaxInt(dx, woCount, 3, 20);
      DDX_Check(dx, IDC_DEV_OUT_EXTENSIBLE, woExtensible);
      break;
    case kDirectSound:
      DDX_Text(dx, IDC_DEV_OUT_BUFFER, dsBuffer);
      DDV_MinMaxDouble(dx, dsBuffer, 0.1, 2.0);
      DDX_Check(dx, IDC_DEV_OUT_EXTENSIBLE, dsExtensible);
      break;
    case kRecording:
      DDX_Text(dx, IDC_DEV_IN_BUFFER, wiBuffer);
      DDV_MinMaxDouble(dx, wiBuffer, 0.5, 5.0);
      DDX_Text(dx, IDC_DEV_IN_OFFSET, wiOffset);
      DDV_MinMaxInt(dx, wiOffset, 0, 1000);
      DDX_Check(dx, IDC_DEV_IN_EXTENSIBLE, wiExtensible);
      break;
  }
}

void AudioDeviceWavePage::OnWaveOut() {
  // A click on the type already in use must not reload the fields over values being edited.
  if (!directSound) return;
  // The shared controls still hold the DirectSound values, so these are saved before WaveOut takes
  // the controls over. If a value is refused, the radio button goes back and the type stays.
  if (!Exchange(kDirectSound, TRUE)) {
    CheckRadioButton(m_hWnd, IDC_DEV_WAVEOUT, IDC_DEV_DIRECTSOUND, IDC_DEV_DIRECTSOUND);
    return;
  }
  directSound = 0;
  Exchange(kWaveOut, FALSE);
  // The bit depth is read from the settings again, so a depth picked before the switch but not yet
  // applied is dropped.
  outFormat = Setting("WaveOutBitDepthPriority", 16);
  SendDlgItemMessage(m_hWnd, IDC_DEV_OUT_FORMAT, CB_SETCURSEL, static_cast<WPARAM>(FormatIndex(outFormat)), 0);
}

// Mirrors OnWaveOut: the WaveOut values are checked and saved first, and only then does
// DirectSound take over the shared controls.
void AudioDeviceWavePage::OnDirectSound() {
  if (directSound) return;
  if (!Exchange(kWaveOut, TRUE)) {
    CheckRadioButton(m_hWnd, IDC_DEV_WAVEOUT, IDC_DEV_DIRECTSOUND, IDC_DEV_WAVEOUT);
    return;
  }
  directSound = 1;
  Exchange(kDirectSound, FALSE);
  outFormat = Setting("DirectSoundBitDepthPriority", 16);
  SendDlgItemMessage(m_hWnd, IDC_DEV_OUT_FORMAT, CB_SETCURSEL, static_cast<WPARAM>(FormatIndex(outFormat)), 0);
}

// Both visible sections are checked before the first write, so a refused value leaves all settings
// untouched. The hidden output type is written too, with the values from the constructor or from
// the last switch.
int AudioDeviceWavePage::Apply() {
  if (!Exchange(directSound ? kDirectSound : kWaveOut, TRUE)) return 0;
  if (!Exchange(kRecording, TRUE)) return 0;
  WriteSettingInt(kSettingsSection, "DirectSoundUse", directSound);
  WriteSettingString(kSettingsSection, "DirectSoundDevice", dsDevice.c_str());
  WriteSettingInt(kSettingsSection, "DirectSoundBufferLength", Whole(dsBuffer, 1000));
  WriteSettingInt(kSettingsSection, "DirectSoundEnableExTensible", dsExtensible);
  WriteSettingString(kSettingsSection, "WaveOutDevice", woDevice.c_str());
  WriteSettingInt(kSettingsSection, "WaveOutBufferLength", Whole(woBuffer, 1000));
  WriteSettingInt(kSettingsSection, "WaveOutBufferCount", woCount);
  WriteSettingInt(kSettingsSection, "WaveOutEnableExTensible", woExtensible);
  WriteSettingString(kSettingsSection, "WaveInDevice", wiDevice.c_str());
  // Back to tenths of a second: 2.5 is stored as 25.
  WriteSettingInt(kSettingsSection, "WaveInBufferCount", Whole(wiBuffer, 10));
  WriteSettingInt(kSettingsSection, "WaveInOffset", wiOffset);
  WriteSettingInt(kSettingsSection, "WaveInUseExTensible", wiExtensible);
  outFormat = FormatBits(SendDlgItemMessage(m_hWnd, IDC_DEV_OUT_FORMAT, CB_GETCURSEL, 0, 0));
  inFormat = FormatBits(SendDlgItemMessage(m_hWnd, IDC_DEV_IN_FORMAT, CB_GETCURSEL, 0, 0));
  const char* outName = directSound ? "DirectSoundBitDepthPriority" : "WaveOutBitDepthPriority";
  // Written only when it differs from the stored depth, where a missing setting counts as 16.
  // Choosing 16 therefore does not create a setting that was absent.
  if (Setting(outName, 16) != outFormat) WriteSettingInt(kSettingsSection, outName, outFormat);
  if (Setting("WaveInBitDepthPriority", 16) != inFormat) WriteSettingInt(kSettingsSection, "WaveInBitDepthPriority", inFormat);
  return 1;
}

// ---- the dialog ----

BEGIN_MESSAGE_MAP(AudioDeviceDialog, CDialog)
  ON_BN_CLICKED(IDC_DEV_USE_ASIO, OnUseAsio)
  ON_COMMAND(IDHELP, OnHelpCommand)
END_MESSAGE_MAP()

AudioDeviceDialog::AudioDeviceDialog(CWnd* parent) : CDialog(IDD_AUDIO_DEVICE, parent) {}

// The page windows are destroyed while their objects still exist; the members themselves are
// released after this body.
AudioDeviceDialog::~AudioDeviceDialog() {
  if (wave_ && wave_->m_hWnd) wave_->DestroyWindow();
  if (asio_ && asio_->m_hWnd) asio_->DestroyWindow();
}

void AudioDeviceDialog::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_DEV_USE_ASIO, asioUse); }

BOOL AudioDeviceDialog::OnInitDialog() {
  asioUse = Setting("AsioUse", 0) ? 1 : 0;
  // Without an ASIO driver the box is greyed and cleared, even if the setting was on, and OK then
  // stores it as off.
  if (VnAsioGetNumDriver() <= 0) {
    ::EnableWindow(GetDlgItemHwnd(IDC_DEV_USE_ASIO), FALSE);
    asioUse = 0;
  }
  CDialog::OnInitDialog();
  ShowPage();
  return TRUE;
}

void AudioDeviceDialog::OnUseAsio() {
  asioUse = IsDlgButtonChecked(m_hWnd, IDC_DEV_USE_ASIO) == BST_CHECKED ? 1 : 0;
  ShowPage();
}

// Creates the page window on first use, then lays it over the placeholder control
// IDC_DEV_PAGE_AREA.
void AudioDeviceDialog::Place(CDialog& page, UINT templateId) {
  if (!page.m_hWnd) page.Create(templateId, this);
  RECT area{};
  ::GetWindowRect(GetDlgItemHwnd(IDC_DEV_PAGE_AREA), &area);
  // The rectangle is in screen coordinates, but a child window is positioned in its parent's
  // client coordinates. The page is placed right after the ASIO check box in the window order,
  // which also sets the tab order.
  POINT corner{area.left, area.top};
  ::ScreenToClient(m_hWnd, &corner);
  ::SetWindowPos(page.m_hWnd, GetDlgItemHwnd(IDC_DEV_USE_ASIO), corner.x, corner.y, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE);
  page.ShowWindow(SW_SHOW);
}

void AudioDeviceDialog::ShowPage() {
  if (asioUse) {
    // An existing page has to load its driver again, because leaving it removed the driver. A new
    // page does this itself when Place creates its window.
    if (asio_) {
      asio_->LoadDriver();
    } else {
      asio_ = std::make_unique<AudioDeviceAsioPage>();
    }
    if (wave_ && wave_->m_hWnd) wave_->ShowWindow(SW_HIDE);
    Place(*asio_, IDD_AUDIO_DEVICE_ASIO);
    return;
  }
  if (!wave_) wave_ = std::make_unique<AudioDeviceWavePage>();
  if (asio_ && asio_->m_hWnd) asio_->ShowWindow(SW_HIDE);
  Place(*wave_, IDD_AUDIO_DEVICE_WAVE);
  // Only if the ASIO page was opened in this dialog is there a driver to remove on the way to the
  // wave page.
  if (asio_) {
    CWaitCursor wait;
    RedrawTracksOfAllDocuments();
    VnAsioRemoveCurrentDriver();
  }
}

void AudioDeviceDialog::OnOK() {
  // A refusal leaves the dialog open. The wave page comes first, so its settings are already
  // stored if the ASIO page then refuses.
  if (wave_ && !wave_->Apply()) return;
  if (asio_ && !asio_->Save(1)) return;
  // Read before the new value overwrites it, for the comparison below.
  const LONG previous = Setting("AsioUse", 0);
  WriteSettingInt(kSettingsSection, "AsioUse", asioUse);
  if (!asioUse) VnAsioRemoveCurrentDriver();
  // Compared as on or off, so a stored 2 and a new 1 count as no change and the track flags are
  // kept.
  if ((previous != 0) != (asioUse != 0)) ClearThirdTrackFlagsOfAllDocuments();
  EndDialog(IDOK);
}

void AudioDeviceDialog::OnCancel() {
  // Choices on the ASIO page have already reached the engine, so the stored driver, clock and
  // ports are loaded again. The result is ignored, because Cancel has to close the dialog in any
  // case.
  if (asio_) asio_->Save(0);
  // Must follow Save(0), which loads the stored driver even when ASIO is switched off in the
  // settings.
  if (Setting("AsioUse", 0) == 0) VnAsioRemoveCurrentDriver();
  EndDialog(IDCANCEL);
}

void AudioDeviceDialog::OnHelpCommand() {
  HelpLauncher help;
  help.OpenHelpTopic(kAudioDeviceHelpTopic);
}
