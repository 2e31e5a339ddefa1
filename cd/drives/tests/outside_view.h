// What an outside reader, cd-info, says of a cue/bin image.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace drivelib::testing {

// What cd-info says of a cue sheet: track starts and types, the lead-out, the catalog number and the
// CD-TEXT of the first language.
struct OutsideView {
  std::vector<int> starts;
  std::vector<std::string> types;
  int leadOut = -1;
  std::string catalog;
  std::vector<std::pair<std::string, std::string>> texts;  // "Disc TITLE", "Track 1 PERFORMER"
};

inline bool CdInfo(const std::string& cue, OutsideView& view) {
  const std::string command = "cd-info --no-device-info --no-cddb -q -c '" + cue + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  if (pclose(pipe) != 0 && output.empty()) return false;
  std::istringstream lines(output);
  std::string line, owner;
  while (std::getline(lines, line)) {
    int number = 0, m = 0, s = 0, f = 0, lsn = 0;
    char type[32] = {};
    if (std::sscanf(line.c_str(), " %d: %d:%d:%d %d %31s", &number, &m, &s, &f, &lsn, type) == 6) {
      if (std::string(type) == "leadout") {
        view.leadOut = lsn;
      } else {
        view.starts.push_back(lsn);
        view.types.push_back(type);
      }
    } else if (line.rfind("Media Catalog Number (MCN): ", 0) == 0) {
      view.catalog = line.substr(28);
      if (view.catalog == "not available") view.catalog.clear();
    } else if (line.rfind("CD-TEXT for Disc:", 0) == 0) {
      owner = "Disc";
    } else if (line.rfind("CD-TEXT for Track", 0) == 0) {
      owner = "Track " + std::to_string(std::atoi(line.c_str() + 17));
    } else if (line.rfind("Language ", 0) == 0 && line.find("Language 0") != 0) {
      owner.clear();  // a second language: only the first is compared
    } else if (!owner.empty() && !line.empty() && line[0] == '\t') {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) view.texts.emplace_back(owner + " " + line.substr(1, colon - 1), line.substr(colon + 2));
    }
  }
  return !view.starts.empty();
}

}  // namespace drivelib::testing
