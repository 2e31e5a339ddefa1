// A library that stands for a stream module's file in the registry's tests.
#include "kernel/types.h"

VS_EXPORT int VsStreamsTestModuleMark() { return 1; }
