// The system's message texts of error numbers.
#pragma once

#include "kernel/errors.h"

#define ERROR_MR_MID_NOT_FOUND 317L

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// The system's text of an error number, or of its HRESULT_FROM_WIN32 form, ending in "\r\n"
// (FORMAT_MESSAGE_FROM_SYSTEM; inserts are left as they stand). Answers the characters written
// without the NUL: 0 with ERROR_MR_MID_NOT_FOUND for a code without a text, ERROR_INSUFFICIENT_BUFFER
// when the text does not fit, ERROR_INVALID_PARAMETER for other sources or an allocated buffer.
// `arguments` is not read.
VS_API DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer,
                            DWORD size, void* arguments);
VS_API DWORD FormatMessage(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer,
                           DWORD size, void* arguments);
