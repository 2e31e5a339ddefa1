/*
 * Converts a tool window's saved position between its colon-separated text and a window placement
 * plus an extra value. Reading splits the text at the colons, converts each field strictly, and
 * writes the results only after every check has passed. Writing puts the fields in the same order,
 * so its output can be read back.
 */
#include "editor/kit/tool_window_pos.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// One "%i" value filling the whole field (leading blanks allowed, as the conversion skips them).
bool ParseValue(const std::string& field, LONG* value) {
  const char* begin = field.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // An empty field fails here, so a doubled or trailing colon rejects the whole text.
  if (!*begin) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
  // reject a good value.
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 0);
  if (errno == ERANGE || end == begin || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<LONG>(parsed);
  return true;
}

}  // namespace

// Either output may be null, and both stay untouched when the result is false.
bool ParseToolWindowPos(const std::string& text, WINDOWPLACEMENT* placement, LONG* extra) {
  if (text.empty()) return false;
  std::vector<LONG> values;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    LONG value = 0;
    if (!ParseValue(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start), &value)) {
      return false;
    }
    values.push_back(value);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (values.size() != 11) return false;
  // Equal edges pass: a rectangle of zero width or height is accepted.
  if (values[8] < values[6] || values[9] < values[7]) return false;
  WINDOWPLACEMENT p{};
  p.length = sizeof(p);
  p.flags = static_cast<UINT>(values[0]);
  p.showCmd = static_cast<UINT>(values[1]);
  p.ptMinPosition = POINT{values[2], values[3]};
  p.ptMaxPosition = POINT{values[4], values[5]};
  p.rcNormalPosition = RECT{values[6], values[7], values[8], values[9]};
  if (placement) *placement = p;
  if (extra) *extra = values[10];
  return true;
}

std::string FormatToolWindowPos(const WINDOWPLACEMENT& p, LONG extra) {
  // Eleven values of at most 11 characters and ten colons make 131, so the text always fits.
  char text[192];
  std::snprintf(text, sizeof(text), "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", static_cast<int>(p.flags),
                static_cast<int>(p.showCmd), static_cast<int>(p.ptMinPosition.x), static_cast<int>(p.ptMinPosition.y),
                static_cast<int>(p.ptMaxPosition.x), static_cast<int>(p.ptMaxPosition.y),
                static_cast<int>(p.rcNormalPosition.left), static_cast<int>(p.rcNormalPosition.top),
                static_cast<int>(p.rcNormalPosition.right), static_cast<int>(p.rcNormalPosition.bottom),
                static_cast<int>(extra));
  return text;
}
