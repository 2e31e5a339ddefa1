// The ASIO page of the Audio Device Settings dialog. It works on the live engine: choosing a driver
// loads it at once, and the clock source and the output pairs are set on the loaded driver.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/registry/settings_store.h"
#include "editor/shell/audio_device_dialog.h"
#include "editor/shell/device_resource.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/settings_resource.h"
#include "engine/devices/asio_exports.h"
#include "ui/controls.h"

namespace {

// FillRates tries these in order and lists only the ones the loaded driver accepts.
constexpr LONG kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
                           48000, 64000, 88200, 96000, 128000, 176400, 192000};
// Shown in kilobytes, but each entry carries its size in bytes as item data: "64" carries 65536.
constexpr LONG kBufferKilobytes[] = {32, 64, 128, 256, 512, 1024};
// In bytes; 131072 / 1024 = 128, so with nothing stored the "128" entry is selected.
constexpr LONG kDefaultPreBuffer = 131072;
// These labels belong to the rows and stay put when the output pairs are swapped. Rows from the
// fourth on get a blank label.
const char* const kRowNames[] = {"L, R", "C, Lfe", "Ls, Rs"};

std::string SettingText(const char* name) {
  std::string value;
  ReadSettingString(kSettingsSection, name, "", value);
  return value;
}

// Gives null both when the call fails and when it succeeds without a device. `result` lets a
// caller tell the two apart, as Refresh does when it picks the error to show.
vs::com::ComPtr<IAsioDevice> CurrentDriver(HRESULT* result = nullptr) {
  vs::com::ComPtr<IAsioDevice> device;
  const HRESULT hr = VnAsioGetCurrentDriver(device.ReleaseAndGetAddressOf());
  if (result) *result = hr;
  if (FAILED(hr)) device = nullptr;
  return device;
}

int FindPrefix(HWND list, const std::string& prefix) {
  const int count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
  // A comparison over zero characters counts as equal, so an empty prefix would otherwise match
  // the first entry.
  if (prefix.empty()) return -1;
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    // CB_GETLBTEXT is not told the buffer size, so an entry of 256 characters or more is passed
    // over before its text is copied.
    if (::SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof(text))) continue;
    ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    if (strncasecmp(text, prefix.c_str(), prefix.size()) == 0) return i;
  }
  return -1;
}

// Returns -1 when no entry carries `data`. CB_SETCURSEL takes -1 as "select nothing", and
// FillRates passes it straight on.
int FindData(HWND list, LONG data) {
  const int count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (static_cast<LONG>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == data) return i;
  return -1;
}

void AddText(HWND list, const char* text, LONG data) {
  const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // The index comes from CB_ADDSTRING because a sorted list may not put the entry last. It is
  // negative on failure, and then there is no entry to attach data to.
  if (at >= 0) ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

// LVM_SETITEMTEXT takes the row from wParam and only reads the text, which is why the const can be
// cast away.
void SetCell(HWND list, int row, int column, const std::string& text) {
  LVITEM cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<char*>(text.c_str());
  ::SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

}  // namespace

BEGIN_MESSAGE_MAP(AudioDeviceAsioPage, CDialog)
  ON_CBN_SELCHANGE(IDC_ASIO_DRIVER, OnDriverChange)
  ON_CBN_SELCHANGE(IDC_ASIO_CLOCK, OnClockChange)
  ON_CBN_SELCHANGE(IDC_ASIO_RATE, OnRateChange)
  ON_BN_CLICKED(IDC_ASIO_PANEL, OnControlPanel)
  ON_BN_CLICKED(IDC_ASIO_MOVE_UP, OnMoveUp)
  ON_BN_CLICKED(IDC_ASIO_MOVE_DOWN, OnMoveDown)
END_MESSAGE_MAP()

AudioDeviceAsioPage::AudioDeviceAsioPage() : CDialog(IDD_AUDIO_DEVICE_ASIO) {}

AudioDeviceAsioPage::~AudioDeviceAsioPage() = default;

// An empty result means either no selection or an entry too long for the buffer; callers treat
// both as "nothing chosen".
std::string AudioDeviceAsioPage::ComboText(int id) const {
  HWND list = GetDlgItemHwnd(id);
  const LRESULT at = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return {};
  char text[256] = {};
  if (::SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof(text))) return {};
  ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}

