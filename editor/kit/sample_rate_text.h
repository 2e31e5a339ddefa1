// The Audio Properties page's sample-rate texts: "48,000Hz" and what a user may type for it.
#pragma once

#include <optional>
#include <string>

#include "kernel/types.h"

inline constexpr DWORD kLowestSampleRate = 2000;
inline constexpr DWORD kHighestSampleRate = 192000;

// "%d,%03dHz" from 1000 on, else "%dHz".
std::string FormatSampleRate(DWORD rate);
// A typed rate: digits, either plain or in groups of three after commas, and an optional "Hz",
// with blanks around. Letters, signs, misplaced commas and values above 32 bits give nothing.
std::optional<DWORD> ParseSampleRate(const std::string& text);
// What the rate combo shows once it loses the focus; a text that is no rate stays as typed.
std::string NormalizeSampleRateText(const std::string& text);
