/*
 * Brings the kit up and down, with its initialised flag, drives and recorders kept behind the
 * kit's lock. The two calls must alternate: a second PzInitialize, or a PzTerminate before one or
 * while a job runs, answers PZ_SEQUENCE_ERROR.
 */
#include <cstdio>
#include <mutex>

#include "cd/pz_internal.h"

using namespace vs::cd::kit;

VS_API int32_t PzInitialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1,
                            void* reserved2) {
  (void)options;
  (void)reserved1;
  (void)reserved2;
  Kit& kit = TheKit();
  std::lock_guard<std::mutex> guard(kit.lock);
  if (kit.initialised) return PZ_SEQUENCE_ERROR;
  kit.initialised = true;
  if (version) std::snprintf(version, 16, "%d.%d.%d", kPzVersionMajor, kPzVersionMinor, kPzVersionPatch);
  if (windowsVersion) *windowsVersion = kPzWindowsVersion;
  return PZ_OK;
}

VS_API int32_t PzTerminate() {
  Kit& kit = TheKit();
  {
    std::lock_guard<std::mutex> guard(kit.lock);
    if (!kit.initialised) return PZ_SEQUENCE_ERROR;
  }
  // A job still running keeps the kit up.
  if (AnyJobRuns()) return PZ_SEQUENCE_ERROR;
  std::lock_guard<std::mutex> guard(kit.lock);
  kit.initialised = false;
  kit.drives.Clear();
  for (auto& r : kit.recorders) {
    // Declared outside the locked block, so the job swapped into it is let go at the end of the
    // pass, after the recorder's lock is dropped.
    std::shared_ptr<Job> job;
    {
      std::lock_guard rg(r->lock);
      job.swap(r->job);
    }
    if (r->burn) BurnForget(*r);
  }
  kit.recorders.clear();
  kit.lastNames.clear();
  return PZ_OK;
}
