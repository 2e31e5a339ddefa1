// The CD module host of the CD track reader: loads the rip helper from a given folder by absolute
// path, binds it through its module entry, and makes its module object.
#pragma once

#include <string>

#include "common/cd/cd_module.h"
#include "common/cd/cd_rip.h"

class CdRipHost final : public ModuleHost {
 public:
  CdRipHost() = default;
  ~CdRipHost();
  CdRipHost(const CdRipHost&) = delete;
  CdRipHost& operator=(const CdRipHost&) = delete;

  // Loads "VsCdRip.dll" from `folder` and creates its module object into *out (one reference, the
  // caller's): 0, or 0x83E90000 with nothing kept when the library, its entry or its descriptor fails.
  int32_t Load(const std::string& folder, CdRipModule** out);

  int32_t RegisterModule(HINSTANCE module, const ModuleDescriptor* descriptor) override;

 private:
  void Unload();
  HMODULE library_ = nullptr;
  ModuleDescriptor descriptor_{};
  bool registered_ = false;
};
