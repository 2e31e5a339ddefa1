// Test helpers for the simulated drives: cue/bin images made in the test, description files, and the
// process-wide switch to simulated drives only.
#pragma once

// Tests name only the fields of a track that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cd/cd_simulation.h"
#include "testing/test_support.h"

namespace vs::cd::testing {

// Every test but the real-drive one sees simulated drives only; call before the layer is first used.
inline void SimulatedOnly() { setenv("VS_CD", "simulated", 1); }

struct TrackSpec {
  std::string mode = "AUDIO";  // as the cue names it
  int blocks = 300;            // blocks in the file from INDEX 01 on
  int index0 = 0;              // blocks of pre-gap held in the file (INDEX 00)
  int pregap = 0;              // blocks of PREGAP silence
  std::string isrc;
  std::string title, performer;
  std::string flags;
};

struct DiscImage {
  std::string cue;
  std::string bin;
  std::vector<int> starts;  // each track's INDEX 01 address on the disc
  int leadOut = 0;
};

inline uint32_t FileBlockSize(const std::string& mode) { return mode == "MODE1/2048" ? 2048 : 2352; }

// The byte at `offset` of the BIN: a pattern that differs from block to block and byte to byte.
inline uint8_t PatternByte(uint64_t offset) {
  const uint64_t block = offset / 2352;
  return static_cast<uint8_t>((offset * 31 + block * 7 + (offset >> 9)) & 0xFF);
}

inline std::string Msf(int frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

// The tracks in BIN files of the cue's order: one file, or a new one where the block size changes.
// `bin` is the first; PatternByte gives every file's bytes by their offset in the file.
inline DiscImage MakeImage(const std::string& name, const std::vector<TrackSpec>& tracks, const std::string& header = "") {
  DiscImage image;
  image.cue = vs::testing::TestPath(name + ".cue");
  std::string cue = header;
  std::ofstream bin;
  uint64_t offset = 0;
  int fileFrames = 0;
  int fileStart = 0;
  int shift = 0;
  uint32_t fileBlock = 0;
  int files = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TrackSpec& t = tracks[i];
    const uint32_t size = FileBlockSize(t.mode);
    if (size != fileBlock) {
      const std::string file = name + (files ? "_" + std::to_string(files) : std::string()) + ".bin";
      if (!files) image.bin = vs::testing::TestPath(file);
      bin.close();
      bin.open(vs::testing::TestPath(file), std::ios::binary | std::ios::trunc);
      cue += "FILE \"" + file + "\" BINARY\n";
      fileStart += fileFrames;
      fileFrames = 0;
      offset = 0;
      fileBlock = size;
      ++files;
    }
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", i + 1, t.mode.c_str());
    cue += line;
    if (!t.flags.empty()) cue += "    FLAGS " + t.flags + "\n";
    if (!t.isrc.empty()) cue += "    ISRC " + t.isrc + "\n";
    if (!t.title.empty()) cue += "    TITLE \"" + t.title + "\"\n";
    if (!t.performer.empty()) cue += "    PERFORMER \"" + t.performer + "\"\n";
    if (t.pregap) cue += "    PREGAP " + Msf(t.pregap) + "\n";
    shift += t.pregap;
    if (t.index0) cue += "    INDEX 00 " + Msf(fileFrames) + "\n";
    cue += "    INDEX 01 " + Msf(fileFrames + t.index0) + "\n";
    image.starts.push_back(fileStart + fileFrames + t.index0 + shift);
    std::vector<char> block(size);
    for (int b = 0; b < t.index0 + t.blocks; ++b) {
      for (uint32_t k = 0; k < size; ++k) block[k] = static_cast<char>(PatternByte(offset + k));
      bin.write(block.data(), size);
      offset += size;
    }
    fileFrames += t.index0 + t.blocks;
  }
  image.leadOut = fileStart + fileFrames + shift;
  vs::testing::WriteFile(image.cue, cue);
  return image;
}

// A description file with the given lines; returns its path.
inline std::string Describe(const std::string& name, const std::string& lines) {
  const std::string path = vs::testing::TestPath(name + ".drive");
  vs::testing::WriteFile(path, lines);
  return path;
}

inline int AddDrive(const std::string& name, const std::string& lines) {
  std::string error;
  const int id = vs::cd::sim::AddDrive(Describe(name, lines), &error);
  EXPECT_GE(id, 0) << error;
  return id;
}

}  // namespace vs::cd::testing
