/*
 * Holds the state of the WAV settings page and translates it to and from a WaveSettings object.
 * Loading rebuilds the lists from the host's abilities, the source format and the stored format;
 * saving turns the selections into one new format. The state can be used without a window:
 * Exchange copies it from and to the controls only when a window and a registered WavePageDialog
 * exist. A user's change first updates the dependent controls and then saves at once.
 */
#include "modules/wav_writer/wave_settings_page.h"

#include <algorithm>
#include <cstdio>

#include "common/stream/host_info.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"
#include "modules/skeleton/module_state.h"
#include "modules/wav_writer/acm_formats.h"

namespace {

constexpr DWORD kHostEditor = 400;

std::string Printf(const char* pattern, auto value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

DWORD HostFlags() { return ModuleState().hostFlags; }
DWORD HostKind() { return ModuleState().hostKind; }

}  // namespace

LocalizedString& MonoWord() {
  static LocalizedString word(522, "mono");
  return word;
}

LocalizedString& StereoWord() {
  static LocalizedString word(523, "stereo");
  return word;
}

// Searches from the end, so the last of several equal values wins; -1 means not found and serves
// directly as "no selection".
int PageList::Find(DWORD value) const {
  for (int i = static_cast<int>(data.size()) - 1; i >= 0; --i) {
    if (data[i] == value) return i;
  }
  return -1;
}

WaveSettingsPage::WaveSettingsPage() : WriterSettingsPage(new WaveSettings()) {}

bool WaveSettingsPage::CheckBoxAllowed() const {
  return (HostFlags() & (VLS_HOST_WRITE_DEEP | VLS_HOST_WRITE_CHANNELS)) != 0;
}

bool WaveSettingsPage::OffersCodecs() const {
  // The host kind supplies only the default; an "EnableCodec" value in the profile overrides it.
  // Without a manager or profile the default stands.
  LONG enabled = HostKind() == 300 || HostKind() == kHostEditor ? 1 : 0;
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (manager && SUCCEEDED(manager->GetProfile(&profile)) && profile) {
    profile->OpenSection("WaveWriter", 0);
    enabled = profile->GetInt("EnableCodec", enabled);
    profile->CloseSection();
    profile->Release();
  }
  // Sources with more than two channels get no codecs, whatever the profile says.
  return enabled != 0 && SourceFormat().Channels() <= 2;
}

namespace {

// Constant initialization sets this before any constructor runs, so a binding that registers
// itself during static initialization isn't overwritten with null.
WavePageDialog* gPageDialog = nullptr;

}  // namespace

void SetWavePageDialog(WavePageDialog* dialog) { gPageDialog = dialog; }

HWND WaveSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  // Has to come first: creating the dialog sends WM_INITDIALOG, whose handler already uses the
  // page's rectangle and runs Exchange(0).
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  return gPageDialog ? gPageDialog->Create(*this, parent) : nullptr;
}

// A save reads the controls first, and both directions show the state afterwards, even when the
// exchange failed. During a command neither happens, because the dialog procedure does both
// itself.
HRESULT WaveSettingsPage::Exchange(LONG save) {
  const bool bound = window && gPageDialog && !inCommand;
  if (bound && save) gPageDialog->Read(*this);
  const HRESULT result = ExchangeControls(save);
  if (bound) gPageDialog->Show(*this);
  return result;
}

