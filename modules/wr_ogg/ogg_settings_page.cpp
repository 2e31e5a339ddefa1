/*
 * Translates the Ogg Vorbis settings into the state of the dialog's controls and back, keeping the
 * three bit rates consistent along the way. Load fills `controls_` from the container and Show
 * puts that state into the window. On a command, Read takes the window's state back, the rule for
 * the control concerned adjusts it, and Show displays the result. The encoding choices in the
 * container stay as they were until Save, which first has libvorbisenc try the new values.
 */
#include "modules/wr_ogg/ogg_settings_page.h"

#include <cstdio>

#include "ui/controls.h"
#include "ui/window_functions.h"
#include "modules/skeleton/module_state.h"
#include "modules/wr_ogg/ogg_vorbis_writer.h"

namespace {

constexpr int kTrackBar = 2112, kQualityRadio = 2113, kBitrateRadio = 2114, kCbrBox = 2115, kNoLimitsBox = 2116,
              kDownmixBox = 2117, kLowerList = 2118, kStandardList = 2119, kUpperList = 2120, kLowerLabel = 2121,
              kStandardLabel = 2122, kUpperLabel = 2123;

using C = OggPageControls;

// The control of each state entry, in the order of OggPageControls::Control.
constexpr int kControlIds[C::kCount] = {kQualityRadio, kBitrateRadio, kTrackBar,   kLowerList,  kStandardList,
                                        kUpperList,    kCbrBox,       kNoLimitsBox, kDownmixBox, kLowerLabel,
                                        kStandardLabel, kUpperLabel};

// The list starts at 32 kbit/s per channel and climbs by 16 to 496: stereo begins at 64, six
// channels at 192. Each entry carries its rate in bits per second, the unit of the settings.
void FillRates(FormList& list, LONG channels, LONG value) {
  list.Clear();
  char text[32];
  for (LONG kbps = std::max<LONG>(channels, 1) * 32; kbps < 500; kbps += 16) {
    std::snprintf(text, sizeof(text), "%3dkbps", static_cast<int>(kbps));
    list.Add(text, static_cast<int>(kbps * 1000));
  }
  // A rate that is not on the list falls back to the first entry.
  if (!list.SelectData(static_cast<int>(value)) && !list.items.empty()) list.selection = 0;
}

}  // namespace

OggSettingsPage::OggSettingsPage() : DialogSettingsPage(new OggWriterSettings(), kDialog) {}

// The source format must be in place before this is called, since the rates offered by Load depend
// on the channels taken here.
void OggSettingsPage::TakeSourceFormat() {
  if (OggWriterSettings* settings = Ogg()) {
    settings->sampleRate = static_cast<LONG>(SourceFormat().SamplesPerSec());
    settings->channels = SourceFormat().Channels();
  }
}

HRESULT OggSettingsPage::SetSettings(IStreamObject* settings) {
  // The page's own rate and channels describe the sound the writer gets; the given ones don't.
  const LONG rate = Ogg() ? Ogg()->sampleRate : 44100;
  const LONG channels = Ogg() ? Ogg()->channels : 2;
  const HRESULT set = WriterSettingsPage::SetSettings(settings);
  // Ogg() is asked again, and no pointer is kept across the base call, so the values go into
  // whichever container that call left in place.
  if (SUCCEEDED(set) && Ogg()) {
    Ogg()->sampleRate = rate;
    Ogg()->channels = channels;
  }
  return set;
}

bool OggSettingsPage::ChannelsAllowed() const { return OggVorbisWriter::TakesChannels(SourceFormat()); }

LONG OggSettingsPage::CanApply() {
  const OggWriterSettings* settings = Ogg();
  if (!settings) return 0;
  const WaveFormat& source = SourceFormat();
  // With three or more channels the settings must have been made for exactly this channel count.
  // For mono and stereo the encoder's trial alone decides.
  if (source.Channels() >= 3 && (settings->channels != source.Channels() || !ChannelsAllowed())) return 0;
  // The trial uses the stored settings with the source's rate, not the present state of the
  // controls.
  return settings->Accepts(source.SamplesPerSec(), source.Channels()) ? 1 : 0;
}

