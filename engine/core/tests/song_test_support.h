// Shared fixtures of the song-model tests: stream instances holding generated sample data, and
// small readers of clips.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "testing/test_support.h"

namespace songtest {

using vs::com::ComPtr;

// 16-bit frames whose channel c of frame f holds f * 2 + c (wrapping), so every frame is known.
inline int16_t RampValue(int64_t frame, int channel) { return static_cast<int16_t>(frame * 2 + channel); }

inline std::vector<BYTE> RampBytes(int64_t frames, WORD channels) {
  std::vector<BYTE> bytes(static_cast<size_t>(frames) * channels * 2);
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int16_t v = RampValue(f, c);
      std::memcpy(&bytes[(f * channels + c) * 2], &v, 2);
    }
  }
  return bytes;
}

// The manager lives while someone holds it, as the editor does for the whole run.
inline IStreamInstanceMgr* Manager() {
  static ComPtr<IStreamInstanceMgr> manager = [] {
    ComPtr<IStreamInstanceMgr> made;
    EXPECT_EQ(GetStreamInstanceMgr(made.ReleaseAndGetAddressOf()), S_OK);
    return made;
  }();
  return manager.Get();
}

// A stream instance over `data` in the given format, from a fresh source file.
inline ComPtr<IStreamInstance> MakeInstance(const std::vector<BYTE>& data, const ClipFormat& format) {
  static int serial = 0;
  const std::string source = vs::testing::TestPath("source" + std::to_string(serial++) + ".wav");
  vs::testing::WriteFile(source, "RIFF");
  ComPtr<IDataStream> stream;
  EXPECT_EQ(CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()), S_OK);
  WaveFormat wave;
  wave.SetDefaultForChannels(format.sampleRate, format.bitsPerSample, format.channels);
  EXPECT_EQ(stream->Create(&wave, 1024), S_OK);
  if (!data.empty()) stream->Write(data.data(), static_cast<DWORD>(data.size()), nullptr);
  stream->Close();
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = format.channels;
  key.bitsPerSample = format.bitsPerSample;
  key.sampleRate = format.sampleRate;
  ComPtr<IStreamInstance> instance;
  EXPECT_EQ(Manager()->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(instance->SetFiles(dataFile, peakFile), S_OK);
  return instance;
}

inline ComPtr<IStreamInstance> MakeRamp(int64_t frames, WORD channels = 2) {
  return MakeInstance(RampBytes(frames, channels), ClipFormat{44100, 16, channels});
}

inline ComPtr<IClip> NewClip(const ClipFormat& format = ClipFormat()) {
  ComPtr<IClip> clip;
  EXPECT_EQ(CreateClip(&format, clip.ReleaseAndGetAddressOf()), S_OK);
  return clip;
}

inline ComPtr<IClip> ClipOf(IStreamInstance* instance, int64_t start = 0, int64_t length = -1,
                            const ClipFormat& format = ClipFormat()) {
  ComPtr<IClip> clip = NewClip(format);
  EXPECT_EQ(clip->SetStreamInstance(instance, start, length), S_OK);
  return clip;
}

struct SegmentInfo {
  int64_t key;
  LONG type;
  int64_t length;
  int64_t offset;
  friend bool operator==(const SegmentInfo&, const SegmentInfo&) = default;
};

inline std::vector<SegmentInfo> Segments(IClip* clip) {
  std::vector<SegmentInfo> list;
  ComPtr<IClipSegmentEnum> walk;
  EXPECT_EQ(clip->CreateSegmentEnum(walk.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IClipSegment> segment;
  int64_t key = 0;
  while (walk->Next(segment.ReleaseAndGetAddressOf(), &key) == S_OK) {
    SegmentInfo info{key, -1, 0, 0};
    segment->GetType(&info.type);
    segment->GetLength(&info.length);
    segment->GetSourceOffset(&info.offset);
    list.push_back(info);
  }
  return list;
}

inline int64_t LengthOf(IClip* clip) {
  int64_t n = -1;
  EXPECT_EQ(clip->GetLength(&n), S_OK);
  return n;
}

inline int64_t LeadOf(IClip* clip) {
  int64_t n = -1;
  EXPECT_EQ(clip->GetLead(&n), S_OK);
  return n;
}

// Reads `bytes` through a sample reader into a buffer with guard bytes after it, checking that
// nothing beyond what was asked for is written.
inline std::vector<BYTE> ReadExactly(ISampleReader* reader, DWORD bytes, DWORD* got) {
  std::vector<BYTE> buffer(bytes + 16, 0xEE);
  EXPECT_EQ(reader->Read(buffer.data(), bytes, got), S_OK);
  for (size_t i = bytes; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the request at " << i;
  buffer.resize(bytes);
  return buffer;
}

inline int16_t Sample16(const std::vector<BYTE>& bytes, size_t index) {
  int16_t v;
  std::memcpy(&v, &bytes[index * 2], 2);
  return v;
}

}  // namespace songtest
