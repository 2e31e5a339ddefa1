// What the file-helper benchmarks share: one file helper for the whole binary, the stream manager
// started in the scratch folder, the skip checks before a row, and a file examined and converted
// through the helper as the editor opens it, with the names of the files the convert made.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "fileio/file_helper.h"
#include "fileio/file_markers.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace helper_convert {

inline fileio::FileHelper& Helper() {
  static fileio::FileHelper* helper = new fileio::FileHelper;
  return *helper;
}

// Started once, with its cache under the first `folder` asked for.
inline wave_test::ChainStreams& Streams(const std::string& folder) {
  static wave_test::ChainStreams streams(VS_BIN_DIR, folder + "/cache", 0x333);
  return streams;
}

// Skips the row when there is no input (`skipped` says why) or no stream manager.
inline bool Ready(benchmark::State& state, const std::string& skipped, const std::string& folder) {
  if (!skipped.empty()) {
    state.SkipWithError(skipped.c_str());
    return false;
  }
  if (!Streams(folder).manager) {
    state.SkipWithError("VsStreams could not be initialised");
    return false;
  }
  return true;
}

inline void DeleteNames(std::vector<std::string>& names) {
  for (const std::string& name : names) std::filesystem::remove(name);
  names.clear();
}

// Examines `path` and converts it with `mode`, keeping the first `count` names the convert made in
// `names`, whose earlier files are deleted first.
inline bool ConvertOnce(const std::string& path, int mode, int count, std::vector<std::string>& names) {
  DeleteNames(names);
  BYTE record[kFileInfoRecordSize] = {};
  fileio::FileHelper& helper = Helper();
  if (FAILED(helper.GetFileFormat(nullptr, path.c_str(), -1, 0, record))) return false;
  char** made = nullptr;
  if (FAILED(helper.StartConvert(nullptr, path.c_str(), record, nullptr, &made, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, mode, 2))) {
    return false;
  }
  helper.WaitForJob();
  if (FAILED(helper.GetJobResult()) || !made) return false;
  for (int i = 0; i < count; ++i) names.emplace_back(made[i]);
  fileio::FreeLocked(made);
  return true;
}

}  // namespace helper_convert
