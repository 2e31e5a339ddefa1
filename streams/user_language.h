// The language of the user's interface, as a 16-bit language id.
#pragma once

#include <string_view>

#include "kernel/types.h"

class UserLanguage {
 public:
  // The system's answer when it has the call (looked up once by name), else the language of the
  // locale environment (LC_ALL, LC_MESSAGES, LANG); US English when none names a known language.
  static WORD Id();
  // The language id of a locale name such as "ja_JP.UTF-8"; 0 when unknown.
  static WORD FromLocale(std::string_view locale);
};
