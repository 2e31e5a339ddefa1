// Reading the small files that describe discs and drives (image descriptions, drive descriptions,
// cue sheets, CD-TEXT pack files): a name in them may point anywhere, at a device or a FIFO that
// never ends or at a file of any size, and none of these ever needs more than a little memory.
#pragma once

#include <cstddef>
#include <string>

namespace vs::cd {

enum class SmallFile { kRead, kMissing, kRefused };

// The whole of `path` into `bytes` when it is a regular file of at most `limit` bytes; otherwise
// `why` says what is wrong with it. A file that grows past `limit` while it is read is refused too.
SmallFile ReadSmallFile(const std::string& path, size_t limit, std::string& bytes, std::string& why);

}  // namespace vs::cd
