/*
 * Registers, during static initialisation, a COM class that turns a locale identifier into its
 * language tag as a BSTR.
 */
#include "media/multi_language.h"

#include <string>

#include "com/builtin_classes.h"
#include "com/ref_count.h"

namespace {

class MultiLanguage final : public vs::com::SimpleObject<IMultiLanguage> {
 public:
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* created = new MultiLanguage();
    // QueryInterface takes the caller's reference and Release drops the creator's, so a refused
    // riid destroys the object here.
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
  }

  STDMETHODIMP GetRfc1766FromLcid(LCID locale, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const std::string tag = vs::kernel::LocaleTag(locale);
    if (tag.empty()) return E_FAIL;
    // Widening char by char is enough because language tags are plain ASCII.
    const std::u16string wide(tag.begin(), tag.end());
    *name = SysAllocString(wide.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IMultiLanguage; }
};

[[maybe_unused]] const bool registered =
    SUCCEEDED(vs::com::RegisterBuiltinClass(CLSID_CMultiLanguage, "Multi Language Support", &MultiLanguage::Create));

}  // namespace
