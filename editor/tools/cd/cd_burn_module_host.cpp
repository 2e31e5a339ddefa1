#include "editor/tools/cd/cd_burn_module_host.h"

#include <cstring>

#include "editor/kit/program_dll.h"
#include "kernel/modules.h"
#include "kernel/paths.h"

CdBurnModuleHost::~CdBurnModuleHost() { Unload(); }

void CdBurnModuleHost::Unload() {
  if (!library_) return;
  // Only a descriptor that passed the checks was kept, so its shutdown can be called.
  if (registered_) descriptor_.shutdown();
  FreeLibrary(library_);
  library_ = nullptr;
  registered_ = false;
}

int32_t CdBurnModuleHost::RegisterModule(HINSTANCE, const ModuleDescriptor* descriptor) {
  // Nothing of a descriptor is used before all of it is checked.
  if (!IsUsableModuleDescriptor(descriptor)) return kCdBurnModuleMissing;
  descriptor_ = *descriptor;
  registered_ = true;
  return 0;
}

HRESULT CdBurnModuleHost::Load(void** object) { return LoadFrom(ProgramDllFolder(), object); }

HRESULT CdBurnModuleHost::LoadFrom(const std::string& folder, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (tried_) return kCdBurnModuleMissing;
  tried_ = true;
  // Never through a search order: only the module beside the program.
  if (folder.empty() || folder[0] != '/') return kCdBurnModuleMissing;
  library_ = LoadLibraryA(vs::kernel::JoinPath(folder, kLibraryName).c_str());
  if (!library_) return kCdBurnModuleMissing;
  auto initialize =
      reinterpret_cast<InitializeModuleProc>(reinterpret_cast<void*>(GetProcAddress(library_, kInitializeModuleName)));
  if (!initialize || initialize(this, library_) < 0 || !registered_) {
    // A module that refused or never registered is not shut down.
    registered_ = false;
    Unload();
    return kCdBurnModuleMissing;
  }
  if (descriptor_.create(object) < 0) {
    *object = nullptr;
    registered_ = false;
    Unload();
    return kCdBurnModuleMissing;
  }
  return S_OK;
}

CdBurnModule* LoadCdBurnModule(CdBurnModuleHost& host, HRESULT* result) {
  void* object = nullptr;
  const HRESULT hr = host.Load(&object);
  if (result) *result = hr;
  return hr < 0 ? nullptr : static_cast<CdBurnModule*>(object);
}

HRESULT QueryWritingEngineVersion(char version[16]) {
  std::memset(version, 0, 16);
  CdBurnModuleHost host;
  HRESULT hr = S_OK;
  CdBurnModule* module = LoadCdBurnModule(host, &hr);
  if (!module) return hr < 0 ? hr : kCdBurnModuleMissing;
  hr = module->GetKitVersion(version, 16);
  module->Destroy();
  return hr;
}
