/*
 * Counts initialisation calls per thread in a thread_local ThreadState and, in one atomic shared
 * by the process, the threads that hold the multithreaded model. ThreadMayUseCom combines the two,
 * so a thread that never initialised passes while another holds that model.
 */
#include "com/apartment.h"

#include <atomic>

namespace {

constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Threads currently initialised with the multithreaded model.
std::atomic<int> g_multithreadedThreads{0};

class ThreadState {
 public:
  ~ThreadState() {
    // A thread that ends without balancing its calls leaves the model with it.
    if (count_ > 0 && multithreaded_) --g_multithreadedThreads;
  }

  HRESULT Initialize(bool multithreaded) {
    if (count_ > 0) {
      if (multithreaded != multithreaded_) return RPC_E_CHANGED_MODE;
      ++count_;
      return S_FALSE;
    }
    count_ = 1;
    multithreaded_ = multithreaded;
    // The shared count moves only when a thread's own count leaves or reaches 0, so three nested
    // calls on one thread add 1, not 3.
    if (multithreaded) ++g_multithreadedThreads;
    return S_OK;
  }

  void Uninitialize() {
    if (count_ == 0) return;
    if (--count_ == 0 && multithreaded_) --g_multithreadedThreads;
  }

  bool Initialized() const { return count_ > 0; }

 private:
  int count_ = 0;
  // Has meaning only while count_ is above 0; the next first call overwrites it.
  bool multithreaded_ = false;
};

thread_local ThreadState t_state;

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved || (coInit & ~kKnownFlags)) return E_INVALIDARG;
  return t_state.Initialize((coInit & COINIT_APARTMENTTHREADED) == 0);
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() { t_state.Uninitialize(); }

namespace vs::com {

bool ThreadMayUseCom() { return t_state.Initialized() || g_multithreadedThreads.load() > 0; }

}  // namespace vs::com
