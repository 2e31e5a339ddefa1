/*
 * Translates between numeric locale ids and lower-case language-region tags through one constant
 * table, and picks the default locale from the environment. GetSystemDefaultLCID reads the
 * variables, leaves the matching to LocaleOfName and falls back to 0x0409 when that yields 0;
 * GetSystemDefaultLangID narrows the same answer to 16 bits. Nothing is cached, so each call reads
 * the environment again.
 */
#include "kernel/locale.h"

#include <cctype>
#include <cstdlib>

namespace vs::kernel {
namespace {

struct Locale {
  LCID id;
  const char* tag;
};

// The locales the program is likely to meet; a language alone maps to its first row.
constexpr Locale kLocales[] = {
    {0x0409, "en-us"}, {0x0809, "en-gb"}, {0x0C09, "en-au"}, {0x1009, "en-ca"}, {0x1409, "en-nz"},
    {0x1809, "en-ie"}, {0x0407, "de-de"}, {0x0C07, "de-at"}, {0x0807, "de-ch"}, {0x040C, "fr-fr"},
    {0x0C0C, "fr-ca"}, {0x080C, "fr-be"}, {0x100C, "fr-ch"}, {0x0410, "it-it"}, {0x0810, "it-ch"},
    {0x0C0A, "es-es"}, {0x080A, "es-mx"}, {0x2C0A, "es-ar"}, {0x0416, "pt-br"}, {0x0816, "pt-pt"},
    {0x0413, "nl-nl"}, {0x0813, "nl-be"}, {0x041D, "sv-se"}, {0x0406, "da-dk"}, {0x0414, "nb-no"},
    {0x040B, "fi-fi"}, {0x040F, "is-is"}, {0x0415, "pl-pl"}, {0x0405, "cs-cz"}, {0x041B, "sk-sk"},
    {0x040E, "hu-hu"}, {0x0418, "ro-ro"}, {0x0402, "bg-bg"}, {0x041A, "hr-hr"}, {0x0424, "sl-si"},
    {0x0419, "ru-ru"}, {0x0422, "uk-ua"}, {0x0408, "el-gr"}, {0x041F, "tr-tr"}, {0x040D, "he-il"},
    {0x0401, "ar-sa"}, {0x0411, "ja-jp"}, {0x0412, "ko-kr"}, {0x0804, "zh-cn"}, {0x0404, "zh-tw"},
    {0x0C04, "zh-hk"}, {0x041E, "th-th"}, {0x042A, "vi-vn"}, {0x0421, "id-id"}, {0x0439, "hi-in"},
    {0x0403, "ca-es"}, {0x0425, "et-ee"}, {0x0426, "lv-lv"}, {0x0427, "lt-lt"},
};

}  // namespace

std::string LocaleTag(LCID locale) {
  for (const Locale& l : kLocales) {
    if (l.id == locale) return l.tag;
  }
  return {};
}

LCID LocaleOfName(const std::string& name) {
  // Drops the encoding or modifier: "de_DE.UTF-8" becomes "de_DE" here and "de-de" after the next
  // line. With neither character present the whole name is kept.
  std::string tag = name.substr(0, name.find_first_of(".@"));
  for (char& c : tag) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tag.empty()) return 0;
  for (const Locale& l : kLocales) {
    if (tag == l.tag) return l.id;
  }
  // Reached when no row matches in full: "de-lu" is cut to "de" and gets 0x0407, so the order of
  // rows in kLocales decides the result.
  const std::string language = tag.substr(0, tag.find('-'));
  for (const Locale& l : kLocales) {
    if (std::string(l.tag).substr(0, std::string(l.tag).find('-')) == language) return l.id;
  }
  return 0;
}

}  // namespace vs::kernel

LCID GetSystemDefaultLCID() {
  const char* all = std::getenv("LC_ALL");
  // An LC_ALL that is set but empty counts as unset, so LANG decides.
  const char* lang = all && *all ? all : std::getenv("LANG");
  const std::string name = lang ? lang : "";
  if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return 0x0409;
  const LCID found = vs::kernel::LocaleOfName(name);
  return found ? found : 0x0409;
}

LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(GetSystemDefaultLCID() & 0xFFFF); }
