// Support for the filter tests: multitracks of the engine built from sox-made WAV files, over the
// graph support of graph_test_support.h.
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
#include "filters/common/tests/graph_test_support.h"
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
  WORD songBits;

  explicit Song(WORD bits = 16, WORD outputChannels = 2) : songBits(bits) {
    EXPECT_EQ(VnCreateMultiTrack(multitrack.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(multitrack->SetFormat(bits, 44100), S_OK);
    EXPECT_EQ(multitrack->SetOutputChannels(outputChannels), S_OK);
    EXPECT_EQ(multitrack.As(&selection), S_OK);
  }

  // A track holding the WAV's samples from `start` on, selected. The engine reads a clip's data as
  // it lies, in the song's depth (the editor renders other material to it first), so the WAV must
  // have the song's bits: a 16-bit WAV in a 32-bit song would play as half as many float frames.
  ITrack* Add(const std::string& wavPath, int64_t start = 0) {
    WavData wav = ReadWav(wavPath);
    EXPECT_EQ(wav.bits, songBits) << wavPath << " is not in the song's depth";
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

}  // namespace filtertest
