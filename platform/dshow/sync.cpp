/*
 * Wraps a kernel event that starts unsignalled; a failed creation is reported through the optional
 * result, and Wait counts a timeout or an error as FALSE.
 */
#include "dshow/sync.h"

#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* result) : handle_(CreateEvent(nullptr, manualReset, FALSE, nullptr)) {
  if (!handle_ && result) *result = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (handle_) CloseHandle(handle_);
}

void CAMEvent::Set() { SetEvent(handle_); }
void CAMEvent::Reset() { ResetEvent(handle_); }
BOOL CAMEvent::Wait(DWORD timeoutMs) { return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
