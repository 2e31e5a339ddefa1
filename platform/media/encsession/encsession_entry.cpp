// The library's two entries: the folders of the SDK's parts, and the job factory.
#include <cstring>
#include <string>

#include "job.h"
#include "recorder.h"

namespace {

// The environment block's size: entries "NAME=value", each zero-terminated, then an empty one.
constexpr size_t kBlockSize = 2048;

}  // namespace

VS_EXPORT HRESULT SetDLLAccessPath(const char* block) {
  if (!block) return E_POINTER;
  size_t at = 0;
  while (at < kBlockSize && block[at] != '\0') {
    const size_t length = strnlen(block + at, kBlockSize - at);
    if (at + length >= kBlockSize) return E_INVALIDARG;  // an entry without its end
    vs::encsession::Record("access " + std::string(block + at, length));
    at += length + 1;
  }
  return S_OK;
}

VS_EXPORT HRESULT RMACreateRMJobFactory(IHelixJobFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = new vs::encsession::JobFactory;
  return S_OK;
}
