#include "kernel/debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace vs::kernel {

namespace {

class DebugHookSlot {
 public:
  static DebugHookSlot& Instance() {
    // Never destroyed: libraries write debug text from their static destructors.
    static DebugHookSlot* slot = new DebugHookSlot();
    return *slot;
  }

  DebugOutputHook Exchange(DebugOutputHook hook) {
    auto next = hook ? std::make_shared<const DebugOutputHook>(std::move(hook)) : nullptr;
    std::lock_guard guard(lock_);
    auto previous = std::exchange(hook_, std::move(next));
    return previous ? *previous : DebugOutputHook();
  }

  // The hook is called outside the lock, so that it may write debug output or replace itself.
  std::shared_ptr<const DebugOutputHook> Current() {
    std::lock_guard guard(lock_);
    return hook_;
  }

 private:
  std::mutex lock_;
  std::shared_ptr<const DebugOutputHook> hook_;
};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) { return DebugHookSlot::Instance().Exchange(std::move(hook)); }

}  // namespace vs::kernel

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::string_view view(text);
  // One write per text keeps lines of different threads apart; VS_DEBUG is read each time so that
  // it can be turned on for a part of a run.
  if (std::getenv("VS_DEBUG")) vs::kernel::WriteAll(STDERR_FILENO, view.data(), view.size());
  if (auto hook = vs::kernel::DebugHookSlot::Instance().Current()) (*hook)(view);
}

void OutputDebugString(LPCSTR text) { OutputDebugStringA(text); }
