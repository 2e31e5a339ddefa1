// Readers of the PCM modules' tests: a file opened through VsStreams, its output format chosen
// from the reader's list, and everything it delivers.
#pragma once

#include "modules/testing/chain_support.h"

namespace reader_test {

using namespace chain_test;

struct Opened {
  HRESULT result = E_FAIL;
  IStreamReader* reader = nullptr;
  ~Opened() {
    if (reader) {
      reader->SetState(nullptr, 6);
      reader->Release();
    }
  }
};

inline void Open(Streams& streams, const std::string& path, Opened& opened) {
  void* object = nullptr;
  opened.result = streams.Functions()->OpenReader(path.c_str(), 0x20202020, 0x20202020, &object);
  opened.reader = static_cast<IStreamReader*>(object);
}

// Selects the list entry with `tag` (1 PCM, 3 float) and `bits`; false when the list has none.
inline bool Choose(IStreamReader* reader, WORD tag, WORD bits) {
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  sync->GetFormats(&formats, &count);
  bool found = false;
  for (LONG i = 0; i < count && !found; ++i) {
    const WaveFormat* wave = formats[i].Wave();
    if (wave->FormatTag() == tag && wave->BitsPerSample() == bits) {
      sync->SelectFormat(i);
      found = true;
    }
  }
  sync->Release();
  return found;
}

inline uint64_t DurationFrames(IStreamReader* reader) {
  StreamPosition duration{kUnitFrames, 0};
  reader->GetDuration(nullptr, &duration);
  return static_cast<uint64_t>(duration.value);
}

}  // namespace reader_test
