/*
 * Finds the user's interface language as a Windows language id. Id asks the system call looked up
 * in kernel32.dll when there is one, and otherwise passes a locale variable to FromLocale, with
 * 0x0409 as the last resort.
 */
#include "streams/user_language.h"

#include <cstdlib>

#include "kernel/modules.h"

namespace {

using LanguageCall = WORD (*)();

struct LocaleLanguage {
  std::string_view locale;  // language, or language and territory
  WORD id;
};

// Territory-specific entries first.
constexpr LocaleLanguage kLanguages[] = {
    {"en_GB", 0x0809}, {"pt_BR", 0x0416}, {"zh_TW", 0x0404}, {"en", 0x0409}, {"ja", 0x0411},
    {"de", 0x0407},    {"fr", 0x040C},    {"it", 0x0410},    {"es", 0x0C0A}, {"nl", 0x0413},
    {"pt", 0x0816},    {"sv", 0x041D},    {"ko", 0x0412},    {"zh", 0x0804}, {"ru", 0x0419},
};

LanguageCall SystemCall() {
  // Looked up once and kept, including a null result, which sends Id to the environment.
  static const LanguageCall call = [] {
    HMODULE kernel = GetModuleHandle("kernel32.dll");
    if (!kernel) {
      return LanguageCall(nullptr);
    }
    FARPROC found = GetProcAddress(kernel, "GetUserDefaultUILanguage");
    if (!found) {
      found = GetProcAddress(kernel, "GetUserDefaultLangID");
    }
    return reinterpret_cast<LanguageCall>(reinterpret_cast<void*>(found));
  }();
  return call;
}

}  // namespace

WORD UserLanguage::FromLocale(std::string_view locale) {
  for (const auto& language : kLanguages) {
    // The prefix must end at a separator or the end: "en_US.UTF-8" matches "en", but "eng" does
    // not.
    if (locale.substr(0, language.locale.size()) == language.locale &&
        (locale.size() == language.locale.size() || locale[language.locale.size()] == '_' ||
         locale[language.locale.size()] == '.' || locale[language.locale.size()] == '@')) {
      return language.id;
    }
  }
  return 0;
}

WORD UserLanguage::Id() {
  if (LanguageCall call = SystemCall()) {
    return call();
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      // The first non-empty variable decides: LC_ALL=C gives 0x0409 even if LANG is de_DE.
      const WORD id = FromLocale(value);
      return id ? id : 0x0409;
    }
  }
  return 0x0409;
}
