// What the AU writer's settings hold beside their format, the description text they give, and the
// logic of the settings page (dialog 2304: one list of encodings).
#pragma once

#include "common/stream/form_list.h"
#include "common/wave/wave_format.h"
#include "kernel/errors.h"

namespace au {

struct Settings {
  WaveFormat format;  // 44100 Hz 16-bit stereo PCM when new
  int32_t auType = 2;

  Settings() { format.SetPcm(44100, 16, 2); }
};

// "Au(%s) %dHz %dbit %s" into `buffer`, at most `length` characters; the characters copied, or 0
// with the buffer untouched for an AU type outside the encoding list.
unsigned Describe(const Settings& settings, char* buffer, unsigned length);

// The encoding list in its order: (2, "Au(Linear)"), (1, "mu-Law"), (27, "A-Law"),
// (23, "ADPCM(G.721)"), (6, "32bitIEEEfloatingPoint"), (7, "64bitIEEEfloatingPoint").
inline constexpr uint32_t kListedEncodings[6] = {2, 1, 27, 23, 6, 7};

class SettingsPage {
 public:
  // The page works on `settings` (null: a page without a container) for sound of `source`.
  SettingsPage(Settings* settings, const WaveFormat& source) : settings_(settings), source_(source) {}

  // The dialog's creation: fills the list, then Exchange(0).
  void Open();
  // 0 fills the list's selection from the settings; 1 stores the selected encoding with the format
  // it needs (16-bit PCM, 8-bit PCM or 32-bit float at the source's rate and channels).
  HRESULT Exchange(int save);
  FormList& Encodings() { return encodings_; }

 private:
  Settings* settings_;
  WaveFormat source_;
  FormList encodings_;
};

}  // namespace au
