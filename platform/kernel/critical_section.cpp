/*
 * Builds a recursive mutex inside the caller's record and forwards each operation to it.
 * Initialising must come first and deleting last, when no thread holds the lock; in between, the
 * owning thread leaves once for each time it entered. A null section is skipped, and the calls
 * that return BOOL answer FALSE.
 */
#include "kernel/critical_section.h"

#include <mutex>
#include <new>

#include "kernel/errors.h"

namespace {

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex* LockOf(LPCRITICAL_SECTION section) {
  // The mutex was constructed over plain bytes, so launder is needed to get a valid pointer to it.
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section) new (section->opaque) std::recursive_mutex();
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  if (!section) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  InitializeCriticalSection(section);
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section) LockOf(section)->~recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section) LockOf(section)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return section && LockOf(section)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section) LockOf(section)->unlock();
}
