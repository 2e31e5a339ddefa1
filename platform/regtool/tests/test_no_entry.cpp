// A library without registration entries.
#include "kernel/types.h"

VS_EXPORT int VsRegtoolTestNothing() { return 0; }
