// Result codes of the stream system. 0 is success, other non-negative values are success with a
// meaning, negative values are failures; the system's own failures lie in facility 0x3EA.
#pragma once

#include "kernel/errors.h"

#define VLS_FACILITY 0x3EA

#define VLS_E_FORMAT_NOT_SUPPORTED HR(0x83EA0003)  // beyond what the host allows, or a layout not handled
#define VLS_E_NO_DECODER HR(0x83EA0006)
#define VLS_E_NO_ENCODER HR(0x83EA0007)
#define VLS_E_NO_GETTER HR(0x83EA0008)  // the class has no such shared-object getter
#define VLS_E_NO_READER HR(0x83EA000D)  // no reader accepted the file
#define VLS_E_NOT_SUPPORTED HR(0x83EA0012)
#define VLS_E_NO_WRITER HR(0x83EA0013)  // no writer class lists the extension
#define VLS_E_NO_CURRENT HR(0x83EA0017)  // enumeration at its end or not begun
#define VLS_E_CHAIN_WRITER HR(0x83EA0018)
#define VLS_E_CHAIN_PROTECTED HR(0x83EA0069)
#define VLS_E_CHAIN_OWNER HR(0x83EA006A)
#define VLS_E_CLASS_NOT_FOUND HR(0x83EA0068)  // no such class, or a registry position without a record
#define VLS_E_NOT_TAKEN HR(0x83EA006B)  // the receiver took nothing: offer the same packet again later
#define VLS_E_WRITE_FAILED HR(0x83EA006F)
#define VLS_E_CANCELLED HR(0x83EA0072)

// Status values of workers and writer controls.
#define VLS_S_RUNNING HR(0x03EA00C9)
#define VLS_S_STOPPED HR(0x03EA00CA)
#define VLS_S_END_OF_STREAM HR(0x03EA00CB)
#define VLS_S_PAUSED HR(0x03EA00CC)
