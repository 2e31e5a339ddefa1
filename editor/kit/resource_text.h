// Texts of the program's string table, and the text of any 32-bit result code.
#pragma once

#include <cstddef>

#include "kernel/types.h"

class ResourceText {
 public:
  static constexpr std::size_t kSize = 512;
  // Texts come from the module's current resource handle (the program).
  ResourceText();
  explicit ResourceText(HINSTANCE module) : module_(module) {}

  // Loads string-table entry `id`; a missing entry gives an empty text.
  const char* Load(UINT id);
  // The text for `code`; never fails (see the rules in the source).
  const char* FormatError(HRESULT code);
  const char* Text() const { return text_; }
  operator const char*() const { return text_; }

  // The string-table entry of a program code, or 0 when the code isn't one of the program's.
  static UINT ProgramCodeString(HRESULT code);
  // The text of one of the sixteen DirectSound and COM results, or null.
  static const char* DirectSoundText(HRESULT code);

 private:
  HINSTANCE module_;
  char text_[kSize] = {};
};
