/*
 * Hands construction to the base renderer; CreateInstance returns null, not an exception, when the
 * allocation fails.
 */
#include "dshow/null_renderer.h"

#include <new>

namespace vs::dshow {

NullRenderer::NullRenderer(IUnknown* outer, HRESULT* result) : CBaseRenderer(CLSID_NullRenderer, "null renderer", outer, result) {}

CUnknown* NullRenderer::CreateInstance(IUnknown* outer, HRESULT* result) { return new (std::nothrow) NullRenderer(outer, result); }

}  // namespace vs::dshow