// Returns -1 for no selection, which cannot be confused with a rate or a buffer size, since those
// are positive.
LONG AudioDeviceAsioPage::SelectedData(int id) const {
  HWND list = GetDlgItemHwnd(id);
  const LRESULT at = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return -1;
  return static_cast<LONG>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void AudioDeviceAsioPage::ShowError(HRESULT code) {
  ResourceText text;
  AfxMessageBox(text.FormatError(code), MB_OK | MB_ICONERROR);
}

// The driver list is left out on purpose of this set: after a failed load it has to stay usable so
// that another driver can be picked.
void AudioDeviceAsioPage::EnableDriverControls(BOOL enable) {
  for (int id : {IDC_ASIO_PANEL, IDC_ASIO_RATE, IDC_ASIO_CLOCK, IDC_ASIO_BUFFER}) ::EnableWindow(GetDlgItemHwnd(id), enable);
}

BOOL AudioDeviceAsioPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // The streams are taken from the device that is current before OnDriverChange below loads the
  // selected driver. AttachStreams later hands these same two streams to whichever device is
  // loaded.
  if (vs::com::ComPtr<IAsioDevice> device = CurrentDriver()) {
    device->GetRenderStream(render_.ReleaseAndGetAddressOf());
    device->GetCaptureStream(capture_.ReleaseAndGetAddressOf());
  }
  const LONG drivers = VnAsioGetNumDriver();
  if (drivers != 0) {
    HWND list = GetDlgItemHwnd(IDC_ASIO_DRIVER);
    for (LONG i = 0; i < drivers; ++i) {
      char name[64] = {};
      VnAsioGetDriverName(i, name, sizeof(name));
      // Ends the text even if the name filled the whole buffer.
      name[sizeof(name) - 1] = 0;
      ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(std::max(FindPrefix(list, SettingText("AsioDevice")), 0)), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the handler is called directly to load the driver
    // and fill the other controls. A stored driver that is not found has already become entry 0.
    OnDriverChange();
  }
  return TRUE;
}

// Loads the driver still selected in the list. The dialog calls this when it returns to an
// existing ASIO page, because showing the wave page removed the current driver.
void AudioDeviceAsioPage::LoadDriver() {
  CWaitCursor wait;
  const std::string name = ComboText(IDC_ASIO_DRIVER);
  if (!name.empty()) VnAsioSetCurrentDriver(name.c_str());
}

// Selects `keep` if the device accepts it. Otherwise the list is left without a selection, and
// Refresh then falls back to the first rate.
void AudioDeviceAsioPage::FillRates(IAsioDevice* device, LONG keep) {
  HWND list = GetDlgItemHwnd(IDC_ASIO_RATE);
  // While this is set, OnRateChange and OnClockChange return at once, so refilling a list is not
  // taken for a choice by the user.
  filling_ = true;
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  for (LONG rate : kRates) {
    // Zero is the answer for a supported rate; any other value drops the rate from the list.
    if (device->CanSampleRate(rate) != 0) continue;
    char text[16];
    std::snprintf(text, sizeof(text), "%ld", static_cast<long>(rate));
    AddText(list, text, rate);
  }
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(FindData(list, keep)), 0);
  filling_ = false;
}

void AudioDeviceAsioPage::FillClocks(IAsioDevice* device, const std::string& keep) {
  HWND list = GetDlgItemHwnd(IDC_ASIO_CLOCK);
  filling_ = true;
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  for (LONG i = 0, n = device->GetClockSourceCount(); i < n; ++i) {
    char name[64] = {};
    device->GetClockSourceName(i, name, sizeof(name));
    name[sizeof(name) - 1] = 0;
    ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  // An unknown or empty name falls back to the first clock source. The rate box is enabled only
  // while that first source is selected.
  const int at = std::max(FindPrefix(list, keep), 0);
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  ::EnableWindow(GetDlgItemHwnd(IDC_ASIO_RATE), at == 0);
  filling_ = false;
}

// The kept size is rounded down to a whole kilobyte before the search: 131500 / 1024 * 1024 =
// 131072, which selects "128". A size that is not listed selects the first entry, 32.
void AudioDeviceAsioPage::FillBuffers(LONG keepBytes) {
  HWND list = GetDlgItemHwnd(IDC_ASIO_BUFFER);
  filling_ = true;
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  for (LONG kilobytes : kBufferKilobytes) {
    char text[16];
    std::snprintf(text, sizeof(text), "%ld", static_cast<long>(kilobytes));
    AddText(list, text, kilobytes * 1024);
  }
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(std::max(FindData(list, keepBytes / 1024 * 1024), 0)), 0);
  filling_ = false;
}

