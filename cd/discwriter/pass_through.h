// Version 5 of the interfaces: the kit's calls one by one.
#pragma once

#include "common/cd/disc_writer.h"

namespace discwriter {

// A new pass-through object with one reference; null when there is no memory.
IPzPassThrough* CreatePassThrough();

}  // namespace discwriter
