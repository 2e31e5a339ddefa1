// Registration of a filter library's templates: each class as an in-process server of the library,
// and each template with setup data as a filter of the legacy category through the filter mapper.
#pragma once

#include "dshow/factory.h"

namespace vs::dshow {

// Registers (or, with `reg` FALSE, removes) the templates' classes for `module`. Removing what is
// not registered is not an error.
VS_PLATFORM_API HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, HMODULE module, BOOL reg);

}  // namespace vs::dshow
