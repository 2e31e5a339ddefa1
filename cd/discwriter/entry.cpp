// The library's one export.
#include "cd/discwriter/writer_object.h"

// C linkage keeps the symbol unmangled, so it can be found by name.
extern "C" __attribute__((visibility("default"))) HRESULT CreateDiscWriter(const IID* iid, void** object) {
  return discwriter::CreateDiscWriter(iid, object);
}
