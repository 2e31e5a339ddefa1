// Chains the codec benchmarks time: a coded file through its reader's worker into a sink that keeps
// nothing, and a WAV file through the PCM converter into a writer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "modules/wav_reader/tests/wave_chain_support.h"

namespace codec_chains {

// `path` through its reader into a counting sink: true when at least `bytes` came through.
inline bool DecodeOnce(wave_test::ChainStreams& streams, const std::string& path, uint64_t bytes) {
  using namespace wave_test;
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(path.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  TestSink sink(streams);
  sink.keep = false;
  bool ok = SUCCEEDED(ConnectFirstPins(reader, &sink));
  {
    ChainOwner owner(streams);
    reader->SetOwner(&owner);
    sink.SetOwner(&owner);
    ok = ok && SUCCEEDED(reader->SetState(nullptr, kStreamRun)) && sink.WaitForEnd(3600);
    reader->SetState(nullptr, kStreamClose);
    reader->SetOwner(nullptr);
    sink.SetOwner(nullptr);
  }
  reader->Release();
  return ok && sink.bytesSeen >= bytes;
}

// A WAV file through the PCM converter into the writer `writerId`, made to write `out`; `setup`
// sets the writer's settings. True when the chain finished and left more than 1000 bytes.
inline bool EncodeOnce(wave_test::ChainStreams& streams, const std::string& wav, const char (&writerId)[9],
                       const std::string& out, const std::function<void(IStreamWriter*)>& setup) {
  using namespace wave_test;
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(wav.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  IStreamNode* converter = streams.Create<IStreamNode>("VNPCMC  ");
  IStreamWriter* writer = streams.Create<IStreamWriter>(writerId);
  if (!converter || !writer) return false;
  writer->AttachFile(out.c_str());
  setup(writer);
  IStreamNode* nodes[] = {reader, converter, writer};
  bool ok = SUCCEEDED(ConnectFirstPins(reader, converter)) && SUCCEEDED(ConnectFirstPins(converter, writer));
  {
    ChainOwner owner(streams);
    for (IStreamNode* node : nodes) node->SetOwner(&owner);
    ok = ok && SUCCEEDED(writer->SetState(nullptr, kStreamRun)) && SUCCEEDED(converter->SetState(nullptr, kStreamRun)) &&
         SUCCEEDED(reader->SetState(nullptr, kStreamRun));
    LONG heard = 0;
    ok = ok && owner.WaitForResult(&heard, 3600) && heard == static_cast<LONG>(0x03EA00CB);
    ok = SUCCEEDED(writer->SetState(nullptr, kStreamStop)) && ok;
    for (IStreamNode* node : nodes) {
      node->SetState(nullptr, kStreamClose);
      node->SetOwner(nullptr);
    }
  }
  for (IStreamNode* node : nodes) node->Release();
  std::error_code error;
  return ok && std::filesystem::file_size(out, error) > 1000 && !error;
}

}  // namespace codec_chains
