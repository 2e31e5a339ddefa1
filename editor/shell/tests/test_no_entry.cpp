// A library with no class-object entry.
#include "kernel/types.h"

VS_EXPORT int VsShellTestMarker() { return 7; }
