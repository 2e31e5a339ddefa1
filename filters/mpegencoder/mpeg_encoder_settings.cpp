/*
 * Interprets the encoder's 27 settings for three uses: the library's open parameters, a text
 * description, and a range check of saved values. The functions keep no state between calls and
 * share one convention, that -1 asks for the default. ResetUnknownValues relies on it by turning a
 * bad value into -1, which FillEncoderOpenParams later replaces with a concrete number.
 */
#include "filters/mpegencoder/mpeg_encoder_settings.h"

#include <climits>
#include <cstdio>

#include "kernel/debug.h"

namespace {

using P = MpegEncoderParams;
using F = EncoderOpenParams;

// Zero counts as a real value and is kept; settings where zero also means "default" are tested
// with > 0 instead.
int32_t Or(int32_t value, int32_t otherwise) { return value < 0 ? otherwise : value; }

// Both bounds are inclusive, and -1 is accepted besides them.
struct Range {
  int index;
  int32_t low, high;
};
constexpr int32_t kLowestBitRate = 16000;
constexpr int32_t kHighestBitRate = 100000000;
// The values whose meaning is known; the rest belong to the encoder library and pass as they are.
const Range kRanges[] = {
    {0, 1, 300},
    {1, 1, 8},
    {P::kMpegType, 0, 5},
    {P::kFrameRateCode, 1, 5},
    {P::kAverageBitRate, kLowestBitRate, kHighestBitRate},
    {P::kTypeCompanion, 2, 12},
    {P::kAudioBitRateCode, 0, 9},
    {P::kAudioRate, 8000, 48000},
    {P::kFrameLimit, 0, INT32_MAX},
    {P::kRateMode, 1, 2},
    {P::kMaximumBitRate, kLowestBitRate, kHighestBitRate},
    {P::kAverageBitRateShown, kLowestBitRate, kHighestBitRate},
    {P::kMaximumBitRateAgain, kLowestBitRate, kHighestBitRate},
};

}  // namespace

float FrameRateOfCode(int code, float otherwise) {
  switch (code) {
    case 1: return 23.97f;
    case 2: return 24.0f;
    case 3: return 25.0f;
    case 4: return 29.97f;
    case 5: return 30.0f;
    default: return otherwise;
  }
}

// Every field is zeroed first, so one without an assignment below reaches the library as 0.
// Defaults depend on the type: an unset video bit rate becomes 4000000 for types 0 and 3, 1150000
// for type 5 and 1677721 for the others.
void FillEncoderOpenParams(const MpegEncoderParams& params, bool twoChannels, EncoderOpenParams* out) {
  const int32_t* p = params.value;
  int32_t* f = out->field;
  for (int32_t& field : out->field) field = 0;
  const int32_t k = Or(p[P::kMpegType], 0);
  const bool mpeg2 = k == 0 || k == 3;
  f[0] = Or(p[0], 12);
  f[1] = Or(p[1], 3);
  f[F::kMpegType] = k;
  f[F::kFrameRateCode] = p[P::kFrameRateCode] > 0 ? p[P::kFrameRateCode] : 4;
  f[F::kVideoBitRate] = Or(p[P::kAverageBitRate], mpeg2 ? 4000000 : k == 5 ? 1150000 : 1677721);
  f[5] = Or(p[5], 20);
  f[6] = Or(p[6], 4);
  f[7] = Or(p[7], 8);
  f[8] = Or(p[8], 2);
  f[9] = Or(p[9], 2);
  f[10] = Or(p[10], 0);
  // Comes from the caller's channel information; the kAudioTable setting is not consulted.
  f[F::kTwoChannels] = twoChannels ? 1 : 0;
  f[F::kAudioBitRateCode] = Or(p[P::kAudioBitRateCode], 5);
  f[F::kAudioRate] = Or(p[P::kAudioRate], 44100);
  // From here the numbered fields sit one below their setting, because the frame limit, setting
  // 14, goes to a field of its own: setting 15 fills field 14, setting 24 fills field 23.
  f[14] = Or(p[15], 3);
  f[F::kRateMode] = Or(p[P::kRateMode], 1);
  f[16] = Or(p[17], 1);
  f[17] = Or(p[18], 3);
  f[F::kMaxVideoBitRate] = Or(p[P::kMaximumBitRate], mpeg2 ? 8000000 : 1856000);
  f[19] = Or(p[20], mpeg2 ? 4000000 : 1000000);
  f[20] = Or(p[21], mpeg2 ? 6000000 : 1500000);
  f[21] = Or(p[22], mpeg2 ? 4000000 : 1000000);
  // Zero and negative limits both mean no limit, expressed as the largest 32-bit count.
  f[F::kFrameLimit] = p[P::kFrameLimit] > 0 ? p[P::kFrameLimit] : 0x7FFFFFFF;
  f[23] = Or(p[24], 0);
  f[24] = f[25] = 32;
  f[26] = f[27] = 16;
  f[28] = 0;
  f[29] = 1;
  f[30] = 4;
}

// Each added line brings its own leading break, so the text never ends in one. The result may stop
// after the audio line, or after the "No Recompression" line, which takes precedence even without
// video.
std::string MpegEncoderDescription(const MpegEncoderParams& params, bool videoConnected, bool noRecompression) {
  const int32_t* p = params.value;
  char line[96];
  int code = p[P::kAudioBitRateCode];
  if (code < 0 || code > 9) code = 5;
  std::snprintf(line, sizeof line, "Audio Bit Rate: %d kbps", EncoderAudioKbps(code, p[P::kAudioTable] != 0));
  std::string text = line;
  if (!videoConnected && !noRecompression) return text;
  if (noRecompression) return text + "\r\nNo Recompression: ON";
  const int32_t type = p[P::kMpegType];
  if (type == 0 || type == -1) text += "\r\nMPEG Type: MPEG-2";
  else if (type == 1) text += "\r\nMPEG Type: MPEG-1";
  // A code outside 1 to 5, other than -1, prints as 0.00 fps.
  const double rate = p[P::kFrameRateCode] == -1 ? 29.97 : FrameRateOfCode(p[P::kFrameRateCode], 0.0f);
  std::snprintf(line, sizeof line, "\r\nFrame Rate: %5.2f fps", rate);
  text += line;
  const int32_t mode = p[P::kRateMode];
  if (mode == 1 || mode == -1) text += "\r\nBit Rate: Constant";
  else if (mode == 2) text += "\r\nBit Rate: Variable";
  const int32_t average = p[P::kAverageBitRateShown];
  std::snprintf(line, sizeof line, "\r\nAverage: %d kbps", average == -1 ? 4000 : average / 1000);
  text += line;
  if (mode == 2) {
    const int32_t maximum = p[P::kMaximumBitRate];
    std::snprintf(line, sizeof line, "\r\nMaximum: %d kbps", maximum == -1 ? 8000 : maximum / 1000);
    text += line;
  }
  return text;
}

// Edits the settings in place and returns how many were replaced. A saved rate mode of 3 is
// outside 1 to 2, so it is logged, set to -1 and counted; settings missing from kRanges are left
// untouched.
int ResetUnknownValues(MpegEncoderParams* params) {
  int replaced = 0;
  for (const Range& range : kRanges) {
    int32_t& value = params->value[range.index];
    if (value == -1 || (value >= range.low && value <= range.high)) continue;
    char line[96];
    std::snprintf(line, sizeof line, "MPEG encoder: saved value %d of setting %d is out of range\n", value, range.index);
    OutputDebugStringA(line);
    value = -1;
    ++replaced;
  }
  return replaced;
}
