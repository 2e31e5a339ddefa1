// One row of the Burn CD dialog's track list, and what the burn module is handed for each track.
#pragma once

#include <cstdint>
#include <string>

// Window mode keeps start and end in 44100 Hz samples whatever the document's rate; file mode keeps
// the running start and end in 100 ns units.
struct CdBurnTrack {
  int32_t preGap = 0;  // seconds
  int32_t number = 0;  // from 1
  int64_t start = 0;
  int64_t end = 0;
  int32_t sourceRate = 0;  // file mode
  int64_t length = 0;      // 100 ns
  std::string folder;      // file mode, with the trailing separator
  std::string fileName;    // file mode
};

// A track as the burn job hands it to the module.
struct CdBurnTrackInfo {
  int32_t preGapFrames = 0;  // pre-gap seconds x 75; the module gives the first track 150 whatever this holds
  std::string path;
  std::string title;      // CD-TEXT, left empty
  std::string performer;  // CD-TEXT, left empty
};

// CD audio: 44100 Hz, 16 bits, 2 channels; 588 samples a frame, 75 frames a second.
inline constexpr uint32_t kCdRate = 44100;
inline constexpr uint16_t kCdBits = 16;
inline constexpr uint16_t kCdChannels = 2;
inline constexpr int32_t kCdFramesPerSecond = 75;
inline constexpr int64_t kHundredNsPerSecond = 10000000;
