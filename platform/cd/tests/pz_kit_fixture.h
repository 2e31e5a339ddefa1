// Test helpers of the disc-writing kit: an initialised kit over simulated recorders, WAV files, and
// CD-TEXT strings of the kit's form.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/sim_command.h"

namespace vs::cd::testing {

// `bytes` of samples whose value differs by track and offset.
inline std::vector<uint8_t> Samples(size_t bytes, int seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11) + seed * 13);
  return data;
}

inline void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
inline void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}

// A WAV file of the given format around `data`.
inline std::string WriteWav(const std::string& name, const std::vector<uint8_t>& data, uint16_t channels = 2,
                            uint32_t rate = 44100, uint16_t bits = 16) {
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(36 + data.size()));
  file += "WAVEfmt ";
  Put32(file, 16);
  Put16(file, 1);
  Put16(file, channels);
  Put32(file, rate);
  Put32(file, rate * channels * bits / 8);
  Put16(file, static_cast<uint16_t>(channels * bits / 8));
  Put16(file, bits);
  file += "data";
  Put32(file, static_cast<uint32_t>(data.size()));
  file.append(data.begin(), data.end());
  const std::string path = vs::testing::TestPath(name);
  vs::testing::WriteFile(path, file);
  return path;
}

// The kit's CD-TEXT string: an English block and, when any is given, a Japanese one.
inline std::string CdText(const std::string& title, const std::string& performer, const std::string& composer,
                          const std::string& jpTitle = "", const std::string& jpPerformer = "",
                          const std::string& jpComposer = "") {
  const std::string rs(1, '\x1E');
  auto block = [&rs](const char* code, const std::string& t, const std::string& p, const std::string& c) {
    return std::string(code) + rs + t + rs + p + rs + rs + c + rs + rs + rs + std::string(1, '\0');
  };
  std::string text = block("009", title, performer, composer);
  if (!jpTitle.empty() || !jpPerformer.empty() || !jpComposer.empty()) text += block("105", jpTitle, jpPerformer, jpComposer);
  return text + std::string(1, '\0');
}

class KitTest : public SimCommandTest {
 protected:
  void SetUp() override {
    SimCommandTest::SetUp();
    char version[16] = {};
    int32_t windows = 0;
    ASSERT_EQ(PzInitialize(11, version, &windows, nullptr, nullptr), PZ_OK);
  }
  void TearDown() override {
    if (PzTerminate() == PZ_SEQUENCE_ERROR) {
      ADD_FAILURE() << "a job still ran at the end of the test";
      for (uint32_t h : handles_) {
        PzStop(h);
        Finish(h);
      }
      PzTerminate();
    }
    SimCommandTest::TearDown();
  }

  // A recorder of CD-R and CD-RW media writing into a folder of its own.
  std::string Recorder(const std::string& name, const std::string& disc, const std::string& extra = "") {
    folder_ = vs::testing::TestPath(name);
    return "vendor = VSIM\nproduct = KIT " + name + "\nrevision = 2.00\nwrites = cdrw\n" + disc +
           "\ncdr speeds = 8x, 16x, 24x\ncdrw speeds = 4x, 10x\nkit capabilities = 0x7\nkit features = 0x200\n"
           "kit description = CD-R/RW recorder\nkit folder = " + folder_ + "\n" + extra;
  }

  // Scans and takes a handle for the drive `drive_`.
  uint32_t Handle() {
    int32_t count = 0;
    char names[kPzDriveNamesBytes];
    EXPECT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
    const char letter = vs::cd::sim::LetterOf(drive_);
    const std::string name = std::string(1, letter) + ":";
    uint32_t handle = 0;
    EXPECT_EQ(PzGetDriveHandle(name.c_str(), &handle), PZ_OK) << name;
    handles_.push_back(handle);
    return handle;
  }

  char Letter() const { return vs::cd::sim::LetterOf(drive_); }

  // Polls a job until it ends; its code.
  int32_t Finish(uint32_t handle, int32_t* position = nullptr, int32_t* total = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t p = 0, t = 0, state = PZ_RUNNING;
    while ((state = PzComoVa(handle, nullptr, &p, &t, nullptr, nullptr)) == PZ_RUNNING &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (position) *position = p;
    if (total) *total = t;
    return state;
  }

  struct TrackIn {
    std::string path;
    int32_t pregap;
    std::string cdText;
  };
  // Opens an audio list of the tracks and records it in `mode`; the input handle.
  uint32_t Record(uint32_t drive, const std::vector<TrackIn>& tracks, int32_t mode, const std::string& discText = "") {
    uint32_t input = 0;
    EXPECT_EQ(PzInputListOpen(&input, 0, 0x1202, nullptr, discText.empty() ? nullptr : discText.c_str()), PZ_OK);
    int32_t total = 0;
    for (const auto& t : tracks) {
      EXPECT_EQ(PzInputListAdd(input, nullptr, &total, t.path.c_str(), 2, 2352, t.pregap, 0x2000, nullptr,
                               t.cdText.empty() ? nullptr : t.cdText.c_str()),
                PZ_OK);
    }
    EXPECT_EQ(PzRecord(drive, input, 40, mode), PZ_OK);
    EXPECT_EQ(PzInputStart(input, 8), PZ_OK);
    return input;
  }

  std::string folder_;
  std::vector<uint32_t> handles_;
};

}  // namespace vs::cd::testing
