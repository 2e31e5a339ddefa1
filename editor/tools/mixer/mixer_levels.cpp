/*
 * Turns levels into what the strips show: fader gains to decibel texts and back, meter peaks to
 * falling bars, and held peaks to texts. Decibels are handled in hundredths, so -600 stands for -6
 * dB.
 */
#include "editor/tools/mixer/mixer_levels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/kit/helpers.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/skin_parts.h"

namespace {
constexpr LONG kSilence = -8000;
constexpr LONG kMeterFall = 2000;
constexpr double kFullScale = 32767.0;
// The master and input meters' image leaves a one-pixel gap between the columns.
constexpr int kMasterMeterImage = 76;

LONG ClampToLong(double v) { return static_cast<LONG>(std::clamp(v, -2.0e9, 2.0e9)); }
}  // namespace

double ReadLeadingDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // The exponent is taken only when a digit follows: "5e2" reads as 500, but "5e" and "5e+" as 5.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      i = j;
    }
  }
  const double v = std::strtod(text.substr(start, i - start).c_str(), nullptr);
  return std::isfinite(v) ? v : (v > 0 ? 1e300 : -1e300);
}

std::string FormatFaderDb(LONG gain) {
  const LONG centiDb = GainToCentiDb(gain);
  if (centiDb < -7999) return "-inf.";
  char text[32];
  std::snprintf(text, sizeof text, centiDb < 0 ? "%.1f" : " %.1f", centiDb * 0.01);
  return text;
}

LONG ParseTypedDb(const std::string& text) {
  return CentiDbToGain(ClampToLong(ReadLeadingDecimal(text) * 100));
}

// The held level falls by 2000 a call, but not below the new peak: 10000 with a peak of 7000 gives
// 8000, then 7000. The 64-bit steps keep the magnitude of the most negative LONG from overflowing.
LONG DecayMeter(LONG held, LONG level) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(level));
  const int64_t next = std::max<int64_t>(static_cast<int64_t>(held) - kMeterFall, magnitude);
  return static_cast<LONG>(std::clamp<int64_t>(next, 0, INT32_MAX));
}

void DrawMeterBar(HDC dc, int image, int x, int y, LONG held) {
  const SIZE size = GetSkinImageSize(image);
  const int h = size.cy, w = size.cx / 2;
  if (h <= 0 || w <= 0) return;
  const int width = image == kMasterMeterImage ? w - 1 : w;
  const int lit = std::clamp(static_cast<int>(h * (std::max<LONG>(held, 0) / kFullScale)), 0, h);
  // The unlit top comes from the right column, the lit bottom from the left one at the same
  // picture rows: 100 rows with 16384 held light the lower 50.
  if (h - lit > 0) DrawSkinImageRegion(dc, image, x, y, w, 0, width, h - lit);
  if (lit > 0) DrawSkinImageRegion(dc, image, x, y + h - lit, 0, h - lit, width, lit);
}

void UpdatePeakText(HDC dc, SkinTextPart* textPart, LONG held) {
  if (!textPart) return;
  const std::string& current = textPart->Text();
  LONG shown = ClampToLong(std::trunc(ReadLeadingDecimal(current) * 100));
  // "-inf." has no digits and reads as 0, which is full scale; without this test a silent text
  // could not rise.
  if (shown == 0 && current == "-inf.") shown = kSilence;
  const LONG next = held <= 0 ? kSilence
                              : ClampToLong(std::trunc((20 * std::log10(static_cast<double>(held)) -
                                                        20 * std::log10(32768.0)) * 100));
  // A held 16384 gives -602 and the text "-6.0", which reads back as -600. Cutting toward zero
  // keeps the text at or above its level, so an unchanged peak returns here without a redraw.
  if (shown >= next) return;
  char text[32];
  if (next >= -9) {
    std::snprintf(text, sizeof text, "0.0");
  } else if (next < -7999) {
    std::snprintf(text, sizeof text, "-inf.");
  } else {
    const LONG magnitude = -next;
    std::snprintf(text, sizeof text, "-%d.%1d", static_cast<int>(magnitude / 100), static_cast<int>(magnitude % 100 / 10));
  }
  textPart->SetText(text);
  textPart->Draw(dc);
}
