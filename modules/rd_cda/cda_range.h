// The sectors a request covers on a disc, from the table of contents.
#pragma once

#include <cstdint>

#include "common/cd/drive_records.h"
#include "modules/rd_cda/cda_path.h"

struct CdaRange {
  uint32_t start = 0;  // first sector
  uint32_t end = 0;    // past the last sector
  int entry = 0;       // the table entry whose read parameters and mode the range uses
};

// 0 with `out` set; kCdaBadRange when a track is beyond the table or not audio, a range is empty
// or reversed, or a sector lies in no track; kCdaBadName for a track range below track 1 or reversed.
int32_t ResolveCdaRange(const CdaRequest& request, const CueSheet* table, unsigned count, CdaRange* out);
