// The profile interface lives with the registry profile.
#pragma once

#include "common/registry/stream_profile.h"
