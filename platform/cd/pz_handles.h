// The kit's handle tables: 32-bit handles for the kit's objects, so that a closed, unknown or
// wrong-kind handle is a parameter error instead of a stray pointer. Handles of every table come
// from one counter and are never reused within a process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vs::cd {

uint32_t NextPzHandle();

template <class T>
class PzHandles {
 public:
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> guard(lock_);
    uint32_t handle = NextPzHandle();
    objects_[handle] = std::move(object);
    return handle;
  }
  std::shared_ptr<T> Find(uint32_t handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    objects_.clear();
  }
  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  mutable std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<T>> objects_;
};

}  // namespace vs::cd
