// Opening a document or a help topic with the desktop's opener.
#pragma once

#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::shell {

// The desktop's opener program.
inline constexpr const char* kDesktopOpener = "xdg-open";

// The argument vector that opens `target` with `opener`: no shell sees it, and a target that could
// pass for an option ("-x") is made a path ("./-x").
VS_PLATFORM_API std::vector<std::string> OpenerArguments(const std::string& target, const char* opener = kDesktopOpener);
// Starts the opener on `target` without waiting for it. false with the last error set when it
// cannot be started.
VS_PLATFORM_API bool OpenWithDesktop(const std::string& target, const char* opener = kDesktopOpener);
// The location of `topic` in the help file `helpFile`: the file's URL, with "#topic" when given.
VS_PLATFORM_API std::string HelpTopicLocation(const std::string& helpFile, const std::string& topic);
VS_PLATFORM_API bool OpenHelpTopic(const std::string& helpFile, const std::string& topic,
                                   const char* opener = kDesktopOpener);

}  // namespace vs::shell
