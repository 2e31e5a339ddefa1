#include "editor/tools/cd/aspi_drive_scanner.h"

#include <cctype>
#include <cstdio>

#include "kernel/errors.h"
#include "kernel/system_info.h"

AspiDriveScanner::AspiDriveScanner() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  isNt_ = !GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  if (!isNt_) Load();
}

AspiDriveScanner::~AspiDriveScanner() { Unload(); }

bool AspiDriveScanner::Load() {
  // No ASPI manager exists on this system: outside NT it would be the only source of names, and it
  // reports itself missing.
  adapterCount_ = -1;
  return false;
}

void AspiDriveScanner::Unload() {
  adapterCount_ = -1;
  drives_.clear();
}

HRESULT AspiDriveScanner::GetDriveDescription(char letter, char* out, int size) const {
  const int wanted = std::toupper(static_cast<unsigned char>(letter));
  for (const AspiDriveRecord& drive : drives_) {
    if (drive.driveNumber + 'A' != wanted) continue;
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s %s %s", drive.vendor, drive.product, drive.revision);
    return S_OK;
  }
  return E_FAIL;
}
