// Tries to lock a drive through the burn module once: `burn_lock_child LETTER RESULT_FILE`. Writes
// "taken" (and lets the lock go) or "refused:<holder>" into RESULT_FILE; exit 0 when it got the lock.
#include <fstream>
#include <string>

#include "common/cd/cd_burn.h"
#include "common/cd/cd_module.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace {

class Host : public ModuleHost {
 public:
  int32_t RegisterModule(HINSTANCE, const ModuleDescriptor* d) override {
    descriptor = d;
    return 0;
  }
  const ModuleDescriptor* descriptor = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HMODULE library = LoadLibraryA((vs::testing::ProgramDir() + "/VsCdBurn.dll").c_str());
  if (!library) return 2;
  auto initialize = reinterpret_cast<InitializeModuleProc>(
      reinterpret_cast<void*>(GetProcAddress(library, kInitializeModuleName)));
  Host host;
  void* object = nullptr;
  if (!initialize || initialize(&host, library) != 0 || !host.descriptor || host.descriptor->create(&object) != 0 ||
      !object)
    return 2;
  auto* burn = static_cast<CdBurnModule*>(object);
  const DriveId id = static_cast<uint8_t>(argv[1][0]);
  const bool taken = burn->LockDrive(id, true);
  std::string result = "taken";
  if (taken) {
    burn->LockDrive(id, false);
  } else {
    char holder[cd_burn::kOwnerNameBytes] = "";
    burn->GetDriveOwner(id, holder, sizeof holder);
    result = "refused:" + std::string(holder);
  }
  std::ofstream(argv[2]) << result;
  burn->Destroy();
  host.descriptor->shutdown();
  FreeLibrary(library);
  return taken ? 0 : 1;
}
