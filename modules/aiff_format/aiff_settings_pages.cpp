/*
 * Keeps the state of the writer's and reader's settings pages as plain lists, flags and text, and
 * describes a format in one line. Open fills the lists; on the writer page Exchange then moves the
 * choices between the format and the lists, while the reader page holds no format and works on
 * stored tables. The chosen channel count picks the speaker table that is shown, edited by
 * Configure and saved in the profile under the page's own section.
 */
#include "modules/aiff_format/aiff_settings_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/stream/host_info.h"
#include "modules/aiff_format/aiff_channel_tables.h"

namespace {

// For this host kind the writer page keeps its rate, depth and channel lists hidden and leaves the
// format as it is.
constexpr DWORD kHostEditor = 400;

std::string TableText(IStreamProfile* profile, const char* section, int channels) {
  char text[81];
  AiffTableSpeakerText(LoadAiffTable(profile, section, static_cast<DWORD>(channels)), text, sizeof(text));
  return text;
}

std::string CountText(int channels) { return std::to_string(channels) + "ch"; }

// Runs the dialog object on the two tables; on OK returns the tables it hands back.
bool RunAssignDialog(IChannelAssignSetting& dialog, HWND__* owner, ChannelTable& a, ChannelTable& b) {
  if (FAILED(dialog.SetTables(&a, &b))) return false;
  // Zero from ShowDialog counts as OK; another result leaves before the tables are fetched.
  if (dialog.ShowDialog(owner) != 0) return false;
  return SUCCEEDED(dialog.GetTables(&a, &b));
}

}  // namespace

bool AiffCountsAsFloat(const WaveFormat& format) {
  return format.FormatTag() == kWaveFormatIeeeFloat ||
         (format.FormatTag() == kWaveFormatExtensible && format.GetValidBits() == 32);
}

// The returned count excludes the terminator, which is written only when the text is shorter than
// length. With length 8 the buffer gets the eight characters "AIFF PCM" and no zero, so a caller
// must go by the count. A null buffer still gives the count that would fit.
unsigned DescribeAiff(const WaveFormat& format, IStreamProfile* profile, const AiffWords& words, char* buffer,
                      unsigned length) {
  const int channels = format.Channels();
  std::string channelText;
  if (channels == 1) {
    channelText = words.mono;
  } else if (channels == 2) {
    channelText = words.stereo;
  } else if (channels <= 6) {
    channelText = CountText(channels) + " (" + TableText(profile, kAiffWriterSection, channels) + ")";
  } else {
    channelText = CountText(channels) + " (Unknown)";
  }
  char text[1024];
  std::snprintf(text, sizeof(text), "AIFF PCM %uHz %ubit %s", static_cast<unsigned>(format.SamplesPerSec()),
                static_cast<unsigned>(format.GetValidBits()), channelText.c_str());
  const unsigned copied = std::min<unsigned>(static_cast<unsigned>(std::strlen(text)), length);
  if (buffer && length > 0) {
    std::memcpy(buffer, text, copied);
    if (copied < length) buffer[copied] = '\0';
  }
  return copied;
}

// Borrows the format, the profile and the strings in words, which must outlive the page; the
// source format is copied.
AiffWriterPage::AiffWriterPage(WaveFormat* format, const WaveFormat& source, DWORD hostKind, DWORD hostFlags,
                               IStreamProfile* profile, const AiffWords& words)
    : format_(format), source_(source), hostKind_(hostKind), hostFlags_(hostFlags), profile_(profile), words_(words) {
  rates.visible = rates.enabled = false;
  depths.visible = depths.enabled = false;
  channels.visible = channels.enabled = false;
}

void AiffWriterPage::Open() {
  if (hostKind_ != kHostEditor) {
    rates.visible = rates.enabled = true;
    rates.Clear();
    for (DWORD rate : kAiffRates) {
      // Without the flag the nine rates up to 48000 remain.
      if (rate > 48000 && !(hostFlags_ & VLS_HOST_WRITE_FAST)) continue;
      rates.Add(std::to_string(rate) + "Hz", static_cast<int>(rate));
    }
    depths.visible = depths.enabled = true;
    depths.Clear();
    for (WORD depth : kAiffDepths) {
      if (depth > 16 && !(hostFlags_ & VLS_HOST_WRITE_DEEP)) continue;
      depths.Add(depth == 32 ? "32bit (float)" : std::to_string(depth) + "bit", depth);
    }
    channels.visible = channels.enabled = true;
    if (source_.Channels() > 2) {
      speakerShown = true;
      configureShown = true;
      // Tables are edited for three to six channels, so a source with seven or more shows the
      // button disabled.
      configureEnabled = source_.Channels() < 7;
    }
  }
  format.Clear();
  format.Add("PCM", 1);
  // The rate and depth lists must be filled before this, because loading selects among their
  // items.
  Exchange(0);
}

