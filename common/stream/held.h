// One counted reference to a stream object, released at the end of its scope unless taken.
#pragma once

#include <utility>

namespace vs {

template <typename T>
class Held {
 public:
  Held() = default;
  explicit Held(T* object) : object_(object) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held(Held&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~Held() { Reset(); }

  // Releases the reference held and keeps `object`'s (already counted) instead.
  void Reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) old->Release();
  }
  T* Get() const { return object_; }
  // Hands the reference to the caller.
  T* Take() { return std::exchange(object_, nullptr); }
  // For a call that returns a new reference through a void**.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&object_);
  }
  explicit operator bool() const { return object_ != nullptr; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace vs
