/*
 * Reads one line of a genre file into an index and a name in a single pass from left to right,
 * skipping blanks between the parts. A missing or malformed part yields no result.
 */
#include "streams/genre_file_parser.h"

#include "common/stream/genre_manager.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

void SkipBlanks(std::string_view line, size_t& at) {
  while (at < line.size() && IsBlank(line[at])) {
    ++at;
  }
}

}  // namespace

std::optional<GenreLine> GenreFileParser::ParseLine(std::string_view line) {
  size_t at = 0;
  SkipBlanks(line, at);
  if (at >= line.size() || line[at] < '0' || line[at] > '9') {
    return std::nullopt;
  }
  long index = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    index = index * 10 + (line[at++] - '0');
    // Checked after each digit, so a long run of digits is rejected before the index can overflow.
    if (index >= VLS_GENRE_COUNT) {
      return std::nullopt;
    }
  }
  SkipBlanks(line, at);
  if (at >= line.size() || line[at] != ',') {
    return std::nullopt;
  }
  ++at;
  SkipBlanks(line, at);
  if (at >= line.size() || IsLineEnd(line[at]) || line[at] == '#') {
    return std::nullopt;
  }
  std::string_view name;
  if (line[at] == '"') {
    const size_t begin = at + 1;
    size_t end = begin;
    while (end < line.size() && line[end] != '"' && !IsLineEnd(line[end])) {
      ++end;
    }
    if (end >= line.size() || line[end] != '"') {
      return std::nullopt;
    }
    name = line.substr(begin, end - begin);
  } else {
    size_t end = at;
    while (end < line.size() && !IsBlank(line[end]) && !IsLineEnd(line[end])) {
      ++end;
    }
    name = line.substr(at, end - at);
  }
  if (name.empty()) {
    return std::nullopt;
  }
  return GenreLine{index, std::string(name)};
}
