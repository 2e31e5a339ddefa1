/*
 * Keeps one helper library loaded at a time and makes objects from it. Load drops the previous
 * library, then calls the new one's entry, which must call RegisterModule before it returns; the
 * descriptor copied there creates the object. Failures after loading go through Unload.
 */
#include "modules/rd_cda/cd_rip_host.h"

#include "kernel/modules.h"
#include "modules/rd_cda/cda_path.h"

CdRipHost::~CdRipHost() { Unload(); }

void CdRipHost::Unload() {
  if (!library_) return;
  // Shutdown runs code inside the library, so it comes before FreeLibrary.
  if (registered_) descriptor_.shutdown();
  FreeLibrary(library_);
  library_ = nullptr;
  registered_ = false;
}

int32_t CdRipHost::RegisterModule(HINSTANCE, const ModuleDescriptor* descriptor) {
  // Nothing of a descriptor is used before all of it is checked.
  if (!IsUsableModuleDescriptor(descriptor)) return kCdaNoModule;
  descriptor_ = *descriptor;
  registered_ = true;
  return 0;
}

int32_t CdRipHost::Load(const std::string& folder, CdRipModule** out) {
  *out = nullptr;
  Unload();
  if (folder.empty() || folder[0] != '/') return kCdaNoModule;
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + "VsCdRip.dll";
  library_ = LoadLibraryA(path.c_str());
  if (!library_) return kCdaNoModule;
  auto initialize = reinterpret_cast<InitializeModuleProc>(reinterpret_cast<void*>(GetProcAddress(library_, kInitializeModuleName)));
  // A successful entry isn't enough: registered_ shows that a usable descriptor came.
  if (!initialize || initialize(this, library_) < 0 || !registered_) {
    Unload();
    return kCdaNoModule;
  }
  void* object = nullptr;
  if (descriptor_.create(&object) < 0 || !object) {
    Unload();
    return kCdaNoModule;
  }
  *out = static_cast<CdRipModule*>(object);
  return 0;
}
