/*
 * Writes and parses recent-file entries and rebuilds paths from the names on disk. Parsing from
 * the right lets a path contain commas: "C:/a,b.wav,2,1" gives "C:/a,b.wav", type 2 and split.
 */
#include "editor/shell/last_files.h"

#include <cstdlib>

#include "kernel/find.h"

bool ParseLastFileEntry(const std::string& text, LastFileEntry& entry) {
  const size_t last = text.rfind(',');
  if (last == std::string::npos || last == 0) return false;
  const size_t before = text.rfind(',', last - 1);
  if (before == std::string::npos || before == 0) return false;
  entry.split = text.substr(last + 1) == "1";
  // Text that is no number gives type 0.
  entry.documentType = std::atoi(text.substr(before + 1, last - before - 1).c_str());
  entry.path = text.substr(0, before);
  return !entry.path.empty();
}

std::string FormatLastFileEntry(const std::string& path, int documentType, bool split) {
  return path + "," + std::to_string(documentType) + "," + (split ? "1" : "0");
}

std::string ExpandLongPath(const std::string& path) {
  std::string rest = path;
  if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.pop_back();
  std::string expanded;
  for (;;) {
    const size_t separator = rest.find_last_of("\\/");
    if (separator == std::string::npos) break;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(rest.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) break;
    FindClose(find);
    // Puts each found name in front of those already collected, keeping the original separator. A
    // drive such as "C:" has no separator left and ends the loop.
    expanded = std::string(1, rest[separator]) + data.cFileName + expanded;
    rest.resize(separator);
  }
  return rest + expanded;
}
