// Tries the rip helper's NT drive lock once: exit 0 when it got it (and lets it go), 1 when refused.
#include "cd/rip/rip_module.h"

int main() {
  auto* module = new cdrip::RipModule(cdrip::RipPlatform::kNt);
  HANDLE lock = module->LockDrives(nullptr);
  const int result = lock ? 0 : 1;
  if (lock) module->UnlockDrives(lock);
  module->Release();
  return result;
}
