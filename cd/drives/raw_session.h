// The sub-channel of a session that the host writes raw: the session's track records, kept from its
// cue sheet, and the P-Q sub-channel of each block of its lead-in, program area and lead-out.
#pragma once

#include <cstdint>
#include <vector>

#include "cd/drives/drive_lib.h"
#include "cd/drives/drive_records.h"

namespace drivelib {

// A raw block: 2352 bytes of main channel, then 16 bytes of sub-channel: the 12 bytes of Q (its CRC
// left 0), three zeros, and the P bit in bit 7 of the last byte.
constexpr uint32_t kRawBlock = 2368;
constexpr uint32_t kRawMain = 2352;

// The track mode nibble of a track record, the CONTROL of its Q.
VS_DRIVELIB_API uint8_t TrackControl(const CueSheet& sheet);
// The header bytes 12-15 of a Mode 2 sector at `address`, scrambled as they are recorded.
VS_DRIVELIB_API void MakeHeaderAddress(int32_t address, uint8_t* header);

class VS_DRIVELIB_API RawSession {
 public:
  // Keeps a copy of the records; false when there is no memory for it.
  bool Set(const CueSheet* sheets, int32_t count);
  void Clear();
  bool Pending() const { return !sheets_.empty(); }
  int32_t Count() const { return static_cast<int32_t>(sheets_.size()); }
  // The address after the last track, 0 without tracks.
  int32_t LeadOutStart() const;

  // The lead-in's entries at `position` (its address + 450000).
  void MakeA0QData(uint32_t position, uint8_t* q) const;
  void MakeA1QData(uint32_t position, uint8_t* q) const;
  void MakeA2QData(uint32_t position, uint8_t* q) const;
  void MakeTrackQDataLeadIn(uint32_t position, int32_t track, uint8_t* q) const;
  // The k-th block of the lead-in, at `address`, in the cycle A0, A1, A2, then the tracks.
  void MakeLeadInQData(int32_t address, uint32_t k, uint8_t* q) const;
  // A block of the program area.
  void MakeTrackQData(int32_t address, uint8_t* q) const;
  // A block of the lead-out.
  void MakeAAQData(uint32_t address, uint8_t* q) const;

 private:
  std::vector<CueSheet> sheets_;
};

}  // namespace drivelib
