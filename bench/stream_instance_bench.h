// Hands samples to a document without a file reader: a closed engine data stream is registered as
// the stream instance of a source path, so opening that path finds the instance and reads its
// data file directly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_interfaces.h"

namespace bench_support {

struct RegisteredStream {
  vs::com::ComPtr<IStreamInstance> instance;  // null when the registration failed
  std::string dataFile, peakFile;
};

// `stream` is closed. Its files are removed when the program exits.
inline RegisteredStream RegisterStreamInstance(IDataStream* stream, const std::string& source, WORD channels,
                                               WORD bitsPerSample, DWORD sampleRate) {
  RegisteredStream made;
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  made.dataFile = dataFile;
  made.peakFile = peakFile;
  static std::mutex lock;
  static std::vector<std::string> files;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (files.empty()) {
      std::atexit([] {
        for (const std::string& f : files) std::remove(f.c_str());
      });
    }
    files.push_back(made.dataFile);
    files.push_back(made.peakFile);
  }
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bitsPerSample;
  key.sampleRate = sampleRate;
  vs::com::ComPtr<IEnumStreamInstance> list;
  if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0) return made;
  if (list->AddNew(&key, dataFile, peakFile, 0) < 0) return made;
  list->Reset();
  list->Next(made.instance.ReleaseAndGetAddressOf(), nullptr);
  return made;
}

}  // namespace bench_support
