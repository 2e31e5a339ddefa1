// Fixtures of the device tests: songs of generated tracks, a stand-in for the playback
// controller's read-ahead thread, and an ALSA device that writes what it plays to a file.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/pcm_stream.h"
#include "common/registry/settings_store.h"
#include "engine/core/engine_settings.h"
#include "engine/core/multitrack.h"
#include "engine/core/tests/song_test_support.h"
#include "engine/devices/device_interfaces.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "testing/test_support.h"

namespace devtest {

using vs::com::ComPtr;

inline void UseBackend(const char* value) {
  if (value) {
    setenv("VS_AUDIO", value, 1);
  } else {
    unsetenv("VS_AUDIO");
  }
}

inline void SetText(const char* name, const char* value) {
  ASSERT_TRUE(WriteSettingString(kEngineSettingsSection, name, value));
}
inline void SetInt(const char* name, LONG value) { ASSERT_TRUE(WriteSettingInt(kEngineSettingsSection, name, value)); }

// Stereo 16-bit frames: channel 0 holds `sign` x (1000 + f % 20000), channel 1 half of it.
inline std::vector<BYTE> TrackBytes(int64_t frames, int sign) {
  std::vector<BYTE> bytes(static_cast<size_t>(frames) * 4);
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t left = static_cast<int16_t>(sign * (1000 + f % 20000));
    const int16_t right = static_cast<int16_t>(left / 2);
    std::memcpy(&bytes[f * 4], &left, 2);
    std::memcpy(&bytes[f * 4 + 2], &right, 2);
  }
  return bytes;
}

// Two stereo tracks one after the other: the first holds frames [0, n), the second [n, 2n).
inline ComPtr<IMultiTrack> TwoTrackSong(int64_t n) {
  ComPtr<IMultiTrack> song;
  EXPECT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITrack> first, second;
  EXPECT_EQ(song->CreateTrack(nullptr, 2, first.ReleaseAndGetAddressOf(), -1), S_OK);
  EXPECT_EQ(song->CreateTrack(nullptr, 2, second.ReleaseAndGetAddressOf(), -1), S_OK);
  EXPECT_EQ(first->InsertStreamInstance(songtest::MakeInstance(TrackBytes(n, 1), ClipFormat{44100, 16, 2}).Get(), 0, 0),
            S_OK);
  EXPECT_EQ(second->InsertStreamInstance(songtest::MakeInstance(TrackBytes(n, -1), ClipFormat{44100, 16, 2}).Get(), n, 0),
            S_OK);
  return song;
}

// What the playback controller does between the device's refills: keeps every pipe filled.
class ReadAheadThread {
 public:
  explicit ReadAheadThread(ISoundRenderer* renderer) : renderer_(renderer) {
    thread_ = std::thread([this] {
      while (!stop_) {
        renderer_->FillAhead();
        Sleep(2);
      }
    });
  }
  ~ReadAheadThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  ISoundRenderer* renderer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Listener {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LONG code = 0;
  ~Listener() { CloseHandle(event); }
  // The next code, or 0 after the time-out.
  LONG Next(DWORD ms = 10000) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0 ? std::atomic_ref<LONG>(code).load() : 0; }
};

// An ALSA PCM, "vs_tap", that plays into ALSA's null PCM and writes every frame to `file`.
inline void UseTapDevice(const std::string& file) {
  UseBackend(nullptr);
  std::ofstream(vs::testing::TestPath(".asoundrc"))
      << "pcm.vs_tap { type file; slave.pcm \"null\"; file \"" << file << "\"; format \"raw\";"
         " hint { show on; description \"Tap\" } }\n";
  setenv("HOME", vs::testing::TestRoot().c_str(), 1);
}

inline std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace devtest
