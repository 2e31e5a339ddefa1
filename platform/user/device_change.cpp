#include "user/device_change.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "user/hook_slot.h"
#include "user/window_object.h"

namespace vs::user {

namespace {

// The records of broadcasts on their way, by the token the posted message carries. A record goes
// when every window it was posted to has taken it; one whose windows went before is dropped once
// the store is full, oldest first.
class RecordStore {
 public:
  static constexpr size_t kLimit = 256;

  LPARAM Add(const DEV_BROADCAST_HDR* record, int posts) {
    std::lock_guard hold(lock_);
    const LPARAM token = next_++;
    Entry& entry = records_[token];
    entry.bytes.assign(reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record) + record->dbch_size);
    entry.pending = posts;
    while (records_.size() > kLimit) records_.erase(records_.begin());
    return token;
  }
  // The record's bytes for one delivery; false when the token names none.
  bool Take(LPARAM token, std::vector<uint8_t>* bytes) {
    std::lock_guard hold(lock_);
    auto found = records_.find(token);
    if (found == records_.end()) return false;
    *bytes = found->second.bytes;
    if (--found->second.pending <= 0) records_.erase(found);
    return true;
  }
  void Unpost(LPARAM token) {
    std::lock_guard hold(lock_);
    auto found = records_.find(token);
    if (found != records_.end() && --found->second.pending <= 0) records_.erase(found);
  }

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    int pending = 0;
  };
  std::mutex lock_;
  LPARAM next_ = 1;
  std::map<LPARAM, Entry> records_;
};

RecordStore& Store() {
  static RecordStore* store = new RecordStore;  // posting threads may outlive static destruction
  return *store;
}

// Top-level windows: those without WS_CHILD, owned or not. Headless, the parentless windows stand
// for them; with the UI, message-only windows are not top-level.
std::vector<HWND> Recipients() {
  const bool withUi = InstalledHook() != nullptr;
  std::vector<HWND> windows;
  for (HWND top : WindowTree::Instance().TopLevel()) {
    for (HWND hwnd : WindowTree::Instance().Subtree(top)) {
      auto window = WindowFromHandle(hwnd);
      LONG_PTR style = 0;
      if (!window || window->Destroyed() || !window->GetLong(GWL_STYLE, &style) || (style & WS_CHILD)) continue;
      if (withUi && window->IsMessageOnly()) continue;
      windows.push_back(hwnd);
    }
  }
  return windows;
}

}  // namespace

void BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record) {
  if (record && record->dbch_size < sizeof(DEV_BROADCAST_HDR)) return;
  const std::vector<HWND> windows = Recipients();
  if (windows.empty()) return;
  const LPARAM token = record ? Store().Add(record, static_cast<int>(windows.size())) : 0;
  for (HWND hwnd : windows) {
    if (!PostMessage(hwnd, WM_DEVICECHANGE, event, token) && token) Store().Unpost(token);
  }
}

void BroadcastVolumeChange(WPARAM event, char letter, WORD flags) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z') return;
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << (upper - 'A');
  volume.dbcv_flags = flags;
  BroadcastDeviceChange(event, reinterpret_cast<const DEV_BROADCAST_HDR*>(&volume));
}

bool DispatchDeviceChange(const MSG& msg, LRESULT* result) {
  if (msg.message != WM_DEVICECHANGE || !msg.hwnd) return false;
  *result = 0;
  if (!msg.lParam) {
    CallWindowOnOwnerThread(msg.hwnd, msg.message, msg.wParam, 0, result);
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!Store().Take(msg.lParam, &bytes)) return true;
  // The procedure reads the record where it is aligned as the platform's records are.
  std::vector<DWORD> aligned((bytes.size() + sizeof(DWORD) - 1) / sizeof(DWORD));
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  CallWindowOnOwnerThread(msg.hwnd, msg.message, msg.wParam, reinterpret_cast<LPARAM>(aligned.data()), result);
  return true;
}

}  // namespace vs::user
