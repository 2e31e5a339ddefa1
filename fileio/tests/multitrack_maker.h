// An engine multitrack made of converted data files, one track per (data, peak) pair, as a document
// builds it after a convert.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace fileio_test {

struct MadeMultiTrack {
  vs::com::ComPtr<IMultiTrack> multitrack;
  std::vector<vs::com::ComPtr<ITrack>> tracks;
};

// `names` holds (data, peak) pairs of `channels` channels each, at `rate` and `bits` (8, 16, 32).
inline HRESULT MakeMultiTrack(IStreamInstanceMgr* manager, const std::string& source,
                              const std::vector<std::string>& names, WORD channels, DWORD rate, WORD bits,
                              MadeMultiTrack& out) {
  HRESULT result = VnCreateMultiTrack(out.multitrack.ReleaseAndGetAddressOf());
  if (SUCCEEDED(result)) result = out.multitrack->SetFormat(bits, rate);
  if (SUCCEEDED(result)) result = out.multitrack->SetOutputChannels(2);
  for (size_t pair = 0; SUCCEEDED(result) && pair + 1 < names.size(); pair += 2) {
    StreamInstanceKey key{};
    std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
    key.reserved268 = static_cast<WORD>(names.size() > 2 ? pair / 2 + 1 : 0);
    key.channels = channels;
    key.bitsPerSample = bits;
    key.sampleRate = rate;
    vs::com::ComPtr<IStreamInstance> instance;
    result = manager->CreateInstance(&key, instance.ReleaseAndGetAddressOf());
    if (SUCCEEDED(result)) result = instance->SetFiles(names[pair].c_str(), names[pair + 1].c_str());
    vs::com::ComPtr<ITrack> track;
    if (SUCCEEDED(result)) result = out.multitrack->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1);
    if (SUCCEEDED(result)) result = track->InsertStreamInstance(instance.Get(), 0, 0);
    out.tracks.push_back(track);
  }
  return result;
}

}  // namespace fileio_test
