#include <cstdio>
#include <mutex>

#include "cd/pz_kit.h"

namespace {

std::mutex g_lock;
bool g_initialised = false;

}  // namespace

VS_API int32_t PzInitialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1,
                            void* reserved2) {
  (void)options;
  (void)reserved1;
  (void)reserved2;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_initialised) return PZ_SEQUENCE_ERROR;
  g_initialised = true;
  if (version) std::snprintf(version, 16, "%d.%d.%d", kPzVersionMajor, kPzVersionMinor, kPzVersionPatch);
  if (windowsVersion) *windowsVersion = kPzWindowsVersion;
  return PZ_OK;
}

VS_API int32_t PzTerminate() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_initialised) return PZ_SEQUENCE_ERROR;
  g_initialised = false;
  return PZ_OK;
}