// Works on the page's state alone. The save half returns early on missing selections, and since
// the settings are written in its last steps, a failed save leaves them unchanged.
HRESULT WaveSettingsPage::ExchangeControls(LONG save) {
  WaveSettings* settings = Wave();
  if (!settings) return E_FAIL;
  const WaveFormat& source = SourceFormat();
  const WaveFormat format = settings->Format();
  const DWORD flags = HostFlags();
  const bool editor = HostKind() == kHostEditor;

  if (save) {
    if (source.Channels() > 6) return E_FAIL;
    LONG choice = settings->ExtensibleChoice();
    // A disabled box doesn't count as an answer, so the stored choice is kept.
    if (checkBox.enabled) choice = checked ? 1 : 0;
    if (!formats.HasSelection()) return E_FAIL;
    std::vector<BYTE> created;
    if (formats.Selected() == kWaveFormatPcm) {
      DWORD rate = source.SamplesPerSec();
      WORD bits = source.BitsPerSample();
      WORD count = source.Channels();
      // The editor host writes the source's own rate, depth and channel count; other hosts use the
      // lists.
      if (!editor) {
        if (!rates.HasSelection() || !depths.HasSelection() || !channels.HasSelection()) return E_FAIL;
        rate = rates.Selected();
        bits = static_cast<WORD>(depths.Selected());
        count = static_cast<WORD>(channels.Selected());
      }
      WaveFormat result;
      if (count < 3) {
        if (bits == 32) {
          result.SetFloat32(rate, count);
        } else {
          result.SetPcm(rate, bits, count);
        }
        // The extensible header needs both the tick and a wide format: 96000 Hz with 24 bits gets
        // it, 44100 Hz with 16 bits stays plain even when the choice is 1.
        if (choice == 1 && (rate > 48000 || bits > 16)) {
          WaveFormat plain = result;
          result.SetExtensibleFrom(plain);
        }
      } else {
        // Three or more channels take the extensible header regardless of the choice. Starting
        // from the source keeps its speaker layout while the count is unchanged. Going from 4 to 6
        // channels needs a new mask, and 0x3F has six bits set, one for each channel.
        result.SetExtensibleFrom(source);
        if (count == source.Channels()) {
          result.ChangeWithKind(rate, bits, 0);
        } else {
          result.ChangeWithKind(rate, bits, count);
          result.SetChannelMask(0x3F);
        }
      }
      created.assign(result.Bytes(), result.Bytes() + WaveFormat::kSize);
    } else {
      if (!subtypes.HasSelection()) return E_FAIL;
      // Valid because subtypes and subtypeFormats are filled in step, so one index serves both.
      created = subtypeFormats[subtypes.selected];
    }
    settings->SetExtensibleChoice(choice);
    settings->SetFormatBytes(created.data(), created.size(), 18);
    return S_OK;
  }

  formats.Clear();
  const bool codecs = OffersCodecs();
  rates.Clear();
  for (DWORD rate : WaveSettings::kRates) {
    // Without the flag the list ends at 48000 Hz, which leaves 9 of the 15 rates.
    if (rate > 48000 && !(flags & VLS_HOST_WRITE_FAST)) continue;
    rates.Add(Printf("%dHz", rate), rate);
  }
  depths.Clear();
  for (DWORD bits : WaveSettings::kBitDepths) {
    if (bits > 16 && !(flags & VLS_HOST_WRITE_DEEP)) continue;
    depths.Add(bits == 32 ? std::string("32bit (float)") : Printf("%dbit", bits), bits);
  }
  channels.Clear();
  // A source of one or two channels offers mono and stereo. A 4-channel source offers "4ch" and
  // "6ch", a 6-channel one just "6ch", so no count appears twice.
  if (source.Channels() < 3) {
    channels.Add(MonoWord().Text(), 1);
    channels.Add(StereoWord().Text(), 2);
  } else {
    if (source.Channels() < 6) channels.Add(Printf("%dch", source.Channels()), source.Channels());
    channels.Add("6ch", 6);
  }
  int chosen = 0;
  if (codecs) {
    std::vector<AcmTag> tags;
    if (!EnumerateAcmTags(&tags)) return E_UNEXPECTED;
    for (const AcmTag& tag : tags) {
      formats.Add(tag.name, tag.tag);
      // An extensible format is shown under the PCM tag. If no tag matches, chosen stays 0 and the
      // first entry is selected.
      if (tag.tag == format.FormatTag() || (tag.tag == kWaveFormatPcm && format.FormatTag() == kWaveFormatExtensible)) {
        chosen = static_cast<int>(formats.data.size()) - 1;
      }
    }
    formats.SetShown(true);
    pcmLabel = {false, false};
  } else {
    formats.Add("PCM", kWaveFormatPcm);
    formats.SetShown(false);
    pcmLabel = {true, true};
  }
  // Must precede UpdateSubtypes, which returns at once when no format is selected.
  formats.selected = formats.data.empty() ? -1 : chosen;
  UpdateSubtypes();

  rates.selected = rates.Find(format.SamplesPerSec());
  depths.selected = depths.Find(format.GetValidBits());
  // 16 bits is in the list for every host, so this fallback finds an entry.
  if (depths.selected < 0) depths.selected = depths.Find(16);
  channels.selected = channels.Find(format.Channels());
  if (channels.selected < 0) channels.selected = static_cast<int>(channels.data.size()) - 1;

  LONG choice = settings->ExtensibleChoice();
  const bool wideSource = source.SamplesPerSec() > 48000 || source.BitsPerSample() > 16;
  // Outside the editor host the stored format decides whether the box can be used; in the editor
  // host the source does, as its rate and depth are what gets written.
  if (!editor) {
    checkBox.enabled = source.Channels() <= 2 && (format.SamplesPerSec() > 48000 || format.BitsPerSample() > 16);
  } else if (source.Channels() > 2) {
    choice = 1;
    checkBox.enabled = false;
  } else if (wideSource) {
    choice = format.FormatTag() == kWaveFormatExtensible ? 1 : 0;
    checkBox.enabled = true;
  } else {
    choice = 0;
    checkBox.enabled = false;
  }
  checkBox.shown = CheckBoxAllowed();
  if (!checkBox.shown) choice = 0;
  // Loading also writes: a hidden box resets the stored choice to 0, and the editor host can
  // replace it as well.
  settings->SetExtensibleChoice(choice);
  checked = choice != 0;
  rememberedCheck = choice;

  // On loading, only the stored format may be selected, so the closest match chosen by
  // UpdateSubtypes is dropped here. It survives when the user switches formats, since a save
  // doesn't come this way.
  subtypes.selected = -1;
  for (size_t i = 0; i < subtypeFormats.size(); ++i) {
    const std::vector<BYTE>& bytes = subtypeFormats[i];
    if (WaveFormat::FromBytes(bytes.data(), bytes.size()).Compare(format) == 0) subtypes.selected = static_cast<int>(i);
  }
  // Greys out the whole page for sources that the save half refuses.
  if (source.Channels() > 6) {
    for (PageControl* control : std::initializer_list<PageControl*>{&formats, &subtypes, &rates, &depths, &channels,
                                                                   &subtypeLabel, &rateLabel, &depthLabel,
                                                                   &channelLabel, &pcmLabel, &checkBox}) {
      control->enabled = false;
    }
  }
  return S_OK;
}

