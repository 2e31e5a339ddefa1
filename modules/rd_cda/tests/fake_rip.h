// What the test-only rip helper serves, shared with the tests that read through it. Its behaviour
// is chosen by environment variables read at each call.
#pragma once

#include <cstdint>

namespace fake_rip {

// "size", "version", "create" or "shutdown": that field of the descriptor is wrong.
inline constexpr char kDescriptorFault[] = "VS_FAKE_RIP_DESCRIPTOR";
// "none": the table lists no track; "data": one data track.
inline constexpr char kTocKind[] = "VS_FAKE_RIP_TOC";
// How many times the read of the block at kFailingSector fails before it succeeds.
inline constexpr char kReadFailures[] = "VS_FAKE_RIP_FAILURES";

inline constexpr int kLetter = 3;  // D
inline constexpr uint32_t kTrack1 = 100, kTrack2 = 60;  // sectors
inline constexpr uint32_t kFailingSector = 27;

inline uint8_t SampleByte(uint64_t offset) { return static_cast<uint8_t>((offset * 13 + offset / 2352) & 0xFF); }

}  // namespace fake_rip
