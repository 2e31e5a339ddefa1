// What the tests of the coded-format readers share: their fixtures' paths, the shell commands that
// make and decode them, and the formats they ask for.
#pragma once

#include <cstdlib>
#include <string>

#include "common/wave/wave_format.h"
#include "platform/testing/test_support.h"

namespace coded_reader_test {

inline std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Runs a shell command with its own redirections; its errors are not shown.
inline int Sh(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

inline WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

}  // namespace coded_reader_test
