// BSTRs: counted UTF-16 strings that their receiver frees.
#pragma once

#include "kernel/types.h"

using BSTR = WCHAR*;

// A BSTR holds its length in bytes in the four bytes before the text, and a terminating null.
VS_API BSTR SysAllocString(const WCHAR* text);
VS_API BSTR SysAllocStringLen(const WCHAR* text, UINT length);
VS_API void SysFreeString(BSTR text);
VS_API UINT SysStringLen(BSTR text);
