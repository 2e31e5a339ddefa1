// Text helpers of the tag objects: attribute text copies and legacy code-page fields.
#pragma once

#include <string>

#include "kernel/types.h"

namespace info_tags {

// The text of a type-0 value: up to its terminator, or within `size` bytes when size is not 0.
std::string TextValue(const void* value, LONG size);
// Answers a type-0 get: with *size 0 the length plus one is written back; else the text, cut at a
// character boundary to fit *size - 1 bytes, terminated and zero-filled within *size.
HRESULT CopyText(const std::string& text, void* destination, LONG* size);
// A fixed-size field of the system code page: up to its first zero byte, control bytes as blanks,
// trailing blanks removed, as UTF-8.
std::string FieldToUtf8(const BYTE* field, size_t length);
// The UTF-8 text into a zero-filled field of the system code page, cut before a character that
// does not fit whole; control bytes become blanks.
void Utf8ToField(const std::string& text, BYTE* field, size_t length);

}  // namespace info_tags
