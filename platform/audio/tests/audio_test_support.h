// Helpers of the sound-device tests: formats, and a recorder of device callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio/wave_types.h"

namespace vs::audio::testing {

inline WAVEFORMATEX PcmFormatOf(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(channels * ((bits + 7) / 8));
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

// Picks the back end for this test process.
inline void UseBackend(const char* value) {
  if (value) {
    setenv("VS_AUDIO", value, 1);
  } else {
    unsetenv("VS_AUDIO");
  }
}

// Records the messages a device sends through CALLBACK_FUNCTION.
class CallbackLog {
 public:
  static void CALLBACK Callback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* log = reinterpret_cast<CallbackLog*>(instance);
    std::lock_guard lock(log->mutex_);
    log->entries_.push_back({message, param1});
    log->changed_.notify_all();
  }

  struct Entry {
    UINT message;
    DWORD_PTR param;
  };

  // Waits until `count` messages of kind `message` have arrived; false after the time-out.
  bool WaitFor(UINT message, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return CountLocked(message) >= count; });
  }
  std::vector<DWORD_PTR> Params(UINT message) {
    std::lock_guard lock(mutex_);
    std::vector<DWORD_PTR> result;
    for (const Entry& e : entries_) {
      if (e.message == message) result.push_back(e.param);
    }
    return result;
  }

 private:
  size_t CountLocked(UINT message) const {
    size_t n = 0;
    for (const Entry& e : entries_) n += e.message == message;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

}  // namespace vs::audio::testing

#include "user/windows.h"

namespace vs::audio::testing {

// A message-only window of the calling thread, for callbacks and cooperative levels.
inline HWND CreateMessageWindow() {
  static const char* name = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "VsAudioTestWindow";
    RegisterClass(&wc);
    return "VsAudioTestWindow";
  }();
  return CreateWindowEx(0, name, "audio test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace vs::audio::testing
