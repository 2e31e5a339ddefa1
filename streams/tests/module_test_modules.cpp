// Tiny stream modules for the module loader's tests, one per build flag: a library without the
// entry, an entry that fails, an entry that throws, and one that takes over a class it doesn't own.
// Each failing one registers a class first, so the tests see that nothing of it stays behind.
#include <stdexcept>

#include "common/stream/stream_manager_interface.h"
#include "kernel/modules.h"

namespace {

HRESULT Factory(DWORD, DWORD, void**) { return E_FAIL; }

StreamClassInfo Record(const char (&id)[9]) {
  StreamClassInfo info{};
  info.size = sizeof(StreamClassInfo);
  info.version = 100;
  info.classId = StreamId::FromText(id);
  info.categoryId = kCategoryBase;
  info.factory = &Factory;
  info.description = id;
  return info;
}

StreamClassInfo record = Record(TEST_MODULE_CLASS);

}  // namespace

#ifdef TEST_MODULE_NO_ENTRY
VS_EXPORT int VsTestModuleMark() { return 1; }
#else
VS_EXPORT HRESULT WINAPI VLSInitializeModule(IStreamManager* manager, HINSTANCE instance) {
  record.module = instance;
  const HRESULT registered = manager->RegisterClass(&record);
#if defined(TEST_MODULE_FAILS)
  (void)registered;
  return E_FAIL;
#elif defined(TEST_MODULE_THROWS)
  (void)registered;
  throw std::runtime_error("module failure");
#else
  return registered;
#endif
}
#endif