void OggSettingsPage::Load() {
  const OggWriterSettings* settings = Ogg();
  if (!settings) return;
  C& c = controls_;
  c.qualityMode = settings->qualityMode;
  // The track bar has whole steps, so a quality of 450 shows as 4.
  c.track = std::clamp<int>(settings->quality / 100, 0, 10);
  FillRates(c.lower, settings->channels, settings->minBitrate);
  FillRates(c.standard, settings->channels, settings->bitrate);
  FillRates(c.upper, settings->channels, settings->maxBitrate);
  c.cbr = settings->constantBitrate;
  // One unset limit is enough to tick the box.
  c.noLimits = settings->minBitrate < 0 || settings->maxBitrate < 0;
  // For this kind of host the downmix box is hidden and its state forced off, so a later Save
  // stores no downmix.
  const bool editor = ModuleState().hostKind == 400;
  c.downmixShown = !editor;
  c.downmix = editor ? false : settings->downmix;
  ApplyEnabling();
  // ApplyEnabling leaves the downmix entry alone, so it is set here. Downmixing is offered for
  // stereo, not for mono or for more than two channels.
  c.enabled[C::kDownmix] = !editor && settings->channels != 1 && SourceFormat().Channels() <= 2;
  if (SourceFormat().Channels() > 2 && !ChannelsAllowed()) {
    // This must come last, as it overrides everything enabled above when the channels are not
    // allowed.
    for (bool& on : c.enabled) on = false;
  }
}

void OggSettingsPage::ApplyEnabling() {
  C& c = controls_;
  const bool abr = !c.qualityMode;
  c.enabled[C::kQualityRadio] = c.enabled[C::kBitrateRadio] = true;
  c.enabled[C::kTrack] = !abr;
  for (int id : {C::kLower, C::kStandard, C::kUpper, C::kLowerLabel, C::kStandardLabel, C::kUpperLabel, C::kCbr,
                 C::kNoLimits}) {
    c.enabled[id] = abr;
  }
  // In quality mode the bit-rate rules are skipped, so the lists keep their selections for a
  // return to the other mode.
  if (!abr) return;
  // Constant rate dictates both limits and the no-limits box removes them, so in either case there
  // is nothing to choose in the outer lists.
  if (c.cbr || c.noLimits) {
    for (int id : {C::kLower, C::kUpper, C::kLowerLabel, C::kUpperLabel}) c.enabled[id] = false;
  }
  // The two boxes exclude each other.
  c.enabled[C::kCbr] = !c.noLimits;
  c.enabled[C::kNoLimits] = !c.cbr;
  ApplyBitrateRules();
}

// Keeps lower <= standard <= upper by moving the limits, not the standard rate. With a standard of
// 128000, a lower limit of 160000 comes down to 128000 and an upper one of 96000 goes up to it.
// Constant rate sets all three equal.
void OggSettingsPage::ApplyBitrateRules() {
  C& c = controls_;
  if (c.noLimits || c.standard.selection < 0) return;
  const int standard = c.standard.SelectedData(0);
  if (c.cbr) {
    c.lower.SelectData(standard);
    c.upper.SelectData(standard);
    return;
  }
  // An empty list also takes the standard rate, which refills the limits once the no-limits box is
  // cleared.
  if (c.lower.selection < 0 || c.lower.SelectedData(0) > standard) c.lower.SelectData(standard);
  if (c.upper.selection < 0 || c.upper.SelectedData(0) < standard) c.upper.SelectData(standard);
}

void OggSettingsPage::ModeChosen(bool quality) {
  controls_.qualityMode = quality;
  ApplyEnabling();
}

void OggSettingsPage::StandardChosen() { ApplyBitrateRules(); }

void OggSettingsPage::LowerChosen() {
  C& c = controls_;
  // Here the limit just chosen gives way, and the standard rate stays. UpperChosen does the same
  // from the other side.
  if (c.lower.SelectedData(0) > c.standard.SelectedData(0)) c.lower.SelectData(c.standard.SelectedData(0));
}

void OggSettingsPage::UpperChosen() {
  C& c = controls_;
  // An empty list reads as 0, which would count as below the standard rate; the selection test
  // keeps an empty upper list empty. LowerChosen can do without it, since 0 is not above any rate.
  if (c.upper.selection >= 0 && c.upper.SelectedData(0) < c.standard.SelectedData(0)) {
    c.upper.SelectData(c.standard.SelectedData(0));
  }
}

void OggSettingsPage::CbrClicked(bool checked) {
  controls_.cbr = checked;
  ApplyEnabling();
}

void OggSettingsPage::NoLimitsClicked(bool checked) {
  controls_.noLimits = checked;
  // With no selection, Save reads -1 for both limits, the value for not set.
  if (checked) controls_.lower.selection = controls_.upper.selection = -1;
  ApplyEnabling();
}