// Zero loads the format into the lists; any other value writes the choices back to the format.
HRESULT AiffWriterPage::Exchange(int save) {
  if (!format_) return E_FAIL;
  WaveFormat& f = *format_;
  if (save == 0) {
    format.selection = 0;
    if (hostKind_ == kHostEditor) return S_OK;
    if (!rates.SelectData(static_cast<int>(f.SamplesPerSec()))) rates.selection = rates.items.empty() ? -1 : 0;
    // A depth that is not offered falls back to 16, as 24 does when the host lacks the deep flag.
    if (!depths.SelectData(f.GetValidBits()) && !depths.SelectData(16)) depths.selection = -1;
    const int s = source_.Channels();
    channels.Clear();
    if (s < 3) {
      channels.Add(words_.mono, 1);
      channels.Add(words_.stereo, 2);
      channels.SelectData(f.Channels());
    } else if (s <= 6) {
      // The list starts at the source's count: a source of 4 gives 4, 5 and 6. A format count
      // outside the list selects the last entry, 6.
      for (int n = s; n <= 6; ++n) channels.Add(CountText(n), n);
      if (!channels.SelectData(f.Channels())) channels.selection = static_cast<int>(channels.items.size()) - 1;
    } else {
      channels.Add(CountText(s), s);
      channels.selection = 0;
    }
    if (s >= 3) UpdateSpeakerText();
    return S_OK;
  }
  if (hostKind_ == kHostEditor) return S_OK;
  const int rate = rates.SelectedData(-1);
  const int depth = depths.SelectedData(-1);
  const int count = channels.SelectedData(-1);
  // Checked before the format is touched, so a missing choice leaves it unchanged.
  if (rate < 0 || depth < 0 || count < 0) return E_FAIL;
  if (depth == 32) {
    f.SetFloat32(static_cast<DWORD>(rate), static_cast<WORD>(count));
  } else {
    f.SetPcm(static_cast<DWORD>(rate), static_cast<WORD>(depth), static_cast<WORD>(count));
  }
  return S_OK;
}

// An index outside the list keeps the old selection, and the text is refreshed either way.
void AiffWriterPage::ChannelChosen(int index) {
  if (index >= 0 && index < static_cast<int>(channels.items.size())) channels.selection = index;
  UpdateSpeakerText();
}

void AiffWriterPage::UpdateSpeakerText() {
  const int count = channels.SelectedData(-1);
  if (count == 1 || count == 2) {
    speakerText.clear();
  } else if (count >= 3 && count <= 6) {
    speakerText = TableText(profile_, kAiffWriterSection, count);
  } else {
    speakerText = "Unknown";
  }
}

void AiffWriterPage::Configure(IChannelAssignSetting& dialog, HWND__* owner) {
  const int count = channels.SelectedData(-1);
  if (count < 0) {
    speakerText = "Unknown";
    return;
  }
  // An extensible source brings its own mask; for others the default for the channel count stands
  // in.
  const DWORD mask =
      source_.FormatTag() == kWaveFormatExtensible ? source_.ChannelMask() : DefaultChannelMask(source_.Channels());
  ChannelTable sourceTable = TableFromMask(mask);
  ChannelTable table = LoadAiffTable(profile_, kAiffWriterSection, static_cast<DWORD>(count));
  // The writer's table goes second, after the source's. It is stored only if it still has the
  // chosen count and is a valid mapping.
  if (RunAssignDialog(dialog, owner, sourceTable, table) && table.count == static_cast<DWORD>(count) &&
      table.IsValidMapping()) {
    SaveAiffTable(profile_, kAiffWriterSection, table);
  }
  // Reads the table from the profile again, so the text shows what is stored, also after Cancel.
  UpdateSpeakerText();
}

void AiffReaderPage::Open() {
  channels.Clear();
  for (int n = 3; n <= 6; ++n) channels.Add(CountText(n), n);
  channels.SelectData(6);
  UpdateSpeakerText();
}

void AiffReaderPage::ChannelChosen(int index) {
  if (index >= 0 && index < static_cast<int>(channels.items.size())) channels.selection = index;
  UpdateSpeakerText();
}

void AiffReaderPage::UpdateSpeakerText() {
  const int count = channels.SelectedData(-1);
  speakerText = count < 0 ? "Unknown" : TableText(profile_, kAiffReaderSection, count);
}

void AiffReaderPage::Configure(IChannelAssignSetting& dialog, HWND__* owner) {
  const int count = channels.SelectedData(-1);
  if (count < 0) {
    speakerText = "Unknown";
    return;
  }
  ChannelTable table = LoadAiffTable(profile_, kAiffReaderSection, static_cast<DWORD>(count));
  ChannelTable defaults = TableFromMask(DefaultChannelMask(static_cast<WORD>(count)));
  // Here the edited table goes first and the defaults for the count second, the reverse of the
  // writer page.
  if (RunAssignDialog(dialog, owner, table, defaults) && table.count == static_cast<DWORD>(count) &&
      table.IsValidMapping()) {
    SaveAiffTable(profile_, kAiffReaderSection, table);
  }
  UpdateSpeakerText();
}
