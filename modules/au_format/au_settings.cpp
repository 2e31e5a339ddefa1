/*
 * Turns the writer's settings into a description text and moves the chosen encoding between those
 * settings and the page's list. Open fills the list and then loads the selection; Exchange with a
 * nonzero argument stores the choice with the input format it needs. The list has a single linear
 * entry, code 2, so other linear codes are mapped to it for display.
 */
#include "modules/au_format/au_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/au_format/au_format.h"

namespace au {

unsigned Describe(const Settings& settings, char* buffer, unsigned length) {
  int code = settings.auType;
  if (code == 3 || code == 4) code = 2;
  if (std::find(std::begin(kListedEncodings), std::end(kListedEncodings), static_cast<uint32_t>(code)) ==
      std::end(kListedEncodings)) {
    return 0;
  }
  const WaveFormat& f = settings.format;
  int bits = 16;
  // The linear text shows the format's own width below 20 bits and 24 from there on, so 32-bit
  // float input reads as 24bit.
  if (code == 2) bits = f.BitsPerSample() < 20 ? f.BitsPerSample() : 24;
  if (code == 6 || code == 7) bits = 32;
  char text[256];
  std::snprintf(text, sizeof(text), "Au(%s) %dHz %dbit %s", EncodingName(static_cast<uint32_t>(code)),
                static_cast<int>(f.SamplesPerSec()), bits, f.Channels() == 2 ? "Stereo" : "Mono");
  const unsigned copied = std::min<unsigned>(static_cast<unsigned>(std::strlen(text)), length);
  if (buffer && length > 0) {
    std::memcpy(buffer, text, copied);
    // The terminator is written only if there is room: with length 6 the buffer holds "Au(mu-" and
    // no null.
    if (copied < length) buffer[copied] = '\0';
  }
  return copied;
}

void SettingsPage::Open() {
  encodings_.Clear();
  for (uint32_t code : kListedEncodings) encodings_.Add(EncodingName(code), static_cast<int>(code));
  Exchange(0);
}

HRESULT SettingsPage::Exchange(int save) {
  if (!settings_) return E_FAIL;
  if (save == 0) {
    int code = settings_->auType;
    if (code == 3 || code == 4 || code == 5) code = 2;
    encodings_.SelectData(code);
    return S_OK;
  }
  const int code = encodings_.SelectedData(-1);
  const DWORD rate = source_.SamplesPerSec();
  const WORD channels = source_.Channels();
  switch (code) {
    case 1:
    case 3:
    case 23:
    case 27: settings_->format.SetPcm(rate, 16, channels); break;
    case 2: settings_->format.SetPcm(rate, 8, channels); break;
    case 4:
    case 6:
    case 7: settings_->format.SetFloat32(rate, channels); break;
    // An unlisted code, such as the -1 fallback, leaves the settings as they were and still
    // succeeds.
    default: return S_OK;
  }
  settings_->auType = code;
  return S_OK;
}

}  // namespace au
