// The object model the rip helper's three kinds share: an interlocked count, a tag and the deleting
// end in slot 4.
#pragma once

#include <atomic>

#include "common/cd/cd_rip.h"

namespace cdrip {

template <typename Interface, uint64_t Tag>
class RipObject : public Interface {
 public:
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    const int32_t left = --count_;
    if (left == 0) this->Destroy();
    return left;
  }
  int32_t QueryInterface(uint32_t tagLow, uint32_t tagHigh, void** out) override {
    if ((static_cast<uint64_t>(tagHigh) << 32 | tagLow) != Tag) {
      if (out) *out = nullptr;
      return static_cast<int32_t>(0x80004002);  // E_NOINTERFACE
    }
    AddRef();
    if (out) *out = static_cast<Interface*>(this);
    return 0;
  }
  uint64_t GetTag() override { return Tag; }

 protected:
  virtual ~RipObject() = default;

 private:
  std::atomic<int32_t> count_{1};
};

}  // namespace cdrip
