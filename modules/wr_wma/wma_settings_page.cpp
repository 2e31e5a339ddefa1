/*
 * Fills the codec and format lists from the catalogue to suit the source being saved, and writes
 * the user's pick back to the settings container. Load builds the plain state in controls_ from
 * the settings, Show copies it to the dialog, and Read copies it back before Command runs a
 * handler. The handlers for codec, VBR and two-pass all end in FillFormats, which keeps the format
 * list in step with the boxes. Settings that do not suit the source are replaced by
 * ChooseAutomatically, at a moment that depends on the host kind.
 */
#include "modules/wr_wma/wma_settings_page.h"

#include <algorithm>

#include "common/stream/host_info.h"
#include "kernel/system_info.h"
#include "modules/skeleton/module_state.h"
#include "ui/controls.h"
#include "ui/monitors.h"
#include "ui/window_functions.h"

namespace {

constexpr int kFormatList = 711, kCodecList = 712, kVbrBox = 713, kTwoPassBox = 714, kDrmBox = 715;
constexpr int kFormatLabel = 716, kSubtypeLabel = 717;

// For this host unsuitable settings are replaced in TakeSourceFormat, for the others in
// SetSettings. Mono and stereo sources are also held to their exact channel count here.
bool IsEditorHost() { return ModuleState().hostKind == 400; }

}  // namespace

bool NewerSystem() {
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the size is filled in first, and a failure counts as an older
  // system.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return false;
  return info.dwPlatformId == 2 && (info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion != 0));
}

WmaSettingsPage::WmaSettingsPage() : DialogSettingsPage(new WmaWriterSettings(), kDialog) {
  // This format serves until SetSourceFormat is called again, so the checks and lists have a
  // source from the start.
  WaveFormat source;
  source.SetPcm(44100, 16, 2);
  SetSourceFormat(source);
}

// Each limit is lifted by its own host flag: a 24-bit 96 kHz stereo source needs both the deep and
// the fast flag. Three to six channels need the channel flag and the newer system. An extensible
// mask may use only its six lowest bits, so 0x3F passes and 0x40 does not.
bool WmaSettingsPage::Acceptable(const WaveFormat& source) {
  const DWORD flags = ModuleState().hostFlags;
  const WORD channels = source.Channels();
  return (source.BitsPerSample() <= 16 || (flags & VLS_HOST_WRITE_DEEP)) &&
         (source.SamplesPerSec() <= 48000 || (flags & VLS_HOST_WRITE_FAST)) &&
         (channels <= 2 || (flags & VLS_HOST_WRITE_CHANNELS)) && channels <= 6 && (channels <= 2 || NewerSystem()) &&
         (source.FormatTag() != kWaveFormatExtensible || source.ChannelMask() < 64);
}

LONG WmaSettingsPage::CanApply() {
  const WmaWriterSettings* s = Wma();
  if (!s) return 0;
  // A profile id takes precedence over codec and format, and the source is not looked at in that
  // case.
  if (s->HasProfile()) return wma_catalogue::IsSystemProfile(s->profileId) ? 1 : 0;
  const WaveFormat& source = SourceFormat();
  if (!Acceptable(source)) return 0;
  const LONG n = source.Channels();
  if (IsEditorHost()) {
    const WmCodecFormat* f = wma_catalogue::Format(s->codec, s->format);
    // The catalogue format, the stored channel count and the source must all agree, so a stereo
    // format is refused for a mono source.
    return f && s->channels == wma_catalogue::WaveOf(*f).Channels() && s->channels == n ? 1 : 0;
  }
  // Other hosts may differ from the source: one channel with stereo settings passes, and so do
  // four channels with six-channel settings, but four channels with stereo settings do not.
  return (n <= 2 && s->channels <= 2) || (s->channels == 6 && s->channels >= n) ? 1 : 0;
}

void WmaSettingsPage::ChooseAutomatically() {
  WmaWriterSettings* s = Wma();
  if (!s) return;
  const WaveFormat& source = SourceFormat();
  const WORD n = source.Channels();
  const LONG codec = wma_catalogue::FirstCodecWith(n <= 2 ? vs::media::WmSubtypeStandard() : vs::media::WmSubtypeProfessional());
  // No codec of the needed kind: the settings name none, and the writer refuses to start.
  if (codec < 0) {
    s->codec = s->format = -1;
    return;
  }
  // More than two channels are looked up as six, so a four-channel source gets a six-channel
  // format. The stored VBR and two-pass choices steer the search, and a negative result falls back
  // to the codec's first format.
  const LONG best = wma_catalogue::Best(codec, source.SamplesPerSec(), n <= 2 ? n : 6, source.BitsPerSample(), s->vbr,
                                        s->twoPass);
  s->Choose(codec, best >= 0 ? best : 0);
}

