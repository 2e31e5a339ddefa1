// The commands that may be passed raw to a CD device on a caller's behalf: reading and identifying
// ones only. A command outside the list is answered as a drive that refuses it would answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

namespace vs::cd {

VS_PLATFORM_API bool PassThroughAllowed(uint8_t opcode);
// Writes the refusal's fixed-format sense (ILLEGAL REQUEST, invalid command operation code) into
// `sense`, cut to `size` bytes; the number of bytes written.
VS_PLATFORM_API size_t PassThroughRefusal(uint8_t* sense, size_t size);

}  // namespace vs::cd
