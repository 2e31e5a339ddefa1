// A list of speaker codes, one signed byte each, and its text of run-together abbreviations.
#pragma once

#include <cstdint>

#include "kernel/types.h"

struct SpeakerList {
  static constexpr DWORD kMaxSpeakers = 32;

  DWORD count = 0;  // a count above 32 reads as 32
  int8_t codes[kMaxSpeakers] = {};

  // The set bits of a channel mask, lowest first.
  static SpeakerList FromMask(DWORD mask);

  // "L", "R", "C", "Lfe", ... for codes 0 to 17; "?" for any other.
  static const char* Abbreviation(int code);
  // The abbreviations in order, without separators, as many as fit whole with the terminator in
  // `size` bytes. The text is always terminated when size > 0.
  void ToText(char* buffer, DWORD size) const;
};
static_assert(sizeof(SpeakerList) == 36);
