// The machine-wide record of who runs the editor: 4096 bytes of shared memory, read by an editor
// started in another user's session to name the user in its message.
//   offset 0: 32-bit little-endian count, the name's length with its terminating zero, plus 1
//             (2 when no name was obtained)
//   offset 4: the user name, zero-terminated (at most 256 characters), then one more zero byte
#pragma once

#include <cstddef>
#include <string>

#include "kernel/types.h"

namespace vs::shell {

inline constexpr std::size_t kInstanceRecordSize = 4096;
inline constexpr std::size_t kInstanceRecordMaxName = 256;
inline constexpr const char* kInstanceRecordName = "Global\\VsSoundMap";

// Writes the record for `userName` (cut to 256 bytes on a whole UTF-8 character) into `view` of
// `size` bytes; false when the view is too small.
VS_PLATFORM_API bool WriteInstanceRecord(void* view, std::size_t size, const std::string& userName);
// The user name of a record; empty when the count is below 1, the name is empty, or the record is
// damaged (a count past the view or a name without its zero).
VS_PLATFORM_API std::string ReadInstanceRecord(const void* view, std::size_t size);

}  // namespace vs::shell