// Rebuilds what depends on the selected format. PCM uses the rate, depth and channel lists; a
// coded format hides them, because each subtype already fixes all three.
void WaveSettingsPage::UpdateSubtypes() {
  if (!formats.HasSelection()) return;
  subtypes.Clear();
  subtypeFormats.clear();
  const WaveFormat& source = SourceFormat();
  const bool editor = HostKind() == kHostEditor;
  const WORD tag = static_cast<WORD>(formats.Selected());
  if (tag == kWaveFormatPcm) {
    if (editor) {
      subtypeLabel = {false, true};
      subtypes.enabled = false;
      subtypes.shown = true;
    } else {
      subtypeLabel = {false, false};
      subtypes.SetShown(false);
      for (PageControl* control : std::initializer_list<PageControl*>{&rateLabel, &rates, &depthLabel, &depths,
                                                                     &channelLabel, &channels}) {
        *control = {true, true};
      }
    }
    UpdateCheckBox();
    checkBox.shown = CheckBoxAllowed();
    return;
  }
  subtypeLabel = {true, true};
  subtypes.SetShown(true);
  for (PageControl* control : std::initializer_list<PageControl*>{&rateLabel, &rates, &depthLabel, &depths,
                                                                 &channelLabel, &channels, &checkBox}) {
    *control = {false, false};
  }
  std::vector<AcmFormat> found;
  std::vector<std::vector<BYTE>> sources;
  // The editor host has one fixed source, so only formats convertible from it are listed.
  // Otherwise 15 rates times 2 channel counts give 30 16-bit sources, and the manager suggests
  // formats for each.
  if (editor) {
    sources.push_back(PcmSource(source.SamplesPerSec(), source.BitsPerSample(), source.Channels(), 0));
    EnumerateAcmFormats(tag, sources, ACM_FORMATENUMF_CONVERT, kWaveFormatPcm, &found);
  } else {
    for (DWORD rate : WaveSettings::kRates) {
      for (WORD count : {WORD{1}, WORD{2}}) sources.push_back(PcmSource(rate, 16, count, 0));
    }
    EnumerateAcmFormats(tag, sources, ACM_FORMATENUMF_SUGGEST, tag, &found);
  }
  std::vector<AcmFormat> kept;
  for (AcmFormat& entry : found) {
    if (entry.Tag() != tag) continue;
    const WaveFormat format = WaveFormat::FromBytes(entry.bytes.data(), entry.bytes.size());
    // Different sources can lead to the same format, so an entry is dropped if its name or its
    // header was already kept.
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const AcmFormat& k) {
      return k.name == entry.name || WaveFormat::FromBytes(k.bytes.data(), k.bytes.size()).Compare(format) == 0;
    });
    if (!seen) kept.push_back(std::move(entry));
  }
  if (kept.empty()) {
    subtypes.enabled = false;
    return;
  }
  for (AcmFormat& entry : kept) {
    subtypes.Add(entry.name, static_cast<DWORD>(subtypeFormats.size()));
    subtypeFormats.push_back(entry.bytes);
  }
  // The result indexes kept, which has the same order as the list just filled.
  subtypes.selected = ClosestFormat(kept, source.SamplesPerSec(), source.BitsPerSample(), source.Channels());
}

