// The loader used until the module loader is built into VsStreams: it loads no modules and shuts
// the registry down as the full loader does. Weak, so that the full loader's definition wins.
#include "common/stream/stream_profile.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "streams/module_loader.h"
#include "streams/stream_manager.h"

namespace {

class RegistryOnlyLoader final : public ModuleLoader {
 public:
  explicit RegistryOnlyLoader(StreamManager& manager) : manager_(manager) {}

  void LoadCache() override {}
  HRESULT ScanModules() override { return S_OK; }
  HRESULT LoadStreamModule(const std::string&) override { return E_FAIL; }

  HRESULT ShutdownModules() override {
    std::lock_guard lock(manager_.Lock());
    manager_.ReleaseProfile();
    auto& entries = manager_.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      ModuleEntry& entry = *entries[i];
      if (!entry.present || !entry.record) {
        continue;
      }
      if (entry.record->Info()->unload) {
        entry.record->Info()->unload();
      }
      if (entry.module && !entry.modulePath.empty()) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
          ModuleEntry& later = *entries[j];
          if (later.present && later.module == entry.module) {
            if (later.record && later.record->Info()->unload) {
              later.record->Info()->unload();
              later.record->Info()->unload = nullptr;
            }
            later.module = nullptr;
          }
        }
        FreeLibrary(entry.module);
        entry.module = nullptr;
      }
    }
    entries.clear();
    return S_OK;
  }

 private:
  StreamManager& manager_;
};

}  // namespace

__attribute__((weak)) std::unique_ptr<ModuleLoader> CreateModuleLoader(StreamManager& manager) {
  return std::make_unique<RegistryOnlyLoader>(manager);
}
