// The framework's string lives in the kernel library; the framework's code names it here.
#pragma once

#include "kernel/cstring.h"
