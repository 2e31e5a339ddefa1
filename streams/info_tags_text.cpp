/*
 * Moves text between callers' buffers, UTF-8 strings and fixed-size code-page fields. TextValue
 * and CopyText serve attribute values and convert nothing, while FieldToUtf8 and Utf8ToField also
 * change the encoding. No state is kept between calls.
 */
#include "streams/info_tags_text.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/text.h"

namespace info_tags {

std::string TextValue(const void* value, LONG size) {
  const char* text = static_cast<const char*>(value);
  if (!text) return {};
  // A negative size is treated like 0, so the text then needs a terminator.
  return size > 0 ? std::string(text, strnlen(text, static_cast<size_t>(size))) : std::string(text);
}

HRESULT CopyText(const std::string& text, void* destination, LONG* size) {
  if (!size) return E_POINTER;
  if (*size == 0) {
    *size = static_cast<LONG>(text.size() + 1);
    return S_OK;
  }
  if (!destination || *size < 0) return E_POINTER;
  // One byte is kept for the terminator. With *size 4, "ab" plus a two-byte character gives 3 at
  // first; the byte at index 3 continues that character, so the loop steps back to 2 and only "ab"
  // is copied.
  size_t copied = std::min(text.size(), static_cast<size_t>(*size) - 1);
  // Never end on half of a UTF-8 character.
  while (copied > 0 && copied < text.size() && (static_cast<BYTE>(text[copied]) & 0xC0) == 0x80) --copied;
  std::memset(destination, 0, static_cast<size_t>(*size));
  std::memcpy(destination, text.data(), copied);
  return S_OK;
}

std::string FieldToUtf8(const BYTE* field, size_t length) {
  std::string bytes(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), length));
  for (char& c : bytes) {
    if (static_cast<BYTE>(c) < 32) c = ' ';
  }
  // Blanks are single bytes in the code page and in UTF-8 alike, so trimming after conversion
  // never splits a character.
  std::string text = vs::kernel::CodePageToUtf8(bytes);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void Utf8ToField(const std::string& text, BYTE* field, size_t length) {
  std::memset(field, 0, length);
  const std::string bytes = vs::kernel::Utf8ToCodePage(text, length);
  for (size_t i = 0; i < bytes.size() && i < length; ++i) {
    const BYTE c = static_cast<BYTE>(bytes[i]);
    field[i] = c < 32 ? ' ' : c;
  }
}

}  // namespace info_tags