HRESULT WmaSettingsPage::SetSettings(IStreamObject* settings) {
  const HRESULT set = WriterSettingsPage::SetSettings(settings);
  // The editor's settings are left alone until TakeSourceFormat brings the format they have to
  // match.
  if (SUCCEEDED(set) && !IsEditorHost() && !CanApply()) ChooseAutomatically();
  return set;
}

void WmaSettingsPage::TakeSourceFormat(const WaveFormat& format) {
  // The format is stored first because CanApply and ChooseAutomatically both read it through
  // SourceFormat.
  SetSourceFormat(format);
  if (IsEditorHost() && !CanApply()) ChooseAutomatically();
}

void WmaSettingsPage::Load() {
  WmaPageControls& c = controls_;
  const WmaWriterSettings* s = Wma();
  c.codecs.Clear();
  const WORD n = SourceFormat().Channels();
  const DWORD host = ModuleState().hostKind;
  const bool newer = NewerSystem();
  for (LONG i = 0; i < static_cast<LONG>(wma_catalogue::Codecs().size()); ++i) {
    const WmGuid subtype = wma_catalogue::SubtypeOf(i);
    bool offered;
    if (host == 100 || host == 300 || host == 400) {
      // Standard and voice drop out above two channels, while professional and lossless depend
      // only on the system.
      offered = (subtype == vs::media::WmSubtypeStandard() && n <= 2) ||
                ((subtype == vs::media::WmSubtypeProfessional() || subtype == vs::media::WmSubtypeLossless()) && newer) ||
                (subtype == vs::media::WmSubtypeVoice() && n <= 2);
    } else {
      offered = subtype == vs::media::WmSubtypeStandard() || subtype == vs::media::WmSubtypeVoice();
    }
    // The item data holds the catalogue index, since skipped codecs shift the positions: with
    // codec 0 left out, codec 1 sits at position 0.
    if (offered) c.codecs.Add(wma_catalogue::Codec(i)->name, static_cast<int>(i));
  }
  const bool found = s && c.codecs.SelectData(static_cast<int>(s->codec));
  if (!found && !c.codecs.items.empty()) c.codecs.selection = 0;
  // Both flags must be set before FillFormats, which lists by them and may override them for the
  // codec.
  c.vbr = s && s->vbr;
  c.twoPass = s && s->twoPass;
  FillFormats();
  if (found && s) {
    // A format index means something only within its own codec, so it is restored only when the
    // stored codec was found. If the format is not listed, the choice made by FillFormats stays.
    const int index = c.formats.IndexOf(static_cast<int>(s->format));
    if (index >= 0) c.formats.selection = index;
  }
  c.allDisabled = !Acceptable(SourceFormat());
}

void WmaSettingsPage::FillFormats() {
  WmaPageControls& c = controls_;
  c.formats.Clear();
  const LONG codec = c.codecs.SelectedData(-1);
  const WmGuid subtype = wma_catalogue::SubtypeOf(codec);
  bool listed = true;
  if (subtype == vs::media::WmSubtypeStandard() || subtype == vs::media::WmSubtypeProfessional()) {
    c.vbrEnabled = true;
    c.twoPassEnabled = c.vbr;
  } else if (subtype == vs::media::WmSubtypeLossless()) {
    c.vbrEnabled = c.twoPassEnabled = false;
    // The forced values also reach Save. Going from lossless to standard leaves VBR on, because
    // only the voice branch clears it here.
    c.vbr = true;
    c.twoPass = false;
  } else if (subtype == vs::media::WmSubtypeVoice()) {
    c.vbrEnabled = c.twoPassEnabled = false;
    c.vbr = c.twoPass = false;
  } else {
    listed = false;
  }
  const DWORD flags = ModuleState().hostFlags;
  const wma_catalogue::Range bits{0, (flags & VLS_HOST_WRITE_DEEP) ? 24u : 16u};
  const wma_catalogue::Range rates{0, (flags & VLS_HOST_WRITE_FAST) ? 96000u : 48000u};
  const WORD n = SourceFormat().Channels();
  wma_catalogue::Range channels{1, 0};  // empty
  if (n <= 2) {
    // A stereo source lists only stereo formats in the editor, but mono and stereo ones elsewhere.
    channels = IsEditorHost() ? wma_catalogue::Range{n, n} : wma_catalogue::Range{0, 2};
  } else if (n <= 6 && (flags & VLS_HOST_WRITE_CHANNELS)) {
    channels = {6, 6};
  }
  if (listed) {
    for (LONG f : wma_catalogue::Listed(codec, c.vbr, c.twoPass, channels, rates, bits)) {
      c.formats.Add(wma_catalogue::Format(codec, f)->description, static_cast<int>(f));
    }
  }
  c.formats.enabled = !c.formats.items.empty();
  if (c.formats.enabled) c.formats.selection = 0;
}

