// The "Last File List" entries, "%s,%d,%d" of a document's path, its document type and 1 when its
// channels are split, and the long form of paths.
#pragma once

#include <string>

struct LastFileEntry {
  std::string path;
  int documentType = 0;
  bool split = false;
};

// Parsed from the right: the text after the last comma ("1" splits), the number before it, and the
// rest as the path. False when the entry has fewer than two commas or no path.
bool ParseLastFileEntry(const std::string& text, LastFileEntry& entry);
std::string FormatLastFileEntry(const std::string& path, int documentType, bool split);

// Removes one trailing separator, then replaces each component, from the last, by its name as the
// file system reports it; stops at the first component that can't be looked up.
std::string ExpandLongPath(const std::string& path);
