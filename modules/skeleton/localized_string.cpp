/*
 * Replaces a text's built-in default with the resource string, copied into the object's own
 * buffer; a missing or empty string leaves Text() unchanged.
 */
#include "modules/skeleton/localized_string.h"

#include "kernel/resources.h"

void LocalizedString::Load(HINSTANCE resources) {
  char loaded[kCapacity];
  const int length = LoadStringA(resources, id_, loaded, kCapacity);
  if (length <= 0) {
    return;
  }
  for (int i = 0; i <= length && i < kCapacity; ++i) {
    buffer_[i] = loaded[i];
  }
  buffer_[kCapacity - 1] = '\0';
  text_ = buffer_;
}
