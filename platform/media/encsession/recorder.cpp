/*
 * Appends each line to the file that an environment variable names, keeping one process-wide
 * stream under a mutex and reopening it when the name changes.
 */
#include "recorder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vs::encsession {
namespace {

// The file that VS_HELIX_RECORD names now: a process may change it between jobs.
struct Recorder {
  ~Recorder() {
    if (file) std::fclose(file);
  }
  std::FILE* Current() {
    const char* wanted = std::getenv("VS_HELIX_RECORD");
    const std::string name = wanted ? wanted : "";
    if (name != path) {
      if (file) std::fclose(file);
      file = name.empty() ? nullptr : std::fopen(name.c_str(), "a");
      // Kept even when the open fails, so a bad name is not tried again until the variable
      // changes.
      path = name;
    }
    return file;
  }
  std::mutex lock;
  std::string path;
  std::FILE* file = nullptr;
};

Recorder& Instance() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

void Record(const std::string& line) {
  Recorder& r = Instance();
  std::lock_guard guard(r.lock);
  std::FILE* file = r.Current();
  if (!file) return;
  std::fputs(line.c_str(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace vs::encsession
