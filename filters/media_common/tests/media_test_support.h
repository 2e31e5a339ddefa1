// Support for the media filters' tests: inputs made with ffmpeg in the test's folder, and checks of
// outputs with ffprobe and ffmpeg.
#pragma once

#include <cstdio>
#include <string>

#include "testing/test_support.h"

namespace mediatest {

// Runs a shell command; its standard output without the trailing line break, and its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string text;
  int code = -1;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
    code = pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (status) *status = code;
  return text;
}

// Makes `name` in the test's folder with ffmpeg `arguments` (inputs and options before the output);
// returns its path.
inline std::string Ffmpeg(const std::string& name, const std::string& arguments) {
  const std::string path = vs::testing::TestPath(name);
  int status = 0;
  Shell("ffmpeg -nostdin -y -v error " + arguments + " " + path + " 2>&1", &status);
  return status == 0 ? path : std::string();
}

// ffprobe's entries of `what` (say "stream=codec_name") as CSV lines.
inline std::string Probe(const std::string& path, const std::string& what, const std::string& options = "") {
  return Shell("ffprobe -v error " + options + " -show_entries " + what + " -of csv=p=0 " + path + " 2>/dev/null");
}

// What ffmpeg reports while decoding the whole file: empty for a clean decode.
inline std::string DecodeErrors(const std::string& path) {
  int status = 0;
  std::string text = Shell("ffmpeg -nostdin -v error -i " + path + " -f null - 2>&1", &status);
  if (status != 0 && text.empty()) text = "exit status " + std::to_string(status);
  return text;
}

}  // namespace mediatest
