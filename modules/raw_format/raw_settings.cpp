/*
 * Holds the logic behind the raw settings page and the layout dialog, without touching a window.
 * The stored settings are turned into a LayoutControls by WriterPage::Exchange(0) and
 * LayoutDialog::Open; a saving Exchange and LayoutDialog::Ok turn the choices back into tag,
 * width, channels and rate through ChosenFormat and ChosenChannels. On both classes Open has to
 * come first, because it fills the lists in which the selections are made. Describe puts the
 * settings into words.
 */
#include "modules/raw_format/raw_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/stream/host_info.h"

namespace raw {

namespace {

// The order matters: RateCount cuts off the last three rates for hosts without fast rates, and
// LayoutDialog::Open picks 44100 by its index 10.
constexpr DWORD kRates[] = {2000,  4000,  6000,  8000,  11025, 12000,  16000,  22050,  24000,
                            32000, 44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000};

const char* ChannelWord(const Words& words, int channels) {
  return channels == 2 ? words.stereo : channels == 6 ? words.surround : words.mono;
}

void FillChannels(FormList& list, const Words& words, bool surround) {
  list.Clear();
  // The item data are codes, not channel counts; ChosenChannels maps 0, 1 and 2 back to 1, 2 and
  // 6.
  list.Add(words.mono, 0);
  list.Add(words.stereo, 1);
  if (surround) list.Add(words.surround, 2);
}

void FillRates(FormList& list, bool fast) {
  list.Clear();
  // The rate itself is the item data, so SelectData can look a rate up by value.
  for (int i = 0; i < RateCount(fast); ++i) list.Add(RateText(kRates[i]), static_cast<int>(kRates[i]));
}

// Picks the button that shows a stored format. 20 bits share the 24-bit button. The 32-bit button
// stands for float, so 32 bits under the PCM tag get no button, while under the extensible tag
// they do.
FormatButton ButtonFor(uint16_t tag, uint16_t bits) {
  if (tag == kTagAlaw) return kButtonAlaw;
  if (tag == kTagMulaw) return kButtonMulaw;
  if (tag == kTagFloat) return bits == 32 ? kButton32 : kButtonNone;
  if (tag != kTagPcm && tag != kTagExtensible) return kButtonNone;
  switch (bits) {
    case 8: return kButton8;
    case 16: return kButton16;
    case 20:
    case 24: return kButton24;
    case 32: return tag == kTagExtensible ? kButton32 : kButtonNone;
    default: return kButtonNone;
  }
}

uint32_t ParseUnsigned(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // Parsing stops at the first character that is not a digit, so "44100Hz" gives 44100; text
  // without a leading number gives 0.
  return end == text.c_str() ? 0 : static_cast<uint32_t>(value);
}

void SelectChannels(FormList& list, int channels) {
  // Mono is the starting choice and remains for counts other than 2 and 6.
  list.selection = 0;
  if (channels == 2) list.SelectData(1);
  if (channels == 6) list.SelectData(2);
}

}  // namespace

unsigned Describe(const Settings& settings, const Words& words, char* buffer, unsigned length) {
  const WaveFormat& f = settings.format;
  const WORD tag = f.FormatTag();
  const char* name = tag == kTagPcm || tag == kTagFloat || tag == kTagExtensible ? "PCM"
                     : tag == kTagAlaw                                           ? "G.711 A-Law"
                     : tag == kTagMulaw                                          ? "G.711 mu-Law"
                                                                                 : "";
  const char* channel = ChannelWord(words, f.Channels());
  const char* sign = settings.dataType == 0 ? "Unsigned" : "Signed";
  const char* order = settings.orderType == 0 ? "Little endian" : "Big endian";
  const int b = f.BitsPerSample();
  char text[512];
  // Only what matters to a width is named: signedness for 8 bits, both properties for 16-bit PCM,
  // byte order for 24 bits, and neither for companded samples.
  if (b == 8) {
    std::snprintf(text, sizeof(text), "Raw(%s) %d%s %s \r\n%s", name, 8, words.bits, channel, sign);
  } else if (b == 16 && (tag == kTagAlaw || tag == kTagMulaw)) {
    std::snprintf(text, sizeof(text), "Raw(%s) %d%s %s", name, 16, words.bits, channel);
  } else if (b == 16) {
    std::snprintf(text, sizeof(text), "Raw(%s) %d%s %s \r\n%s %s", name, 16, words.bits, channel, sign, order);
  } else if (b == 24) {
    std::snprintf(text, sizeof(text), "Raw(%s) %d%s %s \r\n%s", name, 24, words.bits, channel, order);
  } else {
    std::snprintf(text, sizeof(text), "Raw(%s) %d%s %s", name, b, words.bits, channel);
  }
  // The result counts the characters without the terminator, which is added only if there is room:
  // with a length of 10, a longer text fills all 10 bytes and gets no zero.
  const unsigned copied = std::min<unsigned>(static_cast<unsigned>(std::strlen(text)), length);
  if (buffer && length > 0) {
    std::memcpy(buffer, text, copied);
    if (copied < length) buffer[copied] = '\0';
  }
  return copied;
}

int RateCount(bool fastRates) { return fastRates ? 18 : 15; }
// The index must be below 18, the size of the table.
DWORD RateAt(int index) { return kRates[index]; }

std::string RateText(DWORD rate) {
  char text[32];
  if (rate >= 1000) {
    // The padding keeps the zeros after the comma: 11025 becomes "11,025Hz" and 8000 becomes
    // "8,000Hz".
    std::snprintf(text, sizeof(text), "%u,%03uHz", static_cast<unsigned>(rate / 1000), static_cast<unsigned>(rate % 1000));
  } else {
    std::snprintf(text, sizeof(text), "%uHz", static_cast<unsigned>(rate));
  }
  return text;
}

DWORD ParseRate(const std::string& text) {
  std::string digits = text;
  const size_t comma = digits.find(',');
  // RateText writes one comma at most, so removing one is enough to read its text back: "44,100Hz"
  // gives 44100.
  if (comma != std::string::npos) digits.erase(comma, 1);
  return ParseUnsigned(digits);
}

void LayoutControls::ChooseFormat(FormatButton button) {
  format = button;
  // A single byte has no order, and the 24-bit conversions ignore signedness, so those controls
  // are enabled only where they have an effect.
  byteOrderEnabled = button == kButton16 || button == kButton24;
  dataTypeEnabled = button == kButton8 || button == kButton16;
}

void LayoutControls::ChosenFormat(int channelCount, uint16_t& tag, uint16_t& bits) const {
  switch (format) {
    case kButton8: tag = kTagPcm; bits = 8; break;
    case kButton16: tag = kTagPcm; bits = 16; break;
    case kButton24: tag = kTagPcm; bits = 24; break;
    case kButton32: tag = kTagFloat; bits = 32; break;
    case kButtonMulaw: tag = kTagMulaw; bits = 16; break;
    // A-law is also the answer when no button is chosen.
    default: tag = kTagAlaw; bits = 16; break;
  }
  // Six channels turn the PCM and float tags into the extensible one, while companded tags stay.
  // The width then tells the two apart, since Layout::Integer32 takes 32 bits as integer only
  // under the PCM tag.
  if (channelCount == 6 && tag != kTagAlaw && tag != kTagMulaw) tag = kTagExtensible;
}

int LayoutControls::ChosenChannels() const {
  const int item = channels.SelectedData(0);
  return item == 1 ? 2 : item == 2 ? 6 : 1;
}

WriterPage::WriterPage(Settings* settings, DWORD hostFlags, const Words& words)
    : settings_(settings), hostFlags_(hostFlags), words_(words) {}

void WriterPage::Open() {
  controls_.wideFormatsEnabled = (hostFlags_ & VLS_HOST_READ_DEEP) != 0;
  FillRates(controls_.rates, (hostFlags_ & VLS_HOST_WRITE_FAST) != 0);
  controls_.rates.enabled = false;
  // Six channels are listed whatever the host supports, so that a stored surround format can be
  // shown.
  FillChannels(controls_.channels, words_, true);
  controls_.channels.enabled = false;
  // Comes last, because it selects within the lists filled above and reads the selected rate's
  // text.
  Exchange(0);
}

// With save 0 the controls are loaded from the settings; any other value builds a new format from
// the controls and stores it.
HRESULT WriterPage::Exchange(int save) {
  if (!settings_) return E_FAIL;
  WaveFormat& f = settings_->format;
  if (save == 0) {
    controls_.ChooseFormat(ButtonFor(f.FormatTag(), f.BitsPerSample()));
    SelectChannels(controls_.channels, f.Channels());
    // For an unlisted rate such as 37800 the box shows the first entry, "2,000Hz". The flag
    // remembers that this text is not the real rate, so that saving does not store it.
    rateListed_ = controls_.rates.SelectData(static_cast<int>(f.SamplesPerSec()));
    if (!rateListed_) controls_.rates.selection = 0;
    controls_.rateText = controls_.rates.items[controls_.rates.selection].text;
    controls_.isSigned = settings_->dataType == 1;
    controls_.bigEndian = settings_->orderType == 1;
    controls_.headerText = std::to_string(settings_->headerSize);
    controls_.footerText = std::to_string(settings_->footerSize);
    return S_OK;
  }
  // The rate box only shows the settings: a rate the list lacks stays as it was.
  DWORD rate = rateListed_ ? ParseRate(controls_.rateText) : f.SamplesPerSec();
  if (rate == 0) rate = 2000;
  const int channels = controls_.ChosenChannels();
  uint16_t tag = 0;
  uint16_t bits = 0;
  controls_.ChosenFormat(channels, tag, bits);
  WaveFormat fresh;
  fresh.SetFormatTag(tag);
  fresh.SetChannels(static_cast<WORD>(channels));
  fresh.SetSamplesPerSec(rate);
  fresh.SetBitsPerSample(bits);
  // Uses the size stored in the file: 24-bit stereo takes 3 * 2 = 6 bytes, or 288000 a second at
  // 48000 Hz. Companded samples count one byte although bits is 16.
  const WORD block = static_cast<WORD>(Layout{tag, bits}.StorageBytes() * channels);
  fresh.SetBlockAlign(block);
  fresh.SetAvgBytesPerSec(block * rate);
  // f refers to the stored format, which may have supplied the rate above, so it is replaced only
  // once the new one is complete.
  f = fresh;
  settings_->dataType = controls_.isSigned ? 1 : 0;
  settings_->orderType = controls_.bigEndian ? 1 : 0;
  settings_->headerSize = 0;
  settings_->footerSize = 0;
  return S_OK;
}

LayoutDialog::LayoutDialog(RawLayout& layout, uint16_t& tag, DWORD hostFlags, const Words& words)
    : layout_(layout), tag_(tag), hostFlags_(hostFlags), words_(words) {}

void LayoutDialog::Open() {
  const bool deep = (hostFlags_ & VLS_HOST_READ_DEEP) != 0;
  controls_.wideFormatsEnabled = deep;
  FillRates(controls_.rates, (hostFlags_ & VLS_HOST_READ_FAST) != 0);
  // A tag of 0 means that no layout has been chosen yet, and 44100 is offered.
  const DWORD rate = tag_ != 0 && layout_.rate != 0 ? layout_.rate : 44100;
  // A rate missing from the list also falls back to 44100, the entry at index 10.
  if (!controls_.rates.SelectData(static_cast<int>(rate))) controls_.rates.selection = 10;
  controls_.rateText = controls_.rates.items[controls_.rates.selection].text;

  if (tag_ == kTagMulaw || tag_ == kTagAlaw) {
    controls_.ChooseFormat(tag_ == kTagMulaw ? kButtonMulaw : kButtonAlaw);
  } else if (tag_ == kTagPcm || tag_ == kTagFloat || tag_ == kTagExtensible) {
    uint16_t bits = layout_.bits == 0 ? 16 : layout_.bits;
    // For a host without deep reading, 24 and 32 bits are offered as 16, in keeping with the two
    // disabled buttons.
    if (bits > 16 && !deep) bits = 16;
    // Widths without a button of their own, such as 20, come out as 16 bits here.
    controls_.ChooseFormat(bits == 8 ? kButton8 : bits == 24 ? kButton24 : bits == 32 ? kButton32 : kButton16);
  } else {
    controls_.format = kButtonNone;
  }
  FillChannels(controls_.channels, words_, (hostFlags_ & VLS_HOST_READ_CHANNELS) != 0);
  SelectChannels(controls_.channels, layout_.channels);
  controls_.isSigned = layout_.dataType == 1;
  controls_.bigEndian = layout_.orderType == 1;
  controls_.headerText = std::to_string(layout_.headerSize);
  controls_.footerText = std::to_string(layout_.footerSize);
}

void LayoutDialog::RateBoxLeft() {
  // Brings typed text into the table's range and format: "500" becomes "2,000Hz", and so does text
  // without a number.
  const DWORD rate = std::clamp<DWORD>(ParseRate(controls_.rateText), 2000, 192000);
  controls_.rateText = RateText(rate);
}

// Stores the choices in the layout and the tag. Both are written together because the tag decides
// how the width is read: 16 bits mean PCM samples under one tag and companded bytes under another.
int LayoutDialog::Ok() {
  DWORD rate = ParseRate(controls_.rateText);
  if (rate == 0) rate = 2000;
  const int channels = controls_.ChosenChannels();
  uint16_t tag = 0;
  uint16_t bits = 0;
  controls_.ChosenFormat(channels, tag, bits);
  layout_.rate = rate;
  layout_.channels = static_cast<uint16_t>(channels);
  layout_.bits = bits;
  layout_.dataType = controls_.isSigned ? 1 : 0;
  layout_.orderType = controls_.bigEndian ? 1 : 0;
  // An empty box or one without a number counts as a size of 0.
  layout_.headerSize = ParseUnsigned(controls_.headerText);
  layout_.footerSize = ParseUnsigned(controls_.footerText);
  tag_ = tag;
  return 1;
}

}  // namespace raw