void WmaSettingsPage::CodecChosen() { FillFormats(); }

void WmaSettingsPage::VbrClicked(bool checked) {
  controls_.vbr = checked;
  // Two passes are offered only together with VBR, so the flag must not outlive it.
  if (!checked) controls_.twoPass = false;
  FillFormats();
}

void WmaSettingsPage::TwoPassClicked(bool checked) {
  controls_.twoPass = checked;
  FillFormats();
}

HRESULT WmaSettingsPage::Save() {
  WmaWriterSettings* s = Wma();
  const WmaPageControls& c = controls_;
  // Each refusal comes before Choose, so a failed save leaves the settings as they were.
  if (!s || !Acceptable(SourceFormat()) || c.formats.selection < 0) return E_FAIL;
  const LONG codec = c.codecs.SelectedData(-1);
  const LONG format = c.formats.SelectedData(-1);
  if (!wma_catalogue::Format(codec, format)) return E_FAIL;
  s->Choose(codec, format);
  // Stored after Choose, so that the boxes have the last word.
  s->vbr = c.vbr;
  s->twoPass = c.twoPass;
  return S_OK;
}

void WmaSettingsPage::Initialise() { Exchange(0); }

void WmaSettingsPage::Show() {
  HWND d = Window();
  if (!d) return;
  WmaPageControls& c = controls_;
  page_dialog::ShowCombo(d, kCodecList, c.codecs);
  page_dialog::ShowCombo(d, kFormatList, c.formats);
  CheckDlgButton(d, kVbrBox, c.vbr ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(d, kTwoPassBox, c.twoPass ? BST_CHECKED : BST_UNCHECKED);
  const bool on = !c.allDisabled;
  page_dialog::ShowControl(d, kCodecList, true, on);
  page_dialog::ShowControl(d, kFormatList, true, on && c.formats.enabled);
  page_dialog::ShowControl(d, kVbrBox, true, on && c.vbrEnabled);
  page_dialog::ShowControl(d, kTwoPassBox, false, on && c.twoPassEnabled);
  page_dialog::ShowControl(d, kDrmBox, false, on);
  page_dialog::ShowControl(d, kFormatLabel, true, on);
  page_dialog::ShowControl(d, kSubtypeLabel, true, on);
  // The drop-down opens as wide as its widest text.
  c.droppedWidth = 0;
  if (HWND list = GetDlgItem(d, kFormatList); list && !c.formats.items.empty()) {
    HDC dc = GetDC(list);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(list, WM_GETFONT, 0, 0));
    // The list's own font must be selected for measuring, or the widths would be those of the
    // device context's default font.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    int widest = 0;
    for (const FormItem& item : c.formats.items) {
      SIZE size{};
      GetTextExtentPoint32A(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
      widest = std::max<int>(widest, size.cx);
    }
    if (previous) SelectObject(dc, previous);
    ReleaseDC(list, dc);
    widest += 2 * GetSystemMetrics(SM_CXEDGE);
    // A list longer than the drop-down shows scrolls.
    if (c.formats.items.size() > 30) widest += GetSystemMetrics(SM_CXVSCROLL);
    RECT box{};
    GetWindowRect(list, &box);
    // The width is set only when the text needs more than the closed control has. With a 2-pixel
    // edge, a 300-pixel text needs 304.
    if (widest > box.right - box.left) {
      SendMessage(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest), 0);
      c.droppedWidth = widest;
    }
  }
}

void WmaSettingsPage::Read() {
  HWND d = Window();
  if (!d) return;
  WmaPageControls& c = controls_;
  page_dialog::ReadCombo(d, kCodecList, c.codecs);
  page_dialog::ReadCombo(d, kFormatList, c.formats);
  c.vbr = IsDlgButtonChecked(d, kVbrBox) == BST_CHECKED;
  c.twoPass = IsDlgButtonChecked(d, kTwoPassBox) == BST_CHECKED;
}

bool WmaSettingsPage::Command(int id, int code) {
  // The handlers work on controls_, so the dialog's state is fetched first. Show follows a handled
  // command because FillFormats may have changed boxes and enabling; a format selection is only
  // read.
  Read();
  if (id == kCodecList && code == CBN_SELCHANGE) {
    CodecChosen();
  } else if (id == kVbrBox && code == BN_CLICKED) {
    VbrClicked(controls_.vbr);
  } else if (id == kTwoPassBox && code == BN_CLICKED) {
    TwoPassClicked(controls_.twoPass);
  } else {
    return false;
  }
  Show();
  return true;
}
