// A filter library as the system's plug-ins are: one renderer class in a template table, and the
// entries made from it.
#include "dshow/dll_entry.h"
#include "dshow/tests/test_filters.h"

namespace {

CUnknown* CreateRenderer(IUnknown*, HRESULT* result) {
  return new (std::nothrow) vs::dshow::testing::CapturingRenderer(result);
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Test Renderer", &vs::dshow::testing::CLSID_TestRenderer, &CreateRenderer, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
