// Process-wide facts of the VsStreams library: its own instance, its folder and the language module
// from which its texts and dialogs are loaded.
#pragma once

#include <string>

#include "kernel/types.h"

namespace streams {

// VsStreams' own module handle (set by its entry point).
HINSTANCE OwnInstance();
void SetOwnInstance(HINSTANCE instance);
// The folder of VsStreams' file, with a trailing separator.
std::string OwnFolder();
// The instance texts and dialogs come from: a language library mapped as data, or VsStreams itself.
HINSTANCE LanguageModule();
void SetLanguageModule(HINSTANCE module);

}  // namespace streams
