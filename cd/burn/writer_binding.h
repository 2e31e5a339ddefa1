// The process's one binding of the disc-writing library: loaded by VsCdBurn's InitializeModule,
// kept until its shutdown function, shared by every burn object.
#pragma once

#include <cstdint>

#include "common/cd/disc_writer.h"
#include "kernel/types.h"

namespace cdburn {

// The module handle DllMain kept; the folder of this file holds the library.
void SetThisModule(HINSTANCE module);
HINSTANCE ThisModule();
// The folder of this module, with a trailing separator; the program folder when it is unknown.
const char* ThisModuleFolder(char* buffer, uint32_t size);

// Loads "VsDiscWriter.DLL" from this module's own folder, never through a search order, takes the
// newest interface its factory gives and initialises it: 0 when the library cannot be loaded, 3
// without the factory or any interface, else the writer's Initialize result.
uint32_t LoadDiscWriter(uint32_t* version);
// Terminates the writer and frees the library; a refused Terminate keeps both and is returned.
int32_t UnloadDiscWriter();

// The held interface, null when none. Slots 0 to 66 mean the same in every version.
IDiscWriter1* Writer();

}  // namespace cdburn
