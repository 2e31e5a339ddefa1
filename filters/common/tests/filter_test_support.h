// Support for the filter tests: multitracks of the engine built from sox-made WAV files, the
// filter libraries of the program folder, and graphs that run to their end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "dshow/filter_graph.h"
#include "dshow/interfaces.h"
#include "dshow/results.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "filters/graph_source/graph_source_interface.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace filtertest {

using vs::com::ComPtr;

// The samples of a WAV file: its format and the bytes of its data chunk.
struct WavData {
  WORD formatTag = 0;
  WORD channels = 0;
  WORD bits = 0;
  DWORD rate = 0;
  std::vector<BYTE> bytes;
  DWORD BlockAlign() const { return channels * bits / 8u; }
  int64_t Frames() const { return BlockAlign() ? static_cast<int64_t>(bytes.size() / BlockAlign()) : 0; }
  int16_t Sample16(int64_t frame, int channel) const {
    int16_t v;
    std::memcpy(&v, &bytes[(frame * channels + channel) * 2], 2);
    return v;
  }
  float SampleFloat(int64_t frame, int channel) const {
    float v;
    std::memcpy(&v, &bytes[(frame * channels + channel) * 4], 4);
    return v;
  }
};

inline uint32_t Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline WavData ReadWav(const std::string& path) {
  const std::string text = vs::testing::ReadFile(path);
  const auto* p = reinterpret_cast<const BYTE*>(text.data());
  WavData wav;
  size_t at = 12;
  while (at + 8 <= text.size()) {
    const std::string id(text.data() + at, 4);
    const uint32_t size = Le32(p + at + 4);
    if (id == "fmt ") {
      wav.formatTag = Le16(p + at + 8);
      wav.channels = Le16(p + at + 10);
      wav.rate = Le32(p + at + 12);
      wav.bits = Le16(p + at + 22);
    } else if (id == "data") {
      const size_t n = std::min<size_t>(size, text.size() - at - 8);
      wav.bytes.assign(p + at + 8, p + at + 8 + n);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// Runs sox with `args`, writing `name` in the test's folder; returns its path.
inline std::string Sox(const std::string& name, const std::vector<std::string>& args) {
  const std::string path = vs::testing::TestPath(name);
  // Quiet and undithered, so that the same arguments always give the same samples.
  std::vector<std::string> argv{"/usr/bin/sox", "-V1", "-D"};
  argv.insert(argv.end(), args.begin(), args.end());
  for (std::string& a : argv) {
    if (a == "OUT") a = path;
  }
  EXPECT_EQ(vs::testing::RunChild(argv), 0) << "sox " << name;
  return path;
}

// A tone of `seconds` at 44.1 kHz: "-r 44100 -n -b 16 -c 2 OUT synth 1 sine 440".
inline std::string Tone(const std::string& name, int channels, double seconds, int bits = 16,
                        const std::string& wave = "sine 440") {
  // The rate is the input's, so that nothing is resampled.
  std::vector<std::string> args{"-r", "44100", "-n", "-b", std::to_string(bits)};
  if (bits == 32) {
    args.push_back("-e");
    args.push_back("floating-point");
  }
  args.insert(args.end(), {"-c", std::to_string(channels), "OUT", "synth", std::to_string(seconds)});
  size_t start = 0;
  while (start < wave.size()) {
    const size_t end = wave.find(' ', start);
    args.push_back(wave.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A fixed seed keeps noise the same from run to run.
  args.insert(args.begin(), {"-R"});
  return Sox(name, args);
}

// The engine's stream-instance manager, held for the whole test process as the editor does.
inline IStreamInstanceMgr* Manager() {
  static ComPtr<IStreamInstanceMgr> manager = [] {
    ComPtr<IStreamInstanceMgr> made;
    EXPECT_EQ(VnGetStreamInstanceMgr(made.ReleaseAndGetAddressOf()), S_OK);
    return made;
  }();
  return manager.Get();
}

// A stream instance over raw samples with the data and peak files the engine's data stream makes.
inline ComPtr<IStreamInstance> InstanceOf(const std::string& source, const WavData& wav) {
  ComPtr<IDataStream> stream;
  EXPECT_EQ(CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()), S_OK);
  WaveFormat format;
  if (wav.bits == 32) {
    format.SetFloat32(wav.rate, wav.channels);
  } else {
    format.SetPcm(wav.rate, wav.bits, wav.channels);
  }
  EXPECT_EQ(stream->Create(&format, 1024), S_OK);
  if (!wav.bytes.empty()) stream->Write(wav.bytes.data(), static_cast<DWORD>(wav.bytes.size()), nullptr);
  EXPECT_EQ(stream->Close(), S_OK);
  char dataFile[MAX_PATH + 1] = {}, peakFile[MAX_PATH + 1] = {};
  stream->GetFileName(dataFile, MAX_PATH);
  stream->GetPeakFileName(peakFile, MAX_PATH);
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = wav.channels;
  key.bitsPerSample = wav.bits;
  key.sampleRate = wav.rate;
  ComPtr<IStreamInstance> instance;
  EXPECT_EQ(Manager()->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(instance->SetFiles(dataFile, peakFile), S_OK);
  return instance;
}

// All the samples of a data file, as the engine reads them back from a stream instance.
inline std::vector<BYTE> InstanceBytes(const char* dataFile, const char* peakFile, WORD channels, WORD bits) {
  StreamInstanceKey key{};
  std::strncpy(key.path, dataFile, MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bits;
  key.sampleRate = 44100;
  ComPtr<IStreamInstance> instance;
  EXPECT_EQ(Manager()->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(instance->SetFiles(dataFile, peakFile), S_OK);
  int64_t size = 0;
  EXPECT_EQ(instance->GetDataSize(&size), S_OK);
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  DWORD read = 0;
  if (size > 0) {
    EXPECT_EQ(instance->ReadData(0, bytes.data(), static_cast<DWORD>(size), &read), S_OK);
  }
  bytes.resize(read);
  return bytes;
}

// A multitrack of the engine with tracks made from WAV files.
struct Song {
  ComPtr<IMultiTrack> multitrack;
  ComPtr<IMultiTrackSelection> selection;
  std::vector<ComPtr<ITrack>> tracks;
  std::vector<WavData> data;

  explicit Song(WORD bits = 16, WORD outputChannels = 2) {
    EXPECT_EQ(VnCreateMultiTrack(multitrack.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(multitrack->SetFormat(bits, 44100), S_OK);
    EXPECT_EQ(multitrack->SetOutputChannels(outputChannels), S_OK);
    EXPECT_EQ(multitrack.As(&selection), S_OK);
  }

  // A track holding the WAV's samples from `start` on, selected.
  ITrack* Add(const std::string& wavPath, int64_t start = 0) {
    WavData wav = ReadWav(wavPath);
    ComPtr<ITrack> track;
    EXPECT_EQ(multitrack->CreateTrack(nullptr, wav.channels, track.ReleaseAndGetAddressOf(), -1), S_OK);
    EXPECT_EQ(track->InsertStreamInstance(InstanceOf(wavPath, wav).Get(), start, 0), S_OK);
    LONG count = 0;
    multitrack->GetTrackCount(&count);
    EXPECT_EQ(selection->SetSelected(count - 1, 1), S_OK);
    tracks.push_back(track);
    data.push_back(std::move(wav));
    return track.Get();
  }
};

// A filter of a library in the program folder, created without registration.
class FilterLibrary {
 public:
  explicit FilterLibrary(const std::string& name) {
    module_ = LoadLibrary((vs::testing::ProgramDir() + "/" + name + ".so").c_str());
    EXPECT_NE(module_, nullptr) << name;
    if (module_) {
      getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    }
  }
  ~FilterLibrary() {
    if (module_) FreeLibrary(module_);
  }
  template <typename I = IBaseFilter>
  ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<I> object;
    ComPtr<IClassFactory> factory;
    if (!getClassObject_) return object;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, vs::com::InterfaceId<I>::Value(), object.ReleaseAndGetVoidAddressOf()), S_OK);
    }
    return object;
  }
  HMODULE Module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
};

// A graph source playing `multitrack` (mix 0: its one selected track) in `mode`, and its control.
struct PlayingSource {
  PlayingSource(FilterLibrary& library, IMultiTrack* multitrack, LONG mix = 0, WORD mode = 1) {
    filter = library.Create(CLSID_GraphSource);
    EXPECT_EQ(filter.As(&control), S_OK);
    if (!control) return;
    EXPECT_EQ(control->SetMultiTrack(multitrack, mix, 0), S_OK);
    control->SetMode(mode);
  }
  ComPtr<IBaseFilter> filter;
  ComPtr<IGraphSource> control;
};

// The first pin of `filter` in `direction`.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> found;
  if (!filter || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return found;
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return found;
}

// A graph of filters connected in a chain.
class Graph {
 public:
  Graph() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(graph.As(&control), S_OK);
    EXPECT_EQ(graph.As(&events), S_OK);
    EXPECT_EQ(graph.As(&seeking), S_OK);
  }
  ~Graph() {
    if (control) control->Stop();
  }
  HRESULT Add(IBaseFilter* filter, const char16_t* name) { return graph->AddFilter(filter, name); }
  // Connects `from`'s output to `to`'s input directly.
  HRESULT Connect(IBaseFilter* from, IBaseFilter* to) {
    return graph->ConnectDirect(PinOf(from, PINDIR_OUTPUT).Get(), PinOf(to, PINDIR_INPUT).Get(), nullptr);
  }
  HRESULT Chain(std::initializer_list<IBaseFilter*> filters) {
    IBaseFilter* previous = nullptr;
    int n = 0;
    for (IBaseFilter* f : filters) {
      const std::u16string name = u"filter" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
      HRESULT hr = Add(f, name.c_str());
      if (FAILED(hr)) return hr;
      if (previous) {
        hr = Connect(previous, f);
        if (FAILED(hr)) return hr;
      }
      previous = f;
    }
    return S_OK;
  }
  // Runs to the end: the completion code (EC_COMPLETE, EC_ERRORABORT …), or 0 on a time-out.
  LONG RunToEnd(DWORD timeoutMs = 20000) {
    EXPECT_EQ(SUCCEEDED(control->Run()), true);
    LONG code = 0;
    if (events->WaitForCompletion(timeoutMs, &code) != S_OK) return 0;
    control->Stop();
    return code;
  }
  // The first parameter of the first event with `code`, draining the queue.
  bool FindEvent(LONG wanted, LONG_PTR* param) {
    LONG code;
    LONG_PTR p1, p2;
    bool found = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      if (code == wanted && !found) {
        found = true;
        if (param) *param = p1;
      }
      events->FreeEventParams(code, p1, p2);
    }
    return found;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
};

// COM for the test's thread.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace filtertest
