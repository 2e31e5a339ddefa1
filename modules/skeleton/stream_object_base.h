// Moved to common/stream; kept while module work in progress still names the old place.
#pragma once

#include "common/stream/stream_object_base.h"
