// The stream facility's result codes are those of common/results.h.
#pragma once

#include "common/results.h"
