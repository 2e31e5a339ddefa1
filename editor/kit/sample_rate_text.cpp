/*
 * Converts sample rates between numbers and the text of an edit field. Parsing trims blanks, drops
 * the unit, then gathers digits while checking comma groups; normalizing parses and formats again.
 */
#include "editor/kit/sample_rate_text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

std::string FormatSampleRate(DWORD rate) {
  char text[32];
  if (rate >= 1000) {
    // The remainder is padded to three digits, so 44056 gives "44,056Hz" and 8000 gives "8,000Hz".
    std::snprintf(text, sizeof(text), "%u,%03uHz", static_cast<unsigned>(rate / 1000), static_cast<unsigned>(rate % 1000));
  } else {
    std::snprintf(text, sizeof(text), "%uHz", static_cast<unsigned>(rate));
  }
  return text;
}

// The lowest and highest rate constants are not applied here; a caller that needs them must check.
std::optional<DWORD> ParseSampleRate(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end - begin >= 2 && std::tolower(static_cast<unsigned char>(text[end - 2])) == 'h' &&
      std::tolower(static_cast<unsigned char>(text[end - 1])) == 'z') {
    end -= 2;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  }
  // Covers empty or blank text and a bare "Hz".
  if (begin == end) return std::nullopt;
  uint64_t value = 0;
  int groupDigits = 0;  // digits since the last comma, or since the start
  bool grouped = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c == ',') {
      // A comma closes the first group (1 to 3 digits) or a group of exactly three.
      if (groupDigits == 0 || groupDigits > 3 || (grouped && groupDigits != 3)) return std::nullopt;
      grouped = true;
      groupDigits = 0;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit also keeps the 64-bit value from wrapping on long input.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    ++groupDigits;
  }
  // The last group needs three digits too: "48,000" gives 48000, "48,00" nothing.
  if (grouped && groupDigits != 3) return std::nullopt;
  return static_cast<DWORD>(value);
}

std::string NormalizeSampleRateText(const std::string& text) {
  const std::optional<DWORD> rate = ParseSampleRate(text);
  return rate ? FormatSampleRate(*rate) : text;
}