HRESULT OggSettingsPage::Save() {
  OggWriterSettings* settings = Ogg();
  if (!settings) return E_FAIL;
  const WaveFormat& source = SourceFormat();
  if (source.Channels() >= 3 && !ChannelsAllowed()) return E_FAIL;
  const C& c = controls_;
  const LONG quality = c.track * 100;
  const LONG bitrate = c.standard.SelectedData(-1);
  const LONG lower = c.lower.SelectedData(-1);
  const LONG upper = c.upper.SelectedData(-1);
  const bool downmix = c.downmixShown && c.downmix;
  // This repeats the rule of EncodedChannels because the settings still hold the old downmix
  // choice at this point.
  const DWORD channels = source.Channels() == 2 && downmix ? 1 : source.Channels();
  // The trial comes before the first assignment, so a refusal leaves the stored settings
  // unchanged.
  if (!VorbisAccepts(c.qualityMode, quality, bitrate, lower, upper, source.SamplesPerSec(), channels)) return E_FAIL;
  settings->qualityMode = c.qualityMode;
  settings->quality = quality;
  settings->bitrate = bitrate;
  settings->minBitrate = lower;
  settings->maxBitrate = upper;
  settings->constantBitrate = c.cbr;
  settings->downmix = downmix;
  return S_OK;
}

void OggSettingsPage::Initialise() {
  if (HWND track = GetDlgItem(Window(), kTrackBar)) {
    // The range matches the clamp in Load, and each step is worth 100 in the stored quality.
    SendMessage(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessage(track, TBM_SETTICFREQ, 1, 0);
  }
  Exchange(0);
}

void OggSettingsPage::Show() {
  HWND d = Window();
  if (!d) return;
  const C& c = controls_;
  CheckRadioButton(d, kQualityRadio, kBitrateRadio, c.qualityMode ? kQualityRadio : kBitrateRadio);
  SendDlgItemMessage(d, kTrackBar, TBM_SETPOS, TRUE, c.track);
  page_dialog::ShowCombo(d, kLowerList, c.lower);
  page_dialog::ShowCombo(d, kStandardList, c.standard);
  page_dialog::ShowCombo(d, kUpperList, c.upper);
  CheckDlgButton(d, kCbrBox, c.cbr ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(d, kNoLimitsBox, c.noLimits ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(d, kDownmixBox, c.downmix ? BST_CHECKED : BST_UNCHECKED);
  // `kControlIds` is indexed by the Control enum, so the two orders must agree. Downmix is the one
  // control that can be hidden.
  for (int i = 0; i < C::kCount; ++i) {
    page_dialog::ShowControl(d, kControlIds[i], i != C::kDownmix || c.downmixShown, c.enabled[i]);
  }
}

void OggSettingsPage::Read() {
  HWND d = Window();
  if (!d) return;
  C& c = controls_;
  c.qualityMode = IsDlgButtonChecked(d, kQualityRadio) == BST_CHECKED;
  c.track = static_cast<int>(SendDlgItemMessage(d, kTrackBar, TBM_GETPOS, 0, 0));
  page_dialog::ReadCombo(d, kLowerList, c.lower);
  page_dialog::ReadCombo(d, kStandardList, c.standard);
  page_dialog::ReadCombo(d, kUpperList, c.upper);
  c.cbr = IsDlgButtonChecked(d, kCbrBox) == BST_CHECKED;
  c.noLimits = IsDlgButtonChecked(d, kNoLimitsBox) == BST_CHECKED;
  // A hidden box is not read, so the state that Load gave it stays.
  if (c.downmixShown) c.downmix = IsDlgButtonChecked(d, kDownmixBox) == BST_CHECKED;
}

bool OggSettingsPage::Command(int id, int code) {
  const bool click = code == BN_CLICKED;
  const bool chosen = code == CBN_SELCHANGE;
  // The window's state is taken over first, so the handlers below work on current selections, and
  // the two box handlers get the new check state from `controls_`.
  Read();
  if (id == kQualityRadio && click) {
    ModeChosen(true);
  } else if (id == kBitrateRadio && click) {
    ModeChosen(false);
  } else if (id == kStandardList && chosen) {
    StandardChosen();
  } else if (id == kLowerList && chosen) {
    LowerChosen();
  } else if (id == kUpperList && chosen) {
    UpperChosen();
  } else if (id == kCbrBox && click) {
    CbrClicked(controls_.cbr);
  } else if (id == kNoLimitsBox && click) {
    NoLimitsClicked(controls_.noLimits);
  } else {
    // No rule depends on the remaining controls. A click on the downmix box ends here, with its
    // state already stored by Read.
    return false;
  }
  // The rules may have moved selections or changed what is enabled, so the window is brought up to
  // date.
  Show();
  return true;
}