// Rebuilds the list of output pairs, applies the stored order and marks the first row. Three data
// sets must stay in step: the list rows, pairs_ (row to pair number) and portNames_ (pair number
// to text).
void AudioDeviceAsioPage::FillOutputs(IAsioDevice* device) {
  HWND list = GetDlgItemHwnd(IDC_ASIO_OUTPUTS);
  const LONG channels = device->GetOutputChannelCount();
  // There are at least three rows, one for each label in kRowNames. A device with 8 outputs gets 4
  // rows; one with 2 outputs gets 3, of which two have no port name.
  const int rows = std::max<int>(channels / 2, 3);
  ::SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  // Deletes column 0 until that fails. The list is filled again on each driver change, and old
  // columns would otherwise pile up.
  while (::SendMessage(list, LVM_DELETECOLUMN, 0, 0)) {
  }
  RECT client{};
  ::GetClientRect(list, &client);
  const int width = client.right - client.left;
  ResourceText text;
  std::string channel = text.Load(IDS_ENV_CHANNEL);
  std::string port = text.Load(IDS_ASIO_PORT);
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = channel.data();
  // The second column takes what the first leaves: a width of 300 gives 96 and 204.
  column.cx = width / 3 - 4;
  ::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  column.pszText = port.data();
  column.cx = width - (width / 3 - 4);
  ::SendMessage(list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));

  portNames_.assign(static_cast<size_t>(rows), std::string());
  for (int p = 0; p < rows; ++p) {
    // A pair is named only if both its channels exist. With 5 channels, pairs 0 and 1 get names
    // and pair 2 stays empty.
    if (2 * p + 1 >= channels) continue;
    char name[64] = {};
    device->GetOutputChannelName(2 * p, name, sizeof(name));
    name[sizeof(name) - 1] = 0;
    char label[128];
    // Channels are counted from 1 for the user: pair 1 with the name "Out" becomes "Out 3-4".
    std::snprintf(label, sizeof(label), "%s %d-%d", name, 2 * p + 1, 2 * p + 2);
    portNames_[static_cast<size_t>(p)] = label;
  }
  // Starts with each row showing its own pair. From here on entries are only swapped, so each pair
  // appears exactly once.
  pairs_.resize(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) pairs_[static_cast<size_t>(i)] = i;
  AsioOutputPorts stored{};
  device->LoadOutputPorts(&stored);
  std::vector<std::string> names = portNames_;
  // Ports are stored two to a row, so half the first port number is the pair. Stored ports
  // 2,3,0,1,4,5 ask for pairs 1,0,2: the first pass swaps 0,1,2 into 1,0,2 and the other two find
  // their pair already in place. A pair this device lacks leaves the row as it is.
  for (int i = 0; i < 3; ++i) {
    const int wanted = stored.port[2 * i] / 2;
    const auto at = std::find(pairs_.begin(), pairs_.end(), wanted);
    if (at == pairs_.end()) continue;
    const size_t from = static_cast<size_t>(at - pairs_.begin());
    std::swap(pairs_[from], pairs_[static_cast<size_t>(i)]);
  }
  for (int row = 0; row < rows; ++row) {
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    std::string label = row < 3 ? kRowNames[row] : "";
    item.pszText = label.data();
    item.lParam = pairs_[static_cast<size_t>(row)];
    ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    SetCell(list, row, 1, names[static_cast<size_t>(pairs_[static_cast<size_t>(row)])]);
  }
  ::SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  MarkRow(0);
}

void AudioDeviceAsioPage::MarkRow(int row) {
  // The mark is the list's selection, set only here: a user's selection is put back on the mark.
  HWND list = GetDlgItemHwnd(IDC_ASIO_OUTPUTS);
  // Stored before the item states change, because OnNotify compares a changed item with this
  // value.
  marked_ = row;
  // Setting an item state sends LVN_ITEMCHANGED back to the page during the call; the flag keeps
  // OnNotify from calling MarkRow again.
  filling_ = true;
  for (int i = 0, n = static_cast<int>(pairs_.size()); i < n; ++i) {
    LVITEM state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
  }
  filling_ = false;
}

// Runs after a driver load, a reset or a port change, with the streams that OnInitDialog picked
// up. A stream that was not there is skipped.
void AudioDeviceAsioPage::AttachStreams(IAsioDevice* device) {
  if (render_) device->AttachRenderStream(render_.Get());
  if (capture_) device->AttachCaptureStream(capture_.Get());
}