// Acts only when the limit of 48000 Hz or 16 bits is crossed. With a ticked box at 96000 Hz and 16
// bits, choosing 44100 Hz stores 1 in rememberedCheck, then clears and disables the box; returning
// to 96000 Hz ticks it again.
void WaveSettingsPage::UpdateCheckBox() {
  const WaveFormat& source = SourceFormat();
  DWORD rate = source.SamplesPerSec();
  DWORD bits = source.BitsPerSample();
  if (HostKind() != kHostEditor) {
    if (!rates.HasSelection() || !depths.HasSelection()) return;
    rate = rates.Selected();
    bits = depths.Selected();
  }
  if (source.Channels() > 2) return;
  if (rate > 48000 || bits > 16) {
    if (!checkBox.enabled) {
      checked = rememberedCheck != 0;
      checkBox.enabled = true;
    }
  } else if (checkBox.enabled) {
    rememberedCheck = checked ? 1 : 0;
    checked = false;
    checkBox.enabled = false;
  }
}

void WaveSettingsPage::FormatChanged() {
  // The subtypes must be rebuilt before saving, or the save would pick from the previous format's
  // list.
  UpdateSubtypes();
  Exchange(1);
}

void WaveSettingsPage::RateOrDepthChanged() {
  // Runs before the save, which takes the choice from the box only while it is enabled.
  UpdateCheckBox();
  Exchange(1);
}

void WaveSettingsPage::CheckBoxClicked(bool on) {
  checked = on;
  Exchange(1);
}
