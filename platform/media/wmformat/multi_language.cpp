#include "media/wmformat/multi_language.h"

#include <mutex>
#include <string>

#include "com/builtin_classes.h"
#include "com/ref_count.h"
#include "media/wmformat/wm_objects.h"

namespace {

class MultiLanguage final : public vs::com::SimpleObject<IMultiLanguage> {
 public:
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* created = new MultiLanguage();
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
  }

  STDMETHODIMP GetRfc1766FromLcid(LCID locale, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const std::string tag = vs::kernel::LocaleTag(locale);
    if (tag.empty()) return E_FAIL;
    const std::u16string wide(tag.begin(), tag.end());
    *name = SysAllocString(wide.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IMultiLanguage; }
};

}  // namespace

// Registered on first use rather than when the library loads: a copy of the library loaded under
// another name (as a stand-in for some other library) registers nothing, holds no reference to
// itself and leaves nothing behind when it is unloaded.
void vs::media::RegisterRunTimeClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    vs::com::RegisterBuiltinClass(CLSID_CMultiLanguage, "Multi Language Support", &MultiLanguage::Create);
  });
}
