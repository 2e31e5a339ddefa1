#include "recorder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vs::encsession {
namespace {

struct Recorder {
  Recorder() {
    if (const char* path = std::getenv("VS_HELIX_RECORD"); path && *path) file = std::fopen(path, "a");
  }
  ~Recorder() {
    if (file) std::fclose(file);
  }
  std::mutex lock;
  std::FILE* file = nullptr;
};

Recorder& Instance() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

bool Recording() { return Instance().file != nullptr; }

void Record(const std::string& line) {
  Recorder& r = Instance();
  if (!r.file) return;
  std::lock_guard guard(r.lock);
  std::fputs(line.c_str(), r.file);
  std::fputc('\n', r.file);
  std::fflush(r.file);
}

}  // namespace vs::encsession