// Loads the selected driver at once and fills each list from it. The rate comes from the device,
// while the clock name and buffer size come from the settings. If loading fails, the lists keep
// their old contents and the driver controls are greyed.
void AudioDeviceAsioPage::OnDriverChange() {
  CWaitCursor wait;
  const std::string name = ComboText(IDC_ASIO_DRIVER);
  const HRESULT hr = VnAsioSetCurrentDriver(name.c_str());
  if (FAILED(hr)) {
    ShowError(hr);
    EnableDriverControls(FALSE);
    return;
  }
  EnableDriverControls(TRUE);
  vs::com::ComPtr<IAsioDevice> device = CurrentDriver();
  if (!device) return;
  FillRates(device.Get(), device->GetSampleRate());
  FillClocks(device.Get(), SettingText("AsioClockSource"));
  FillBuffers(ReadSettingInt(kSettingsSection, "PreBufferLength", kDefaultPreBuffer));
  FillOutputs(device.Get());
  AttachStreams(device.Get());
}

// A rate picked by the user is refused with a message, and the selection goes back to the rate the
// engine reports.
void AudioDeviceAsioPage::OnRateChange() {
  if (filling_) return;
  ResourceText text;
  AfxMessageBox(text.Load(IDS_ASIO_RATE_FIXED), MB_OK | MB_ICONERROR);
  HWND list = GetDlgItemHwnd(IDC_ASIO_RATE);
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(FindData(list, VnAsioGetSamplingrate())), 0);
}

void AudioDeviceAsioPage::OnClockChange() {
  if (filling_) return;
  const LRESULT at = SendDlgItemMessage(m_hWnd, IDC_ASIO_CLOCK, CB_GETCURSEL, 0, 0);
  if (at < 0) return;
  // Refresh applies the selected clock by name and then refills the list, so the selection is read
  // afresh below to decide whether the rate box is enabled.
  Refresh();
  ::EnableWindow(GetDlgItemHwnd(IDC_ASIO_RATE), SendDlgItemMessage(m_hWnd, IDC_ASIO_CLOCK, CB_GETCURSEL, 0, 0) == 0);
}

void AudioDeviceAsioPage::OnControlPanel() {
  vs::com::ComPtr<IAsioDevice> device = CurrentDriver();
  if (!device) return;
  const HRESULT hr = device->ControlPanel();
  // Only a result of exactly 0 reloads the page from the device; other success codes change
  // nothing.
  if (hr == 0) {
    Refresh();
  } else if (FAILED(hr)) {
    // Without a panel the button would seem to do nothing: say why.
    ShowError(hr);
  }
}

// Applies the chosen clock, resets the device and refills the lists from it. Each selection is
// read before its list is refilled, since refilling clears it.
void AudioDeviceAsioPage::Refresh() {
  HRESULT hr = S_OK;
  vs::com::ComPtr<IAsioDevice> device = CurrentDriver(&hr);
  if (!device) {
    // The call can succeed and still give no device; E_FAIL then supplies an error code for the
    // message.
    ShowError(FAILED(hr) ? hr : E_FAIL);
    EnableDriverControls(FALSE);
    return;
  }
  EnableDriverControls(TRUE);
  const std::string clock = ComboText(IDC_ASIO_CLOCK);
  if (!clock.empty()) {
    for (LONG i = 0, n = device->GetClockSourceCount(); i < n; ++i) {
      char name[64] = {};
      device->GetClockSourceName(i, name, sizeof(name));
      // The whole name must match here, unlike the prefix search used to select a list entry.
      if (clock == name) {
        device->SetClockSource(i);
        break;
      }
    }
  }
  // The clock source is set before the reset. If the reset fails, the lists stay as they were and
  // the streams are not attached.
  if (HRESULT reset = device->Reset(); FAILED(reset)) {
    ShowError(reset);
    return;
  }
  const LONG rate = SelectedData(IDC_ASIO_RATE);
  FillRates(device.Get(), rate >= 0 ? rate : device->GetSampleRate());
  HWND rates = GetDlgItemHwnd(IDC_ASIO_RATE);
  // After the reset the device may no longer accept the earlier rate; the first one offered is
  // selected instead.
  if (::SendMessage(rates, CB_GETCURSEL, 0, 0) < 0) ::SendMessage(rates, CB_SETCURSEL, 0, 0);
  FillClocks(device.Get(), clock);
  const LONG size = SelectedData(IDC_ASIO_BUFFER);
  FillBuffers(size >= 0 ? size : ReadSettingInt(kSettingsSection, "PreBufferLength", kDefaultPreBuffer));
  AttachStreams(device.Get());
}

