// One line of a genre file: "<index>, <name>" or "<index>, \"<name with blanks>\"".
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct GenreLine {
  long index;
  std::string name;
};

class GenreFileParser {
 public:
  // Pieces of longer lines are read as lines of their own.
  static constexpr size_t kMaxLine = 255;

  // The index and name a line sets, or nothing for a line that doesn't count.
  static std::optional<GenreLine> ParseLine(std::string_view line);
};
