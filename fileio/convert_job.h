// Convert: a sound file read through its reader into the engine's temporary data and peak files,
// one pair per channel when split, else one interleaved pair.
#pragma once

#include <string>
#include <vector>

#include "fileio/file_examiner.h"
#include "fileio/job_runner.h"

namespace fileio {

struct ConvertOutput {
  std::vector<std::string> names;  // data, peak, data, peak ...
};

// Runs on the job's worker. A failure or a cancel (0x83E80005) deletes every file it made.
HRESULT ConvertFile(OpenedFile& file, bool split, JobProgress& progress, ConvertOutput& out);

// The (data, peak) names as 2n string pointers followed by the strings, in one locked global block.
char** NameBlock(const std::vector<std::string>& names);

}  // namespace fileio