// Exchanges the pairs of two rows while their labels stay, so each label is assigned the other's
// ports. The mark follows the moved pair to row `b`. Both rows must lie within pairs_; the two
// callers check this.
void AudioDeviceAsioPage::Swap(int a, int b) {
  HWND list = GetDlgItemHwnd(IDC_ASIO_OUTPUTS);
  std::swap(pairs_[static_cast<size_t>(a)], pairs_[static_cast<size_t>(b)]);
  for (int row : {a, b}) {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = pairs_[static_cast<size_t>(row)];
    ::SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    SetCell(list, row, 1, portNames_[static_cast<size_t>(pairs_[static_cast<size_t>(row)])]);
  }
  MarkRow(b);
}

void AudioDeviceAsioPage::OnMoveUp() {
  if (marked_ > 0 && marked_ < static_cast<int>(pairs_.size())) Swap(marked_, marked_ - 1);
}

void AudioDeviceAsioPage::OnMoveDown() {
  // The last row cannot move down: with 3 rows and row 2 marked, 2 + 1 < 3 is false.
  if (marked_ >= 0 && marked_ + 1 < static_cast<int>(pairs_.size())) Swap(marked_, marked_ + 1);
}

BOOL AudioDeviceAsioPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->idFrom == IDC_ASIO_OUTPUTS) {
    if (header->code == NM_CLICK) {
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // A click beside the rows reports item -1 and leaves the mark where it is.
      if (click->iItem >= 0 && click->iItem < static_cast<int>(pairs_.size())) MarkRow(click->iItem);
      *result = 0;
      return TRUE;
    }
    if (header->code == LVN_ITEMCHANGING) {
      *result = 0;  // item changes are always allowed
      return TRUE;
    }
    if (header->code == LVN_ITEMCHANGED && !filling_) {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      // Catches a selection that did not come from MarkRow, such as one made with the arrow keys,
      // and puts it back on the marked row.
      if ((change->uChanged & LVIF_STATE) && change->iItem != marked_ && (change->uNewState & LVIS_SELECTED)) MarkRow(marked_);
      *result = 0;
      return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// With `store` zero this puts the stored driver, clock and ports back on the engine, as Cancel
// needs; otherwise it writes the page to the settings. A return of 0 means that the ports were
// refused, which keeps the dialog open on OK.
int AudioDeviceAsioPage::Save(int store) {
  if (!store) {
    const std::string name = SettingText("AsioDevice");
    // With no stored driver, or one that does not load, there is nothing more to restore, and this
    // counts as success.
    if (name.empty() || FAILED(VnAsioSetCurrentDriver(name.c_str()))) return 1;
    vs::com::ComPtr<IAsioDevice> device = CurrentDriver();
    if (!device) return 1;
    const std::string clock = SettingText("AsioClockSource");
    if (!clock.empty()) {
      for (LONG i = 0, n = device->GetClockSourceCount(); i < n; ++i) {
        char text[64] = {};
        device->GetClockSourceName(i, text, sizeof(text));
        if (clock == text) {
          device->SetClockSource(i);
          break;
        }
      }
    }
    AsioOutputPorts ports{};
    device->LoadOutputPorts(&ports);
    if (!device->SetOutputPorts(&ports)) return 0;
    AttachStreams(device.Get());
    return 1;
  }
  const std::string driver = ComboText(IDC_ASIO_DRIVER);
  if (!driver.empty()) WriteSettingString(kSettingsSection, "AsioDevice", driver.c_str());
  vs::com::ComPtr<IAsioDevice> device = CurrentDriver();
  // Without a loaded device only the driver name has been stored; the other settings keep their
  // values.
  if (!device) return 1;
  WriteSettingInt(kSettingsSection, "AsioSamplesPerSec", SelectedData(IDC_ASIO_RATE));
  if (const std::string clock = ComboText(IDC_ASIO_CLOCK); !clock.empty())
    WriteSettingString(kSettingsSection, "AsioClockSource", clock.c_str());
  if (const LONG size = SelectedData(IDC_ASIO_BUFFER); size >= 0) WriteSettingInt(kSettingsSection, "PreBufferLength", size);
  AsioOutputPorts ports{};
  for (int i = 0; i < 3; ++i) {
    // If the output list was never filled, each row falls back to the pair of its own number. Pair
    // 2 is written as ports 4 and 5.
    const LONG pair = i < static_cast<int>(pairs_.size()) ? pairs_[static_cast<size_t>(i)] : i;
    ports.port[2 * i] = 2 * pair;
    ports.port[2 * i + 1] = 2 * pair + 1;
  }
  if (!device->SaveOutputPorts(&ports)) return 0;
  AttachStreams(device.Get());
  return 1;
}
