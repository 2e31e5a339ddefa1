// The rip helper's side of the CD module protocol.
#include "cd/rip/rip_module.h"
#include "common/cd/module_entry.h"

namespace {

int32_t CreateRipModule(void** out) { return CreateModuleObject<CdRipModule, cdrip::RipModule>(out); }

int32_t ShutdownRipModule() { return 0; }

constexpr ModuleDescriptor kDescriptor = {sizeof(ModuleDescriptor), kModuleDescriptorVersion, &CreateRipModule,
                                          &ShutdownRipModule, "Velnor CD Audio Reader Helper"};

}  // namespace

const ModuleDescriptor& ThisCdModuleDescriptor() { return kDescriptor; }

// The rip helper registers at once; drives are looked at only when its object enumerates them.
int32_t ThisCdModuleGate() { return 0; }
