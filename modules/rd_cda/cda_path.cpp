/*
 * Splits a path into a drive letter and a request, by its text alone. ParseCdaPath strips folders
 * and extension, lower-cases the name and tries three forms; Form matches the fixed words around
 * the numbers that Number reads, and the name must match to its end. Only the single-track form
 * has its number checked here, 1 to 99.
 */
#include "modules/rd_cda/cda_path.h"

#include <cctype>
#include <charconv>
#include <string>

namespace {

// A decimal number at the start of `text`, its length in *used; false without digits.
bool Number(std::string_view text, long* value, size_t* used) {
  size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  // Nine digits fit even a 32-bit long, so the conversion can't overflow; leading zeros count
  // towards the nine.
  if (n == 0 || n > 9) return false;
  std::from_chars(text.data(), text.data() + n, *value);
  *used = n;
  return true;
}

// "<a><number><b><number>" exactly, with b empty for the one-number form.
bool Form(std::string_view name, std::string_view a, std::string_view b, long* first, long* last, bool two) {
  if (name.substr(0, a.size()) != a) return false;
  name.remove_prefix(a.size());
  size_t used = 0;
  if (!Number(name, first, &used)) return false;
  name.remove_prefix(used);
  if (!two) return name.empty();
  if (name.substr(0, b.size()) != b) return false;
  name.remove_prefix(b.size());
  if (!Number(name, last, &used)) return false;
  return used == name.size();
}

}  // namespace

int32_t ParseCdaPath(std::string_view path, CdaRequest* out) {
  *out = CdaRequest{};
  // The drive letter, upper-cased: "d:" names drive D as "D:" does.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    out->letter = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  const size_t slash = path.find_last_of("\\/");
  // With no slash the letter and colon are cut here: "d:track2.cda" leaves "track2.cda".
  std::string_view file = slash == std::string_view::npos ? path.substr(out->letter >= 0 ? 2 : 0) : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  std::string name(file);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  long first = 0, last = 0;
  if (Form(name, "track", "", &first, &last, false)) {
    if (first < 1 || first > 99) return kCdaBadName;
    out->kind = CdaRequest::kTrack;
  } else if (Form(name, "start=", "_end=", &first, &last, true)) {
    // A reversed pair such as "start=9_end=3" still parses; ResolveCdaRange rejects it.
    out->kind = CdaRequest::kSectors;
  } else if (Form(name, "st=", "_et=", &first, &last, true)) {
    out->kind = CdaRequest::kTracks;
  } else {
    return kCdaBadName;
  }
  out->first = first;
  out->last = last;
  return 0;
}
