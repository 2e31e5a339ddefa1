// Mail through the desktop's composer: set up when "xdg-email" is found on PATH; a file is
// attached by starting it with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::shell {

inline constexpr const char* kMailComposer = "xdg-email";

// The first executable `program` in the folders of `path` (PATH when null); empty when none.
VS_PLATFORM_API std::string FindOnPath(const std::string& program, const char* path = nullptr);
VS_PLATFORM_API bool IsMailSetUp();
// {composer, "--attach", file}; a file that could pass for an option is made a path.
VS_PLATFORM_API std::vector<std::string> MailArguments(const std::string& file);
// Starts the composer without waiting for it; false with the last error set when it can't start.
VS_PLATFORM_API bool SendMailAttachment(const std::string& file);

}  // namespace vs::shell
