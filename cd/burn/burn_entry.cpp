// VsCdBurn's side of the CD module protocol and its DLL entry.
#include "cd/burn/burn_module.h"
#include "cd/burn/writer_binding.h"
#include "common/cd/module_entry.h"
#include "kernel/dllmain.h"

namespace {

bool writerLoaded = false;

int32_t CreateBurnModule(void** out) {
  return CreateModuleObject<CdBurnModule, cdburn::BurnModule>(out, cdburn::Writer());
}

int32_t ShutdownBurnModule() {
  if (writerLoaded && cdburn::UnloadDiscWriter() == 0) writerLoaded = false;
  return 0;
}

constexpr ModuleDescriptor kDescriptor = {sizeof(ModuleDescriptor), kModuleDescriptorVersion, &CreateBurnModule,
                                          &ShutdownBurnModule, "VelnorSound3 CD Burn"};

}  // namespace

const ModuleDescriptor& ThisCdModuleDescriptor() { return kDescriptor; }

// The module registers only once the disc-writing library is bound and ready.
int32_t ThisCdModuleGate() {
  writerLoaded = false;
  uint32_t version = 0;
  const uint32_t result = cdburn::LoadDiscWriter(&version);
  if (result != 1025 && result != 1028) {
    cdburn::UnloadDiscWriter();
    return static_cast<int32_t>(0x80004005);  // E_FAIL
  }
  writerLoaded = true;
  return 0;
}

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    cdburn::SetThisModule(instance);
  }
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)
