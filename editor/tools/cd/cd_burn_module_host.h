// The editor's host of the CD burn module: loads VsCdBurn from the program folder by its absolute
// path, binds it through its module entry and makes the module's one object.
#pragma once

#include <string>

#include "common/cd/cd_burn.h"
#include "common/cd/cd_module.h"

// The result of every failed load: the component is missing or unusable.
inline constexpr HRESULT kCdBurnModuleMissing = static_cast<HRESULT>(0x83E80898);

class CdBurnModuleHost final : public ModuleHost {
 public:
  static constexpr char kLibraryName[] = "VsCdBurn.dll";

  CdBurnModuleHost() = default;
  // Shuts the module down and unloads it; the object made by Load must be destroyed before.
  ~CdBurnModuleHost();
  CdBurnModuleHost(const CdBurnModuleHost&) = delete;
  CdBurnModuleHost& operator=(const CdBurnModuleHost&) = delete;

  // Loads "VsCdBurn.dll" of ProgramDllFolder() and creates the module's object into *object (the
  // caller's, destroyed through CdBurnModule::Destroy): 0, else kCdBurnModuleMissing with the library
  // freed and nothing to shut down. A host loads once.
  HRESULT Load(void** object);
  // The same from `folder`, which must be absolute.
  HRESULT LoadFrom(const std::string& folder, void** object);

  int32_t RegisterModule(HINSTANCE module, const ModuleDescriptor* descriptor) override;

  bool Loaded() const { return library_ != nullptr && registered_; }

 private:
  void Unload();
  HMODULE library_ = nullptr;
  ModuleDescriptor descriptor_{};
  bool registered_ = false;
  bool tried_ = false;
};

// Loads the burn module into `host` and returns its object, or null (with the result in *result).
CdBurnModule* LoadCdBurnModule(CdBurnModuleHost& host, HRESULT* result = nullptr);

// The About box's question: the writing engine's version from the burn module's GetKitVersion into
// the 16 bytes of `version` (zero-filled first).
HRESULT QueryWritingEngineVersion(char version[16]);
