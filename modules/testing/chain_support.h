// Chains for the writer modules' tests: a file read through its reader module into a writer
// module, with the writer's container set up first.
#pragma once

#include <functional>

#include "common/stream/stream_node.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace chain_test {

using namespace wave_test;

inline std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string Probe(const std::string& path) {
  return Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + path);
}

// The file's samples as sox decodes them into `encoding` little-endian samples of `bits`.
inline std::vector<BYTE> SoxSamples(const std::string& path, const char* encoding, int bits,
                                    const std::string& input = "") {
  const std::string out = vs::testing::TestPath("samples.raw");
  if (Shell("sox -D " + input + " " + path + " -t raw -e " + encoding + " -b " + std::to_string(bits) + " -L " + out) != 0) {
    return {};
  }
  return ReadBytes(out);
}

using ContainerSetup = std::function<HRESULT(IStreamAttributes*)>;

// Runs `in` through its reader into the writer of `out`, after `setup` on the writer's container;
// with `throughConverter` the PCM converter stands between them, as in the editor's saves.
// `onStopped` sees the writer once the run has stopped, before the chain is taken down.
inline LONG Convert(Streams& streams, const std::string& in, const std::string& out, const ContainerSetup& setup,
                    bool throughConverter = false, const std::function<void(IStreamWriter*)>& onStopped = {}) {
  IStreamFunctions* functions = streams.Functions();
  void* object = nullptr;
  if (FAILED(functions->OpenReader(in.c_str(), 0x20202020, 0x20202020, &object))) return E_FAIL;
  auto* reader = static_cast<IStreamReader*>(object);
  object = nullptr;
  if (FAILED(functions->OpenWriter(out.c_str(), 0x20202020, 0x20202020, &object))) {
    reader->Release();
    return E_FAIL;
  }
  auto* writer = static_cast<IStreamWriter*>(object);
  IWriterSettingsPage* page = Query<IWriterSettingsPage>(writer, "VNSTNG  ");
  IStreamObject* settings = nullptr;
  page->GetSettings(&settings);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  LONG result = setup(attributes);
  attributes->Release();
  settings->Release();
  page->Release();
  ChainOwner owner(streams);
  IStreamNode* converter = throughConverter ? streams.Create<IStreamNode>("VNPCMC  ") : nullptr;
  if (throughConverter && !converter) result = E_FAIL;
  // The chain from the writer back to the reader.
  std::vector<IStreamNode*> chain{writer};
  if (converter) chain.push_back(converter);
  chain.push_back(reader);
  for (size_t i = chain.size() - 1; SUCCEEDED(result) && i > 0; --i) result = ConnectFirstPins(chain[i], chain[i - 1]);
  if (SUCCEEDED(result)) {
    for (IStreamNode* node : chain) node->SetOwner(&owner);
    for (IStreamNode* node : chain) {
      if (SUCCEEDED(result)) result = node->SetState(nullptr, 1);
    }
    if (SUCCEEDED(result) && !owner.WaitForResult(&result)) result = E_FAIL;
    const HRESULT stopped = writer->SetState(nullptr, 0);
    if (SUCCEEDED(result) && FAILED(stopped)) result = stopped;
    for (size_t i = 1; i < chain.size(); ++i) chain[i]->SetState(nullptr, 0);
    if (onStopped) onStopped(writer);
  }
  for (IStreamNode* node : chain) {
    node->SetState(nullptr, 6);
    node->SetOwner(nullptr);
    node->Release();
  }
  return result;
}

inline ContainerSetup SetFormat(const char* key, const WaveFormat& format) {
  return [key, format](IStreamAttributes* attributes) {
    return attributes->SetAttribute(key, kAttributeBytes, format.Bytes(), static_cast<LONG>(format.GetSize()));
  };
}

}  // namespace chain_test
